/*
 * Draws check boxes, radio buttons and sliders in the current look's colours and hands every other
 * primitive and complex control to the Fusion style it wraps. pixelMetric() reserves the room and
 * the drawing code fills it, so the 18 and 20 in both places have to change together. Colours are
 * read through role() at each paint, so the style holds no state of its own and a change of look
 * needs just a repaint.
 */
#include "hollin_design/hollin_style.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace hollin {

namespace {

bool enabled(const QStyleOption* option) { return option->state & QStyle::State_Enabled; }

// A control's colour, dimmed as Material dims a disabled one.
QColor inState(const QStyleOption* option, ColourRole wanted)
{
    if (enabled(option))
        return role(wanted);
    // The wanted role is dropped here, so a checked and an unchecked control dim to the same ink.
    QColor dimmed = role(ColourRole::onSurface);
    dimmed.setAlphaF(0.38);
    return dimmed;
}

QRectF centredSquare(const QRect& rect, qreal side)
{
    // Taken in floating point because QRect::center() works in whole pixels: for a rectangle 18
    // wide from 0 it gives 8, where the true middle is 9.
    const QPointF centre = QRectF(rect).center();
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

void drawCheckBox(const QStyleOption* option, QPainter* painter)
{
    // Shrinks to the rectangle handed in when that is smaller than the indicator, so the box is
    // not painted past it.
    const qreal side = std::min<qreal>(dpF(18), std::min(option->rect.width(), option->rect.height()));
    const QRectF box = centredSquare(option->rect, side);
    const qreal stroke = std::max<qreal>(1, dpF(2));
    // A partly checked box counts as on: it gets the filled box, then a dash in place of the tick.
    const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!on) {
        painter->setPen(QPen(inState(option, ColourRole::onSurfaceVariant), stroke));
        painter->setBrush(Qt::NoBrush);
        // The pen is centred on its path, so the path moves in by half the stroke, 1 on each side
        // for a stroke of 2, and the outline's outer edge lands where the filled box's edge would.
        const qreal inset = stroke / 2;
        painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), dpF(2), dpF(2));
        painter->restore();
        return;
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(inState(option, ColourRole::primary));
    painter->drawRoundedRect(box, dpF(2), dpF(2));
    QPen mark(enabled(option) ? role(ColourRole::onPrimary) : role(ColourRole::surface), stroke);
    mark.setCapStyle(Qt::SquareCap);
    mark.setJoinStyle(Qt::MiterJoin);
    painter->setPen(mark);
    // The mark's points are fractions of the box, so it keeps its shape at any zoom; in a box of
    // 18 the tick turns at 7.56 across and 12.96 down.
    const qreal s = box.width();
    if (option->state & QStyle::State_NoChange) {
        painter->drawLine(QPointF(box.left() + s * 0.25, box.center().y()),
            QPointF(box.right() - s * 0.25, box.center().y()));
    } else {
        QPainterPath tick;
        tick.moveTo(box.left() + s * 0.22, box.top() + s * 0.52);
        tick.lineTo(box.left() + s * 0.42, box.top() + s * 0.72);
        tick.lineTo(box.left() + s * 0.78, box.top() + s * 0.32);
        painter->drawPath(tick);
    }
    painter->restore();
}

void drawRadio(const QStyleOption* option, QPainter* painter)
{
    const qreal side = std::min<qreal>(dpF(20), std::min(option->rect.width(), option->rect.height()));
    const QRectF box = centredSquare(option->rect, side);
    const qreal stroke = std::max<qreal>(1, dpF(2));
    const bool on = option->state & QStyle::State_On;
    const QColor colour = inState(option, on ? ColourRole::primary : ColourRole::onSurfaceVariant);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(colour, stroke));
    painter->setBrush(Qt::NoBrush);
    const qreal inset = stroke / 2;
    painter->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
    if (on) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        // The two radii are a quarter of the side each, so a ring of 20 holds a dot 10 across.
        painter->drawEllipse(box.center(), side * 0.25, side * 0.25);
    }
    painter->restore();
}

} // namespace

HollinStyle::HollinStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
}

void HollinStyle::drawPrimitive(
    PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const
{
    switch (element) {
    case PE_IndicatorCheckBox:
        drawCheckBox(option, painter);
        return;
    case PE_IndicatorRadioButton:
        drawRadio(option, painter);
        return;
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void HollinStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // A control that is not a slider, or whose option is of another type, goes to the base style
    // before any slider field is read.
    if (control != CC_Slider || !slider) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The layout of groove and handle is not overridden in this class; the painting is fitted to
    // the rectangles the base style gives.
    const QRect groove = subControlRect(CC_Slider, slider, SC_SliderGroove, widget);
    const QRect handle = subControlRect(CC_Slider, slider, SC_SliderHandle, widget);
    const bool horizontal = slider->orientation == Qt::Horizontal;
    const qreal track = dpF(4);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    const QPointF centre = QRectF(handle).center();
    if (horizontal) {
        const qreal y = QRectF(groove).center().y() - track / 2;
        const QRectF before(groove.left(), y, centre.x() - groove.left(), track);
        // QRect::right() is the last pixel inside, hence the 1: a groove from 0 and 100 wide has a
        // right() of 99, and the track must end at 100.
        const QRectF after(centre.x(), y, groove.right() + 1 - centre.x(), track);
        painter->setBrush(inState(option, ColourRole::secondaryContainer));
        // With upsideDown set on a horizontal slider the minimum lies at the right, so the filled
        // part is then the one after the handle.
        painter->drawRoundedRect(slider->upsideDown ? before : after, track / 2, track / 2);
        painter->setBrush(inState(option, ColourRole::primary));
        painter->drawRoundedRect(slider->upsideDown ? after : before, track / 2, track / 2);
    } else {
        const qreal x = QRectF(groove).center().x() - track / 2;
        const QRectF above(x, groove.top(), track, centre.y() - groove.top());
        const QRectF below(x, centre.y(), track, groove.bottom() + 1 - centre.y());
        painter->setBrush(inState(option, ColourRole::secondaryContainer));
        painter->drawRoundedRect(slider->upsideDown ? below : above, track / 2, track / 2);
        painter->setBrush(inState(option, ColourRole::primary));
        painter->drawRoundedRect(slider->upsideDown ? above : below, track / 2, track / 2);
    }
    const qreal side = std::min<qreal>(dpF(20), std::min(handle.width(), handle.height()));
    if ((option->state & State_HasFocus) && enabled(option)) {
        QColor layer = role(ColourRole::primary);
        layer.setAlphaF(0.10);
        painter->setBrush(layer);
        // The radii are the handle's full side, so the focus halo is twice as wide as the disc,
        // and it is painted first so that the disc covers its middle.
        painter->drawEllipse(centre, side, side);
    }
    // Disabled, the handle keeps its disc opaque over the track it covers.
    painter->setBrush(enabled(option)
            ? role(ColourRole::primary)
            : over(inState(option, ColourRole::primary), role(ColourRole::surface)));
    painter->drawEllipse(centre, side / 2, side / 2);
    painter->restore();
}

int HollinStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
        return dp(18);
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return dp(20);
    case PM_SliderLength:
    case PM_SliderThickness:
    case PM_SliderControlThickness:
        return dp(20);
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

} // namespace hollin

#include "moc_hollin_style.cpp"
