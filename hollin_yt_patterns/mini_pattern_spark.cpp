/*
 * Condenses a local weekly histogram into a row of 24 hour bars and a short sentence about the
 * usual days and time of day. The widget folds each histogram into hour totals on arrival and
 * keeps only those; painting turns them into bars for the current width. The sentence comes from a
 * free function that folds by day and by hour itself and uses nothing of the widget. Both folds
 * stop at the 168th slot and add without wrapping.
 */
#include "hollin_yt_patterns/mini_pattern_spark.h"

#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/pattern_palette.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace corvalis::patterns {

namespace {

// Counts come from the service and may be anything a number can hold; sums stay at the top instead of
// wrapping.
qint64 addSaturating(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // The builtin returns true on overflow, which needs two operands of the same sign, so the sign
    // of b alone tells which end was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

QList<qint64> dayTotals(const QList<qint64>& histogram)
{
    QList<qint64> totals(7, 0);
    const qsizetype count = std::min<qsizetype>(histogram.size(), kSlotsPerWeek);
    // With slot = day × 24 + hour, the quotient by 24 picks the day here and the remainder picks
    // the hour in hourlyTotals.
    for (qsizetype i = 0; i < count; ++i)
        totals[i / 24] = addSaturating(totals[i / 24], histogram[i]);
    return totals;
}

} // namespace

QList<qint64> hourlyTotals(const QList<qint64>& localHistogram)
{
    QList<qint64> totals(24, 0);
    const qsizetype count = std::min<qsizetype>(localHistogram.size(), kSlotsPerWeek);
    for (qsizetype i = 0; i < count; ++i)
        totals[i % 24] = addSaturating(totals[i % 24], localHistogram[i]);
    return totals;
}

QList<SparkBar> sparkBars(const QList<qint64>& totals, double width, double height)
{
    // Starting at 1 keeps the divisor above zero when every total is 0 or negative.
    qint64 max = 1;
    for (qint64 total : totals)
        max = std::max(max, total);
    // Leaves room for 23 gaps of 1 pixel. A width of 119 gives bars of 4 pixels, the last one
    // running from 115 to 119.
    const double barWidth = (width - 23.0) / 24.0;
    QList<SparkBar> bars;
    bars.reserve(totals.size());
    for (qsizetype hour = 0; hour < totals.size(); ++hour) {
        const qint64 total = totals[hour];
        // With a maximum of 10 and a height of 20, a total of 5 gives a bar 10 high at opacity
        // 0.775. A total of 0 or less gives a faint stub 2 pixels high, so the hour keeps its
        // place in the row.
        const double share = total > 0 ? double(total) / double(max) : 0.0;
        const double barHeight = total > 0 ? share * height : 2.0;
        const double x = double(hour) * (1.0 + barWidth);
        bars.append(
            { QRectF(x, height - barHeight, barWidth, barHeight), total > 0 ? share * 0.45 + 0.55 : 0.15 });
    }
    return bars;
}

QString patternSummary(const QList<qint64>& localHistogram, qint64 observed)
{
    const QString learning = QStringLiteral("Still learning…");
    // Fewer than three observations give no summary, however the histogram looks.
    if (observed <= 2 || localHistogram.isEmpty())
        return learning;
    const QList<qint64> days = dayTotals(localHistogram);
    const QList<qint64> hours = hourlyTotals(localHistogram);
    double total = 0;
    for (qint64 day : days)
        total += double(day);
    // Also keeps the shares below from dividing by zero.
    if (total <= 0)
        return learning;

    static const char* const kShortDays[] = { "Su", "Mo", "Tu", "We", "Th", "Fr", "Sa" };
    QStringList heavy;
    for (int day = 0; day < 7; ++day) {
        // An even week gives each day about 0.14, below the limit, so only days clearly above
        // average are named. None, or more than three, reads as "most days".
        if (double(days[day]) / total >= 0.18)
            heavy.append(QString::fromLatin1(kShortDays[day]));
    }
    const QString dayText = heavy.size() >= 1 && heavy.size() <= 3 ? heavy.join(QStringLiteral(" & "))
                                                                   : QStringLiteral("most days");

    // Sums as reals: a saturated count must not wrap a band's total.
    const auto sum = [&hours](std::initializer_list<int> band) {
        double s = 0;
        for (int hour : band)
            s += double(hours[hour]);
        return s;
    };
    // The bands cover each of the 24 hours once but differ in length, from five to seven hours,
    // and are compared by their sums, not by their hourly average.
    const std::pair<double, const char*> bands[] = {
        { sum({ 6, 7, 8, 9, 10, 11 }), "mornings" },
        { sum({ 12, 13, 14, 15, 16 }), "afternoons" },
        { sum({ 17, 18, 19, 20, 21, 22 }), "evenings" },
        { sum({ 23, 0, 1, 2, 3, 4, 5 }), "late night" },
    };
    const auto* best = &bands[0];
    for (const auto& band : bands) {
        // The strict comparison lets the earlier band win a tie.
        if (band.first > best->first)
            best = &band;
    }
    return QStringLiteral("Usually live ") + dayText + QStringLiteral(", ")
        + QString::fromLatin1(best->second);
}

// The 24 zero totals make the widget draw its row of stubs until a histogram is set.
MiniPatternSpark::MiniPatternSpark(QWidget* parent)
    : QWidget(parent)
    , totals_(24, 0)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void MiniPatternSpark::setHistogram(const QList<qint64>& localHistogram)
{
    QList<qint64> totals = hourlyTotals(localHistogram);
    // The comparison is by hour, so counts that merely move to another day at the same hour cause
    // no repaint.
    if (totals == totals_)
        return;
    totals_ = std::move(totals);
    update();
}

void MiniPatternSpark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Fetched on each paint, so no colour is stored that could go stale.
    const QColor colour = PatternPalette::of().sparkBarColor();
    for (const SparkBar& bar : sparkBars(totals_, width(), kHeight)) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, 1, 1);
        QColor fill = colour;
        fill.setAlphaF(float(bar.opacity));
        painter.fillPath(path, fill);
    }
}

} // namespace corvalis::patterns

#include "moc_mini_pattern_spark.cpp"
