#pragma once

#include "app/features/analytics/video_stat.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace corvalis {

// The videos published in one local week, Monday 00:00 to the next.
struct WeekBucket {
    Timestamp weekStart; // local
    qint64 n = 0;
    qint64 views = 0;
    qint64 likes = 0; // absent like counts count as 0
};

struct ScatterPoint {
    Timestamp publishedAt;
    qint64 viewCount = 0;
    std::optional<double> rollingAvg; // trailing moving average of views
};

struct LengthBucket {
    QString label;
    qint64 count = 0;
    double avgViews = 0;
    double likesPer1k = 0;
};

struct ChannelAnalytics {
    QList<WeekBucket> weeks; // weeks with videos only, oldest first
    QList<ScatterPoint> points; // one per video, in publish order
    QList<LengthBucket> lengthBuckets; // the five length ranges, in order
    double medianViews = 0;
    double topShare = 0; // 0 to 1
    double videosPerWeek = 0;
    double corrDurationViews = 0;
    double corrViewsLikes = 0;
    double corrViewsComments = 0;
    double corrDateViews = 0;
    std::optional<VideoStat> topVideo;

    // No lists, all figures 0, no top video.
    static const ChannelAnalytics& empty();
};

// The figures behind the charts, computed from the videos that have a view count. Weeks are taken in the
// system's local time zone as it is when the analysis runs. Pure and stateless.
class VideoStatsAnalytics {
public:
    static constexpr int kMovingAverageWindow = 21;

    struct LengthRange {
        const char* label;
        qint64 from; // included
        qint64 below; // excluded
    };
    static const LengthRange kLengthRanges[5];

    static ChannelAnalytics analyse(const QList<VideoStat>& videos);

    // The local Monday 00:00 that starts the week of `t`. It steps back by calendar days, so a clock change
    // between Monday and `t` cannot split a week.
    static Timestamp weekStartOf(Timestamp t);

    // The steps of analyse(), over videos that all have a view count; `dated` is in publish order.
    static QList<WeekBucket> weekly(const QList<VideoStat>& dated);
    static QList<ScatterPoint> scatter(const QList<VideoStat>& dated, int window = kMovingAverageWindow);
    static QList<LengthBucket> lengthBucketStats(const QList<VideoStat>& kept);
    static double median(QList<double> values);
    static double topDecileShare(const QList<VideoStat>& kept);
    static double avgVideosPerWeek(const QList<VideoStat>& dated);
    static double pearson(const QList<QPair<double, double>>& pairs);
};

} // namespace corvalis
