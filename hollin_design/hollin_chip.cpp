/*
 * Paints a chip that can act as a filter or a plain button, with QAbstractButton keeping its text,
 * checked and pressed states. The size hint and the painting share the same paddings and the same
 * test for a leading icon, so a change to one needs the other. The enter, leave and focus handlers
 * only keep two flags and request a repaint, and painting turns those flags into a colour wash.
 */
#include "hollin_design/hollin_chip.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace hollin {

HollinChip::HollinChip(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("hollinChip"));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    // Reached by Tab alone; a click presses the chip without moving the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void HollinChip::setIconName(const QString& name)
{
    iconName_ = name;
    // Gaining or losing an icon changes the width the chip asks for.
    updateGeometry();
    update();
}

// The check mark stands in for the chip's own icon, so a chip that has one asks for the same width
// whether checked or not.
bool HollinChip::showsLeadingIcon() const { return isChecked() || !iconName_.isEmpty(); }

QSize HollinChip::sizeHint() const
{
    const QFontMetrics metrics(HollinThemes::font(TypeRole::labelLarge));
    // With dp() scaling by one, a label 50 wide asks for 82, or 100 with a leading icon.
    int width = 2 * dp(16) + metrics.horizontalAdvance(text());
    if (showsLeadingIcon())
        width += dp(18); // 8, the icon, 8 before the label instead of 16
    return QSize(width, dp(32));
}

void HollinChip::paintEvent(QPaintEvent*)
{
    const HollinTheme& t = HollinThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = dp(8);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, radius, radius);
    const QColor content
        = t.role(isChecked() ? ColourRole::onSecondaryContainer : ColourRole::onSurfaceVariant);
    if (isChecked()) {
        painter.fillPath(shape, t.role(ColourRole::secondaryContainer));
    } else {
        // The box is inset by half a unit, so this line of 1 falls inside the widget's edge.
        painter.setPen(QPen(t.role(t.mode == HollinThemeMode::highContrast ? ColourRole::outline
                                                                           : ColourRole::outlineVariant),
            1));
        painter.drawPath(shape);
    }
    // One strength is picked, not a sum: pressed first, then keyboard focus, then hover.
    qreal layer = isDown() ? 0.10 : (keyboardFocus_ ? 0.10 : (hovered_ ? 0.08 : 0));
    if (layer > 0) {
        QColor wash = content;
        wash.setAlphaF(layer);
        painter.fillPath(shape, wash);
    }
    int x = dp(16);
    if (showsLeadingIcon()) {
        // Moves the start in from 16 to 8; the label then begins at 8 + 18 + 8 = 34.
        x = dp(8);
        const int icon = dp(18);
        const QRect iconBox(x, (height() - icon) / 2, icon, icon);
        corvalis::MaterialIcons::icon(isChecked() ? QStringLiteral("check") : iconName_, content)
            .paint(&painter, iconBox);
        x += icon + dp(8);
    }
    painter.setFont(HollinThemes::font(TypeRole::labelLarge));
    painter.setPen(isEnabled() ? content : QColor(content.red(), content.green(), content.blue(), 97));
    painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void HollinChip::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HollinChip::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HollinChip::focusInEvent(QFocusEvent* event)
{
    // Focus that returns with window activation does not count as keyboard focus.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void HollinChip::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

} // namespace hollin

#include "moc_hollin_chip.cpp"
