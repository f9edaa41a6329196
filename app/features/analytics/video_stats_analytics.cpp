/*
 * Computes a channel's figures from its videos: weekly totals, a rolling average, length buckets,
 * the median, the top share and correlations. analyse drives the rest: it drops videos without a
 * view count, makes a second list sorted by publish time, and hands each helper the list it needs.
 * Helpers that take `dated` rely on that order for their windows or for the first and last week.
 * Weeks run from Monday to Monday in local time, and one LocalZone serves all week calculations of
 * an analysis.
 */
#include "app/features/analytics/video_stats_analytics.h"

#include "app/features/analytics/analytics_format.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace corvalis {

namespace {

using analytics_format::LocalZone;

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday steps back 2 days, a Sunday 6
// and a Monday none.
QDate mondayOf(const QDate& day) { return day.addDays(1 - day.dayOfWeek()); }

// Steps back by calendar days, not by periods of 24 hours, so that a clock change between the Monday and
// the time cannot move the week's start off the Monday's midnight.
Timestamp weekStartIn(const LocalZone& zone, Timestamp t) { return zone.startOf(mondayOf(zone.dateOf(t))); }

QList<WeekBucket> weeklyIn(const LocalZone& zone, const QList<VideoStat>& dated)
{
    // Keyed by the week's start, so the buckets come out oldest first. A week without videos gets
    // no bucket.
    std::map<qint64, WeekBucket> weeks;
    // Videos come in publish order, so most of them fall into the week found last.
    std::optional<Timestamp> start;
    Timestamp end;
    for (const VideoStat& video : dated) {
        // The week is half-open: a video at the next Monday's midnight belongs to the next week.
        // The check against the start also sends a video that is out of order to its right bucket.
        if (!start || video.publishedAt < *start || video.publishedAt >= end) {
            const QDate monday = mondayOf(zone.dateOf(video.publishedAt));
            start = zone.startOf(monday);
            end = zone.startOf(monday.addDays(7));
        }
        WeekBucket& week = weeks[start->micros()];
        week.weekStart = *start;
        week.n += 1;
        // A video without a count still raises n but adds nothing to the sum.
        week.views += video.viewCount.value_or(0);
        week.likes += video.likeCount.value_or(0);
    }
    QList<WeekBucket> out;
    out.reserve(qsizetype(weeks.size()));
    for (const auto& entry : weeks)
        out.append(entry.second);
    return out;
}

double avgVideosPerWeekIn(const LocalZone& zone, const QList<VideoStat>& dated)
{
    const qsizetype n = dated.size();
    if (n < 2)
        return double(n);
    const qint64 span = weekStartIn(zone, dated.last().publishedAt).micros()
        - weekStartIn(zone, dated.first().publishedAt).micros();
    const qint64 days = span / kMicrosPerDay;
    // The 1 counts the first week itself: Mondays 14 days apart span 14 / 7 + 1 = 3 weeks, so 6
    // videos make 2 per week.
    const double weeks = double(days) / 7.0 + 1.0;
    return weeks > 0 ? double(n) / weeks : double(n);
}

} // namespace

// Seconds, with the lower bound included and the upper one excluded. The ranges touch without
// overlapping: exactly 300 seconds counts as "5–20 min" and not as "Under 5 min".
const VideoStatsAnalytics::LengthRange VideoStatsAnalytics::kLengthRanges[5] = {
    { "Under 5 min", 0, 300 },
    { "5–20 min", 300, 1200 },
    { "20–45 min", 1200, 2700 },
    { "45–75 min", 2700, 4500 },
    { "Over 75 min", 4500, 1LL << 30 },
};

const ChannelAnalytics& ChannelAnalytics::empty()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const ChannelAnalytics none;
    return none;
}

Timestamp VideoStatsAnalytics::weekStartOf(Timestamp t) { return weekStartIn(LocalZone(), t); }

QList<WeekBucket> VideoStatsAnalytics::weekly(const QList<VideoStat>& dated)
{
    return weeklyIn(LocalZone(), dated);
}

QList<ScatterPoint> VideoStatsAnalytics::scatter(const QList<VideoStat>& dated, int window)
{
    QList<ScatterPoint> points;
    points.reserve(dated.size());
    qint64 sum = 0; // of the views inside the window ending at the current video
    for (qsizetype j = 0; j < dated.size(); ++j) {
        const qint64 views = dated[j].viewCount.value_or(0);
        sum += views;
        // Drops the video that has just left the window. With a window of 3 and views 10, 20, 30,
        // 40 the last sum is 100 - 10 = 90, an average of 30.
        if (j >= window)
            sum -= dated[j - window].viewCount.value_or(0);
        // The first points have fewer videos behind them and divide by what is there, so the
        // second averages two. The window has to be at least 1, or this divisor would be 0.
        const qsizetype count = std::min<qsizetype>(j + 1, window);
        points.append(ScatterPoint { dated[j].publishedAt, views, double(sum) / double(count) });
    }
    return points;
}

