/*
 * Turns weekly buckets and scatter points into lists of rectangles, points, labels and tooltips in
 * pixels. Each chart function builds a Frame from the height, takes an axis top from the data and
 * converts values with Frame::y. Horizontal positions come from a left margin plus equal slots, or
 * from a time scale in the scatter chart. Grid lines, labels and data use the same margins, so a
 * margin changed in one place has to change in the others. Nothing is kept between calls; tipAt
 * searches the targets of marks built earlier.
 */
#include "app/features/analytics/chart_geometry.h"

#include "app/features/analytics/analytics_format.h"

#include <QDateTime>
#include <QLineF>

#include <algorithm>
#include <cmath>

namespace corvalis::chart_geometry {

namespace {

using analytics_format::fixed;
using analytics_format::groupedInt;
using analytics_format::roundHalfAway;

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

// Every axis reaches at least 3: the lines stand at thirds of the top and their labels are whole numbers (or
// compact ones), so a smaller top would label two lines alike ("0, 0, 1, 1").
constexpr double kLeastTop = 3;

// A plot narrower than its margins draws at zero width instead of mirroring.
double plotWidth(double width, double margins) { return std::max(0.0, width - margins); }

// The target of a week's column: the slot from the top of the plot down to the baseline.
QRectF column(double x, double width, const Frame& frame)
{
    // Begins at the top margin rather than at the bar, so a week with a very short bar is as easy
    // to hover as a tall one.
    return QRectF(x, kTopPad, width, frame.plotHeight());
}

QString weekOf(const analytics_format::LocalZone& zone, const WeekBucket& week)
{
    return QStringLiteral("Week of ") + zone.listDate(week.weekStart);
}

QString videos(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" video") : QStringLiteral(" videos"));
}

} // namespace

QRectF Label::box(double lineHeight) const
{
    switch (align) {
    case Align::left:
    case Align::centre:
        return QRectF(anchor.x(), anchor.y(), maxWidth, lineHeight);
    case Align::right:
        // The anchor is the right edge here: x = 36 with a width of 34 covers 2 to 36.
        return QRectF(anchor.x() - maxWidth, anchor.y(), maxWidth, lineHeight);
    }
    return {};
}

