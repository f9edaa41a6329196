#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <optional>

namespace corvalis {

// A dense row of a menu sheet: a leading icon, a title and an optional subtitle; a click is its action.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(QString icon, QString title, QString subtitle = {}, QWidget* parent = nullptr);

    void setContent(QString icon, QString title, QString subtitle = {});
    // Colours taken from the theme when none is set.
    void setIconColour(std::optional<QColor> colour);
    void setTitleColour(std::optional<QColor> colour);

    QString icon() const { return icon_; }
    QString title() const { return text(); }
    QString subtitle() const { return subtitle_; }
    std::optional<QColor> iconColour() const { return iconColour_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    QString subtitle_;
    std::optional<QColor> iconColour_;
    std::optional<QColor> titleColour_;
};

} // namespace corvalis
