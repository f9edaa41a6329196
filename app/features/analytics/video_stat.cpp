/*
 * Reads a channel's video statistics from JSON, derives per-video figures from them and ranks the
 * videos. Counts stay optional from parsing through to sorting, so an unknown count is kept apart
 * from a real 0 and ends up last in a ranking. The current time is passed in by the caller, which
 * makes age and views per day repeatable.
 */
#include "app/features/analytics/video_stat.h"

#include "platform/json/json.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace corvalis {

namespace {

QString twoDigits(qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

VideoStat VideoStat::fromJson(const Json& object)
{
    json::expectObject(object, "video");
    VideoStat video;
    video.videoId = json::stringOr(object, "videoId");
    video.title = json::stringOr(object, "title", u"Untitled");
    // A missing text and one that cannot be parsed end the same way, with the default timestamp;
    // only a value of the wrong JSON type is an error.
    if (const auto published = json::optString(object, "publishedAt"))
        video.publishedAt = Timestamp::parseIso(*published).value_or(Timestamp());
    video.viewCount = json::optInt(object, "viewCount");
    video.likeCount = json::optInt(object, "likeCount");
    video.commentCount = json::optInt(object, "commentCount");
    video.durationSeconds = json::optInt(object, "durationSeconds");
    video.category = json::optString(object, "category");
    video.wasLive = json::boolOr(object, "wasLive");
    return video;
}

qint64 VideoStat::daysSincePublish(Timestamp now) const
{
    // The division drops part days, so 36 hours count as 1 and a video published an hour ago would
    // count as 0. Raising that to 1 also keeps the divisor in viewsPerDay from being zero.
    return std::max<qint64>(1, (now.micros() - publishedAt.micros()) / kMicrosPerDay);
}

std::optional<double> VideoStat::viewsPerDay(Timestamp now) const
{
    if (!viewCount)
        return std::nullopt;
    return double(*viewCount) / double(daysSincePublish(now));
}

QString VideoStat::durationLabel() const
{
    if (!durationSeconds)
        return {};
    // A negative length can only be a backend fault; it is shown as such rather than as a wrapped clock.
    // The magnitude is taken unsigned: the most negative count has no positive counterpart.
    const bool negative = *durationSeconds < 0;
    const quint64 s = negative ? 0 - quint64(*durationSeconds) : quint64(*durationSeconds);
    // 3,725 seconds split into 1, 2 and 5 and read "1:02:05"; 65 seconds read "1:05", and -65
    // reads "-1:05". Minutes are padded only when hours stand before them.
    const quint64 hours = s / 3600;
    const qint64 minutes = qint64((s % 3600) / 60);
    const qint64 seconds = qint64(s % 60);
    const QString label = hours > 0
        ? QString::number(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds)
        : QString::number(minutes) + u':' + twoDigits(seconds);
    return negative ? u'-' + label : label;
}

ChannelVideoStats ChannelVideoStats::fromJson(const Json& object)
{
    json::expectObject(object, "video statistics");
    ChannelVideoStats stats;
    stats.channelTitle = json::optString(object, "channelTitle");
    (void)json::optString(object, "channelId"); // not kept, but it must be text when present
    if (const Json* videos = json::optArray(object, "videos")) {
        if (!videos->is_array())
            throw json::FormatError("videos: expected a list, got an object");
        stats.videos.reserve(qsizetype(videos->size()));
        // A FormatError from one video ends the whole read, so the caller gets no partial list.
        for (const Json& video : *videos)
            stats.videos.append(VideoStat::fromJson(video));
    }
    stats.truncated = json::boolOr(object, "truncated");
    return stats;
}

namespace VideoRankX {

QString label(VideoRank rank)
{
    switch (rank) {
    case VideoRank::viewsPerDay:
        return QStringLiteral("Views / day");
    case VideoRank::views:
        return QStringLiteral("Views");
    case VideoRank::newest:
        return QStringLiteral("Newest");
    case VideoRank::likes:
        return QStringLiteral("Likes");
    case VideoRank::comments:
        return QStringLiteral("Comments");
    case VideoRank::duration:
        return QStringLiteral("Duration");
    }
    // Reached only by a value outside the enumeration; without a default case the compiler can
    // warn when a new rank has no label.
    return {};
}

QList<VideoStat> sort(VideoRank rank, const QList<VideoStat>& videos, Timestamp now)
{
    // The key of every video is taken once, so views per day all use the same moment.
    struct Keyed {
        std::optional<double> key;
        // Position in the input list. Sorting these small records avoids moving whole videos
        // about, and the index finds each video again afterwards.
        qsizetype index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(std::size_t(videos.size()));
    for (qsizetype i = 0; i < videos.size(); ++i) {
        const VideoStat& v = videos[i];
        std::optional<double> key;
        switch (rank) {
        case VideoRank::viewsPerDay:
            key = v.viewsPerDay(now);
            break;
        case VideoRank::views:
            // An absent count leaves the key empty instead of 0, so the video goes behind those
            // with a true count of 0.
            key = v.viewCount ? std::optional<double>(double(*v.viewCount)) : std::nullopt;
            break;
        case VideoRank::newest:
            // This rank has a key for every video; one whose date could not be read carries the
            // epoch and falls behind all later dates.
            key = double(v.publishedAt.micros());
            break;
        case VideoRank::likes:
            key = v.likeCount ? std::optional<double>(double(*v.likeCount)) : std::nullopt;
            break;
        case VideoRank::comments:
            key = v.commentCount ? std::optional<double>(double(*v.commentCount)) : std::nullopt;
            break;
        case VideoRank::duration:
            key = v.durationSeconds ? std::optional<double>(double(*v.durationSeconds)) : std::nullopt;
            break;
        }
        keyed.push_back({ key, i });
    }
    // Before: larger key first, a video without a key after one with a key.
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // Two videos without a key compare false both ways and so count as equal. std::sort needs
        // such a consistent order; returning true here for both would break it.
        if (!a.key || !b.key)
            return a.key.has_value() && !b.key.has_value();
        return *a.key > *b.key;
    });
    QList<VideoStat> out;
    out.reserve(videos.size());
    for (const Keyed& k : keyed)
        out.append(videos[k.index]);
    return out;
}

} // namespace VideoRankX

} // namespace corvalis