QList<LengthBucket> VideoStatsAnalytics::lengthBucketStats(const QList<VideoStat>& kept)
{
    QList<LengthBucket> buckets;
    for (const LengthRange& range : kLengthRanges) {
        qint64 count = 0;
        qint64 views = 0;
        qint64 likes = 0;
        for (const VideoStat& video : kept) {
            // A video of unknown length falls in no bucket, so the counts may add up to less than
            // the list.
            if (!video.durationSeconds || *video.durationSeconds < range.from
                || *video.durationSeconds >= range.below)
                continue;
            ++count;
            views += video.viewCount.value_or(0);
            likes += video.likeCount.value_or(0);
        }
        // Added even when empty, with zeros for both ratios, so the result has one bucket per
        // range in a fixed order.
        buckets.append(LengthBucket { QString::fromUtf8(range.label), count,
            count == 0 ? 0.0 : double(views) / double(count),
            views == 0 ? 0.0 : double(likes) / double(views) * 1000.0 });
    }
    return buckets;
}

double VideoStatsAnalytics::median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    // Sorts the function's own copy, leaving the caller's list as it was.
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    // An even count takes the mean of the middle two: 1, 3, 5, 9 gives 4.
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double VideoStatsAnalytics::topDecileShare(const QList<VideoStat>& kept)
{
    std::vector<qint64> views;
    views.reserve(std::size_t(kept.size()));
    qint64 total = 0;
    for (const VideoStat& video : kept) {
        views.push_back(video.viewCount.value_or(0));
        total += views.back();
    }
    // Also the way out for an empty list, so below this point there is at least one element to
    // select.
    if (total == 0)
        return 0;
    // A tenth of the videos, rounded, but at least one: 25 videos give 3, and 4 videos give 1
    // instead of 0.
    const auto k = std::min<std::size_t>(
        views.size(), std::max<std::size_t>(1, std::size_t(std::llround(double(views.size()) * 0.1))));
    // Puts the k largest counts in front in no particular order, which is enough for a sum and
    // cheaper than a full sort.
    std::nth_element(views.begin(), views.begin() + std::ptrdiff_t(k) - 1, views.end(), std::greater<>());
    qint64 top = 0;
    for (std::size_t i = 0; i < k; ++i)
        top += views[i];
    return double(top) / double(total);
}

double VideoStatsAnalytics::avgVideosPerWeek(const QList<VideoStat>& dated)
{
    return avgVideosPerWeekIn(LocalZone(), dated);
}

double VideoStatsAnalytics::pearson(const QList<QPair<double, double>>& pairs)
{
    const qsizetype n = pairs.size();
    if (n < 2)
        return 0;
    double mx = 0;
    double my = 0;
    for (const auto& [x, y] : pairs) {
        mx += x;
        my += y;
    }
    mx /= double(n);
    my /= double(n);
    double sxx = 0;
    double syy = 0;
    double sxy = 0;
    for (const auto& [x, y] : pairs) {
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
        sxy += (x - mx) * (y - my);
    }
    // When one side does not vary the coefficient is undefined and the division would be by zero;
    // 0 stands for no correlation.
    if (sxx == 0 || syy == 0)
        return 0;
    // The pairs (1,2), (2,4), (3,6) have sums 2, 8 and 4, giving 4 / sqrt(16) = 1.
    return sxy / std::sqrt(sxx * syy);
}

ChannelAnalytics VideoStatsAnalytics::analyse(const QList<VideoStat>& videos)
{
    QList<VideoStat> kept;
    kept.reserve(videos.size());
    for (const VideoStat& video : videos) {
        // Every kept video has a view count, which is what allows the unchecked reads of viewCount
        // further down.
        if (video.viewCount)
            kept.append(video);
    }
    if (kept.isEmpty())
        return ChannelAnalytics::empty();

    QList<VideoStat> dated = kept;
    // Stable, so videos published at the same moment stay in the order they arrived in.
    std::stable_sort(dated.begin(), dated.end(),
        [](const VideoStat& a, const VideoStat& b) { return a.publishedAt < b.publishedAt; });

    const LocalZone zone;
    ChannelAnalytics result;
    result.weeks = weeklyIn(zone, dated);
    result.points = scatter(dated);
    result.lengthBuckets = lengthBucketStats(kept);

    QList<double> views;
    views.reserve(kept.size());
    QList<QPair<double, double>> durationViews;
    QList<QPair<double, double>> viewsLikes;
    QList<QPair<double, double>> viewsComments;
    QList<QPair<double, double>> dateViews;
    dateViews.reserve(kept.size());
    for (const VideoStat& video : kept) {
        const double v = double(*video.viewCount);
        views.append(v);
        // A pair is added only when both values are known, so each correlation may rest on a
        // different number of videos.
        if (video.durationSeconds)
            durationViews.append({ double(*video.durationSeconds), v });
        if (video.likeCount)
            viewsLikes.append({ v, double(*video.likeCount) });
        if (video.commentCount)
            viewsComments.append({ v, double(*video.commentCount) });
        dateViews.append({ double(video.publishedAt.millis()), v });
    }
    result.medianViews = median(std::move(views));
    result.topShare = topDecileShare(kept);
    result.videosPerWeek = avgVideosPerWeekIn(zone, dated);
    result.corrDurationViews = pearson(durationViews);
    result.corrViewsLikes = pearson(viewsLikes);
    result.corrViewsComments = pearson(viewsComments);
    result.corrDateViews = pearson(dateViews);

    const VideoStat* top = nullptr;
    for (const VideoStat& video : dated) {
        // The strict comparison over the dated list gives a tie to the video published first. The
        // list is not empty here, so top is set when the loop ends.
        if (!top || *video.viewCount > *top->viewCount)
            top = &video;
    }
    result.topVideo = *top;
    return result;
}

} // namespace corvalis
