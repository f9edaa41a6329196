#pragma once

#include "hollin_yt_patterns/pattern_models.h"
#include "platform/time/timestamp.h"

#include <QList>

#include <algorithm>

namespace corvalis::patterns {

// The weekly grid: slot = day × 24 + hour, day 0 = Sunday. The service keeps slots in UTC; screens show
// them in local time at one offset, the present one, for the whole week.
inline constexpr int kSlotsPerWeek = 168;
inline constexpr int kMinutesPerWeek = 10080;

// The local time's present offset from UTC in whole minutes (a fraction of a minute dropped toward zero).
int currentUtcOffsetMinutes();

// ((slot × 60 + offset) mod 10080) ÷ 60, the remainder always 0 … 10079, so zones west of UTC and
// half-hour zones land on the right day and hour.
int localSlotOf(int utcSlot, int offsetMinutes);
// The inverse of localSlotOf at the same offset: (slot − H) mod 168, H the offset's whole hours rounded down.
int utcSlotOf(int localSlot, int offsetMinutes);

// 168 local counts; a shorter list counts as zeros, entries past the 168th are ignored.
QList<qint64> toLocalHistogram(const QList<qint64>& utcCounts, int offsetMinutes);

// 168 local slots; local slots that no UTC slot reaches keep `fill`.
template <typename T> QList<T> permuteSlotsToLocal(const QList<T>& utcSlots, int offsetMinutes, T fill)
{
    QList<T> local(kSlotsPerWeek, fill);
    const qsizetype count = std::min<qsizetype>(utcSlots.size(), kSlotsPerWeek);
    for (qsizetype i = 0; i < count; ++i)
        local[localSlotOf(int(i), offsetMinutes)] = utcSlots[i];
    return local;
}

// 168 UTC slots; UTC slots that no local slot reaches are defaultRate.
QList<SlotClass> permuteSlotsToUtc(const QList<SlotClass>& localSlots, int offsetMinutes);

// The UTC slot of a moment: (weekday mod 7) × 24 + hour, in UTC.
int utcSlotOfMoment(const Timestamp& moment);

// Events whose kind is exactly "live" ("upload", "scheduled") and that are not before `since`, counted
// into 168 UTC slots or in all.
QList<qint64> recentLiveHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since);
QList<qint64> recentUploadHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since);
QList<qint64> recentScheduledHistogramUtc(const QList<PatternEvent>& events, const Timestamp& since);
qint64 recentLiveCount(const QList<PatternEvent>& events, const Timestamp& since);
qint64 recentUploadCount(const QList<PatternEvent>& events, const Timestamp& since);
qint64 recentScheduledCount(const QList<PatternEvent>& events, const Timestamp& since);

} // namespace corvalis::patterns
