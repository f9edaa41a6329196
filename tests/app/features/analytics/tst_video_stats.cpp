/*
 * Checks how video statistics are read from JSON, derived, ranked and fetched over HTTP. The
 * reader tests parse literal JSON and separate absent values, which get defaults, from values of
 * the wrong type, which fail the whole answer. The calculation and sorting tests build videos by
 * hand and pass in a fixed current time. The fetch tests queue an answer on a local fake server,
 * point an ApiClient at it, and run the repository's coroutine to its end, with failures turned
 * into text so that both outcomes can be compared as values.
 */
#include "app/core/api/api_client.h"
#include "app/features/analytics/video_stat.h"
#include "app/features/analytics/video_stats_repository.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

#include <QCoroTask>

#include <limits>
#include <variant>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// Dereferences the parse result directly, so the literal has to be valid ISO text.
Timestamp utc(const char* iso) { return *Timestamp::parseIso(QString::fromLatin1(iso)); }

// Sets only the view count and the publish date; the sorting and age tests add the fields they
// need.
VideoStat video(std::optional<qint64> views, const char* published = "2024-03-01T00:00:00Z")
{
    VideoStat v;
    v.viewCount = views;
    v.publishedAt = utc(published);
    return v;
}

// One query value as sent, decoded ("+" stays a plus: the client encodes it).
QString queryValue(const RecordedRequest& request, const char* key)
{
    // A recorded request target holds only the path and query, so a dummy scheme and host go in
    // front to make it a full URL.
    const QUrl url(QStringLiteral("http://x") + QString::fromLatin1(request.target));
    return QUrlQuery(url).queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded);
}

// Gives an unset count a text of its own, so a data row can tell "absent" from "0".
QString optionalText(const std::optional<qint64>& value)
{
    return value ? QString::number(*value) : "absent";
}

// The channel is taken by value, so the coroutine keeps its own copy across the suspension. The
// repository is only referenced and has to outlive the task, which holds here because the callers
// block in waitFor while it is in scope.
QCoro::Task<std::variant<ChannelVideoStats, QString>> fetchOrError(
    VideoStatsRepository& repository, QString channel, Timestamp since)
{
    try {
        co_return co_await repository.fetch(channel, since);
    } catch (const ApiException& error) {
        // The status code goes into the text only here. The "api" and "other" prefixes let a test
        // tell a refusal by the backend from an answer that could not be read.
        co_return QStringLiteral("api %1: %2").arg(error.statusCode()).arg(error.message());
    } catch (const std::exception& error) {
        co_return QStringLiteral("other: ") + QString::fromUtf8(error.what());
    }
}

} // namespace

// The tests share no members: each one builds its own videos, server and client, so they can run
// in any order or alone.
class TestVideoStats : public QObject {
    Q_OBJECT

private slots:
    // An empty object is a valid answer. Missing counts stay unset instead of becoming 0, so
    // "unknown" and "none" remain different, while the title and the date fall back to "Untitled"
    // and the epoch in UTC.
    void videoReaderDefaults()
    {
        const VideoStat v = VideoStat::fromJson(json::parse("{}"));
        QCOMPARE(v.videoId, QString());
        QCOMPARE(v.title, QStringLiteral("Untitled"));
        QCOMPARE(v.publishedAt, Timestamp::fromMillis(0, true));
        QVERIFY(!v.viewCount && !v.likeCount && !v.commentCount && !v.durationSeconds && !v.category);
        QCOMPARE(v.wasLive, false);

        const ChannelVideoStats stats = ChannelVideoStats::fromJson(json::parse("{}"));
        QVERIFY(!stats.channelTitle);
        QVERIFY(stats.videos.isEmpty());
        QCOMPARE(stats.truncated, false);
    }

