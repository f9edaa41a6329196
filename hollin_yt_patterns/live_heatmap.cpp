/*
 * Shows go-live counts or slot classes as a read-only weekly grid with delayed tooltips. New data,
 * or a change of look, goes through recompute, which turns it into one colour and hatch flag per
 * slot; painting reads only those cached cells. Pointer moves follow a separate path: entering
 * another slot hides the old tooltip and starts the timer, whose timeout builds the text from the
 * data held at that moment. The hovered slot and the visible text are the state the two paths
 * share, so that new data can also refresh an open tooltip.
 */
#include "hollin_yt_patterns/live_heatmap.h"

#include "hollin_yt_patterns/heatmap_geometry.h"
#include "hollin_yt_patterns/histogram_localise.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>

namespace corvalis::patterns {

namespace {

QString goLives(qint64 count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" go-live") : QStringLiteral(" go-lives"));
}

qint64 countAt(const QList<qint64>& counts, int slot) { return slot < counts.size() ? counts[slot] : 0; }

} // namespace

HeatCell liveHeatCell(const PatternPalette& palette, const QList<qint64>& counts,
    const std::optional<QList<SlotClass>>& classes, bool showClasses, int slot)
{
    // A slot beyond the class list falls through to its count colour even in class mode, although
    // its tooltip calls the class unknown.
    if (showClasses && classes && slot < classes->size()) {
        const SlotClass slotClass = (*classes)[slot];
        return { palette.classColor(slotClass), slotClass == SlotClass::asleep };
    }
    // The ramp is relative to the busiest slot of the week, so a single higher count can change
    // the colour of many cells.
    const qint64 max = counts.isEmpty() ? 0 : *std::max_element(counts.cbegin(), counts.cend());
    return { palette.rampColor(countAt(counts, slot), max).value_or(palette.emptyColor()), false };
}

QString liveHeatTooltip(
    const QList<qint64>& counts, const std::optional<QList<SlotClass>>& classes, bool showClasses, int slot)
{
    const qint64 count = countAt(counts, slot);
    // The hour is padded to two digits, so slot 57 (2 × 24 + 9) reads "Tue 09:00".
    QString text = heatmap::dayLabel(slot / 24) + QLatin1Char(' ')
        + QStringLiteral("%1").arg(slot % 24, 2, 10, QLatin1Char('0')) + QStringLiteral(":00 — ");
    if (showClasses) {
        const SlotClass slotClass = classes && slot < classes->size() ? (*classes)[slot] : SlotClass::unknown;
        text += slotClassLabel(slotClass);
        if (count >= 1)
            text += QStringLiteral(" · ") + goLives(count);
        return text;
    }
    return text + (count == 0 ? QStringLiteral("never seen live") : goLives(count));
}

void paintHeatCell(QPainter& painter, const QRectF& rect, const HeatCell& cell)
{
    QPainterPath square;
    square.addRoundedRect(rect, 2, 2);
    painter.fillPath(square, cell.colour);
    if (!cell.hatched)
        return;
    painter.save();
    // Intersecting keeps any clip the painter already has; replacing it could let the hatching
    // draw outside the caller's region.
    painter.setClipPath(square, Qt::IntersectClip);
    QColor line(Qt::white);
    line.setAlphaF(0.22f);
    painter.setPen(QPen(line, 1));
    const double height = rect.height();
    // The lines rise to the right, so they start one height left of the square to reach its top
    // left corner. A 20-pixel square gets 11 lines, from x = −20 to 20.
    for (double x = -height; x <= rect.width(); x += 4)
        painter.drawLine(
            QPointF(rect.left() + x, rect.top() + height), QPointF(rect.left() + x + height, rect.top()));
    painter.restore();
}

LiveHeatmap::LiveHeatmap(QWidget* parent, Clock& clock)
    : QWidget(parent)
    , tooltipTimer_(clock.createTimer())
{
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    connect(tooltipTimer_.get(), &ClockTimer::timeout, this, &LiveHeatmap::showTooltip);
    // Fills the cell list before any data arrives, so cells() holds a full week from the start.
    recompute(true);
}

LiveHeatmap::~LiveHeatmap() = default;

void LiveHeatmap::setData(QList<qint64> counts, std::optional<QList<SlotClass>> classes, bool showClasses)
{
    counts_ = std::move(counts);
    classes_ = std::move(classes);
    showClasses_ = showClasses;
    recompute(false);
}