QString compact(double x)
{
    // The magnitude only picks the unit; the sign stays in x, so -2,500 becomes "-2.5K".
    const double a = std::abs(x);
    if (a >= 1'000'000)
        return fixed(x / 1'000'000, 1) + u'M';
    // From 10,000 on the decimal is dropped to keep the label short: 12,300 gives "12K", while
    // 2,500 gives "2.5K".
    if (a >= 10'000)
        return fixed(x / 1'000, 0) + u'K';
    if (a >= 1'000)
        return fixed(x / 1'000, 1) + u'K';
    return QString::number(roundHalfAway(x));
}

QString weekLabelText(Timestamp weekStart)
{
    // Read as local time whatever the timestamp holds, because weeks start at local midnight; east
    // of UTC, the UTC date would be the Sunday before.
    const QDate date = QDateTime::fromMSecsSinceEpoch(weekStart.millis(), Qt::LocalTime).date();
    return twoDigits(date.day()) + u'/' + twoDigits(date.month());
}

QString dateLabelText(Timestamp t)
{
    const QDate date = QDateTime::fromMSecsSinceEpoch(t.millis(), t.isUtc() ? Qt::UTC : Qt::LocalTime).date();
    // The C++ remainder takes the sign of the year, so 100 is added before the second remainder:
    // 2026 gives 26, and year -5 gives 95 rather than a negative number.
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/'
        + twoDigits(((date.year() % 100) + 100) % 100);
}

QList<int> labelledWeeks(int n)
{
    QList<int> out;
    if (n <= 0)
        return out;
    // Rounds n / 6 up, which caps the labels at six: n = 12 gives k = 2 and six labels, n = 13
    // gives k = 3 and the five indices 0, 3, 6, 9, 12.
    const int k = std::max(1, (n + 5) / 6);
    for (int i = 0; i < n; i += k)
        out.append(i);
    return out;
}

QList<Label> weekLabels(const QList<WeekBucket>& weeks, double left, double step, bool centreInSlot, double h)
{
    QList<Label> out;
    for (const int i : labelledWeeks(int(weeks.size()))) {
        // Bars stand in the middle of their slot, whereas the engagement points stand on the
        // slot's left edge; the flag keeps the label under the mark in both cases.
        const double x = left + i * step + (centreInSlot ? step / 2 : 0);
        // The baseline lies at h - 22, so the text starts 4 below it.
        out.append(Label { weekLabelText(weeks[i].weekStart), QPointF(x - 14, h - 18), 30, Align::centre });
    }
    return out;
}

QList<double> gridYs(const Frame& frame)
{
    QList<double> out;
    // Runs from the baseline upwards, in step with gridValues, so the same index pairs a line with
    // its value. A height of 100 gives 78, 54, 30 and 6.
    for (int i = 0; i <= 3; ++i)
        out.append(frame.baseline() - frame.plotHeight() * i / 3.0);
    return out;
}

QList<double> gridValues(double top)
{
    QList<double> out;
    for (int i = 0; i <= 3; ++i)
        out.append(top * i / 3.0);
    return out;
}

void axes(ChartMarks& marks, QSizeF size, double leftTop, double rightTop)
{
    const Frame frame { size.height() };
    const double w = size.width();
    const QList<double> ys = gridYs(frame);
    const QList<double> left = gridValues(leftTop);
    const QList<double> right = gridValues(rightTop);
    for (int i = 0; i <= 3; ++i) {
        // Both scales share these lines, since line i stands for i/3 of either top. The 40 on each
        // side is the margin weeklyViews subtracts as 80 from the width.
        marks.grid.append(GridLine { ys[i], 40, w - 40 });
        marks.labels.append(Label { compact(left[i]), QPointF(36, ys[i] - 6), 34, Align::right });
        marks.labels.append(Label { compact(right[i]), QPointF(w - 38, ys[i] - 6), 38, Align::left });
    }
}

void hGrid(ChartMarks& marks, QSizeF size, double left, double top, bool integer)
{
    const Frame frame { size.height() };
    const QList<double> ys = gridYs(frame);
    const QList<double> values = gridValues(top);
    for (int i = 0; i <= 3; ++i) {
        // The line ends 8 before the right edge, so a caller has to lay out its data with margins
        // of left + 8: 34 for 26, 48 for 40, 40 for 32.
        marks.grid.append(GridLine { ys[i], left, size.width() - 8 });
        // Thirds of a top need not be whole: a top of 4 gives 0, 1.33, 2.67 and 4, labelled 0, 1,
        // 3 and 4.
        const QString text = integer ? QString::number(roundHalfAway(values[i])) : compact(values[i]);
        marks.labels.append(Label { text, QPointF(left - 4, ys[i] - 6), left - 6, Align::right });
    }
}

// A slot of 20 gets a bar of 12; from a slot of 30 on the width stays at 18.
double barWidth(double slot) { return std::min(0.6 * slot, 18.0); }

double averagePerVideo(const WeekBucket& week)
{
    return week.n > 0 ? double(week.views) / double(week.n) : 0.0;
}

WeeklyTops weeklyViewsTops(const QList<WeekBucket>& weeks)
{
    // The two maxima are taken separately because each has its own axis, and the week with the
    // most views need not have the best average.
    qint64 views = 0;
    double average = 0;
    for (const WeekBucket& week : weeks) {
        views = std::max(views, week.views);
        average = std::max(average, averagePerVideo(week));
    }
    return WeeklyTops { std::max(kLeastTop, double(views)), std::max(kLeastTop, average) };
}

double cadenceTop(const QList<WeekBucket>& weeks)
{
    qint64 top = 0;
    for (const WeekBucket& week : weeks)
        top = std::max(top, week.n);
    return std::max(kLeastTop, double(top));
}

double engagementRate(const WeekBucket& week)
{
    // Likes per 1,000 views: 30 likes on 1,500 views give 20. A week without views counts as 0
    // instead of dividing by zero.
    return week.views > 0 ? double(week.likes) / double(week.views) * 1000.0 : 0.0;
}

double engagementTop(const QList<WeekBucket>& weeks)
{
    double top = kLeastTop;
    for (const WeekBucket& week : weeks)
        top = std::max(top, engagementRate(week));
    return top;
}

double ScatterScale::x(qint64 millis, double width) const
{
    // The first time lands at 40 and the last at width - 8, matching the grid lines that scatter
    // draws with left = 40.
    return 40 + double(millis - t0) / span * plotWidth(width, 48);
}

ScatterScale scatterScale(const QList<ScatterPoint>& points)
{
    if (points.isEmpty())
        return {};
    // The first and last points are taken as the ends of the axis, so the list has to be in
    // publish order.
    const qint64 t0 = points.first().publishedAt.millis();
    const double span = double(points.last().publishedAt.millis() - t0);
    // A single point, or points all published at the same moment, would give a span of 0 and a
    // division by zero in x(); with 1 they sit at the left end.
    return ScatterScale { t0, std::abs(span) < 1 ? 1.0 : span };
}

double scatterTop(const QList<ScatterPoint>& points)
{
    qint64 top = 0;
    // The rolling averages need no check of their own: a mean of these counts cannot exceed the
    // largest of them.
    for (const ScatterPoint& point : points)
        top = std::max(top, point.viewCount);
    return std::max(kLeastTop, double(top));
}

ChartMarks weeklyViews(const QList<WeekBucket>& weeks, QSizeF size)
{
    ChartMarks marks;
    if (weeks.isEmpty())
        return marks;
    const analytics_format::LocalZone zone;
    const Frame frame { size.height() };
    const qsizetype n = weeks.size();
    const WeeklyTops tops = weeklyViewsTops(weeks);
    // The empty list has returned already, so n is at least 1. A width of 400 with 4 weeks gives
    // slots of 80: the first bar starts at 40 + (80 - 18) / 2 = 71 and the first line point is at
    // 80.
    const double s = plotWidth(size.width(), 80) / double(n);
    const double b = barWidth(s);
    axes(marks, size, tops.views, tops.average);
    for (qsizetype i = 0; i < n; ++i) {
        const WeekBucket& week = weeks[i];
        const double top = frame.y(double(week.views), tops.views);
        marks.bars.append(QRectF(40 + i * s + (s - b) / 2, top, b, frame.baseline() - top));
        const double average = averagePerVideo(week);
        // Measured against the right axis, unlike the bar, so bar and line heights cannot be
        // compared directly.
        marks.line.append(QPointF(40 + i * s + s / 2, frame.y(average, tops.average)));
        marks.targets.append(HitTarget { column(40 + i * s, s, frame),
            weekOf(zone, week) + QStringLiteral(" · ") + videos(week.n) + QStringLiteral(" · ")
                + groupedInt(week.views) + QStringLiteral(" views · ") + groupedInt(roundHalfAway(average))
                + QStringLiteral(" / video") });
    }
    marks.labels += weekLabels(weeks, 40, s, true, size.height());
    return marks;
}

ChartMarks cadence(const QList<WeekBucket>& weeks, QSizeF size)
{
    ChartMarks marks;
    if (weeks.isEmpty())
        return marks;
    const analytics_format::LocalZone zone;
    const Frame frame { size.height() };
    const qsizetype n = weeks.size();
    const double top = cadenceTop(weeks);
    // 34 is the left margin of 26 plus the 8 that hGrid leaves on the right.
    const double s = plotWidth(size.width(), 34) / double(n);
    const double b = barWidth(s);
    hGrid(marks, size, 26, top, true);
    for (qsizetype i = 0; i < n; ++i) {
        const double y = frame.y(double(weeks[i].n), top);
        marks.bars.append(QRectF(26 + i * s + (s - b) / 2, y, b, frame.baseline() - y));
        marks.targets.append(HitTarget { column(26 + i * s, s, frame),
            weekOf(zone, weeks[i]) + QStringLiteral(" · ") + videos(weeks[i].n) });
    }
    marks.labels += weekLabels(weeks, 26, s, true, size.height());
    return marks;
}

ChartMarks scatter(const QList<ScatterPoint>& points, QSizeF size)
{
    ChartMarks marks;
    if (points.isEmpty())
        return marks;
    const analytics_format::LocalZone zone;
    const Frame frame { size.height() };
    const double w = size.width();
    const ScatterScale scale = scatterScale(points);
    const double top = scatterTop(points);
    hGrid(marks, size, 40, top, false);
    for (const ScatterPoint& point : points) {
        const QPointF at(scale.x(point.publishedAt.millis(), w), frame.y(double(point.viewCount), top));
        marks.dots.append(at);
        QString tip = zone.listDate(point.publishedAt) + QStringLiteral(" · ") + groupedInt(point.viewCount)
            + QStringLiteral(" views");
        // A point without an average keeps its dot and target but adds nothing to the line, which
        // then joins its neighbours directly.
        if (point.rollingAvg) {
            marks.line.append(QPointF(at.x(), frame.y(*point.rollingAvg, top)));
            tip += QStringLiteral(" · average ") + groupedInt(roundHalfAway(*point.rollingAvg));
        }
        // Reaches 6 each way from the centre, well past the dot's radius of 2.5, so that the
        // pointer need not hit it exactly.
        marks.targets.append(HitTarget { QRectF(at.x() - 6, at.y() - 6, 12, 12), tip });
    }
    marks.labels.append(Label {
        dateLabelText(points.first().publishedAt), QPointF(40, size.height() - 14), 48, Align::left });
    marks.labels.append(Label {
        dateLabelText(points.last().publishedAt), QPointF(w - 8, size.height() - 14), 48, Align::right });
    return marks;
}

ChartMarks engagement(const QList<WeekBucket>& weeks, QSizeF size)
{
    ChartMarks marks;
    if (weeks.isEmpty())
        return marks;
    const analytics_format::LocalZone zone;
    const Frame frame { size.height() };
    const qsizetype n = weeks.size();
    const double top = engagementTop(weeks);
    const double p = plotWidth(size.width(), 40);
    // Points stand at both ends of the plot, so n weeks leave n - 1 gaps: 5 weeks on a plot of 400
    // are 100 apart. A single week would divide by zero and takes the whole width as its step.
    const double s = n == 1 ? p : p / double(n - 1);
    hGrid(marks, size, 32, top, false);
    for (qsizetype i = 0; i < n; ++i) {
        const double rate = engagementRate(weeks[i]);
        const QPointF at(32 + i * s, frame.y(rate, top));
        marks.line.append(at);
        marks.dots.append(at);
        // Half a gap each way makes neighbouring targets meet midway. With dense weeks the minimum
        // of 6 makes them overlap, and tipAt then picks the nearest centre.
        const double reach = std::max(6.0, s / 2);
        marks.targets.append(HitTarget { QRectF(at.x() - reach, kTopPad, 2 * reach, frame.plotHeight()),
            weekOf(zone, weeks[i]) + QStringLiteral(" · ") + fixed(rate, 1)
                + QStringLiteral(" likes per 1,000 views") });
    }
    marks.labels += weekLabels(weeks, 32, s, false, size.height());
    return marks;
}

QString tipAt(const ChartMarks& marks, QPointF point)
{
    const HitTarget* best = nullptr;
    double bestDistance = 0;
    for (const HitTarget& target : marks.targets) {
        if (!target.area.contains(point))
            continue;
        const double distance = QLineF(target.area.center(), point).length();
        // The strict comparison keeps the earlier target when two centres are equally far, as on
        // the shared edge of two columns.
        if (!best || distance < bestDistance) {
            best = &target;
            bestDistance = distance;
        }
    }
    return best ? best->tip : QString();
}

} // namespace corvalis::chart_geometry
