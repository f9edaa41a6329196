#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QHBoxLayout;
class QLabel;

namespace corvalis {

// One row of the profile's list: an optional icon, a title over an optional subtitle, and an optional
// trailing control or chevron. The whole row is one button.
class ListTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ListTile(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    // A Material icon before the text; an invalid colour follows the palette.
    void setIcon(const QString& iconName, const QColor& colour = {});
    void setLeading(QWidget* widget);
    void setTrailing(QWidget* widget);
    void setChevron(bool shown);
    void setSubtitle(const QString& subtitle);

    QLabel* iconLabel() const { return icon_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    QString iconName() const { return iconName_; }
    QColor iconColour() const { return iconColour_; }
    bool hasChevron() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paintIcon();
    void muteSubtitle();

    QHBoxLayout* row_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QLabel* chevron_ = nullptr;
    QWidget* trailing_ = nullptr;
    QString iconName_;
    QColor iconColour_;
    bool hovered_ = false;
};

// A section title of the list ("Appearance").
QLabel* sectionTitle(const QString& text, QWidget* parent);
// A thin divider line between groups of rows.
QWidget* listDivider(QWidget* parent);

} // namespace corvalis
