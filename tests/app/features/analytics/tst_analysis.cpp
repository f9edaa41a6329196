/*
 * Checks the figures of VideoStatsAnalytics against small inputs whose results can be worked out
 * by hand. Helpers turn a publish time and a few counts into VideoStat values; analyse() turns a
 * list of them into weeks, points, length buckets and overall figures, while weekStartOf(),
 * median(), pearson() and topDecileShare() are also called directly. Weeks begin on local Monday,
 * so each test that depends on them first pins a time zone, which is process-wide and lasts until
 * the test's scope ends. Lists are often given out of date order, because the results must not
 * depend on it.
 */
#include "app/features/analytics/video_stats_analytics.h"
#include "tests/app/features/analytics/time_zone.h"

#include <QTest>

#include <cmath>

using namespace corvalis;
using corvalis::testing::PinnedTimeZone;

namespace {

// The text must be a valid ISO time, since the result is used without a check.
Timestamp at(const QString& iso) { return *Timestamp::parseIso(iso); }

// The publish time doubles as the video's id, so a test can tell which video was picked. Counts
// left out stay unknown, which is not the same as 0. Mind the order: likes, then duration in
// seconds, then comments.
VideoStat video(const QString& published, std::optional<qint64> views, std::optional<qint64> likes = {},
    std::optional<qint64> duration = {}, std::optional<qint64> comments = {})
{
    VideoStat v;
    v.videoId = published;
    v.publishedAt = at(published);
    v.viewCount = views;
    v.likeCount = likes;
    v.durationSeconds = duration;
    v.commentCount = comments;
    return v;
}

// All videos share one publish time and id, so nothing but their views can affect the result.
QList<VideoStat> withViews(const QList<qint64>& views)
{
    QList<VideoStat> out;
    for (qsizetype i = 0; i < views.size(); ++i)
        out.append(video(QStringLiteral("2024-01-01T00:00:00Z"), views[i]));
    return out;
}

} // namespace

