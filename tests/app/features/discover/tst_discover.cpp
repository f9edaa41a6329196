#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/discover/discover_channels.h"
#include "app/features/discover/discover_feed.h"
#include "app/features/discover/discover_screen.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The parse result is dereferenced without a check, so a test may pass only well-formed ISO times.
Timestamp at(const char* iso) { return *Timestamp::parseIso(QString::fromLatin1(iso)); }

// Leaves the start and end times unset. Tests that need a past or a scheduled broadcast set them
// afterwards, since the live status alone does not say when.
DiscoverVideo video(const QString& id, const char* published, LiveStatus status = LiveStatus::none,
    const QString& title = QStringLiteral("A video"))
{
    DiscoverVideo v;
    v.videoId = id;
    v.title = title;
    v.publishedAt = at(published);
    v.liveStatus = status;
    return v;
}

QStringList ids(const QList<DiscoverVideo>& videos)
{
    QStringList out;
    for (const DiscoverVideo& v : videos)
        out.append(v.videoId);
    return out;
}

// Builds one answer of the videos endpoint. All videos of a page share one publication time, and
// an empty next token leaves the nextPageToken field out, which is how a last page looks. The id
// is also put in the title, so "v-ch9" gives "Title v-ch9" and a text filter can find a video by
// its id.
QByteArray pageJson(const QStringList& videoIds,
    const QString& published = QStringLiteral("2026-12-01T10:00:00Z"), const QString& next = {})
{
    QByteArray body = "{\"videos\":[";
    for (qsizetype i = 0; i < videoIds.size(); ++i) {
        if (i)
            body += ',';
        // Both values go into a single arg() call, so a percent sign inside an id is not taken for
        // a placeholder by a second pass.
        body += QStringLiteral(
            R"({"videoId":"%1","title":"Title %1","channelTitle":"Chan","publishedAt":"%2"})")
                    .arg(videoIds[i], published)
                    .toUtf8();
    }
    body += ']';
    if (!next.isEmpty())
        body += QStringLiteral(R"(,"nextPageToken":"%1")").arg(next).toUtf8();
    body += '}';
    return body;
}

const QString kChannelIdA = QStringLiteral("UCaaaaaaaaaaaaaaaaaaaaaa");
const QString kChannelIdB = QStringLiteral("UCbbbbbbbbbbbbbbbbbbbbbb");

// A signed-in user's store, the backend's fake and a screen over them.
struct Fixture {
    // The order matters: the server must listen before its base URL is read, and the store must be
    // loaded for the user before favourites are added. The clock ends at a fixed noon, so ages and
    // marks do not depend on the day of the run.
    Fixture()
    {
        server.listen();
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        api = std::make_unique<ApiClient>(options);
        repository = std::make_unique<ChatRepository>(*api);
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("u1")));
        clock.setNow(at("2026-12-16T12:00:00Z"));
    }

    // Each addition is waited for before the next starts, so the store receives them as @ch0, @ch1
    // and so on. The feed tests expect requests in that same order.
    void favourites(int count)
    {
        for (int i = 0; i < count; ++i)
            QCoro::waitFor(
                store->addFavourite(QStringLiteral("Channel %1").arg(i), QStringLiteral("@ch%1").arg(i)));
    }

    // Without a channel the screen is the home feed, with one it is that channel's page. Add
    // favourites and set the server's handler before calling this. A second call destroys the
    // earlier screen, so a reference from the first must not be used after it.
    DiscoverScreen& open(std::optional<QString> channel = std::nullopt)
    {
        screen = std::make_unique<DiscoverScreen>(
            *repository, *api, *store, channel, QStringLiteral("Discover"), &clock);
        // The screen is really shown, because isVisible() on a child such as the channel header is
        // false while its window is hidden.
        screen->resize(600, 800);
        screen->show();
        return *screen;
    }

    // Gives the channels in the order their requests were recorded, leaving out other paths such
    // as the channel info. The value is fully decoded, so a percent-encoded @ still compares equal
    // to the plain handle.
    QStringList channelsAsked() const
    {
        QStringList asked;
        for (const RecordedRequest& request : server.requests())
            if (request.path == QLatin1String("/channel/videos"))
                asked.append(request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded));
        return asked;
    }

    // Members are destroyed from last to first, so the screen goes before the store, and the store
    // before the key-value store, clock and sync it was given references to. Keep that order when
    // adding a member. The firestore must also stand above sync, whose initialiser uses it.
    QTemporaryDir dir;
    FakeHttpServer server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ChatRepository> repository;
    ManualClock clock;
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    std::unique_ptr<DiscoverScreen> screen;
};

} // namespace

