#pragma once

// Where every mark of the four analytics charts goes, in logical pixels of a chart's drawing area (x to the
// right, y downwards from its top-left corner). Pure functions of the data and the area's size, kept apart
// from the painting so that the layout can be checked without pixels and the pointer's tooltip finds
// exactly what was drawn.

#include "app/features/analytics/video_stats_analytics.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

namespace corvalis::chart_geometry {

inline constexpr double kTopPad = 6; // above the plot
inline constexpr double kBottomPad = 22; // below the baseline, for the date labels
inline constexpr double kBarRadius = 3;
inline constexpr double kDotRadius = 2.5;
// Narrower drawing areas keep this width and scroll sideways.
inline constexpr int kMinWidth = 240;

enum class Align { left, right, centre };

// One label: left alignment starts at anchor.x, right alignment ends there, centre alignment centres the
// text in a box of maxWidth that starts at anchor.x. anchor.y is the top of the text.
struct Label {
    QString text;
    QPointF anchor;
    double maxWidth = 0;
    Align align = Align::left;

    // The box the text is laid out in.
    QRectF box(double lineHeight) const;
    bool operator==(const Label&) const = default;
};

struct GridLine {
    double y = 0;
    double x1 = 0;
    double x2 = 0;
    bool operator==(const GridLine&) const = default;
};

// Something the pointer can rest on, with the text of its tooltip.
struct HitTarget {
    QRectF area;
    QString tip;
};

// Everything one chart draws, in painting order: grid lines, bars, the line, the dots, then the labels.
struct ChartMarks {
    QList<GridLine> grid;
    QList<Label> labels;
    QList<QRectF> bars; // top corners rounded by kBarRadius
    QList<QPointF> line; // one polyline, in order; fewer than two points draw nothing
    QList<QPointF> dots; // circles of kDotRadius
    QList<HitTarget> targets;
};

// The vertical frame every chart shares: H = h - 28, the baseline at 6 + H.
struct Frame {
    double height = 0;
    double plotHeight() const { return height - kTopPad - kBottomPad; }
    double baseline() const { return kTopPad + plotHeight(); }
    // A value on an axis whose top is `top`.
    double y(double value, double top) const { return baseline() - value / top * plotHeight(); }
};

// "1.5M", "250K", "2.5K", "999".
QString compact(double x);
// The week start as day/month ("05/02").
QString weekLabelText(Timestamp weekStart);
// day/month/two-digit year of the time as held: a UTC time shows its UTC date.
QString dateLabelText(Timestamp t);

// Indices of the weeks that get a label: every k-th from the first, k = max(1, ceil(n / 6)).
QList<int> labelledWeeks(int n);
// Week labels under slots of width `step` from x = `left`; centred in the slot, or under its left edge.
QList<Label> weekLabels(
    const QList<WeekBucket>& weeks, double left, double step, bool centreInSlot, double h);

// The four lines at the baseline and at 1/3, 2/3 and all of H above it, with value i/3 of `top` each.
QList<double> gridYs(const Frame& frame);
QList<double> gridValues(double top);

// Two axes (weekly views): lines from 40 to w - 40, compact labels at both sides.
void axes(ChartMarks& marks, QSizeF size, double leftTop, double rightTop);
// One axis from `left` to w - 8: whole numbers with `integer`, else compact labels.
void hGrid(ChartMarks& marks, QSizeF size, double left, double top, bool integer);

// Bar slot and bar widths: s = plot width / n, b = min(0.6 s, 18).
double barWidth(double slot);

struct WeeklyTops {
    double views = 1; // left axis
    double average = 1; // right axis
};
WeeklyTops weeklyViewsTops(const QList<WeekBucket>& weeks);
double averagePerVideo(const WeekBucket& week);
double cadenceTop(const QList<WeekBucket>& weeks);
double engagementRate(const WeekBucket& week);
double engagementTop(const QList<WeekBucket>& weeks);

// Publish time to x for the views-over-time chart.
struct ScatterScale {
    qint64 t0 = 0;
    double span = 1;
    double x(qint64 millis, double width) const;
};
ScatterScale scatterScale(const QList<ScatterPoint>& points);
double scatterTop(const QList<ScatterPoint>& points);

// The charts' marks. An empty list gives no marks at all.
ChartMarks weeklyViews(const QList<WeekBucket>& weeks, QSizeF size);
ChartMarks cadence(const QList<WeekBucket>& weeks, QSizeF size);
ChartMarks scatter(const QList<ScatterPoint>& points, QSizeF size);
ChartMarks engagement(const QList<WeekBucket>& weeks, QSizeF size);

// The tooltip of the target under `point`, the nearest one when several cover it; empty when none.
QString tipAt(const ChartMarks& marks, QPointF point);

} // namespace corvalis::chart_geometry
