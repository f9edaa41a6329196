#pragma once

#include "app/chat/prefs/scheduled_message.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace corvalis {

// What one scheduling pass should post now, and how long until the next rule falls due.
struct ScheduleDecision {
    // In rule-list order, each in its sanitised form.
    QList<ScheduledMessage> due;
    // Seconds until the next rule becomes due; none when no rule ever will.
    std::optional<qint64> nextInSeconds;

    // A pure function of the stream clock (whole seconds since it started), the `once` rules already
    // posted, the number of whole periods each `repeat` rule has been posted for, and the rules.
    //
    // A `repeat` rule first falls due one full period after the clock starts, and however many periods
    // were missed it is due at most once per pass. A `once` rule whose time has passed is due on the first
    // pass after it.
    static ScheduleDecision compute(qint64 elapsedSeconds, const QSet<QString>& firedOnce,
        const QHash<QString, qint64>& repeatCounts, const QList<ScheduledMessage>& rules);
};

} // namespace corvalis
