/*
 * Helpers without widgets or store access, which turn rules, drafts and cached channels into label
 * texts or filtered copies. A rule makes a round trip: RuleDraft::forRule splits its time into
 * minutes and seconds, the dialog edits the draft, and ruleFromDraft joins them into a rule again.
 * The channel functions read the cached list by const reference and build a new one, so the
 * caller's list keeps its order and content.
 */
#include "app/features/lists/list_rules.h"

#include <algorithm>

namespace corvalis {

const QString kFloorWarning
    = QStringLiteral("Minimum interval is 60s (to avoid spam / rate-limits). It will be raised to 60s.");

QString describeSchedule(const ScheduledMessage& rule)
{
    if (rule.kind == ScheduleKind::once) {
        const qint64 at = rule.atElapsedSeconds;
        return QStringLiteral("Once at %1m %2s into the stream")
            .arg(at / 60)
            .arg(at % 60, 2, 10, QLatin1Char('0'));
    }
    const qint64 every = rule.everySeconds;
    const QString interval = every % 60 == 0 ? QStringLiteral("%1 min").arg(every / 60)
                                             : QStringLiteral("%1m %2s").arg(every / 60).arg(every % 60);
    return QStringLiteral("Every %1 while live").arg(interval);
}

RuleDraft RuleDraft::forRule(const std::optional<ScheduledMessage>& rule)
{
    RuleDraft draft;
    qint64 time = 600;
    if (rule) {
        draft.text = rule->text;
        draft.kind = rule->kind;
        // The time that belongs to the rule's kind is taken; 90 seconds opens as 1 minute and 30
        // seconds.
        time = rule->kind == ScheduleKind::repeat ? rule->everySeconds : rule->atElapsedSeconds;
    }
    draft.minutes = time / 60;
    draft.seconds = time % 60;
    return draft;
}

qint64 RuleDraft::parseNumber(const QString& text)
{
    bool ok = false;
    // toLongLong refuses blank, non-numeric and overflowing text, so an emptied field counts as 0
    // while the user types.
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<ScheduledMessage> ruleFromDraft(
    const std::optional<ScheduledMessage>& original, const RuleDraft& draft)
{
    const QString text = draft.text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    ScheduledMessage rule;
    rule.id = original ? original->id : QStringLiteral("new");
    rule.text = text;
    rule.enabled = original ? original->enabled : true;
    rule.kind = draft.kind;
    // The draft holds one time, which goes to the chosen kind; the other kind gets a fixed
    // default. A once rule at 2m 05s ends up with atElapsedSeconds 125 and everySeconds 600.
    rule.everySeconds = draft.kind == ScheduleKind::repeat ? draft.totalSeconds() : 600;
    rule.atElapsedSeconds = draft.kind == ScheduleKind::once ? draft.totalSeconds() : 300;
    return rule;
}

QString subsSourceBannerText(qsizetype count, const std::optional<QString>& ownChannelTitle)
{
    if (!ownChannelTitle || ownChannelTitle->isEmpty())
        return {};
    // The last two values go in through one arg() call, so a channel title that itself contains
    // “%2” is not filled in a second time.
    return QStringLiteral("%1 subscription%2 for “%3”. Fewer than expected? Your login may be on a different "
                          "channel — use “Switch channel” on the chat composer to change it.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"), *ownChannelTitle);
}

QList<SubscribedChannel> visibleSubscriptions(
    const QList<SubscribedChannel>& cached, const QString& query, bool ascending)
{
    const QString q = query.trimmed().toLower();
    QList<SubscribedChannel> kept;
    for (const SubscribedChannel& channel : cached) {
        if (q.isEmpty() || channel.title.toLower().contains(q))
            kept.append(channel);
    }
    // Descending order swaps the test instead of reversing the result, so channels with equal
    // titles keep their cache order in both directions.
    std::stable_sort(kept.begin(), kept.end(), [ascending](const auto& a, const auto& b) {
        const int order = a.title.toLower().compare(b.title.toLower());
        return ascending ? order < 0 : order > 0;
    });
    return kept;
}

QList<SubscribedChannel> peopleSuggestions(
    const QList<SubscribedChannel>& cached, const QString& query, const std::optional<NamedWatchList>& list)
{
    const QString q = query.trimmed().toLower();
    QList<SubscribedChannel> kept;
    for (const SubscribedChannel& channel : cached) {
        // The limit counts kept channels, so those that don't match or are already members don't
        // use it up.
        if (kept.size() >= kMaxPeopleSuggestions)
            break;
        if (!q.isEmpty() && !channel.title.toLower().contains(q))
            continue;
        if (list && list->contains(channel.title))
            continue;
        kept.append(channel);
    }
    return kept;
}

QList<SubscribedChannel> withoutSubscription(
    const QList<SubscribedChannel>& cached, const QString& subscriptionId)
{
    QList<SubscribedChannel> kept;
    for (const SubscribedChannel& channel : cached) {
        // A channel without a subscription id compares as empty text, so it stays when a real id
        // is removed.
        if (channel.subscriptionId.value_or(QString()) != subscriptionId)
            kept.append(channel);
    }
    return kept;
}

QString peopleCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 person") : QStringLiteral("%1 people").arg(count);
}

} // namespace corvalis
