/*
 * Holds the video feed's rules as free functions without state of their own; the caller passes in
 * the current time, the set of seen ids and the watched test. Pages are merged into one list,
 * which the home feed then sorts, while filtering leaves that list alone and returns positions in
 * it. The remaining functions turn counts, times and broadcast states into the texts shown.
 */
#include "app/features/discover/discover_feed.h"

#include <algorithm>

namespace corvalis {

QString timeAgo(const Timestamp& then, const Timestamp& now)
{
    // Each step divides the one before and drops the remainder: 7,199 seconds are 119 minutes, so
    // the text is "1h ago".
    const qint64 seconds = (now.micros() - then.micros()) / 1'000'000;
    if (seconds < 60)
        return QStringLiteral("just now");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("m ago");
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QString::number(hours) + QStringLiteral("h ago");
    const qint64 days = hours / 24;
    if (days < 7)
        return QString::number(days) + QStringLiteral("d ago");
    // Weeks, months and years all come from the day count, with months of 30 days: 29 days give
    // "4w ago", 30 give "1mo ago" and 364 give "12mo ago".
    if (days < 30)
        return QString::number(days / 7) + QStringLiteral("w ago");
    if (days < 365)
        return QString::number(days / 30) + QStringLiteral("mo ago");
    return QString::number(days / 365) + QStringLiteral("y ago");
}

QString compactCount(qint64 count)
{
    if (count > 999'999)
        return QString::number(static_cast<double>(count) / 1'000'000.0, 'f', 1) + QLatin1Char('M');
    if (count < 1000)
        return QString::number(count);
    // The decimal stays even when it is zero, so 2000 gives "2.0K".
    return QString::number(static_cast<double>(count) / 1000.0, 'f', 1) + QLatin1Char('K');
}

void mergeVideos(QList<DiscoverVideo>& videos, QSet<QString>& seen, const QList<DiscoverVideo>& page)
{
    for (const DiscoverVideo& video : page) {
        if (seen.contains(video.videoId))
            continue;
        // Recorded at once, so a repeat inside the same page is dropped too. `seen` has to live as
        // long as `videos` and grow with it.
        seen.insert(video.videoId);
        videos.append(video);
    }
}

void sortHomeFeed(QList<DiscoverVideo>& videos)
{
    std::stable_sort(videos.begin(), videos.end(), [](const DiscoverVideo& a, const DiscoverVideo& b) {
        const bool aLive = a.liveStatus == LiveStatus::live;
        const bool bLive = b.liveStatus == LiveStatus::live;
        // Upcoming videos count as not live here and sort by publication among the rest. The
        // stable sort keeps equal items in their order.
        if (aLive != bLive)
            return aLive;
        return a.publishedAt > b.publishedAt;
    });
}

QList<qsizetype> visibleVideos(const QList<DiscoverVideo>& videos, const VisibleVideosQuery& query,
    const std::function<bool(const QString& videoId)>& isWatched)
{
    const QString needle = query.filterText.trimmed().toLower();
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < videos.size(); ++i) {
        const DiscoverVideo& video = videos[i];
        // A video with the status none still passes when it has an end time, which marks an ended
        // broadcast.
        if (query.livesOnly && video.liveStatus == LiveStatus::none && !video.actualEndTime)
            continue;
        if (!needle.isEmpty() && !video.title.toLower().contains(needle)
            && !video.channelTitle.value_or(QString()).toLower().contains(needle))
            continue;
        // The predicate is asked only when the choice is not `all`. For `unwatched` the right side
        // is false, so a watched video differs from it and is skipped.
        if (query.watched != WatchedFilter::all
            && isWatched(video.videoId) != (query.watched == WatchedFilter::watched))
            continue;
        shown.append(i);
    }
    return shown;
}

QString channelStatsLine(const ChannelInfo& info)
{
    QStringList parts;
    if (info.subscriberCount)
        parts.append(compactCount(*info.subscriberCount) + QStringLiteral(" subscribers"));
    if (info.videoCount)
        parts.append(compactCount(*info.videoCount) + QStringLiteral(" videos"));
    return parts.join(QStringLiteral(" · "));
}

std::optional<ChannelStatus> channelStatus(const QList<DiscoverVideo>& videos, const Timestamp& now)
{
    // One live video settles the line before any date is looked at.
    if (std::any_of(videos.cbegin(), videos.cend(),
            [](const DiscoverVideo& video) { return video.liveStatus == LiveStatus::live; }))
        return ChannelStatus { ChannelStatus::Kind::liveNow, QStringLiteral("🔴 Live now") };

    const DiscoverVideo* next = nullptr;
    for (const DiscoverVideo& video : videos) {
        if (video.liveStatus != LiveStatus::upcoming)
            continue;
        if (!next)
            next = &video;
        else if (next->scheduledStartTime && video.scheduledStartTime
            && *video.scheduledStartTime < *next->scheduledStartTime)
            next = &video;
    }
    if (next && next->scheduledStartTime) {
        const QDateTime start = next->scheduledStartTime->toLocal().toQDateTime();
        return ChannelStatus { ChannelStatus::Kind::nextLive,
            QStringLiteral("Next live: ") + start.toString(QStringLiteral("dd/MM HH:mm")) };
    }

    const DiscoverVideo* last = nullptr;
    for (const DiscoverVideo& video : videos) {
        // Videos without an end time are passed over, so `last` has one whenever it is set and can
        // be dereferenced below.
        if (video.actualEndTime && (!last || *video.actualEndTime > *last->actualEndTime))
            last = &video;
    }
    if (last)
        return ChannelStatus { ChannelStatus::Kind::lastLive,
            QStringLiteral("Last live: ") + timeAgo(*last->actualEndTime, now) };
    return std::nullopt;
}

QString emptyListText(bool homeFeed, bool anyLoaded, bool livesOnly)
{
    // With videos loaded, an empty list means that the filters hid them, so the text speaks of the
    // filters and not of the feed.
    if (anyLoaded)
        return livesOnly ? QStringLiteral("No live/upcoming broadcasts here.")
                         : QStringLiteral("Nothing matches your filters.");
    return homeFeed ? QStringLiteral("No recent videos from your channels. Add favourites or load your "
                                     "subscriptions (Profile → My subscriptions).")
                    : QStringLiteral("This channel has no recent videos.");
}

} // namespace corvalis
