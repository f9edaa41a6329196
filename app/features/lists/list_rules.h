#pragma once

#include "app/chat/prefs/named_watch_list.h"
#include "app/chat/prefs/scheduled_message.h"
#include "app/chat/prefs/subscribed_channel.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

// The one-line schedule of a rule: "Once at 2m 05s into the stream", "Every 10 min while live",
// "Every 1m 5s while live".
QString describeSchedule(const ScheduledMessage& rule);

// What the rule dialog holds while it is open.
struct RuleDraft {
    QString text;
    ScheduleKind kind = ScheduleKind::repeat;
    qint64 minutes = 10;
    qint64 seconds = 0;

    qint64 totalSeconds() const { return minutes * 60 + seconds; }
    // A repeat under a minute is raised to one by the store; the dialog says so.
    bool showsFloorWarning() const { return kind == ScheduleKind::repeat && totalSeconds() < 60; }

    // A new rule starts as a repeat every 10 minutes; an existing one from its own time.
    static RuleDraft forRule(const std::optional<ScheduledMessage>& rule);
    // A number field's text as a whole number, 0 when it does not read as one.
    static qint64 parseNumber(const QString& text);
};

// The rule "Save" gives back, or none while the trimmed text is empty. A new rule has the id "new".
std::optional<ScheduledMessage> ruleFromDraft(
    const std::optional<ScheduledMessage>& original, const RuleDraft& draft);

extern const QString kFloorWarning;

// "<n> subscription(s) for “<title>”. Fewer than expected? …", or empty when no own channel is known.
QString subsSourceBannerText(qsizetype count, const std::optional<QString>& ownChannelTitle);

// The cached channels whose title holds the query (any case; a blank query keeps all), sorted by
// lower-cased title.
QList<SubscribedChannel> visibleSubscriptions(
    const QList<SubscribedChannel>& cached, const QString& query, bool ascending);

// At most this many suggestions in the add-people sheet.
inline constexpr qsizetype kMaxPeopleSuggestions = 20;

// Cached channels to offer for a list: in cache order, matching the query, not already members.
QList<SubscribedChannel> peopleSuggestions(
    const QList<SubscribedChannel>& cached, const QString& query, const std::optional<NamedWatchList>& list);

// The cache without every entry of that subscription.
QList<SubscribedChannel> withoutSubscription(
    const QList<SubscribedChannel>& cached, const QString& subscriptionId);

// "1 person", "0 people", "3 people".
QString peopleCountText(qsizetype count);

} // namespace corvalis
