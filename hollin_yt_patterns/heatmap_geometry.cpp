/*
 * Holds the arithmetic that both weekly grids share, mapping slots to squares and positions back
 * to slots, and paints their labels. One cell size, derived from the width, feeds every function,
 * so a caller must use the same value for drawing and for hit testing. Squares and positions are
 * relative to gridOrigin, while paintFrame works in widget coordinates.
 */
#include "hollin_yt_patterns/heatmap_geometry.h"

#include "hollin_design/hollin_themes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvalis::patterns::heatmap {

double cellSize(double availableWidth)
{
    // A width of 270 gives (270 − 30) ÷ 24 = 10; a width of 600 gives 23.75, which is held at 22.
    return std::clamp((availableWidth - kLabelWidth) / 24.0, kMinCell, kMaxCell);
}

QPointF gridOrigin() { return { kLabelWidth, kHeaderHeight }; }

QSizeF gridAreaSize(double cell) { return { 24.0 * cell + kGap, 7.0 * cell + kGap }; }

QSizeF frameSize(double cell)
{
    const QSizeF grid = gridAreaSize(cell);
    return { kLabelWidth + grid.width(), kHeaderHeight + grid.height() };
}

QRectF cellRect(int slot, double cell)
{
    const int day = slot / 24;
    const int hour = slot % 24;
    return { hour * cell, day * cell, cell - kGap, cell - kGap };
}

std::optional<int> slotAt(QPointF p, double cell)
{
    if (p.x() < 0 || p.y() < 0 || p.x() >= 24.0 * cell || p.y() >= 7.0 * cell)
        return std::nullopt;
    // The gap after a square belongs to that square's slot. With cell 10, the point (95, 25) is
    // hour 9 of day 2, slot 57. The clamp covers a division that rounds up to 24 just inside the
    // edge.
    const int hour = std::clamp(int(std::floor(p.x() / cell)), 0, 23);
    const int day = std::clamp(int(std::floor(p.y() / cell)), 0, 6);
    return day * 24 + hour;
}

QString dayLabel(int day)
{
    static const char* const kDays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
    // The clamp keeps an out-of-range day inside the table.
    return QString::fromLatin1(kDays[std::clamp(day, 0, 6)]);
}

QString hourLabel(int hour) { return hour % 6 == 0 ? QString::number(hour) : QString(); }

QFont labelFont()
{
    QFont font;
    // 9.5 logical pixels.
    font.setPointSizeF(9.5 * 0.75);
    return font;
}

void paintFrame(QPainter& painter, double cell)
{
    painter.save();
    painter.setFont(labelFont());
    painter.setPen(hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.onSurfaceVariant));
    for (int hour = 0; hour < 24; hour += 6) {
        // A cell can be only 6 pixels wide, narrower than its label, so the text may run past the
        // box.
        const QRectF box(kLabelWidth + hour * cell, 0, cell, kHeaderHeight);
        painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, hourLabel(hour));
    }
    for (int day = 0; day < 7; ++day) {
        const QRectF box(0, kHeaderHeight + day * cell, kLabelWidth, cell);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, dayLabel(day));
    }
    painter.restore();
}

} // namespace corvalis::patterns::heatmap