class TstDiscover : public QObject {
    Q_OBJECT

private slots:
    void orderedChannelsDeduplicates_data()
    {
        QTest::addColumn<QList<FavouriteChannel>>("favourites");
        QTest::addColumn<QList<SubscribedChannel>>("subscriptions");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("nothing") << QList<FavouriteChannel> {} << QList<SubscribedChannel> {}
                                 << QStringList {};
        // The names are compared trimmed and lower-cased, so "Alpha" and "alpha " share the key
        // "alpha". The first entry wins and its handle @one is what gets sent.
        QTest::newRow("names differing in case and blanks give one entry")
            << QList<FavouriteChannel> { { "1", "Alpha", "@one" }, { "2", "alpha ", "@two" } }
            << QList<SubscribedChannel> {} << QStringList { "@one" };
        // The blanks around the id are dropped both for the comparison and in the value sent, so
        // the expected entry is the bare id.
        QTest::newRow("a favourite's channel id hides the subscription with that id")
            << QList<FavouriteChannel> { { "1", "Fav", " " + kChannelIdA + " " } }
            << QList<SubscribedChannel> { { kChannelIdA, "Other title", {}, {} } }
            << QStringList { kChannelIdA };
        QTest::newRow("a favourite keyed by name hides a subscription of that title")
            << QList<FavouriteChannel> { { "1", "Beta", "@beta" } }
            << QList<SubscribedChannel> { { kChannelIdB, " beta", {}, {} } } << QStringList { "@beta" };
        // Favourites come first even when their name sorts last, as Zed does here. The
        // subscriptions are given as beta, Alpha and come out as Alpha, beta.
        QTest::newRow("subscriptions follow by lower-cased title")
            << QList<FavouriteChannel> { { "1", "Zed", "@zed" } }
            << QList<SubscribedChannel> { { kChannelIdB, "beta", {}, {} }, { kChannelIdA, "Alpha", {}, {} } }
            << QStringList { "@zed", kChannelIdA, kChannelIdB };
        QTest::newRow("a favourite without a handle is sent by its name")
            << QList<FavouriteChannel> { { "1", "Just A Name", "  " } } << QList<SubscribedChannel> {}
            << QStringList { "Just A Name" };
        QTest::newRow("a subscription without an id is sent by its title, once")
            << QList<FavouriteChannel> {}
            << QList<SubscribedChannel> { { "", "Gamma", {}, {} }, { "", "gamma", {}, {} } }
            << QStringList { "Gamma" };
        // Delta is known by its id alone, so the second subscription, which has the same title but
        // no id, is not seen as a repeat and is sent by its title.
        QTest::newRow("a subscription with an id adds only its id key")
            << QList<FavouriteChannel> {}
            << QList<SubscribedChannel> { { kChannelIdA, "Delta", {}, {} }, { "", "delta", {}, {} } }
            << QStringList { kChannelIdA, "delta" };
        // "UCshort" is too short to count as a channel id, so the favourite is keyed by its name
        // and hides the subscription titled Short. The handle is still the value sent.
        QTest::newRow("a handle that only looks like an id is a name key")
            << QList<FavouriteChannel> { { "1", "Short", "UCshort" } }
            << QList<SubscribedChannel> { { kChannelIdA, "Short", {}, {} } } << QStringList { "UCshort" };
    }

    // Only the value to be sent is compared, in order. A change to another field of DrawerChannel
    // would not show up here.
    void orderedChannelsDeduplicates()
    {
        QFETCH(QList<FavouriteChannel>, favourites);
        QFETCH(QList<SubscribedChannel>, subscriptions);
        QFETCH(QStringList, expected);
        QStringList values;
        for (const DrawerChannel& channel : orderedChannels(favourites, subscriptions))
            values.append(channel.value);
        QCOMPARE(values, expected);
    }

