/*
 * Converts weekly slots between UTC and local time and counts events into UTC slots. A moment
 * becomes an hour number and then a weekday and hour; the resulting counts stay in UTC until
 * toLocalHistogram moves them by an offset. All the modular steps use the floored division below,
 * so negative offsets and moments before 1970 still land in 0 … 167.
 */
#include "hollin_yt_patterns/histogram_localise.h"

#include <QDateTime>

namespace corvalis::patterns {

namespace {

// Division and remainder rounded toward minus infinity, unlike C++'s, which round toward zero.
qint64 floorDiv(qint64 value, qint64 divisor)
{
    const qint64 quotient = value / divisor;
    // For −30 and 60 C++ gives 0 with a remainder; the signs differ, so the result is −1, and
    // floorMod then gives 30.
    return (value % divisor != 0 && ((value < 0) != (divisor < 0))) ? quotient - 1 : quotient;
}

qint64 floorMod(qint64 value, qint64 divisor) { return value - floorDiv(value, divisor) * divisor; }

QList<qint64> histogramOf(const QList<PatternEvent>& events, const Timestamp& since, QLatin1String kind)
{
    QList<qint64> counts(kSlotsPerWeek, 0);
    for (const PatternEvent& event : events) {
        // An event exactly at `since` is counted.
        if (event.kind == kind && event.at >= since)
            ++counts[utcSlotOfMoment(event.at)];
    }
    return counts;
}

qint64 countOf(const QList<PatternEvent>& events, const Timestamp& since, QLatin1String kind)
{
    qint64 count = 0;
    for (const PatternEvent& event : events) {
        if (event.kind == kind && event.at >= since)
            ++count;
    }
    return count;
}

} // namespace

int currentUtcOffsetMinutes()
{
    // offsetFromUtc() is in whole seconds; the division drops a fraction of a minute toward zero.
    return QDateTime::currentDateTime().offsetFromUtc() / 60;
}

int localSlotOf(int utcSlot, int offsetMinutes)
{
    // At −300 minutes UTC slot 0 becomes −300, wraps to 9780 and gives slot 163, Saturday 19:00.
    // At +330 it gives slot 5, the half hour being dropped.
    return int(floorMod(qint64(utcSlot) * 60 + offsetMinutes, kMinutesPerWeek) / 60);
}

int utcSlotOf(int localSlot, int offsetMinutes)
{
    // The hours must be rounded down for this to undo localSlotOf. At −210 minutes UTC slot 0
    // shows as local slot 164; 164 + 4 wraps back to 0, whereas rounding toward zero would give
    // 167.
    return int(floorMod(qint64(localSlot) - floorDiv(offsetMinutes, 60), kSlotsPerWeek));
}

QList<qint64> toLocalHistogram(const QList<qint64>& utcCounts, int offsetMinutes)
{
    QList<qint64> local(kSlotsPerWeek, 0);
    const qsizetype count = std::min<qsizetype>(utcCounts.size(), kSlotsPerWeek);
    // Each UTC slot has its own local slot, so no two counts are ever added together.
    for (qsizetype i = 0; i < count; ++i)
        local[localSlotOf(int(i), offsetMinutes)] += utcCounts[i];
    return local;
}

QList<SlotClass> permuteSlotsToUtc(const QList<SlotClass>& localSlots, int offsetMinutes)
{
    QList<SlotClass> utc(kSlotsPerWeek, SlotClass::defaultRate);
    const qsizetype count = std::min<qsizetype>(localSlots.size(), kSlotsPerWeek);
    // The offset shifts every slot by the same whole number of hours, so no entry overwrites
    // another, and a full list leaves no default behind.
    for (qsizetype j = 0; j < count; ++j)
        utc[utcSlotOf(int(j), offsetMinutes)] = localSlots[j];
    return utc;
}

int utcSlotOfMoment(const Timestamp& moment)
{
    constexpr qint64 microsPerHour = 3'600'000'000LL;
    // Flooring puts a moment just before 1970 into the hour before it: −1 microsecond is hour −1,
    // day −1, Wednesday 23:00, slot 95, while 0 is Thursday 00:00, slot 96.
    const qint64 hours = floorDiv(moment.micros(), microsPerHour);
    const qint64 days = floorDiv(hours, 24);
    // 1 January 1970 was a Thursday: day 4 with Sunday as day 0.
    const qint64 weekday = floorMod(days + 4, 7);
    return int(weekday * 24 + floorMod(hours, 24));
}

// The list is in UTC slots and has to pass through toLocalHistogram before a local grid can show
// it.
QList<qint64> recentLiveHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since)
{
    return histogramOf(events, since, QLatin1String("live"));
}

QList<qint64> recentUploadHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since)
{
    return histogramOf(events, since, QLatin1String("upload"));
}

QList<qint64> recentScheduledHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since)
{
    return histogramOf(events, since, QLatin1String("scheduled"));
}

qint64 recentLiveCount(const QList<PatternEvent>& events, const Timestamp& since)
{
    return countOf(events, since, QLatin1String("live"));
}

qint64 recentUploadCount(const QList<PatternEvent>& events, const Timestamp& since)
{
    return countOf(events, since, QLatin1String("upload"));
}

qint64 recentScheduledCount(const QList<PatternEvent>& events, const Timestamp& since)
{
    return countOf(events, since, QLatin1String("scheduled"));
}

} // namespace corvalis::patterns
