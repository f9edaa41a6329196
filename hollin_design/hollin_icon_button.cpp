/*
 * Paints a round button from its state: the glyph in the role's colour, over a faint disc of the
 * same colour while it is pressed, checked, hovered or focused by keyboard. The event handlers
 * keep the hover and focus flags that paintEvent() reads, ask for a repaint, then pass the event
 * to the base class, which handles the clicks.
 */
#include "hollin_design/hollin_icon_button.h"

#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"

#include <QFocusEvent>
#include <QPainter>

namespace hollin {

HollinIconButton::HollinIconButton(const QString& iconName, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent)
    , iconName_(iconName)
{
    setObjectName(QStringLiteral("hollinIconButton"));
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCursor(Qt::PointingHandCursor);
    // Tab only: a click does not take the focus from, say, a text field being typed in.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // The button paints its glyph itself; its icon is for whoever shows the action elsewhere (an overflow
    // menu of the actions that did not fit).
    setIcon(corvalis::MaterialIcons::icon(iconName_));
}

void HollinIconButton::setIconName(const QString& name)
{
    iconName_ = name;
    // paintEvent() reads the name while others read icon(), so both change together.
    setIcon(corvalis::MaterialIcons::icon(iconName_));
    update();
}

void HollinIconButton::setRole(ColourRole role)
{
    role_ = role;
    update();
}

QSize HollinIconButton::sizeHint() const { return QSize(dp(40), dp(40)); }

void HollinIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Qualified, because the member role() hides the namespace's function.
    QColor content = hollin::role(role_);
    if (!isEnabled())
        content.setAlphaF(0.38);
    const qreal side = std::min(width(), height());
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    qreal layer = 0;
    if (isEnabled()) {
        // The first match wins and layers do not add up: a pressed button under the pointer gets
        // 0.10, not 0.18.
        if (isDown() || isChecked())
            layer = 0.10;
        else if (keyboardFocus_)
            layer = 0.10;
        else if (hovered_)
            layer = 0.08;
    }
    if (layer > 0) {
        QColor wash = content;
        wash.setAlphaF(layer);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(circle);
    }
    const int icon = dp(24);
    // At 100 % zoom a button 40 wide leaves (40 - 24) / 2 = 8 on each side of the glyph.
    const QRect box((width() - icon) / 2, (height() - icon) / 2, icon, icon);
    corvalis::MaterialIcons::icon(iconName_, content).paint(&painter, box);
}

void HollinIconButton::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void HollinIconButton::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void HollinIconButton::focusInEvent(QFocusEvent* event)
{
    // Focus that comes for another reason, such as the window being activated again, shows no
    // layer.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void HollinIconButton::focusOutEvent(QFocusEvent* event)
{
    keyboardFocus_ = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

} // namespace hollin

#include "moc_hollin_icon_button.cpp"
