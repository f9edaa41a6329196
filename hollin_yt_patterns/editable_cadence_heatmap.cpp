/*
 * Draws the weekly grid of slot classes and turns left-button presses and drags into slot numbers.
 * The class and conflict lists are drawn as handed over; a stroke goes through paintAt to the
 * callback and changes nothing here, so a painted cell changes its look only once the owner calls
 * setClasses or setConflicts. Layout, painting and hit testing all take the cell size from the
 * current width, which keeps the drawn squares and the slots under the pointer in step.
 */
#include "hollin_yt_patterns/editable_cadence_heatmap.h"

#include "hollin_yt_patterns/heatmap_geometry.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/pattern_palette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace corvalis::patterns {

EditableCadenceHeatmap::EditableCadenceHeatmap(QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The policy flag, together with hasHeightForWidth and heightForWidth, lets a layout ask for
    // the height that fits a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::CrossCursor);
}

void EditableCadenceHeatmap::setClasses(QList<SlotClass> classes)
{
    // An equal list causes no repaint, so the owner may hand over its lists after every reported
    // slot of a drag.
    if (classes == classes_)
        return;
    classes_ = std::move(classes);
    update();
}

void EditableCadenceHeatmap::setConflicts(QList<SlotConflict> conflicts)
{
    if (conflicts == conflicts_)
        return;
    conflicts_ = std::move(conflicts);
    update();
}

double EditableCadenceHeatmap::cellSize() const { return heatmap::cellSize(width()); }

QPointF EditableCadenceHeatmap::toWidget(QPointF gridPosition) const
{
    return gridPosition + heatmap::gridOrigin();
}

int EditableCadenceHeatmap::heightForWidth(int width) const
{
    // Rounded up so that the last row is not cut. At width 270 the cell is 10 and the height 14 +
    // 7 × 10 + 2 = 86.
    return int(std::ceil(heatmap::frameSize(heatmap::cellSize(width)).height()));
}

QSize EditableCadenceHeatmap::sizeHint() const
{
    const QSizeF size = heatmap::frameSize(heatmap::kMaxCell);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

QSize EditableCadenceHeatmap::minimumSizeHint() const
{
    const QSizeF size = heatmap::frameSize(heatmap::kMinCell);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

void EditableCadenceHeatmap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cell = cellSize();
    heatmap::paintFrame(painter, cell);
    // The frame is drawn in widget coordinates, so the shift to the grid area has to come after
    // it; cellRect counts from the grid's corner.
    painter.translate(heatmap::gridOrigin());
    const PatternPalette palette = PatternPalette::of();
    for (int slot = 0; slot < kSlotsPerWeek; ++slot) {
        const QRectF rect = heatmap::cellRect(slot, cell);
        const SlotClass slotClass = slot < classes_.size() ? classes_[slot] : SlotClass::unknown;
        QPainterPath square;
        square.addRoundedRect(rect, 2, 2);
        painter.fillPath(square, palette.classColor(slotClass));
        // Conflicts beyond the end of a shorter list count as none, so the two lists may differ in
        // length.
        if (slot < conflicts_.size() && conflicts_[slot] == SlotConflict::underPoll) {
            painter.setPen(QPen(palette.underPollRing(), 1.5));
            painter.setBrush(Qt::NoBrush);
            // The ring is inset by half a pixel because a pen is centred on its outline and would
            // otherwise spread further into the gap.
            painter.drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        }
    }
}

void EditableCadenceHeatmap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        paintAt(event->position());
}

void EditableCadenceHeatmap::mouseMoveEvent(QMouseEvent* event)
{
    // A move event reports no button of its own, hence buttons(), the set held down, where the
    // press handler asks button().
    if (event->buttons() & Qt::LeftButton)
        paintAt(event->position());
}

void EditableCadenceHeatmap::paintAt(QPointF widgetPosition)
{
    // A drag may leave the grid while the button is held; such positions give no slot and are
    // dropped.
    const std::optional<int> slot = heatmap::slotAt(widgetPosition - heatmap::gridOrigin(), cellSize());
    if (slot && onPaint_)
        onPaint_(*slot);
}

} // namespace corvalis::patterns

#include "moc_editable_cadence_heatmap.cpp"
