#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

class QPainter;

namespace corvalis::patterns::heatmap {

// Both weekly grids share one frame: a header row of hour labels indented by the day-label column, then
// seven rows, Sunday first. Every cell is `cell` wide and high including the 2 pixels that part it from
// the next one.
inline constexpr double kLabelWidth = 30.0;
inline constexpr double kHeaderHeight = 14.0;
inline constexpr double kGap = 2.0;
inline constexpr double kMinCell = 6.0;
inline constexpr double kMaxCell = 22.0;

// (available width − 30) ÷ 24, clamped to 6 … 22.
double cellSize(double availableWidth);
// Where the grid area begins inside the widget.
QPointF gridOrigin();
// (24 × cell + 2) by (7 × cell + 2).
QSizeF gridAreaSize(double cell);
// The whole widget: labels and grid.
QSizeF frameSize(double cell);
// The drawn square of a slot in grid-area coordinates: (hour × cell, day × cell), cell − 2 wide and high.
QRectF cellRect(int slot, double cell);
// The slot under a position in grid-area coordinates; none left of or above the grid and at or past its
// 24th column or 7th row (the 2-pixel margin at the right and bottom edges included).
std::optional<int> slotAt(QPointF gridPosition, double cell);

// "Sun" … "Sat".
QString dayLabel(int day);
// "0", "6", "12" and "18" over those hours, blank elsewhere.
QString hourLabel(int hour);
// The labels' small text.
QFont labelFont();
// Draws the hour labels and the day labels in the theme's muted text colour.
void paintFrame(QPainter& painter, double cell);

} // namespace corvalis::patterns::heatmap
