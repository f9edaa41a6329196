#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/analytics/analytics_charts.h"
#include "app/features/analytics/channel_analytics_screen.h"
#include "app/features/analytics/video_stats_csv.h"
#include "app/features/analytics/video_table.h"
#include "hollin_design/hollin_dropdown.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/app/features/analytics/time_zone.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The two videos are picked so that the two rankings disagree. Against the harness clock of 10
// March 12:00, "old" is 29 days old with 2,000 views, about 69 a day, while "new" is 3 days old
// with 300 views, 100 a day. "new" also has no commentCount, which chartsView relies on for its
// comment correlation. Changing a number here shifts expectations in several tests.
const QByteArray kTwoVideos = R"({"channelId":"UC1","channelTitle":"Chan","videos":[
    {"videoId":"old","title":"Old hit","publishedAt":"2024-02-10T12:00:00Z","viewCount":2000,"likeCount":40,
     "commentCount":4,"durationSeconds":600},
    {"videoId":"new","title":"New one","publishedAt":"2024-03-07T12:00:00Z","viewCount":300,"likeCount":9,
     "durationSeconds":65,"category":"Gaming","wasLive":true}]})";

// The screen in a shown window with notices, its backend on a fake server and its clock driven by the test.
struct Harness {
    // The server listens before its base URL is copied into the client's options, and the client
    // and store exist before the screen that takes them. Waiting for exposure at the end matters
    // because many tests ask isVisible(), which is false for a child as long as its window isn't
    // shown.
    explicit Harness(std::chrono::milliseconds receiveTimeout = 90s)
    {
        server.listen();
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        api = std::make_unique<ApiClient>(options);
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        window.resize(900, 800);
        notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        ChannelAnalyticsScreen::Options screenOptions;
        screenOptions.receiveTimeout = receiveTimeout;
        screen = new ChannelAnalyticsScreen(*api, store.get(), clock, screenOptions, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Types the channel and presses Run; returns once the answer is in.
    bool runFor(const QString& channel)
    {
        // Relies on the click setting isLoading() before it returns, as successfulRun checks;
        // otherwise the wait would end before the run began. The result is false only if the run
        // is still loading after ten seconds. A run that fails also ends the loading, so callers
        // check body() to learn how it went.
        screen->channelField()->setText(channel);
        QTest::mouseClick(screen->runButton(), Qt::LeftButton);
        return QTest::qWaitFor([this] { return !screen->isLoading(); }, 10'000);
    }

    // Gives an empty string when nothing is showing, so a test can compare with QString() to
    // assert that no notice came up.
    QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }
    // Reads the titles in model order, which makes the list a direct picture of the current
    // ranking.
    QStringList rowTitles() const
    {
        QStringList out;
        for (int r = 0; r < screen->tableModel()->rowCount(); ++r)
            out.append(screen->tableModel()->index(r).data(VideoTableModel::TitleRole).toString());
        return out;
    }

    // Member order carries the lifetimes here, since members are destroyed in reverse. The window
    // goes before the client, store and clock, so the screen it owns never outlives what it refers
    // to. The store and its key-value file go before the temporary directory that holds them, and
    // the time zone stays pinned until everything else is gone.
    PinnedTimeZone zone { "UTC" };
    QTemporaryDir dataDir;
    // Every expected since value and views-a-day figure for the harness tests is counted back from
    // this instant.
    ManualClock clock { *Timestamp::parseIso(u"2024-03-10T12:00:00Z") };
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeHttpServer server;
    std::unique_ptr<ApiClient> api;
    QWidget window;
    // Both pointers are owned by the window through Qt's parent mechanism and must not be deleted
    // along with the Harness. closedScreenIgnoresTheAnswer deletes the screen early, which Qt
    // allows because a dying child removes itself from its parent.
    NoticeHost* notices = nullptr;
    ChannelAnalyticsScreen* screen = nullptr;
};

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the test of
// the same name, which then runs once per row and reads its columns with QFETCH. No state is kept
// in the class, so the tests don't depend on each other's order.
class TestAnalyticsScreen : public QObject {
    Q_OBJECT

private slots:
    void startsIdle()
    {
        Harness h;
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::idle);
        QCOMPARE(h.screen->bodyMessage()->text(),
            QStringLiteral("Enter a channel and tap Run to rank its best-performing videos over the chosen "
                           "window, then copy the CSV for a spreadsheet."));
        QCOMPARE(h.screen->channelField()->placeholderText(), QStringLiteral("Channel @handle, URL or id"));
        QVERIFY(h.screen->copyCsvButton()->isHidden());
        QVERIFY(!h.screen->favouritesHeading()->isVisible());
        QStringList chips;
        // The checked chip gets a trailing asterisk, so a single comparison covers the chips'
        // texts, their order and which one is preselected.
        for (QPushButton* chip : h.screen->windowChips())
            chips.append(chip->text() + (chip->isChecked() ? "*" : ""));
        QCOMPARE(chips, (QStringList { "1 month", "3 months*", "6 months", "12 months" }));
        QVERIFY(h.server.requests().isEmpty());
    }

    // Tries both ways of starting a run, the button and the Return key, with only spaces in the
    // field. No waiting is needed before the checks, because a real run would show isLoading() as
    // soon as the click or key press returns.
    void blankFieldDoesNothing()
    {
        Harness h;
        h.screen->channelField()->setText("   ");
        QTest::mouseClick(h.screen->runButton(), Qt::LeftButton);
        QTest::keyClick(h.screen->channelField(), Qt::Key_Return);
        QVERIFY(!h.screen->isLoading());
        QCOMPARE(h.notice(), QString());
        QVERIFY(h.server.requests().isEmpty());
    }

    void successfulRun()
    {
        Harness h;
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        // The surrounding spaces must be gone from the request: the channel parameter is compared
        // with a bare "@chan" further down.
        h.screen->channelField()->setText("  @chan  ");
        QTest::mouseClick(h.screen->runButton(), Qt::LeftButton);
        // In flight: the button waits, the bar runs, the body says so, and the window stays usable.
        QVERIFY(h.screen->isLoading());
        QVERIFY(isBusy(h.screen->runButton()));
        QVERIFY(h.screen->progressBar()->isVisible());
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::loading);
        QVERIFY(h.screen->windowChips()[0]->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !h.screen->isLoading(); }, 10'000));

        QCOMPARE(h.server.requests().size(), 1);
        const RecordedRequest& request = h.server.requests().first();
        QCOMPARE(request.path, QStringLiteral("/channel/video-stats"));
        // Fully decoded, because characters such as @ and : may travel percent-encoded in the URL
        // and the comparison should not depend on that.
        QCOMPARE(request.query.queryItemValue("channel", QUrl::FullyDecoded), QStringLiteral("@chan"));
        // 92 days of 24 hours before the driven clock's now.
        QCOMPARE(request.query.queryItemValue("since", QUrl::FullyDecoded),
            QStringLiteral("2023-12-09T12:00:00.000Z"));

        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::table);
        QVERIFY(!isBusy(h.screen->runButton()));
        QVERIFY(!h.screen->progressBar()->isVisible());
        QVERIFY(h.screen->copyCsvButton()->isVisible());
        QCOMPARE(h.screen->copyCsvButton()->toolTip(), QStringLiteral("Copy CSV"));
        QCOMPARE(h.screen->countLine()->toolTip(), QStringLiteral("2 videos · Chan"));
        QVERIFY(h.screen->rankRow()->isVisible());
        QVERIFY(!h.screen->truncatedNote()->isVisible());
        // Views a day: 300 over 3 days beats 2,000 over 29.
        QCOMPARE(h.rowTitles(), (QStringList { "New one", "Old hit" }));
        const QModelIndex first = h.screen->tableModel()->index(0);
        // The parts come from the second video: 300 views over 3 days is 100 a day, and 65 seconds
        // is written 1:05. It leads the table because its daily rate beats the other's 69 or so.
        QCOMPARE(first.data(VideoTableModel::DetailsRole).toString(),
            QStringLiteral("300 views · 100/day · 1:05 · Gaming · live · 2024-03-07"));
        QCOMPARE(first.data(VideoTableModel::PerDayRole).toString(), QStringLiteral("100"));
        QCOMPARE(first.data(VideoTableModel::PositionRole).toString(), QStringLiteral("1"));

