/*
 * Sorts the enabled rules into those due at the given second and those still to come, keeping the
 * shortest wait; it changes none of its inputs, so the caller must record what it posts.
 */
#include "app/chat/schedule/schedule_decision.h"

#include <algorithm>

namespace corvalis {

ScheduleDecision ScheduleDecision::compute(qint64 elapsedSeconds, const QSet<QString>& firedOnce,
    const QHash<QString, qint64>& repeatCounts, const QList<ScheduledMessage>& rules)
{
    ScheduleDecision decision;
    const auto consider = [&decision](qint64 wait) {
        if (wait < 1)
            return;
        decision.nextInSeconds = decision.nextInSeconds ? std::min(*decision.nextInSeconds, wait) : wait;
    };

    for (const ScheduledMessage& stored : rules) {
        if (!stored.enabled)
            continue;
        const ScheduledMessage rule = stored.sanitized();
        switch (rule.kind) {
        case ScheduleKind::once:
            if (firedOnce.contains(rule.id))
                break;
            if (elapsedSeconds >= rule.atElapsedSeconds)
                decision.due.append(rule);
            else
                consider(rule.atElapsedSeconds - elapsedSeconds);
            break;
        case ScheduleKind::repeat: {
            const qint64 periods = elapsedSeconds / rule.everySeconds;
            const qint64 fired = repeatCounts.value(rule.id, 0);
            if (periods >= 1 && fired < periods)
                decision.due.append(rule);
            // A repeat rule gives a wait even when it is due now. With a period of 60, 130 seconds
            // elapsed and 1 period recorded, periods is 2, so it is due once, and the next wait is
            // 3 * 60 - 130 = 50.
            consider((periods + 1) * rule.everySeconds - elapsedSeconds);
            break;
        }
        }
    }
    return decision;
}

} // namespace corvalis