    // Lenient cases that must not throw: fractions are cut, not rounded (-3.7 gives -3, not -4),
    // null counts as missing, and a date that is text but unreadable becomes the epoch. With an
    // offset of +05:30, 12:00 is stored as 06:30 UTC.
    void videoReaderValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("views");
        QTest::addColumn<QString>("published"); // as read back in ISO form
        QTest::newRow("fraction cut toward zero") << QByteArray(R"({"viewCount":12.9})") << "12"
                                                  << "1970-01-01T00:00:00.000Z";
        QTest::newRow("negative fraction") << QByteArray(R"({"viewCount":-3.7})") << "-3"
                                           << "1970-01-01T00:00:00.000Z";
        QTest::newRow("null count is absent") << QByteArray(R"({"viewCount":null,"title":null})") << "absent"
                                              << "1970-01-01T00:00:00.000Z";
        QTest::newRow("unreadable date is the epoch")
            << QByteArray(R"({"publishedAt":"last tuesday"})") << "absent"
            << "1970-01-01T00:00:00.000Z";
        QTest::newRow("offset becomes UTC")
            << QByteArray(R"({"publishedAt":"2024-03-01T12:00:00+05:30"})") << "absent"
            << "2024-03-01T06:30:00.000Z";
    }

    void videoReaderValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, views);
        QFETCH(QString, published);
        // The local variable json does not get in the way of json::parse, because name lookup
        // before :: ignores variables.
        const VideoStat v = VideoStat::fromJson(json::parse(json));
        QCOMPARE(optionalText(v.viewCount), views);
        QCOMPARE(v.publishedAt.toIso(), published);
        QVERIFY(v.publishedAt.isUtc());
    }

    // The second video carries only an id, which shows that a sparse entry is kept beside a full
    // one and in the order sent.
    void fullVideoIsRead()
    {
        const ChannelVideoStats stats = ChannelVideoStats::fromJson(json::parse(R"({
            "channelId": "UC1", "channelTitle": "Chan", "truncated": true,
            "videos": [{"videoId":"v1","title":"First","publishedAt":"2024-03-01T10:00:00Z","viewCount":100,
                        "likeCount":5,"commentCount":2,"durationSeconds":61,"category":"Music","wasLive":true},
                       {"videoId":"v2"}]})"));
        QCOMPARE(stats.channelTitle, std::optional<QString>(QStringLiteral("Chan")));
        QCOMPARE(stats.truncated, true);
        QCOMPARE(stats.videos.size(), 2);
        const VideoStat& first = stats.videos[0];
        QCOMPARE(first.videoId, QStringLiteral("v1"));
        QCOMPARE(first.title, QStringLiteral("First"));
        QCOMPARE(first.publishedAt, utc("2024-03-01T10:00:00Z"));
        QCOMPARE(first.viewCount, std::optional<qint64>(100));
        QCOMPARE(first.likeCount, std::optional<qint64>(5));
        QCOMPARE(first.commentCount, std::optional<qint64>(2));
        QCOMPARE(first.durationSeconds, std::optional<qint64>(61));
        QCOMPARE(first.category, std::optional<QString>(QStringLiteral("Music")));
        QCOMPARE(first.wasLive, true);
        QCOMPARE(stats.videos[1].videoId, QStringLiteral("v2"));
    }

    // Each text is well-formed JSON with one value of the wrong type. Nothing is converted: "12"
    // is not accepted as a count, nor 1 as a flag. One bad field in one video fails the whole
    // answer instead of dropping that video.
    void wrongTypesFailTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("number title") << QByteArray(R"({"videos":[{"title":5}]})");
        QTest::newRow("text view count") << QByteArray(R"({"videos":[{"viewCount":"12"}]})");
        QTest::newRow("number date") << QByteArray(R"({"videos":[{"publishedAt":1700000000}]})");
        QTest::newRow("text live flag") << QByteArray(R"({"videos":[{"wasLive":"yes"}]})");
        QTest::newRow("video not an object") << QByteArray(R"({"videos":[1]})");
        QTest::newRow("videos an object") << QByteArray(R"({"videos":{"a":{}}})");
        QTest::newRow("channel id a number") << QByteArray(R"({"channelId":7})");
        QTest::newRow("truncated a number") << QByteArray(R"({"truncated":1})");
        QTest::newRow("answer a list") << QByteArray(R"([])");
    }

    void wrongTypesFailTheAnswer()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(json::FormatError, ChannelVideoStats::fromJson(json::parse(json)));
    }

    // Age is counted in full days and is at least 1: 47 hours gives 1 and 49 hours gives 2. The
    // lower limit also covers videos from today and from the future, so the views-per-day division
    // never meets zero or a negative age.
    void daysSincePublish_data()
    {
        QTest::addColumn<qint64>("hoursAgo");
        QTest::addColumn<qint64>("days");
        QTest::newRow("two hours ago") << qint64(2) << qint64(1);
        QTest::newRow("tomorrow") << qint64(-24) << qint64(1);
        QTest::newRow("47 hours ago") << qint64(47) << qint64(1);
        QTest::newRow("49 hours ago") << qint64(49) << qint64(2);
        QTest::newRow("thirty days") << qint64(30 * 24) << qint64(30);
    }

    void daysSincePublish()
    {
        QFETCH(qint64, hoursAgo);
        QFETCH(qint64, days);
        const Timestamp now = utc("2024-03-10T12:00:00Z");
        VideoStat v = video(300);
        // Negative hours move the date forward: -24 puts it one day after now.
        v.publishedAt = now.addMillis(-hoursAgo * 3'600'000);
        QCOMPARE(v.daysSincePublish(now), days);
        // At 49 hours, for example, 300 views over 2 days give 150 a day.
        QCOMPARE(*v.viewsPerDay(now), 300.0 / double(days));
        // Without a view count there is no rate at all, not a rate of zero.
        v.viewCount.reset();
        QVERIFY(!v.viewsPerDay(now));
    }

    // Minutes are padded to two digits only when hours are shown: 65 gives "1:05", while 3725 is 1
    // hour, 2 minutes and 5 seconds and gives "1:02:05". The sign stands once, in front.
    void durationLabel_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << qint64(0) << "0:00";
        QTest::newRow("59") << qint64(59) << "0:59";
        QTest::newRow("65") << qint64(65) << "1:05";
        QTest::newRow("600") << qint64(600) << "10:00";
        QTest::newRow("3599") << qint64(3599) << "59:59";
        QTest::newRow("3600") << qint64(3600) << "1:00:00";
        QTest::newRow("3725") << qint64(3725) << "1:02:05";
        QTest::newRow("36000") << qint64(36000) << "10:00:00";
        QTest::newRow("negative") << qint64(-65) << "-1:05";
        // A count of -1e300 reads as the most negative whole number.
        QTest::newRow("most negative") << std::numeric_limits<qint64>::min() << "-2562047788015215:30:08";
    }

    void durationLabel()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, label);
        VideoStat v;
        v.durationSeconds = seconds;
        QCOMPARE(v.durationLabel(), label);
        // An unset duration gives an empty label, unlike a duration of 0, which gives "0:00".
        v.durationSeconds.reset();
        QCOMPARE(v.durationLabel(), QString());
    }

    void sortPutsAbsentKeysLast()
    {
        QList<VideoStat> videos;
        // Unset likes stand between set ones, so the sort has to move them to the end.
        for (const std::optional<qint64> likes : { std::optional<qint64>(5), std::optional<qint64>(),
                 std::optional<qint64>(9), std::optional<qint64>() }) {
            VideoStat v = video(1);
            v.likeCount = likes;
            v.videoId = likes ? QString::number(*likes) : QStringLiteral("none");
            videos.append(v);
        }
        const QList<VideoStat> ranked
            = VideoRankX::sort(VideoRank::likes, videos, utc("2024-03-10T00:00:00Z"));
        QStringList ids;
        for (const VideoStat& v : ranked)
            ids.append(v.videoId);
        // The inner parentheses are needed because the macro would otherwise split its arguments
        // at the commas inside the braces. Both unset videos share the id "none", so their order
        // among themselves is not checked.
        QCOMPARE(ids, (QStringList { "9", "5", "none", "none" }));
        QCOMPARE(videos[0].videoId, QStringLiteral("5")); // the given list is not changed
    }

    void sortByEachRank_data()
    {
        QTest::addColumn<int>("rank");
        QTest::addColumn<QStringList>("order");
        // young: 3 days, 300 views (100 a day); old: 30 days, 2,000 views (about 66.7 a day);
        // hidden: no view count, newest of all.
        QTest::newRow("views per day")
            << int(VideoRank::viewsPerDay) << QStringList { "young", "old", "hidden" };
        QTest::newRow("views") << int(VideoRank::views) << QStringList { "old", "young", "hidden" };
        QTest::newRow("newest") << int(VideoRank::newest) << QStringList { "hidden", "young", "old" };
        QTest::newRow("duration") << int(VideoRank::duration) << QStringList { "young", "old", "hidden" };
        // An unset view count does not push a video down here: hidden leads with 50 comments,
        // ahead of 4 and 1.
        QTest::newRow("comments") << int(VideoRank::comments) << QStringList { "hidden", "old", "young" };
    }

    void sortByEachRank()
    {
        QFETCH(int, rank);
        QFETCH(QStringList, order);
        const Timestamp now = utc("2024-03-31T00:00:00Z");
        VideoStat young = video(300, "2024-03-28T00:00:00Z");
        young.videoId = "young";
        young.durationSeconds = 900;
        young.commentCount = 1;
        VideoStat old = video(2000, "2024-03-01T00:00:00Z");
        old.videoId = "old";
        old.durationSeconds = 60;
        old.commentCount = 4;
        VideoStat hidden = video(std::nullopt, "2024-03-30T00:00:00Z");
        hidden.videoId = "hidden";
        hidden.commentCount = 50;
        // The input order matches none of the expected orders, so a sort that did nothing would
        // fail on every row.
        const QList<VideoStat> ranked = VideoRankX::sort(VideoRank(rank), { old, hidden, young }, now);
        QStringList ids;
        for (const VideoStat& v : ranked)
            ids.append(v.videoId);
        QCOMPARE(ids, order);
    }

    // Fixes both the wording and the order of VideoRankX::all; a new or moved rank has to be
    // entered here too.
    void rankLabels()
    {
        QStringList labels;
        for (const VideoRank rank : VideoRankX::all)
            labels.append(VideoRankX::label(rank));
        QCOMPARE(labels, (QStringList { "Views / day", "Views", "Newest", "Likes", "Comments", "Duration" }));
    }

    void fetchSendsChannelAndSince()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // The answer is queued before the fetch starts, so it is ready when the request arrives.
        server.enqueue(ScriptedResponse::json(200, R"({"channelTitle":"Chan","videos":[{"videoId":"a"}]})"));
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        ApiClient api(options);
        VideoStatsRepository repository(api);

        // A local instant is sent in UTC; microseconds appear only when they are not zero.
        const Timestamp since = Timestamp::fromMicros(1'709'294'400'123'456, false);
        // waitFor runs an event loop until the coroutine is done, which lets the network traffic
        // proceed while the test function waits.
        const auto answer = QCoro::waitFor(fetchOrError(repository, QStringLiteral("@chan & co+1"), since));
        // QVERIFY leaves the test on failure, so the std::get below is not reached with the wrong
        // alternative, where it would throw.
        QVERIFY(std::holds_alternative<ChannelVideoStats>(answer));
        QCOMPARE(std::get<ChannelVideoStats>(answer).channelTitle, std::optional<QString>("Chan"));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.path, QStringLiteral("/channel/video-stats"));
        // The name holds a space, an & and a plus on purpose: an & sent as it stands would cut the
        // value off after "@chan ".
        QCOMPARE(queryValue(request, "channel"), QStringLiteral("@chan & co+1"));
        // 1,709,294,400 seconds after the epoch is 12:00 UTC on 1 March 2024, and the remaining
        // 123,456 microseconds form the fraction. The zone of the machine does not change the
        // text.
        QCOMPARE(queryValue(request, "since"), QStringLiteral("2024-03-01T12:00:00.123456Z"));
    }

    // Failures of both kinds have to reach the caller: an HTTP error carries the message from the
    // body, and a 200 with an unusable body raises a reading error. The title case expects the
    // field name at the start of the message.
    void fetchFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected"); // prefix of the failure
        QTest::newRow("404 with the backend's message")
            << 404 << QByteArray(R"({"message":"Channel not found"})") << "api 404: Channel not found";
        QTest::newRow("answer of the wrong shape")
            << 200 << QByteArray(R"({"videos":[{"title":3}]})") << "other: title";
        QTest::newRow("answer not an object") << 200 << QByteArray(R"("text")") << "other: ";
    }

    void fetchFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::json(status, body));
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        ApiClient api(options);
        VideoStatsRepository repository(api);
        const auto answer = QCoro::waitFor(fetchOrError(repository, QStringLiteral("x"), Timestamp()));
        QVERIFY(std::holds_alternative<QString>(answer));
        // Only the beginning is compared, so the rest of the wording may change. The full text is
        // printed on failure.
        QVERIFY2(std::get<QString>(answer).startsWith(expected), qPrintable(std::get<QString>(answer)));
    }

    void fetchWaitsLongerThanTheClientDefault()
    {
        // The fetch carries its own receive time-out in place of the client's (shortened here).
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse slow = ScriptedResponse::json(200, R"({"videos":[]})");
        // 400 ms lies between the client's limit of 100 ms and the repository's 5 s, so the fetch
        // succeeds only if the repository's own limit is the one applied.
        slow.delay = 400ms;
        server.enqueue(slow);
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        options.receiveTimeout = 100ms;
        ApiClient api(options);
        VideoStatsRepository repository(api, 5s);
        const auto answer = QCoro::waitFor(fetchOrError(repository, QStringLiteral("x"), Timestamp()));
        QVERIFY(std::holds_alternative<ChannelVideoStats>(answer));
        // The constant is compared by itself, since waiting out 90 seconds would make the test far
        // too slow.
        QCOMPARE(VideoStatsRepository::kReceiveTimeout, std::chrono::milliseconds(90s));
    }
};

// No application object is created here, so the caller needs one in place first: the event loop
// and network classes depend on it.
int runVideoStatsTests(int argc, char** argv)
{
    TestVideoStats tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_video_stats.moc"
