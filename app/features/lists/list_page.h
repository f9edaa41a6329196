#pragma once

#include <QPalette>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

class TitleBar;

// A pushed list screen: the title bar with its back button, a body that the screen rebuilds whole when
// its list changes, and an optional floating button in the bottom-right corner.
class ListPage : public QWidget {
    Q_OBJECT
public:
    explicit ListPage(const QString& title, QWidget* parent = nullptr);

    TitleBar* titleBar() const { return titleBar_; }
    QPushButton* floatingButton() const { return floating_; }
    // The widget the body shows now.
    QWidget* body() const;

protected:
    QPushButton* addFloatingButton(const QString& iconName, const QString& label);
    // Above the body, for an input row that survives rebuilds.
    QVBoxLayout* header() const { return header_; }
    // Shows `body` in place of the previous one, which is deleted once the current event is done (a
    // button of the old body may be the one that caused the rebuild).
    void setBody(QWidget* body);
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeFloatingButton();

    TitleBar* titleBar_ = nullptr;
    QVBoxLayout* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QPushButton* floating_ = nullptr;
};

// One row of a list: a leading widget, a title over an optional subtitle, and trailing controls. A
// clickable row reports a click anywhere outside its controls.
class ListRow : public QWidget {
    Q_OBJECT
public:
    ListRow(QWidget* leading, const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* subtitleLabel() const { return subtitle_; }
    void addTrailing(QWidget* widget);
    void setClickable(bool clickable) { clickable_ = clickable; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QHBoxLayout* row_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    bool clickable_ = false;
};

// A centred, wrapped text for an empty list.
QLabel* centredText(const QString& text);
// A small muted note.
QLabel* smallNote(const QString& text);
// A round icon "avatar" for a row, `size` square, its glyph 3/5 of that (or `glyphSize`) in the palette's
// `ink`, drawn again when the look changes.
QLabel* rowIcon(const QString& iconName, int size = 40, QPalette::ColorRole ink = QPalette::ButtonText,
    int glyphSize = 0);
QToolButton* iconButton(const QString& iconName, const QString& tooltip);
QPushButton* textButton(const QString& iconName, const QString& label);
// A fresh body with a column of rows; rows go into `rows`, and the column ends in a stretch.
QWidget* rowsBody(QVBoxLayout*& rows);

} // namespace corvalis
