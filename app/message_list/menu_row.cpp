/*
 * Paints a clickable row by hand on top of QAbstractButton, which supplies the pressing, focus and
 * clicked() handling. The title lives in the button's own text, while the icon, subtitle and
 * colour roles are members. The setters only store and ask for a repaint; paintEvent() works out
 * positions and colours afresh from the current size and theme.
 */
#include "app/message_list/menu_row.h"

#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QPainter>

namespace corvalis {

namespace {

using hollin::role;

// Takes the font by value, so the widget's own font stays as it was.
QFont withPixels(QFont font, int px, int weight = QFont::Normal)
{
    font.setPixelSize(px);
    font.setWeight(QFont::Weight(weight));
    return font;
}

} // namespace

MenuRow::MenuRow(QString icon, QString title, QString subtitle, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setContent(std::move(icon), std::move(title), std::move(subtitle));
}

void MenuRow::setContent(QString icon, QString title, QString subtitle)
{
    icon_ = std::move(icon);
    subtitle_ = std::move(subtitle);
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle_);
    // Gaining or losing the subtitle moves the hint between 44 and 56 pixels, so the layout has to
    // ask again.
    updateGeometry();
    update();
}

void MenuRow::setIconRole(std::optional<hollin::ColourRole> role)
{
    iconRole_ = role;
    update();
}

void MenuRow::setTitleRole(std::optional<hollin::ColourRole> role)
{
    titleRole_ = role;
    update();
}

QSize MenuRow::sizeHint() const { return { 240, subtitle_.isEmpty() ? 44 : 56 }; }

void MenuRow::paintEvent(QPaintEvent*)
{
    const hollin::GeneratedScheme& c = hollin::HollinThemes::current().colours;
    QPainter p(this);
    // Hover, press and keyboard focus share one wash; a press makes it slightly stronger.
    if (underMouse() || isDown() || hasFocus()) {
        QColor wash = role(c.onSurface);
        wash.setAlphaF(isDown() ? 0.10f : 0.08f);
        p.fillRect(rect(), wash);
    }
    const int iconSize = 22;
    const QRect iconRect(16, (height() - iconSize) / 2, iconSize, iconSize);
    if (!icon_.isEmpty()) {
        const QColor colour = hollin::role(iconRole_.value_or(hollin::ColourRole::onSurfaceVariant));
        MaterialIcons::icon(icon_, colour).paint(&p, iconRect);
    }
    // QRect::right() is the last pixel inside, hence the + 1: 16 + 22 - 1 = 37, so the text starts
    // at 54. A row 240 wide leaves it 170 pixels.
    const int left = iconRect.right() + 1 + 16;
    const QRect textRect(left, 0, width() - left - 16, height());
    const QFont title = withPixels(font(), 14, QFont::Medium);
    p.setPen(hollin::role(titleRole_.value_or(hollin::ColourRole::onSurface)));
    p.setFont(title);
    if (subtitle_.isEmpty()) {
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(title).elidedText(text(), Qt::ElideRight, textRect.width()));
        return;
    }
    const QFont sub = withPixels(font(), 12);
    const int titleHeight = QFontMetrics(title).height();
    const int subHeight = QFontMetrics(sub).height();
    // Centres both lines with the 2 pixel gap between them: in a height of 56, lines of 20 and 16
    // start at 9 and 31.
    const int top = (height() - titleHeight - subHeight - 2) / 2;
    p.drawText(QRect(left, top, textRect.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(title).elidedText(text(), Qt::ElideRight, textRect.width()));
    p.setFont(sub);
    p.setPen(role(c.onSurfaceVariant));
    p.drawText(QRect(left, top + titleHeight + 2, textRect.width(), subHeight),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(sub).elidedText(subtitle_, Qt::ElideRight, textRect.width()));
}

// The wash reads underMouse() while painting, so entering and leaving each ask for a repaint.
void MenuRow::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    update();
}

void MenuRow::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    update();
}

} // namespace corvalis

#include "moc_menu_row.cpp"