class TestAnalysis : public QObject {
    Q_OBJECT

private slots:
    // Publish times are UTC; the expected week start is the local Monday 00:00 of each zone, as a UTC
    // instant.
    void weekStartOf_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("weekStart");
        QTest::newRow("UTC Wednesday") << QByteArray("UTC") << "2024-03-06T12:00:00Z"
                                       << "2024-03-04T00:00:00Z";
        // Monday 00:00 belongs to the week it opens, so the start maps to itself.
        QTest::newRow("UTC Monday midnight") << QByteArray("UTC") << "2024-03-04T00:00:00Z"
                                             << "2024-03-04T00:00:00Z";
        // The last second of Sunday still belongs to the week that began six days earlier.
        QTest::newRow("UTC Sunday 23:59") << QByteArray("UTC") << "2024-03-10T23:59:59Z"
                                          << "2024-03-04T00:00:00Z";
        // A half-hour offset: Sunday 23:59 local is already Monday in UTC.
        QTest::newRow("St John's Sunday 23:59") << QByteArray("America/St_Johns") << "2024-03-04T03:29:00Z"
                                                << "2024-02-26T03:30:00Z";
        // One minute after the row above a new week begins: at three and a half hours behind UTC,
        // local midnight is 03:30.
        QTest::newRow("St John's Monday 00:00") << QByteArray("America/St_Johns") << "2024-03-04T03:30:00Z"
                                                << "2024-03-04T03:30:00Z";
        // Monday 01:30 local is still Sunday in UTC.
        QTest::newRow("Kolkata Monday early") << QByteArray("Asia/Kolkata") << "2024-03-03T20:00:00Z"
                                              << "2024-03-03T18:30:00Z";
        // Kathmandu is 5:45 ahead, so local midnight is 18:15 UTC. Rounding the offset to a whole
        // or half hour would fail this row and the next.
        QTest::newRow("Kathmandu Sunday 23:59") << QByteArray("Asia/Kathmandu") << "2024-03-10T18:14:00Z"
                                                << "2024-03-03T18:15:00Z";
        QTest::newRow("Kathmandu Monday 00:00") << QByteArray("Asia/Kathmandu") << "2024-03-10T18:15:00Z"
                                                << "2024-03-10T18:15:00Z";
        // Summer time began on Friday 29 March 2024 at 02:00: Monday 25 March began at +02:00, so a Sunday
        // after the change still belongs to the week that started 22:00 UTC on the 24th.
        QTest::newRow("Jerusalem Sunday after the change")
            << QByteArray("Asia/Jerusalem") << "2024-03-31T09:00:00Z"
            << "2024-03-24T22:00:00Z";
        QTest::newRow("Jerusalem Saturday after the change")
            << QByteArray("Asia/Jerusalem") << "2024-03-30T20:59:00Z"
            << "2024-03-24T22:00:00Z";
        // Midnight is now 21:00 UTC, at +03:00. The week from 22:00 on the 24th lasted 167 hours,
        // so adding seven times 24 hours to its start would miss this one by an hour.
        QTest::newRow("Jerusalem next Monday") << QByteArray("Asia/Jerusalem") << "2024-03-31T21:00:00Z"
                                               << "2024-03-31T21:00:00Z";
    }

    void weekStartOf()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, published);
        QFETCH(QString, weekStart);
        // Must come before weekStartOf(), which reads the zone in force at the time of the call.
        PinnedTimeZone pinned(zone.constData());
        const Timestamp start = VideoStatsAnalytics::weekStartOf(at(published));
        // The result is in local time, as the next line demands, so it is turned to UTC before the
        // two instants are compared.
        QCOMPARE(start.toUtc(), at(weekStart));
        QVERIFY(!start.isUtc());
        // A second check that does not use the expected value: the same instant, read by Qt in the
        // pinned zone, must be a Monday, which Qt numbers 1, at midnight.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(start.millis(), Qt::LocalTime);
        QCOMPARE(local.date().dayOfWeek(), 1);
        QCOMPARE(local.time(), QTime(0, 0));
    }

    // Each row has a Monday and the Sunday that ends the same local week, with the clock change
    // between them or on that Sunday.
    void weeksAcrossAClockChangeStayWhole_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("monday");
        QTest::addColumn<QString>("sunday");
        // The clock changes on the Friday in one zone and on the Sunday in the other.
        QTest::newRow("Jerusalem") << QByteArray("Asia/Jerusalem") << "2024-03-25T08:00:00Z"
                                   << "2024-03-31T09:00:00Z";
        QTest::newRow("St John's") << QByteArray("America/St_Johns") << "2024-03-04T12:00:00Z"
                                   << "2024-03-10T20:00:00Z";
    }

    void weeksAcrossAClockChangeStayWhole()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, monday);
        QFETCH(QString, sunday);
        PinnedTimeZone pinned(zone.constData());
        // The later video comes first and the other has no like count. An unknown count adds
        // nothing, so the week's likes are 3 and its views 30 + 10.
        const ChannelAnalytics a
            = VideoStatsAnalytics::analyse({ video(sunday, 30, 3), video(monday, 10, std::nullopt) });
        QCOMPARE(a.weeks.size(), 1);
        QCOMPARE(a.weeks[0].n, 2);
        QCOMPARE(a.weeks[0].views, 40);
        QCOMPARE(a.weeks[0].likes, 3);
        // The rate divides by the weeks between the first and last week start plus one: 2 / (0 +
        // 1).
        QCOMPARE(a.videosPerWeek, 2.0);
    }

    void sundayNightAndMondayAreTwoWeeks_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("sunday"); // 23:59 local
        QTest::addColumn<QString>("monday"); // the next 00:00 local
        QTest::newRow("UTC") << QByteArray("UTC") << "2024-03-10T23:59:00Z"
                             << "2024-03-11T00:00:00Z";
        QTest::newRow("Kolkata") << QByteArray("Asia/Kolkata") << "2024-03-10T18:29:00Z"
                                 << "2024-03-10T18:30:00Z";
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu") << "2024-03-10T18:14:00Z"
                                   << "2024-03-10T18:15:00Z";
        // Clocks went forward earlier that Sunday, so midnight is at 02:30 UTC and no longer at
        // 03:30 as it was a week before.
        QTest::newRow("St John's") << QByteArray("America/St_Johns") << "2024-03-11T02:29:00Z"
                                   << "2024-03-11T02:30:00Z";
    }

    void sundayNightAndMondayAreTwoWeeks()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, sunday);
        QFETCH(QString, monday);
        PinnedTimeZone pinned(zone.constData());
        const ChannelAnalytics a = VideoStatsAnalytics::analyse({ video(monday, 5), video(sunday, 7) });
        QCOMPARE(a.weeks.size(), 2);
        QCOMPARE(a.weeks[0].views, 7); // oldest week first
        QCOMPARE(a.weeks[1].views, 5);
        QCOMPARE(a.weeks[1].weekStart.toUtc(), at(monday));
        // The distance is counted in local dates. In St John's the two starts lie only 167 hours
        // apart, so a count of whole days from milliseconds would give 6.
        const auto localDay
            = [](Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime).date(); };
        QCOMPARE(localDay(a.weeks[0].weekStart).daysTo(localDay(a.weeks[1].weekStart)), 7);
    }

    void weeksHaveGapsAndRateCountsWholeDays_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<double>("perWeek");
        // The week starts are 4 and 25 March, 21 days apart, which gives 2 / 4 = 0.5 videos a
        // week.
        QTest::newRow("three weeks apart") << QByteArray("UTC") << "2024-03-05T10:00:00Z"
                                           << "2024-03-27T10:00:00Z" << 2.0 / (3.0 + 1.0);
        // Summer time between the two week starts makes the span 20 days 23 hours: 20 whole days.
        QTest::newRow("across summer time") << QByteArray("America/St_Johns") << "2024-03-05T10:00:00Z"
                                            << "2024-03-27T10:00:00Z" << 2.0 / (20.0 / 7.0 + 1.0);
    }

    void weeksHaveGapsAndRateCountsWholeDays()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(double, perWeek);
        PinnedTimeZone pinned(zone.constData());
        const ChannelAnalytics a = VideoStatsAnalytics::analyse({ video(last, 1), video(first, 1) });
        // Only weeks with a video are listed. The two empty weeks in between have no entry but do
        // count in the rate.
        QCOMPARE(a.weeks.size(), 2);
        QCOMPARE(a.videosPerWeek, perWeek);
    }

    void oneVideo()
    {
        PinnedTimeZone pinned("UTC");
        const ChannelAnalytics a
            = VideoStatsAnalytics::analyse({ video("2024-03-06T12:00:00Z", 500, 20, 100, 3) });
        QCOMPARE(a.weeks.size(), 1);
        QCOMPARE(a.weeks[0].n, 1);
        QCOMPARE(a.points.size(), 1);
        QCOMPARE(a.points[0].rollingAvg, std::optional<double>(500.0));
        QCOMPARE(a.medianViews, 500.0);
        QCOMPARE(a.topShare, 1.0);
        QCOMPARE(a.videosPerWeek, 1.0);
        // One point has no spread, so the correlations must be exactly 0 and not the NaN of a
        // division of zero by zero.
        QCOMPARE(a.corrDurationViews, 0.0);
        QCOMPARE(a.corrViewsLikes, 0.0);
        QCOMPARE(a.corrViewsComments, 0.0);
        QCOMPARE(a.corrDateViews, 0.0);
        QVERIFY(a.topVideo);
        QCOMPARE(a.topVideo->viewCount, std::optional<qint64>(500));
        // All five buckets are present even though just one of them holds the video.
        QCOMPARE(a.lengthBuckets.size(), 5);

        // With no views at all the share has nothing to divide by and is defined as 0.
        const ChannelAnalytics zero = VideoStatsAnalytics::analyse({ video("2024-03-06T12:00:00Z", 0) });
        QCOMPARE(zero.topShare, 0.0);
    }

    void videosWithoutViewsTakeNoPart()
    {
        PinnedTimeZone pinned("UTC");
        // An unknown view count takes the video out altogether, whatever else is known about it.
        // With no video left even the length buckets are missing, unlike the five given for a
        // single counted video.
        const ChannelAnalytics none
            = VideoStatsAnalytics::analyse({ video("2024-03-06T12:00:00Z", std::nullopt, 50, 60, 4) });
        QVERIFY(none.weeks.isEmpty() && none.points.isEmpty() && none.lengthBuckets.isEmpty());
        QVERIFY(!none.topVideo);
        QCOMPARE(none.medianViews, 0.0);

        // The video of 6 March would have made a second week if it had counted. The other two
        // share one week, with a median of (10 + 30) / 2 and a top share of 30 / 40.
        const ChannelAnalytics some
            = VideoStatsAnalytics::analyse({ video("2024-03-06T12:00:00Z", std::nullopt, 50),
                video("2024-03-20T12:00:00Z", 10), video("2024-03-21T12:00:00Z", 30) });
        QCOMPARE(some.weeks.size(), 1);
        QCOMPARE(some.points.size(), 2);
        QCOMPARE(some.medianViews, 20.0);
        QCOMPARE(some.topShare, 0.75);
        QCOMPARE(some.topVideo->viewCount, std::optional<qint64>(30));
    }

    void topVideoTieGoesToTheEarliest()
    {
        PinnedTimeZone pinned("UTC");
        // The first of the two equal videos in the list is the later one, so picking simply the
        // first maximum in input order would fail.
        const ChannelAnalytics a = VideoStatsAnalytics::analyse({ video("2024-03-09T00:00:00Z", 100),
            video("2024-03-02T00:00:00Z", 100), video("2024-03-05T00:00:00Z", 50) });
        QCOMPARE(a.topVideo->videoId, QStringLiteral("2024-03-02T00:00:00Z"));
        QCOMPARE(a.points.first().publishedAt, at("2024-03-02T00:00:00Z")); // in publish order
    }

    void movingAverageOverTwentyOne()
    {
        PinnedTimeZone pinned("UTC");
        QList<VideoStat> videos;
        // Views equal the day of the month, so the mean of days a to b is (a + b) / 2. Padding the
        // day to two digits keeps the date valid ISO.
        for (int i = 0; i < 25; ++i)
            videos.append(
                video(QStringLiteral("2024-01-%1T00:00:00Z").arg(i + 1, 2, 10, QLatin1Char('0')), i + 1));
        std::reverse(videos.begin(), videos.end()); // the backend's order need not be the date order
        const ChannelAnalytics a = VideoStatsAnalytics::analyse(videos);
        QCOMPARE(a.points.size(), 25);
        // Until 21 points exist the average covers those there are, so the second is (1 + 2) / 2.
        QCOMPARE(*a.points[0].rollingAvg, 1.0);
        QCOMPARE(*a.points[1].rollingAvg, 1.5);
        QCOMPARE(*a.points[20].rollingAvg, 11.0); // 1..21
        // The window has moved on and dropped days 1 to 4: (5 + 25) / 2 = 15.
        QCOMPARE(*a.points[24].rollingAvg, 15.0); // 5..25
    }

    void lengthBuckets()
    {
        PinnedTimeZone pinned("UTC");
        const QString t = QStringLiteral("2024-03-06T12:00:00Z");
        // The lengths sit on the edges: 299 seconds is still under 5 minutes, 300 opens the next
        // bucket, and 4500, exactly 75 minutes, falls into the last. A length of -5 and an unknown
        // one are counted in none of the buckets checked below.
        const ChannelAnalytics a = VideoStatsAnalytics::analyse(
            { video(t, 100, 10, 0), video(t, 300, 20, 299), video(t, 1000, std::nullopt, 300),
                video(t, 50, 5, 4500), video(t, 70, 7, -5), video(t, 80, 8) });
        QStringList labels;
        for (const LengthBucket& b : a.lengthBuckets)
            labels.append(b.label);
        QCOMPARE(
            labels, (QStringList { "Under 5 min", "5–20 min", "20–45 min", "45–75 min", "Over 75 min" }));
        QCOMPARE(a.lengthBuckets[0].count, 2);
        // The mean of 100 and 300 views. Likes are set against the bucket's summed views, 30 to
        // 400, which makes 75 per thousand.
        QCOMPARE(a.lengthBuckets[0].avgViews, 200.0);
        QCOMPARE(a.lengthBuckets[0].likesPer1k, 30.0 / 400.0 * 1000.0);
        QCOMPARE(a.lengthBuckets[1].count, 1);
        QCOMPARE(a.lengthBuckets[1].likesPer1k, 0.0); // views but no like counts
        QCOMPARE(a.lengthBuckets[2].count, 0);
        // An empty bucket gives 0 and not a division by its count of zero.
        QCOMPARE(a.lengthBuckets[2].avgViews, 0.0);
        QCOMPARE(a.lengthBuckets[4].count, 1);
    }

    void median_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("median");
        // An empty list has a median of 0, which is what analyse() reports when no video counts.
        QTest::newRow("none") << QList<double> {} << 0.0;
        QTest::newRow("odd, unsorted") << QList<double> { 9, 1, 5 } << 5.0;
        // Sorted, the two middle values are 20 and 30, and their mean is the median.
        QTest::newRow("even") << QList<double> { 40, 10, 30, 20 } << 25.0;
        QTest::newRow("two") << QList<double> { 10, 30 } << 20.0;
    }

    void median()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, median);
        QCOMPARE(VideoStatsAnalytics::median(values), median);
    }

    void pearson_data()
    {
        QTest::addColumn<QList<double>>("xs");
        QTest::addColumn<QList<double>>("ys");
        QTest::addColumn<double>("r");
        // Fewer than two pairs, or one side without any spread, gives 0 because the formula would
        // divide by zero.
        QTest::newRow("one pair") << QList<double> { 1 } << QList<double> { 2 } << 0.0;
        QTest::newRow("constant x") << QList<double> { 3, 3, 3 } << QList<double> { 1, 5, 9 } << 0.0;
        QTest::newRow("constant y") << QList<double> { 1, 2, 3 } << QList<double> { 7, 7, 7 } << 0.0;
        QTest::newRow("rising") << QList<double> { 1, 2, 3 } << QList<double> { 10, 20, 30 } << 1.0;
        QTest::newRow("falling") << QList<double> { 1, 2, 3 } << QList<double> { 6, 4, 2 } << -1.0;
        // The ys are symmetric about the middle of the xs, so the products of the deviations
        // cancel: 0.75 - 0.25 + 0.25 - 0.75 = 0.
        QTest::newRow("none") << QList<double> { 1, 2, 3, 4 } << QList<double> { 1, 2, 2, 1 } << 0.0;
    }

    void pearson()
    {
        QFETCH(QList<double>, xs);
        QFETCH(QList<double>, ys);
        QFETCH(double, r);
        QList<QPair<double, double>> pairs;
        // Both lists of a row must have the same length, as the index runs over xs alone.
        for (qsizetype i = 0; i < xs.size(); ++i)
            pairs.append({ xs[i], ys[i] });
        // Compared with a fixed tolerance because rounding can leave a tiny remainder, and
        // QCOMPARE's relative check would not forgive one next to 0. A NaN fails here too.
        QVERIFY(std::abs(VideoStatsAnalytics::pearson(pairs) - r) < 1e-12);
    }

    void equalViewsGiveNoCorrelation()
    {
        PinnedTimeZone pinned("UTC");
        // Views and durations are constant while the likes vary, so in both correlations checked
        // at least one side has no spread.
        const ChannelAnalytics a = VideoStatsAnalytics::analyse({ video("2024-03-01T00:00:00Z", 10, 1, 60),
            video("2024-03-02T00:00:00Z", 10, 50, 60), video("2024-03-03T00:00:00Z", 10, 9, 60) });
        QCOMPARE(a.corrViewsLikes, 0.0);
        QCOMPARE(a.corrDurationViews, 0.0);
    }

    void topDecileShare_data()
    {
        QTest::addColumn<QList<qint64>>("views");
        QTest::addColumn<double>("share");
        // The share is the views of the top k videos over all views, where k is a tenth of the
        // count, rounded, but at least 1. Here k is 1 and the share 60 / 100.
        QTest::newRow("fewer than ten: k = 1") << QList<qint64> { 10, 60, 30 } << 0.6;
        QTest::newRow("five: k = 1") << QList<qint64> { 1, 1, 1, 1, 6 } << 0.6;
        // Round brackets make a list of 14 ones; braces would make a list of the two values 14 and
        // 1.
        QTest::newRow("fourteen: k = 1") << QList<qint64>(14, 1) << 1.0 / 14.0;
        // 1.5 rounds up to 2, where fourteen videos, at 1.4, still gave 1.
        QTest::newRow("fifteen: k = 2") << QList<qint64>(15, 1) << 2.0 / 15.0;
        // 2.5 rounds up to 3 and not to the even 2, so the share is 3 times 2 views out of 50.
        QTest::newRow("twenty-five: k = 3") << QList<qint64>(25, 2) << 6.0 / 50.0;
        QTest::newRow("no views at all") << QList<qint64> { 0, 0 } << 0.0;
    }

    void topDecileShare()
    {
        QFETCH(QList<qint64>, views);
        QFETCH(double, share);
        QCOMPARE(VideoStatsAnalytics::topDecileShare(withViews(views)), share);
    }
};

// Gives main() the result of this suite to add to the others; 0 means that no test failed.
int runAnalysisTests(int argc, char** argv)
{
    TestAnalysis tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_analysis.moc"