        // Ranking re-sorts at once and fetches nothing.
        h.screen->rankBox()->setCurrentIndex(1);
        emit h.screen->rankBox()->activated(1);
        QCOMPARE(h.screen->rank(), VideoRank::views);
        QCOMPARE(h.rowTitles(), (QStringList { "Old hit", "New one" }));
        QCOMPARE(h.server.requests().size(), 1);
    }

    // A row's publish date is the local day written year-month-day.
    void detailsDate_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("published");
        QTest::addColumn<QString>("shown");
        QTest::newRow("midday UTC") << QByteArray("UTC") << "2024-06-12T12:00:00Z"
                                    << "2024-06-12";
        // Tokyo is nine hours ahead, so 20:00 UTC on the 12th is 05:00 on the 13th there.
        QTest::newRow("late in UTC, next day east") << QByteArray("Asia/Tokyo") << "2024-06-12T20:00:00Z"
                                                    << "2024-06-13";
        // New York is five hours behind in January, so 02:00 UTC on New Year's Day is 21:00 on 31
        // December. The row also shows that the year follows the local day.
        QTest::newRow("early in UTC, day before west")
            << QByteArray("America/New_York") << "2024-01-01T02:00:00Z"
            << "2023-12-31";
        QTest::newRow("single-digit month and day") << QByteArray("UTC") << "2025-03-05T09:00:00Z"
                                                    << "2025-03-05";
    }

    void detailsDate()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, published);
        QFETCH(QString, shown);
        PinnedTimeZone pinned(zone.constData());
        VideoStat video;
        video.publishedAt = *Timestamp::parseIso(published);
        const QString details
            = VideoTableModel::details(video, *Timestamp::parseIso(QStringLiteral("2025-06-01T00:00:00Z")));
        // The date is the last of the parts joined by " · ", so section -1 finds it however many
        // parts come before it.
        QCOMPARE(details.section(QStringLiteral(" · "), -1), shown);
    }

    // Covers four ways a fetch can go wrong: an error status with a message in its JSON, an error
    // status with an HTML page, no answer at all, and a 200 whose JSON has the wrong type in a
    // field. All four must end in the same error state.
    void failedRuns_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message"); // empty: the HTTP client's description of the status
        QTest::newRow("404") << "404"
                             << "Channel not found";
        QTest::newRow("500") << "500"
                             << "";
        QTest::newRow("time-out") << "timeout"
                                  << "The request timed out. For a busy channel try a shorter window.";
        QTest::newRow("wrong shape") << "shape"
                                     << "title: expected text, got a number";
    }

    void failedRuns()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        // The fetch's own receive time-out, shortened so that the silent server runs into it at once.
        Harness h(300ms);
        // The 404 carries a message in its JSON, which the screen shows word for word. The 500
        // carries HTML with no such message, so the HTTP client's own description is shown
        // instead.
        if (kind == u"404") {
            h.server.enqueue(ScriptedResponse::json(404, R"({"message":"Channel not found"})"));
        } else if (kind == u"500") {
            h.server.enqueue(ScriptedResponse::text(500, "<html>oops</html>", "text/html"));
        } else if (kind == u"timeout") {
            ScriptedResponse silent;
            silent.neverAnswer = true;
            h.server.enqueue(silent);
        } else {
            h.server.enqueue(ScriptedResponse::json(200, R"({"videos":[{"title":3}]})"));
        }
        QVERIFY(h.runFor("@chan"));
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::error);
        const QString shown = h.screen->bodyMessage()->text();
        // The wording for a bare status belongs to the HTTP client, so the test asks only that the
        // status number appears in it.
        if (message.isEmpty())
            QVERIFY2(shown.contains("500"), qPrintable(shown));
        else
            QCOMPARE(shown, message);
        QVERIFY(h.screen->retryButton()->isVisible());
        QCOMPARE(h.notice(), QStringLiteral("Analytics failed: ") + shown);
        // No run has succeeded yet, so there is nothing to copy.
        // failureKeepsTheEarlierResultForTheCsv covers the opposite case, where a result from
        // before the failure keeps the button visible.
        QVERIFY(h.screen->copyCsvButton()->isHidden());

        // Retry runs again with the same field.
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        // The text field is left untouched, and the queued 200 brings the screen from the error to
        // the table. The shortened receive time-out still applies to this second run, so the
        // answer is sent without delay.
        QTest::mouseClick(h.screen->retryButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !h.screen->isLoading(); }, 10'000));
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::table);
        QVERIFY(!h.screen->errorMessage());
    }

    // A failed run replaces what the body shows but not the stored result. After the second run
    // the screen displays the error for @other while result() still holds the two videos of @chan,
    // and the CSV is built from those.
    void failureKeepsTheEarlierResultForTheCsv()
    {
        Harness h;
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        QVERIFY(h.runFor("@chan"));
        h.server.enqueue(ScriptedResponse::json(500, R"({"message":"Backend exploded"})"));
        QVERIFY(h.runFor("@other"));
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::error);
        QCOMPARE(h.screen->bodyMessage()->text(), QStringLiteral("Backend exploded"));
        QVERIFY(h.screen->copyCsvButton()->isVisible());

        h.notices->hideCurrent(); // the failure's notice would keep the next one waiting
        // Emptied first so that text left by an earlier copy can't satisfy the comparison.
        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(h.screen->copyCsvButton(), Qt::LeftButton);
        // The expected text is built with the same ranking and the same now() as the screen uses.
        // That is exact only because the clock stands still between the click and this line. The
        // check for "Old hit" afterwards rules out two equal but empty texts.
        QCOMPARE(QGuiApplication::clipboard()->text(),
            VideoStatsCsv::build(h.screen->result()->videos, VideoRank::viewsPerDay, h.clock.now()));
        QVERIFY(QGuiApplication::clipboard()->text().contains("Old hit"));
        QVERIFY(QTest::qWaitFor(
            [&] { return h.notice() == u"CSV copied — paste into Excel or Google Sheets"; }, 10'000));
    }

    // Return and the button both start runs, so both are tried while the first is in flight. The
    // 300 ms delay keeps it in flight long enough, and the second queued answer means a wrongly
    // started run would be served and counted instead of hanging.
    void enterDuringARunStartsNoSecond()
    {
        Harness h;
        ScriptedResponse slow = ScriptedResponse::json(200, kTwoVideos);
        slow.delay = 300ms;
        h.server.enqueue(slow);
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        h.screen->channelField()->setText("@chan");
        QTest::keyClick(h.screen->channelField(), Qt::Key_Return);
        QVERIFY(h.screen->isLoading());
        QVERIFY(!h.screen->runButton()->isEnabled());
        QTest::keyClick(h.screen->channelField(), Qt::Key_Return);
        QTest::mouseClick(h.screen->runButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !h.screen->isLoading(); }, 10'000));
        QCOMPARE(h.server.requests().size(), 1);
    }

    // The first body has an empty list and no title, so the message falls back to "that channel".
    // The second has a title but no videos key at all, which must count as an empty list and not
    // as a malformed answer.
    void emptyResultNamesTheCurrentWindow_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("who");
        QTest::newRow("without a title") << QByteArray(R"({"videos":[]})") << "that channel";
        QTest::newRow("with a title") << QByteArray(R"({"channelTitle":"Quiet Chan"})") << "Quiet Chan";
    }

    void emptyResultNamesTheCurrentWindow()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, who);
        Harness h;
        h.server.enqueue(ScriptedResponse::json(200, body));
        QVERIFY(h.runFor("@quiet"));
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::empty);
        // The body message uses the channel's title when the answer has one, while the notice says
        // "that channel" in both rows.
        QCOMPARE(h.screen->bodyMessage()->text(), "No videos found for " + who + " in the last 3 months.");
        QCOMPARE(h.notice(), QStringLiteral("No videos found for that channel in the last 3 months."));
        QVERIFY(h.screen->copyCsvButton()->isHidden());

        // A window chosen afterwards is named, but nothing is fetched.
        QTest::mouseClick(h.screen->windowChips()[3], Qt::LeftButton);
        QCOMPARE(h.screen->timeWindow(), ChannelAnalyticsScreen::Window::m12);
        QCOMPARE(h.screen->bodyMessage()->text(), "No videos found for " + who + " in the last 12 months.");
        QCOMPARE(h.server.requests().size(), 1);
    }

    // Counting back from 10 March 2024, the windows are fixed day counts: 31 days reach 8
    // February, 183 reach 9 September, and 366 reach 10 March 2023. Chip 1, three months, is
    // missing here because it is the default and successfulRun checks its 92 days.
    void windowSetsSince_data()
    {
        QTest::addColumn<int>("chip");
        QTest::addColumn<QString>("since");
        QTest::newRow("1 month") << 0 << "2024-02-08T12:00:00.000Z";
        QTest::newRow("6 months") << 2 << "2023-09-09T12:00:00.000Z";
        QTest::newRow("12 months") << 3 << "2023-03-10T12:00:00.000Z";
    }

    void windowSetsSince()
    {
        QFETCH(int, chip);
        QFETCH(QString, since);
        Harness h;
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        QTest::mouseClick(h.screen->windowChips()[chip], Qt::LeftButton);
        QVERIFY(h.runFor("@chan"));
        QCOMPARE(h.server.requests().first().query.queryItemValue("since", QUrl::FullyDecoded), since);
    }

    void favouriteChipsRun()
    {
        Harness h;
        // The favourites go straight into the store after the screen was built, so the heading and
        // chips can appear only if the screen follows the store's changes. waitFor spins the event
        // loop until the coroutine finishes.
        QCoro::waitFor(h.store->addFavourite("Alpha Channel", "@alpha"));
        QCoro::waitFor(h.store->addFavourite("Beta", "https://www.youtube.com/@beta"));
        QVERIFY(h.screen->favouritesHeading()->isVisible());
        QCOMPARE(h.screen->favouritesHeading()->text(), QStringLiteral("Favourite channels"));
        QCOMPARE(h.screen->favouriteChips().size(), 2);
        QCOMPARE(h.screen->favouriteChips()[0]->text(), QStringLiteral("Alpha Channel"));

        ScriptedResponse slow = ScriptedResponse::json(200, kTwoVideos);
        slow.delay = 200ms;
        h.server.enqueue(slow);
        // One click both fills the field with the favourite's saved address, not its display name,
        // and starts the run. The delayed answer leaves time to see the other chip disabled.
        QTest::mouseClick(h.screen->favouriteChips()[1], Qt::LeftButton);
        QCOMPARE(h.screen->channelField()->text(), QStringLiteral("https://www.youtube.com/@beta"));
        QVERIFY(h.screen->isLoading());
        QVERIFY(!h.screen->favouriteChips()[0]->isEnabled());
        QVERIFY(QTest::qWaitFor([&] { return !h.screen->isLoading(); }, 10'000));
        QVERIFY(h.screen->favouriteChips()[0]->isEnabled());
        QCOMPARE(h.server.requests().first().query.queryItemValue("channel", QUrl::FullyDecoded),
            QStringLiteral("https://www.youtube.com/@beta"));

        // Removing index 0 twice empties the list, because Beta moves to the front once Alpha is
        // gone.
        QCoro::waitFor(h.store->removeFavourite(h.store->favourites()[0].id));
        QCoro::waitFor(h.store->removeFavourite(h.store->favourites()[0].id));
        QVERIFY(!h.screen->favouritesHeading()->isVisible());
    }

    void chartsView()
    {
        Harness h;
        h.server.enqueue(ScriptedResponse::json(200, kTwoVideos));
        QVERIFY(h.runFor("@chan"));
        QTest::mouseClick(h.screen->chartsButton(), Qt::LeftButton);
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::charts);
        QVERIFY(!h.screen->rankRow()->isVisible());
        QWidget* charts = h.screen->chartsContent();
        QVERIFY(charts);
        QCOMPARE(charts->findChildren<ChartCard*>().size(), 4);
        QVERIFY(charts->findChild<WeeklyViewsChart*>());
        QVERIFY(charts->findChild<EngagementChart*>());

        QMap<QString, QString> stats;
        // Labels and values are separate widgets that share an object name each, so they are
        // paired by position. The size check guards the loop, which indexes both lists with the
        // same counter.
        const QList<QLabel*> labels = charts->findChildren<QLabel*>("statLabel");
        const QList<QLabel*> values = charts->findChildren<QLabel*>("statValue");
        QCOMPARE(labels.size(), values.size());
        for (qsizetype i = 0; i < labels.size(); ++i)
            stats.insert(labels[i]->text(), values[i]->text());
        // The median of two is their mean, (2,000 + 300) / 2 = 1,150. The top tenth of two videos
        // is still one video, giving 2,000 / 2,300 = 87.0%. An average of 0.4 a week matches two
        // videos over the five Monday weeks from 5 February to 4 March.
        QCOMPARE(stats.value("Median views"), QStringLiteral("1,150"));
        QCOMPARE(stats.value("Top 10% share of views"), QStringLiteral("87.0%"));
        QCOMPARE(stats.value("Avg videos / week"), QStringLiteral("0.4"));
        QCOMPARE(stats.value("Corr: views ↔ likes"), QStringLiteral("1.00"));
        // Only "old" has a comment count, and one pair gives no correlation, so 0.00 is shown. Had
        // the absent count been read as zero, the two points would have lined up and given 1.00.
        QCOMPARE(stats.value("Corr: views ↔ comments"), QStringLiteral("0.00"));
        QCOMPARE(stats.value("Top video"), QStringLiteral("Old hit · 2,000"));
        QStringList cells;
        for (QLabel* cell : charts->findChildren<QLabel*>("lengthCell"))
            cells.append(cell->text());
        // Eight cells make the first two rows: length band, number of videos, views, likes per
        // thousand views. For the short video that last figure is 9 / 300 × 1,000 = 30.0, and for
        // the long one 40 / 2,000 × 1,000 = 20.0.
        QCOMPARE(cells.mid(0, 8),
            (QStringList { "Under 5 min", "1", "300", "30.0", "5–20 min", "1", "2,000", "20.0" }));

        QTest::mouseClick(h.screen->tableButton(), Qt::LeftButton);
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::table);
    }

    void hiddenViewCounts()
    {
        Harness h;
        // Neither video has a viewCount, the case of a channel that hides them. An absent count is
        // shown as a dash with no daily rate, never as 0. The answer also lacks a channel title,
        // so the count line stops after "2 videos".
        h.server.enqueue(ScriptedResponse::json(200, R"({"truncated":true,"videos":[
            {"videoId":"a","title":"Hidden A","publishedAt":"2024-03-01T00:00:00Z","likeCount":3},
            {"videoId":"b","title":"Hidden B","publishedAt":"2024-03-02T00:00:00Z"}]})"));
        QVERIFY(h.runFor("@shy"));
        QCOMPARE(h.screen->countLine()->toolTip(), QStringLiteral("2 videos"));
        QVERIFY(h.screen->truncatedNote()->isVisible());
        QCOMPARE(h.screen->truncatedNote()->text(),
            QStringLiteral("Note: hit the fetch cap — the oldest videos in the window may be missing."));
        QCOMPARE(h.screen->tableModel()->rowCount(), 2);
        const QModelIndex row = h.screen->tableModel()->index(0);
        QVERIFY(row.data(VideoTableModel::DetailsRole).toString().startsWith(QStringLiteral("— views · ")));
        QVERIFY(!row.data(VideoTableModel::DetailsRole).toString().contains("/day"));
        QCOMPARE(row.data(VideoTableModel::PerDayRole).toString(), QString());

        // The table still lists both rows, but the charts need view counts, so the screen switches
        // to a message of its own and not to charts full of zeros.
        QTest::mouseClick(h.screen->chartsButton(), Qt::LeftButton);
        QCOMPARE(h.screen->body(), ChannelAnalyticsScreen::Body::noChartData);
        QVERIFY(h.window.findChild<QLabel*>("noChartData")->isVisible());
    }

    // The whole road against the stand-in services: a channel's three months come in as a ranked table,
    // a longer window asks again and shows more, and the CSV holds every video of it.
    void runAgainstTheStandIn()
    {
        PinnedTimeZone zone("UTC");
        QTemporaryDir run;
        ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
        standin::StandInOptions standinOptions;
        standinOptions.runDir = run.path();
        standin::StandIn services(standinOptions, clock, &clock);
        QString error;
        QVERIFY2(services.start(&error), qPrintable(error));
        ApiClientOptions apiOptions;
        apiOptions.baseUrl = services.backendUrl();
        ApiClient api(apiOptions);

        QWidget window;
        window.resize(1000, 800);
        auto* notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // A null store is passed, so this run has no saved favourites behind it.
        auto* screen = new ChannelAnalyticsScreen(api, nullptr, clock, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        screen->channelField()->setText(QStringLiteral(" @northwindgaming "));
        QTest::mouseClick(screen->runButton(), Qt::LeftButton);
        QVERIFY(screen->isLoading());
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }, 20'000));
        QVERIFY2(!screen->errorMessage(), qPrintable(screen->errorMessage().value_or(QString())));
        QCOMPARE(screen->body(), ChannelAnalyticsScreen::Body::table);
        const qsizetype quarter = screen->result()->videos.size();
        QVERIFY(quarter >= 26); // at least two a week for thirteen weeks
        // Recomputes the start of the window from the screen's own day count. The arithmetic is
        // 64-bit because 92 days in microseconds is about 7.9 trillion.
        const Timestamp since = clock.now().addMicros(
            -qint64(ChannelAnalyticsScreen::days(ChannelAnalyticsScreen::Window::m3)) * 86'400'000'000LL);
        for (const VideoStat& v : screen->result()->videos)
            QVERIFY(v.publishedAt >= since);
        QCOMPARE(screen->tableModel()->rowCount(), quarter);
        QCOMPARE(screen->countLine()->text(), QStringLiteral("%1 videos · Northwind Gaming").arg(quarter));
        // Ranked by views a day, highest first.
        const auto perDay = [&](int row) {
            const QString title
                = screen->tableModel()->index(row).data(VideoTableModel::TitleRole).toString();
            for (const VideoStat& v : screen->result()->videos) {
                if (v.title == title)
                    return v.viewsPerDay(clock.now()).value_or(-1);
            }
            return -2.0;
        };
        for (int row = 1; row < quarter; ++row)
            QVERIFY(perDay(row - 1) >= perDay(row));

        // A year asks again and holds every video of the shorter window too.
        QTest::mouseClick(screen->windowChips().at(3), Qt::LeftButton);
        QCOMPARE(screen->timeWindow(), ChannelAnalyticsScreen::Window::m12);
        // Choosing the chip alone fetches nothing; the longer window takes effect with this click.
        QTest::mouseClick(screen->runButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }, 20'000));
        const qsizetype year = screen->result()->videos.size();
        // A year is about four times the quarter's days, so more than three times as many videos
        // leaves room for uneven weeks.
        QVERIFY(year > 3 * quarter);
        QCOMPARE(screen->tableModel()->rowCount(), year);

        QGuiApplication::clipboard()->clear();
        QTest::mouseClick(screen->copyCsvButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [&] {
                return notices->currentText()
                    == QStringLiteral("CSV copied — paste into Excel or Google Sheets");
            },
            5000));
        // Empty parts are skipped so that a closing line break doesn't count as a line. What
        // remains is one header line plus one line per video, which holds as long as no field
        // contains a line break itself.
        const QStringList lines
            = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), year + 1);
    }

    // Deletes the screen while its request is still being answered. The run must notice that its
    // screen is gone: touching it could crash, and no notice may appear for a screen the user has
    // closed.
    void closedScreenIgnoresTheAnswer()
    {
        Harness h;
        ScriptedResponse slow = ScriptedResponse::json(200, kTwoVideos);
        slow.delay = 200ms;
        h.server.enqueue(slow);
        h.screen->channelField()->setText("@chan");
        QTest::mouseClick(h.screen->runButton(), Qt::LeftButton);
        // A QPointer turns null by itself when the object is deleted, while the Harness pointer
        // has to be cleared by hand to avoid being left dangling.
        QPointer<ChannelAnalyticsScreen> screen = h.screen;
        delete h.screen;
        h.screen = nullptr;
        // Confirms that the request did reach the server, without which the wait that follows
        // would prove nothing.
        QVERIFY(QTest::qWaitFor([&] { return h.server.requests().size() == 1; }, 10'000));
        // Long enough for the delayed answer to reach the run whose screen is gone.
        QTest::qWait(400);
        QVERIFY(!screen);
        QCOMPARE(h.notice(), QString());
    }
};

// Sits outside the unnamed namespace so that a main function elsewhere can call it. qExec returns
// the number of failed tests, 0 when all pass. The application object must already exist, because
// the tests create widgets.
int runScreenTests(int argc, char** argv)
{
    TestAnalyticsScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_analytics_screen.moc"
