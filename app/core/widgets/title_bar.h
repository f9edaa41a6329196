#pragma once

#include <QFrame>
#include <QList>
#include <QPair>
#include <QString>

class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

// A screen's title bar in the theme's title-bar colours: an optional leading button, the title, and the
// actions at the right in the order added.
class TitleBar : public QFrame {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    explicit TitleBar(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    // An icon button before the title (the drawer's menu, or back).
    QToolButton* setLeadingButton(const QString& iconName, const QString& tooltip);
    QToolButton* leadingButton() const { return leading_; }
    // The back arrow of a pushed page: it pops the router the bar is shown in. Escape and the mouse's back
    // button on the page press it, so whatever else a page makes it do, they do too.
    QToolButton* setBackButton();
    // An icon button among the actions.
    QToolButton* addIconAction(const QString& iconName, const QString& tooltip);
    // Gives a button of this bar another icon.
    void setIconName(QToolButton* button, const QString& iconName);
    void addAction(QWidget* widget);

protected:
    void changeEvent(QEvent* event) override;

private:
    void recolourIcons();

    QHBoxLayout* row_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* leading_ = nullptr;
    QList<QPair<QToolButton*, QString>> iconButtons_;
};

// What every pushed page is built on: the page's own background, one column, and a title bar with the back
// arrow at its top (already in the column).
struct PushedPageFrame {
    QVBoxLayout* column = nullptr;
    TitleBar* titleBar = nullptr;
};
PushedPageFrame framePushedPage(QWidget* page, const QString& title);

} // namespace corvalis
