#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

// One video of a channel with its public statistics, as the backend reports them. A count the backend left
// out (a channel can hide its view counts) stays absent and is never read as 0.
struct VideoStat {
    QString videoId;
    QString title = QStringLiteral("Untitled");
    Timestamp publishedAt; // UTC when the text had a zone designator, else local; the epoch when unreadable
    std::optional<qint64> viewCount;
    std::optional<qint64> likeCount;
    std::optional<qint64> commentCount;
    std::optional<qint64> durationSeconds;
    std::optional<QString> category;
    bool wasLive = false;

    // Missing or null keys take their defaults; a key of the wrong JSON type throws json::FormatError.
    static VideoStat fromJson(const Json& object);

    // Whole days from publishing to `now`, at least 1 (also for a time in the future).
    qint64 daysSincePublish(Timestamp now) const;
    // Absent when the view count is.
    std::optional<double> viewsPerDay(Timestamp now) const;
    // "1:05", "10:00", "1:02:05"; empty without a duration.
    QString durationLabel() const;
};

// The backend's answer for one channel and window.
struct ChannelVideoStats {
    std::optional<QString> channelTitle;
    QList<VideoStat> videos; // in the backend's order
    // The backend stopped at its fetch cap: the oldest videos of the window may be missing.
    bool truncated = false;

    static ChannelVideoStats fromJson(const Json& object); // throws json::FormatError
};

// The orders the table and the CSV rank videos in, in the order the screen offers them.
enum class VideoRank { viewsPerDay, views, newest, likes, comments, duration };

namespace VideoRankX {

inline constexpr VideoRank all[] = { VideoRank::viewsPerDay, VideoRank::views, VideoRank::newest,
    VideoRank::likes, VideoRank::comments, VideoRank::duration };

QString label(VideoRank rank);
// A new list of the same videos, highest key first; videos without the key go last. Equal keys keep no
// defined order. Views per day are taken at `now`.
QList<VideoStat> sort(VideoRank rank, const QList<VideoStat>& videos, Timestamp now);

} // namespace VideoRankX

} // namespace corvalis
