#include "hollin_update_checker/toggle_switch.h"

#include <QPainter>

namespace corvalis {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("toggleSwitch"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
    const qreal radius = track.height() / 2;
    const QPalette& colours = palette();
    QColor on = colours.color(QPalette::Highlight);
    QColor outline = colours.color(QPalette::WindowText);
    outline.setAlphaF(0.6f);
    if (!isEnabled()) {
        on.setAlphaF(0.38f);
        outline.setAlphaF(0.24f);
    }

    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(on);
        painter.drawRoundedRect(track, radius, radius);
        const qreal d = track.height() - 6;
        painter.setBrush(colours.color(QPalette::HighlightedText));
        painter.drawEllipse(QRectF(track.right() - 3 - d, track.top() + 3, d, d));
    } else {
        painter.setPen(QPen(outline, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
        const qreal d = track.height() - 10;
        painter.setPen(Qt::NoPen);
        painter.setBrush(outline);
        painter.drawEllipse(QRectF(track.left() + 5, track.top() + 5, d, d));
    }
}

} // namespace corvalis