double LiveHeatmap::cellSize() const { return heatmap::cellSize(width()); }

int LiveHeatmap::heightForWidth(int width) const
{
    return int(std::ceil(heatmap::frameSize(heatmap::cellSize(width)).height()));
}

QSize LiveHeatmap::sizeHint() const
{
    const QSizeF size = heatmap::frameSize(heatmap::kMaxCell);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

QSize LiveHeatmap::minimumSizeHint() const
{
    const QSizeF size = heatmap::frameSize(heatmap::kMinCell);
    return { int(std::ceil(size.width())), int(std::ceil(size.height())) };
}

QRectF LiveHeatmap::widgetRectOf(int slot) const
{
    return heatmap::cellRect(slot, cellSize()).translated(heatmap::gridOrigin());
}

void LiveHeatmap::recompute(bool repaintAll)
{
    const PatternPalette palette = PatternPalette::of();
    QList<HeatCell> cells;
    cells.reserve(kSlotsPerWeek);
    for (int slot = 0; slot < kSlotsPerWeek; ++slot)
        cells.append(liveHeatCell(palette, counts_, classes_, showClasses_, slot));
    // A full repaint also redraws the labels, whose colour is not part of the cells and so would
    // not show up in the comparison below.
    if (repaintAll || cells_.size() != cells.size()) {
        cells_ = std::move(cells);
        update();
        return;
    }
    for (int slot = 0; slot < kSlotsPerWeek; ++slot) {
        // The comparison needs the old cells, so they are replaced only after this loop. The extra
        // pixel around each square covers its antialiased edge.
        if (cells[slot] != cells_[slot])
            update(widgetRectOf(slot).toAlignedRect().adjusted(-1, -1, 1, 1));
    }
    cells_ = std::move(cells);
    // Only a tooltip already on show is refreshed here. One still waiting for the timer reads the
    // new data when it appears.
    if (hoveredSlot_ && !visibleTooltip_.isEmpty())
        showTooltip();
}

void LiveHeatmap::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double cell = cellSize();
    heatmap::paintFrame(painter, cell);
    for (int slot = 0; slot < cells_.size(); ++slot) {
        const QRectF rect = widgetRectOf(slot);
        // Squares outside the event's rectangle are skipped, which makes the single-cell updates
        // from recompute cheap.
        if (event->rect().intersects(rect.toAlignedRect()))
            paintHeatCell(painter, rect, cells_[slot]);
    }
}

void LiveHeatmap::mouseMoveEvent(QMouseEvent* event)
{
    const std::optional<int> slot = heatmap::slotAt(event->position() - heatmap::gridOrigin(), cellSize());
    // Stored before the early return, so the tooltip opens at the pointer's latest position, not
    // where it entered the cell. Moves within one cell do not restart the delay.
    hoverGlobal_ = event->globalPosition().toPoint();
    if (slot == hoveredSlot_)
        return;
    // This also stops a timer started for the previous slot; when the pointer is now on no slot,
    // none is started again.
    hideTooltip();
    hoveredSlot_ = slot;
    if (slot)
        tooltipTimer_->start(kTooltipDelay);
}

void LiveHeatmap::leaveEvent(QEvent* event)
{
    hideTooltip();
    hoveredSlot_.reset();
    QWidget::leaveEvent(event);
}

void LiveHeatmap::changeEvent(QEvent* event)
{
    // A new look brings new colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        recompute(true);
    QWidget::changeEvent(event);
}

void LiveHeatmap::hideTooltip()
{
    tooltipTimer_->stop();
    // The text doubles as the flag for an open tooltip, so QToolTip, which the whole application
    // shares, is told to hide only when this grid has shown something.
    if (!visibleTooltip_.isEmpty()) {
        visibleTooltip_.clear();
        QToolTip::hideText();
    }
}

void LiveHeatmap::showTooltip()
{
    if (!hoveredSlot_)
        return;
    visibleTooltip_ = liveHeatTooltip(counts_, classes_, showClasses_, *hoveredSlot_);
    // The rectangle limits the tooltip to its cell: Qt hides it once the pointer leaves that area.
    QToolTip::showText(hoverGlobal_, visibleTooltip_, this, widgetRectOf(*hoveredSlot_).toAlignedRect());
}

} // namespace corvalis::patterns

#include "moc_live_heatmap.cpp"
