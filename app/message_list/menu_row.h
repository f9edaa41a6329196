#pragma once

#include "hollin_design/hollin_themes.h"

#include <QAbstractButton>
#include <QString>

#include <optional>

namespace corvalis {

// A dense row of a menu sheet: a leading icon, a title and an optional subtitle; a click is its action.
class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(QString icon, QString title, QString subtitle = {}, QWidget* parent = nullptr);

    void setContent(QString icon, QString title, QString subtitle = {});
    // Roles of the theme, looked up at every paint so that a row follows a change of look; the icon is
    // onSurfaceVariant and the title onSurface when none is set.
    void setIconRole(std::optional<hollin::ColourRole> role);
    void setTitleRole(std::optional<hollin::ColourRole> role);

    QString icon() const { return icon_; }
    QString title() const { return text(); }
    QString subtitle() const { return subtitle_; }
    std::optional<hollin::ColourRole> iconRole() const { return iconRole_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString icon_;
    QString subtitle_;
    std::optional<hollin::ColourRole> iconRole_;
    std::optional<hollin::ColourRole> titleRole_;
};

} // namespace corvalis