    void timeAgoUnits_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        // A time ahead of now, as clocks that differ can give, reads as just now and not as a
        // negative age.
        QTest::newRow("future") << qint64(-30) << "just now";
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1m ago";
        // 59 * 60 + 59 is 3599 seconds, the last one before an hour. Units are cut down, not
        // rounded, so it stays at 59 minutes.
        QTest::newRow("59 min") << qint64(59 * 60 + 59) << "59m ago";
        QTest::newRow("61 min") << qint64(61 * 60) << "1h ago";
        QTest::newRow("23 h") << qint64(23 * 3600 + 3599) << "23h ago";
        QTest::newRow("6 d") << qint64(6 * 86400) << "6d ago";
        // 13 days hold one full week, and 29 days below hold four, so weeks are cut down as well.
        QTest::newRow("13 d") << qint64(13 * 86400) << "1w ago";
        QTest::newRow("29 d") << qint64(29 * 86400) << "4w ago";
        QTest::newRow("45 d") << qint64(45 * 86400) << "1mo ago";
        // Months count as 30 days and 364 / 30 gives 12, so "12mo ago" can appear before the first
        // full year of 365 days is reached.
        QTest::newRow("364 d") << qint64(364 * 86400) << "12mo ago";
        QTest::newRow("400 d") << qint64(400 * 86400) << "1y ago";
    }

    void timeAgoUnits()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        const Timestamp now = at("2026-12-16T12:00:00Z");
        // The age is subtracted from now, so the row with -30 seconds yields a time 30,000 ms in
        // the future.
        QCOMPARE(timeAgo(now.addMillis(-seconds * 1000), now), expected);
    }

    void compactCounts_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1.0K";
        QTest::newRow("1500") << qint64(1500) << "1.5K";
        // The unit is picked before rounding: 999,999 is below a million, so it is divided by
        // 1000, and 999.999 rounds to 1000.0 with the K kept.
        QTest::newRow("999999") << qint64(999999) << "1000.0K";
        QTest::newRow("1000000") << qint64(1000000) << "1.0M";
        QTest::newRow("2345678") << qint64(2345678) << "2.3M";
    }

    void compactCounts()
    {
        QFETCH(qint64, count);
        QFETCH(QString, expected);
        QCOMPARE(compactCount(count), expected);
    }

    // The set of seen ids lives across both merges, as it must when pages arrive one after
    // another. Without it, the second copy of "a" would be listed again.
    void mergeKeepsFirstCopyAndSortPutsLiveFirst()
    {
        QList<DiscoverVideo> videos;
        QSet<QString> seen;
        mergeVideos(videos, seen, { video("a", "2026-12-01T00:00:00Z"), video("b", "2026-12-03T00:00:00Z") });
        // This copy is newer and has another title, so if it replaced the first one, both the
        // title check and the sorted order would change.
        DiscoverVideo again
            = video("a", "2026-12-09T00:00:00Z", LiveStatus::none, QStringLiteral("second copy"));
        mergeVideos(videos, seen,
            { again, video("c", "2026-11-01T00:00:00Z", LiveStatus::live),
                video("d", "2026-12-05T00:00:00Z", LiveStatus::upcoming) });
        QCOMPARE(ids(videos), (QStringList { "a", "b", "c", "d" }));
        QCOMPARE(videos.first().title, QStringLiteral("A video"));
        // The live video c leads although it is the oldest. The others follow newest first: d of 5
        // December, b of the 3rd, and a, which kept its date of the 1st.
        sortHomeFeed(videos);
        QCOMPARE(ids(videos), (QStringList { "c", "d", "b", "a" }));
    }

    void visibleVideosFilters()
    {
        QList<DiscoverVideo> videos { video("live", "2026-12-01T00:00:00Z", LiveStatus::live),
            video("plain", "2026-12-01T00:00:00Z", LiveStatus::none, QStringLiteral("Evening news")),
            video("ended", "2026-12-01T00:00:00Z"),
            video("soon", "2026-12-01T00:00:00Z", LiveStatus::upcoming) };
        // The live status of this video is none. The end time alone makes it a past broadcast,
        // which the lives-only query must still keep.
        videos[2].actualEndTime = at("2026-12-02T00:00:00Z");
        videos[3].channelTitle = QStringLiteral("The NEWS desk");
        const auto watched = [](const QString& id) { return id == QLatin1String("plain"); };
        // visibleVideos() returns positions in the list it was given, not copies, so they hold
        // only while that list stays unchanged. Here they are turned into ids for comparing.
        const auto shown = [&](VisibleVideosQuery query) {
            QStringList out;
            for (qsizetype i : visibleVideos(videos, query, watched))
                out.append(videos[i].videoId);
            return out;
        };
        QCOMPARE(shown({}), (QStringList { "live", "plain", "ended", "soon" }));
        QCOMPARE(shown({ true, {}, WatchedFilter::all }), (QStringList { "live", "ended", "soon" }));
        // The search text is trimmed and its case ignored, and it may match either the title, as
        // in "Evening news", or the channel title, as in "The NEWS desk".
        QCOMPARE(shown({ false, QStringLiteral("  NEWS "), WatchedFilter::all }),
            (QStringList { "plain", "soon" }));
        QCOMPARE(shown({ false, {}, WatchedFilter::watched }), QStringList { "plain" });
        // The conditions add up: "plain" also matches the text but is marked watched, so "soon"
        // alone remains.
        QCOMPARE(shown({ false, QStringLiteral("news"), WatchedFilter::unwatched }), QStringList { "soon" });
    }

    // Goes through the order of precedence: live now beats a scheduled broadcast, which beats the
    // last ended one. A channel with ordinary videos only has no status at all, not an empty text.
    void channelStatusPrecedence()
    {
        const Timestamp now = at("2026-12-16T12:00:00Z");
        QVERIFY(!channelStatus({ video("a", "2026-12-01T00:00:00Z") }, now));

        DiscoverVideo ended = video("e", "2026-12-01T00:00:00Z");
        ended.actualEndTime = now.addMillis(-3 * 3600 * 1000);
        DiscoverVideo older = video("o", "2026-12-01T00:00:00Z");
        older.actualEndTime = now.addMillis(-9 * 3600 * 1000);
        // The older broadcast is passed first, so taking the first ended one would say 9h. The
        // latest end decides.
        QCOMPARE(channelStatus({ older, ended }, now)->text, QStringLiteral("Last live: 3h ago"));

        DiscoverVideo first = video("u1", "2026-12-01T00:00:00Z", LiveStatus::upcoming);
        // QDateTime built from a date and a time means local time. The expected text is local too,
        // so the test gives 09:05 in whatever time zone it runs.
        first.scheduledStartTime = Timestamp::fromQDateTime(QDateTime(QDate(2027, 3, 7), QTime(10, 0)));
        DiscoverVideo earlier = video("u2", "2026-12-01T00:00:00Z", LiveStatus::upcoming);
        earlier.scheduledStartTime = Timestamp::fromQDateTime(QDateTime(QDate(2027, 3, 7), QTime(9, 5)));
        // The 09:05 broadcast comes after the 10:00 one in the list, so the earliest start has to
        // be searched for and cannot be taken from the order.
        const auto next = channelStatus({ ended, first, earlier }, now);
        QCOMPARE(next->kind, ChannelStatus::Kind::nextLive);
        QCOMPARE(next->text, QStringLiteral("Next live: 07/03 09:05"));

        QCOMPARE(
            channelStatus({ ended, first, video("l", "2026-12-01T00:00:00Z", LiveStatus::live) }, now)->text,
            QStringLiteral("🔴 Live now"));

        // Counts that are unknown are left out with their separator: none gives an empty line, the
        // subscribers alone give no dot, and both are joined by one. 1234 subscribers read as
        // 1.2K, as in compactCount().
        ChannelInfo info;
        QCOMPARE(channelStatsLine(info), QString());
        info.subscriberCount = 1234;
        QCOMPARE(channelStatsLine(info), QStringLiteral("1.2K subscribers"));
        info.videoCount = 40;
        QCOMPARE(channelStatsLine(info), QStringLiteral("1.2K subscribers · 40 videos"));
    }

    void homeFeedWithoutChannelsAsksNothing()
    {
        Fixture f;
        DiscoverScreen& screen = f.open();
        // Lets anything the screen may have queued run first, so that a request sent late would
        // still be counted below.
        QCoreApplication::processEvents();
        QCOMPARE(f.server.requests().size(), 0);
        QCOMPARE(screen.body(), DiscoverScreen::Body::empty);
        QCOMPARE(screen.bodyText(),
            QStringLiteral("No recent videos from your channels. Add favourites or load your subscriptions "
                           "(Profile → My subscriptions)."));
    }

    // Thirteen favourites make steps of 6, 6 and 1, which covers a full step by the button, a full
    // step by a call and a short last one.
    void homeFeedWalksTheQueueSixAtATime()
    {
        Fixture f;
        f.favourites(13);
        f.server.setHandler([](const RecordedRequest& request) {
            const QString channel
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            // One channel of the first step fails. Its five neighbours must still be listed, and
            // the screen shows the list, not an error.
            if (channel == QLatin1String("@ch3"))
                return ScriptedResponse::json(500, R"({"message":"boom"})");
            // Two channels share one video: it is listed once.
            const QString id
                = channel == QLatin1String("@ch1") ? QStringLiteral("v-ch0") : "v-" + channel.mid(1);
            return ScriptedResponse::json(200, pageJson({ id }));
        });
        DiscoverScreen& screen = f.open();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(f.channelsAsked(), (QStringList { "@ch0", "@ch1", "@ch2", "@ch3", "@ch4", "@ch5" }));
        // Six channels were asked, but ch3 failed and ch1 only repeated the video of ch0, so four
        // remain. They share one publication time and therefore stay in the order of the queue.
        QCOMPARE(ids(screen.videos()), (QStringList { "v-ch0", "v-ch2", "v-ch4", "v-ch5" }));
        QVERIFY(screen.hasMore());
        QCOMPARE(screen.body(), DiscoverScreen::Body::list);

        auto* more = screen.listView()->findChild<QPushButton*>(QStringLiteral("discoverLoadMore"));
        QVERIFY(more);
        QCOMPARE(more->text(), QStringLiteral("Load more channels"));
        QTest::mouseClick(more, Qt::LeftButton);
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(f.channelsAsked().size(), 12);
        screen.loadMore();
        // The last channel is taken off the queue at once, so nothing more is offered while it loads.
        QVERIFY(!screen.hasMore());
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(f.channelsAsked().size(), 13);
        // With the queue used up, the model holds video rows only. Of 13 channels one failed and
        // one was a repeat, which leaves 11.
        QCOMPARE(screen.model()->rowCount(), screen.videos().size());
    }

    // A step that yields nothing to show must not stop the feed. Here @ch0 to @ch5 are empty, so
    // the screen has to ask for @ch6 and @ch7 unprompted to find the one video.
    void homeFeedGoesOnPastChannelsWithNothing()
    {
        Fixture f;
        f.favourites(8);
        f.server.setHandler([](const RecordedRequest& request) {
            const QString channel
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            return ScriptedResponse::json(
                200, channel == QLatin1String("@ch7") ? pageJson({ "late" }) : pageJson({}));
        });
        DiscoverScreen& screen = f.open();
        // The eighth request is waited for before the loading state, so a moment between two steps
        // cannot end the wait early.
        QTRY_COMPARE(f.channelsAsked().size(), 8);
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(ids(screen.videos()), QStringList { "late" });
        QCOMPARE(screen.body(), DiscoverScreen::Body::list);

        // A filter or a watched mark that hides all there was leaves no load-more row either: the feed
        // goes on by itself, step by step, until something shows or the queue is done.
        Fixture g;
        g.favourites(14);
        g.server.setHandler([](const RecordedRequest& request) {
            const QString channel
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            return ScriptedResponse::json(200, pageJson({ "v-" + channel.mid(1) }));
        });
        DiscoverScreen& filtered = g.open();
        QTRY_VERIFY(!filtered.isLoading());
        QCOMPARE(g.channelsAsked().size(), 6);
        // None of the first six videos matches. The next step asks @ch6 to @ch11, finds v-ch9 and
        // stops there, with two channels still in the queue.
        filtered.filterBox()->setText(QStringLiteral("v-ch9"));
        QTRY_COMPARE(g.channelsAsked().size(), 12);
        QTRY_VERIFY(!filtered.isLoading());
        QCOMPARE(filtered.model()->videoCount(), 1);
        QCOMPARE(filtered.model()->video(0)->videoId, QStringLiteral("v-ch9"));
        QCOMPARE(filtered.body(), DiscoverScreen::Body::list);
        QVERIFY(filtered.hasMore());

        filtered.setWatchedFilter(WatchedFilter::unwatched);
        QCOMPARE(filtered.model()->videoCount(), 1);
        // Marking the one visible tile as watched hides it under the unwatched filter. The feed
        // goes on with @ch12 and @ch13, neither of which matches the text, and ends empty.
        filtered.toggleWatchedRow(0);
        QTRY_COMPARE(g.channelsAsked().size(), 14);
        QTRY_VERIFY(!filtered.isLoading());
        QVERIFY(!filtered.hasMore());
        QCOMPARE(filtered.body(), DiscoverScreen::Body::empty);
        // Checked again after the end: an empty view with an empty queue must not start over with
        // channels already asked.
        QCOMPARE(g.channelsAsked().size(), 14);
    }

    void homeFeedOfFortyChannels()
    {
        Fixture f;
        f.favourites(40);
        f.server.setHandler([](const RecordedRequest& request) {
            const QString channel
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            return ScriptedResponse::json(200, pageJson({ "v-" + channel.mid(1) }));
        });
        DiscoverScreen& screen = f.open();
        QList<int> steps; // channels asked after each step
        QTRY_VERIFY(!screen.isLoading());
        steps.append(int(f.channelsAsked().size()));
        while (screen.hasMore()) {
            // Stops the loop should hasMore() stay true for good. Forty channels need seven steps,
            // six of 6 and one of 4.
            QVERIFY(steps.size() < 10);
            screen.loadMore();
            QTRY_VERIFY(!screen.isLoading());
            steps.append(int(f.channelsAsked().size()));
        }
        QCOMPARE(steps, (QList<int> { 6, 12, 18, 24, 30, 36, 40 }));
        QStringList expected;
        for (int i = 0; i < 40; ++i)
            expected.append(QStringLiteral("@ch%1").arg(i));
        // Compares the whole list and not just its length, so a channel asked twice or out of turn
        // would fail here.
        QCOMPARE(f.channelsAsked(), expected);
        QCOMPARE(screen.videos().size(), 40);
        QCOMPARE(screen.model()->videoCount(), 40);
    }

    // Scripts the video requests by number: a 404, a 500, then the first page with token t2, then
    // a second page without a token. The steps below depend on the screen sending exactly one
    // video request at a time, in that order.
    void channelModeErrorsAndPaging()
    {
        Fixture f;
        // Shared so that copies of the handler count on the same number.
        auto calls = std::make_shared<int>(0);
        f.server.setHandler([calls](const RecordedRequest& request) {
            // Answered before the counter is touched, because the screen asks for the channel info
            // as well and that request would otherwise use up a scripted answer.
            if (request.path == QLatin1String("/channel/info"))
                return ScriptedResponse::json(
                    200, R"({"title":"Chan","subscriberCount":1500,"videoCount":3})");
            const QString token = request.query.queryItemValue(QStringLiteral("pageToken"));
            ++*calls;
            if (*calls == 1)
                return ScriptedResponse::json(404, R"({"message":"not found"})");
            if (*calls == 2)
                return ScriptedResponse::json(500, R"({"message":"Server says no"})");
            if (token.isEmpty())
                return ScriptedResponse::json(200, pageJson({ "p1a", "p1b" }, "2026-12-01T10:00:00Z", "t2"));
            // Repeats p1b from the first page, so the screen has to drop it when it merges the
            // pages.
            return ScriptedResponse::json(200, pageJson({ "p1b", "p2a" }));
        });
        DiscoverScreen& screen = f.open(QStringLiteral("@chan"));
        QTRY_COMPARE(screen.body(), DiscoverScreen::Body::error);
        // A 404 gets a wording of its own, whereas the 500 further down shows the message the
        // server sent. The header appears in spite of the failed videos, as its data comes from a
        // separate request.
        QCOMPARE(screen.bodyText(), QStringLiteral("No videos found for this channel."));
        QTRY_VERIFY(screen.channelHeader()->isVisible());

        const QList<QPushButton*> buttons = screen.findChildren<QPushButton*>();
        const auto retry = std::find_if(buttons.begin(), buttons.end(),
            [](QPushButton* b) { return b->text() == QLatin1String("Try again"); });
        QVERIFY(retry != buttons.end());
        QTest::mouseClick(*retry, Qt::LeftButton);
        // If the click had not already started loading, this wait would pass at once and the old
        // error text would fail the comparison.
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(screen.bodyText(), QStringLiteral("Server says no"));

        // Nothing has been loaded yet, so this asks for the first page again, without a token.
        // That is why the handler's third answer fits.
        screen.loadMore();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(ids(screen.videos()), (QStringList { "p1a", "p1b" }));
        QVERIFY(screen.hasMore());
        screen.loadMore();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(ids(screen.videos()), (QStringList { "p1a", "p1b", "p2a" }));
        QVERIFY(!screen.hasMore());
        QCOMPARE(f.server.requests().last().query.queryItemValue(QStringLiteral("pageToken")),
            QStringLiteral("t2"));

        // The Lives tab keeps only broadcasts.
        screen.tabs()->setCurrentIndex(1);
        // pageJson() writes no live status and no end time, so none of the three videos counts as
        // a broadcast.
        QCOMPARE(screen.body(), DiscoverScreen::Body::empty);
        QCOMPARE(screen.bodyText(), QStringLiteral("No live/upcoming broadcasts here."));
    }

    // The whole road against the stand-in services: a live channel's first page, header and thumbnails come
    // in, the next page follows without a repeat, the Lives tab keeps the broadcasts, and opening the live
    // one marks it watched.
    void channelModeAgainstTheStandIn()
    {
        Fixture f;
        QTemporaryDir run;
        standin::StandInOptions options;
        options.runDir = run.path();
        standin::StandIn services(options, f.clock, &f.clock);
        QString error;
        QVERIFY2(services.start(&error), qPrintable(error));
        ApiClientOptions apiOptions;
        apiOptions.baseUrl = services.backendUrl();
        ApiClient api(apiOptions);
        ChatRepository repository(api);
        // The expected values are fetched straight through the repository, so the test compares
        // the screen with what the service returns and does not repeat its data.
        const ChannelVideosPage first
            = QCoro::waitFor(repository.fetchChannelVideos(QStringLiteral("@northwindgaming")));
        const ChannelInfo info
            = QCoro::waitFor(repository.fetchChannelInfo(QStringLiteral("@northwindgaming")));
        QVERIFY(first.nextPageToken);

        DiscoverScreen screen(repository, api, *f.store, QStringLiteral("@northwindgaming"),
            QStringLiteral("Northwind Gaming"), &f.clock);
        screen.resize(600, 800);
        screen.show();
        // The longer limit replaces the five seconds that QTRY_VERIFY allows by default.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading() && screen.body() == DiscoverScreen::Body::list, 20000);
        QCOMPARE(ids(screen.videos()), ids(first.videos));
        QCOMPARE(screen.videos().front().liveStatus, LiveStatus::live);
        QVERIFY(screen.hasMore());
        QTRY_VERIFY_WITH_TIMEOUT(screen.channelHeader()->isVisible(), 20000);
        QStringList header;
        for (QLabel* label : screen.channelHeader()->findChildren<QLabel*>())
            header.append(label->text());
        QVERIFY2(header.contains(QStringLiteral("Northwind Gaming")), qPrintable(header.join(" | ")));
        QVERIFY(header.contains(channelStatsLine(info)));
        QVERIFY(header.contains(QStringLiteral("🔴 Live now")));
        // The thumbnails come from the stand-in's media server.
        const QString thumbnail = *screen.videos().at(1).thumbnailUrl;
        // The first call may find nothing yet. The loop below keeps asking until the picture has
        // arrived.
        screen.model()->thumbnail(thumbnail);
        QTRY_VERIFY_WITH_TIMEOUT(screen.model()->thumbnail(thumbnail).has_value(), 20000);

        screen.loadMore();
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 20000);
        const ChannelVideosPage second = QCoro::waitFor(
            repository.fetchChannelVideos(QStringLiteral("@northwindgaming"), first.nextPageToken));
        // Plain joining of the two pages must equal the list, which checks the order as well as
        // the absence of repeats and gaps.
        QCOMPARE(ids(screen.videos()), ids(first.videos) + ids(second.videos));

        // The Lives tab keeps the broadcast and the past lives.
        QStringList lives;
        // Works out the Lives rule by hand: a live status other than none, or an end time. The
        // check after the loop makes sure the tab has both something to keep and something to
        // hide.
        for (const DiscoverVideo& v : screen.videos()) {
            if (v.liveStatus != LiveStatus::none || v.actualEndTime)
                lives.append(v.videoId);
        }
        QVERIFY(lives.size() > 1 && lives.size() < screen.videos().size());
        screen.tabs()->setCurrentIndex(1);
        QCOMPARE(screen.model()->videoCount(), lives.size());
        QCOMPARE(screen.model()->video(0)->liveStatus, LiveStatus::live);
        const QString live = screen.model()->video(0)->videoId;
        QCOMPARE(
            live, QCoro::waitFor(repository.findLiveVideoForChannel(QStringLiteral("@northwindgaming"))));
        // Confirms the starting state, so that the mark seen afterwards can only come from opening
        // the row.
        QVERIFY(!f.store->isWatched(live));
        screen.openRow(0);
        QTRY_VERIFY_WITH_TIMEOUT(f.store->isWatched(live), 5000);
    }

    // The latest action wins. An opening counts as watched, an explicit unwatched mark outweighs
    // it, and a later opening outweighs that mark in turn.
    void markUnwatchedOutweighsARecentOpening()
    {
        Fixture f;
        SavedPrefsStore& store = *f.store;
        QCoro::waitFor(store.recordRecentVideo(RecentVideo { "v1", "T", {}, {}, "2026-12-16T10:00:00Z" }));
        QVERIFY(store.isWatched(QStringLiteral("v1")));
        QCoro::waitFor(store.setVideoWatched(QStringLiteral("v1"), false));
        QVERIFY(!store.isWatched(QStringLiteral("v1")));
        QCoro::waitFor(store.setVideoWatched(QStringLiteral("v1"), true));
        QVERIFY(store.isWatched(QStringLiteral("v1")));
        QCoro::waitFor(store.setVideoWatched(QStringLiteral("v1"), false));
        // Opening it again makes it watched once more.
        QCoro::waitFor(store.recordRecentVideo(RecentVideo { "v1", "T", {}, {}, "2026-12-16T11:00:00Z" }));
        QVERIFY(store.isWatched(QStringLiteral("v1")));

        // The mark survives a restart.
        QCoro::waitFor(store.setVideoWatched(QStringLiteral("v1"), false));
        // A second store over the same storage plays the restart. It shares no state in memory
        // with the first object itself, so the mark has to be loaded for the user.
        SavedPrefsStore again(f.sync, f.secure, *f.kv, f.clock);
        QCoro::waitFor(again.loadForUser(QStringLiteral("u1")));
        QVERIFY(!again.isWatched(QStringLiteral("v1")));
    }

    void watchedFilterHidesAMarkedTileAtOnce()
    {
        Fixture f;
        f.favourites(1);
        f.server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(200, pageJson({ "a", "b" }));
        });
        DiscoverScreen& screen = f.open();
        QTRY_VERIFY(!screen.isLoading());
        // Neither video is marked yet, so the filter hides nothing. This shows that the drop to
        // one tile comes from the toggle, after which b moves up to row 0.
        screen.setWatchedFilter(WatchedFilter::unwatched);
        QCOMPARE(screen.model()->videoCount(), 2);
        screen.toggleWatchedRow(0);
        QTRY_COMPARE(screen.model()->videoCount(), 1);
        QCOMPARE(screen.model()->video(0)->videoId, QStringLiteral("b"));
    }
};

// Supplies a main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TstDiscover)
#include "tst_discover.moc"
