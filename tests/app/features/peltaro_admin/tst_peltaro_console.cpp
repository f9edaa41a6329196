/*
 * Tests the admin console for live-alert channels at two levels: static helpers and single cards
 * are checked on plain structs, and the whole screen runs in a real window against a scripted HTTP
 * server. In the screen tests a test alters the state held in the fixture's service, clicks a
 * widget, waits for loading to end or a notice to appear, and then looks at both the widgets and
 * the requests the server recorded. The service answers from its state at the moment of each
 * request, so a change shows up at the next load. The confirm dialog's test hook and the current
 * theme are static state shared between tests, so both are put back afterwards.
 */
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/channel_donations_screen.h"
#include "app/features/peltaro_admin/channel_pattern_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "app/features/peltaro_admin/peltaro_admin_screen.h"
#include "app/features/peltaro_admin/peltaro_console_cards.h"
#include "hollin_design/hollin_dropdown.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/mini_pattern_spark.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/app/features/analytics/time_zone.h"
#include "tests/support/fake_http_server.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
// Comparing JSON values with QCOMPARE weighs every conversion they offer, to qfloat16 among them.
#include <QFloat16>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// An empty title leaves the key out altogether, so the channel arrives untitled rather than with
// an empty title.
Json channelJson(const QString& id, const QString& title, const QString& liveStatus = QStringLiteral("none"))
{
    Json c = Json::object();
    c["channelId"] = json::fromQString(id);
    if (!title.isEmpty())
        c["title"] = json::fromQString(title);
    c["liveStatus"] = json::fromQString(liveStatus);
    // 300000 ms is 5 minutes, which the cadence chip shows as "every 5 min (auto)" while the
    // channel has no override.
    c["effectiveBaseMs"] = 300000;
    c["enabledCount"] = 4;
    // One sighting is below the three that sparkRow expects for a spark row, and no histogram is
    // sent either. A test that wants the row has to set both, as drawsInBothLooks does.
    c["liveObservations"] = 1;
    return c;
}

// The typed input follows from the id, so r1 was typed as "@r1". Resolved title, handle and
// request count are left out.
Json requestJson(const QString& id, const QString& status)
{
    Json r = Json::object();
    r["id"] = json::fromQString(id);
    r["status"] = json::fromQString(status);
    r["channelInput"] = json::fromQString(QStringLiteral("@") + id);
    return r;
}

// The alert service as the console sees it: a catalogue, requests and a quota, each route answering from
// that state unless a test makes it fail.
struct Service {
    // UC1 comes first but is not live and UC2 is, so the test target after a first load is UC2.
    // Several tests rely on this order and address UC1 as the first card.
    Json channels = Json::array({ channelJson("UC1", "One"), channelJson("UC2", "Two", "live") });
    // The held request is listed before the pending one on purpose of order: the console's sorting
    // has to turn them round, which makes r2 the first card.
    Json requests = Json::array({ requestJson("r1", "held"), requestJson("r2", "pending") });
    Json quota = Json::parse(
        R"({"used":25,"total":100,"remaining":75,"keys":3,"keysExhausted":1,"resetsAt":"midnight PT"})");
    // The path in a key is the decoded one, so a request with the id "r 2" is written with a plain
    // space here, not with %20.
    QMap<QString, int> failing; // "METHOD /path" -> status
    Json patched; // what an update answers; the body sent merged into the channel when null
    Json added = channelJson("UC9", "Nine");
    Json testAlert = Json::parse(R"({"sentToTokens":2,"wroteEvents":1})");

    // The order of the checks matters. A forced failure is looked up before any route, the exact
    // routes follow, then a catch-all for other POST and DELETE requests, and whatever is left
    // gets a 404. Nothing here changes the stored state: an added channel is answered but not
    // listed, and a deleted one is still there at the next GET.
    ScriptedResponse answer(const RecordedRequest& r)
    {
        const QString key = QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        if (failing.contains(key))
            return ScriptedResponse::json(failing.value(key), R"({"error":"nope"})");
        if (r.method == "GET" && r.path == QLatin1String("/admin/channels"))
            return ScriptedResponse::json(200, json::dumpUtf8(channels));
        if (r.method == "GET" && r.path == QLatin1String("/admin/requests"))
            return ScriptedResponse::json(200, json::dumpUtf8(requests));
        if (r.method == "GET" && r.path == QLatin1String("/admin/quota"))
            return ScriptedResponse::json(200, json::dumpUtf8(quota));
        if (r.method == "PATCH" && r.path.startsWith(QLatin1String("/admin/channels/"))) {
            if (!patched.is_null())
                return ScriptedResponse::json(200, json::dumpUtf8(patched));
            // 16 is the length of "/admin/channels/", so what remains is the channel id. An id
            // that is not in the catalogue drops out of the loop and ends at the 404.
            const QString id = r.path.mid(16);
            for (const Json& c : channels) {
                if (json::toQString(c.at("channelId")) == id) {
                    // This is a copy, so the stored channel keeps its old values and a reload
                    // after an update would bring them back. Tests of updates therefore look at
                    // the channel the answer delivered.
                    Json merged = c;
                    // The parsed body stays in a named value for the whole loop, because items()
                    // only refers to it.
                    const Json sent = json::parse(r.body);
                    // An update names the rate "overrideMs" while a channel carries it as
                    // "adminOverrideMs", hence the renaming. For example {"overrideMs":1800000}
                    // comes back as adminOverrideMs 1800000, and a null is merged as null, which
                    // clears the override.
                    for (const auto& [k, v] : sent.items())
                        merged[k == "overrideMs" ? "adminOverrideMs" : k] = v;
                    return ScriptedResponse::json(200, json::dumpUtf8(merged));
                }
            }
        }
        if (r.method == "POST" && r.path == QLatin1String("/admin/channels"))
            return ScriptedResponse::json(200, json::dumpUtf8(added));
        if (r.method == "POST" && r.path == QLatin1String("/admin/test-alert"))
            return ScriptedResponse::json(200, json::dumpUtf8(testAlert));
        // Approve, hold, refuse and remove all end here and get an empty body. The two POST routes
        // above must stay in front of this line or it would answer in their place.
        if (r.method == "POST" || r.method == "DELETE")
            return ScriptedResponse::json(200, "");
        return ScriptedResponse::json(404, "{}");
    }
};

// The console in a window with notices and a router, over the stand-in service.
struct Fixture {
    // Builds things in the order they depend on each other: server, storage, window with notices
    // and router, then the screen with its client options. The lambdas capture this, so a fixture
    // must stay where it was created.
    Fixture()
    {
        // Listening starts first, so that the base URL handed to the client options further down
        // belongs to a running server.
        server.listen();
        // The handler reads the service member on each request instead of a snapshot, which is
        // what lets a test change the answers halfway through.
        server.setHandler([this](const RecordedRequest& r) { return service.answer(r); });
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        window.resize(900, 1000);
        notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // A blank page sits at the bottom of the router's stack. The console is pushed on top of
        // it, so popping the console still leaves a page to show.
        RouterConfig config;
        config.routes.append(
            Route { QStringLiteral("/"), [](const RouteLocation&) { return new QWidget; }, {} });
        router = std::make_unique<Router>(std::move(config));
        view = new RouterView(*router, &window);
        layout->addWidget(view);
        PeltaroAdminClientOptions options;
        options.baseUrl = server.baseUrl();
        // The client sees a signed-in user with a token at once, so no test has to go through
        // signing in.
        options.isSignedIn = [] { return true; };
        options.idToken
            = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("admin-token"); };
        PeltaroAdminScreen::Options screenOptions;
        screenOptions.offsetMinutes = [] { return 0; };
        screen = new PeltaroAdminScreen(*store, options, screenOptions);
        window.show();
        // Later checks with isVisible(), hasFocus() and grab() need a window that is really on
        // screen. Waiting processes events, so it is done before the console is pushed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Nothing runs the event loop between this push and the test body. Tests such as
        // emptyCatalogue count on that: they change the service before their first settle() and
        // expect the first load to see the change.
        router->push(screen);
    }
    // The hook is static and the tests' lambdas capture their locals by reference, so a hook left
    // in place would reach into variables that no longer exist when a later test opens a dialog.
    ~Fixture() { ConfirmDialog::setTestHook({}); }

    // Waits until the screen is no longer loading and gives false after 10 seconds. It returns at
    // once when nothing is loading; after a click on refresh that is no problem, because the click
    // raises the loading flag before it returns.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !screen->isLoading(); }, 10'000);
    }
    // Counts from the start of the fixture, so it only waits for the first request of its kind. A
    // second one to the same route would be reported as seen straight away.
    bool waitForRequest(const QByteArray& method, const QString& path)
    {
        return QTest::qWaitFor([&] { return count(method, path) > 0; }, 10'000);
    }
    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        // Each comparison yields a bool, added as 0 or 1, so n ends as the number of requests
        // matching both method and path.
        for (const RecordedRequest& r : server.requests())
            n += r.method == method && r.path == path;
        return n;
    }
    // Gives the newest request with this method, or null if there was none. Callers dereference
    // the result directly, so they first wait for the request or for the notice that follows it.
    // The pointer refers to an element in the server's list and is meant to be read at once.
    const RecordedRequest* last(const QByteArray& method) const
    {
        // The index is signed: with an empty list it starts at -1 and the loop is skipped, where
        // an unsigned one would wrap round.
        for (qsizetype i = server.requests().size() - 1; i >= 0; --i) {
            if (server.requests()[i].method == method)
                return &server.requests()[i];
        }
        return nullptr;
    }
    // Compares only the beginning, because a failure notice ends in an error text that the tests
    // do not pin down, as in "Add failed: ".
    bool waitForNotice(const QString& start)
    {
        return QTest::qWaitFor(
            [&] { return notices->isShowing() && notices->currentText().startsWith(start); }, 10'000);
    }
    // A sheet that has finished may still be a child of the window, so finished ones are passed
    // over. Null means no sheet is open, and callers poll for a result after the click that opens
    // one.
    BottomSheet* openSheet() const
    {
        for (BottomSheet* sheet : window.findChildren<BottomSheet*>()) {
            if (!sheet->isFinished())
                return sheet;
        }
        return nullptr;
    }

    // Declared before the server and so destroyed after it: the server's handler refers to this
    // member for as long as the server lives.
    Service service;
    QTemporaryDir dataDir;
    ManualClock clock;
    MemoryFirestore firestore;
    // Built from firestore in its own initialiser, so it has to be declared after it.
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    // The store is created from *kv, so kv comes first here and in the constructor; in destruction
    // the order is reversed and the store goes before it.
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeHttpServer server;
    QWidget window;
    NoticeHost* notices = nullptr;
    std::unique_ptr<Router> router;
    RouterView* view = nullptr;
    PeltaroAdminScreen* screen = nullptr;
};

// Makes a channel struct for the tests that need no server. Passing {} as the title leaves it
// unset, which is different from an empty title.
PeltaAdminChannel channel(QString id, std::optional<QString> title, QString live = QStringLiteral("none"))
{
    PeltaAdminChannel c;
    c.channelId = std::move(id);
    c.title = std::move(title);
    c.liveStatus = std::move(live);
    return c;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row, and cleanup() runs after each of these runs.
class TstPeltaroConsole : public QObject {
    Q_OBJECT

private slots:
    // drawsInBothLooks switches the static theme, and this puts the light one back even when a
    // check in that test fails and returns early.
    void cleanup()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // ---- what the console works out -------------------------------------------------------------------

    void cadenceLabel_data()
    {
        // -1 stands for an unset override, since 0 would count as an override of zero milliseconds
        // in the check below.
        QTest::addColumn<qint64>("overrideMs"); // -1: none
        QTest::addColumn<qint64>("baseMs");
        QTest::addColumn<QString>("label");
        QTest::newRow("auto whole") << qint64(-1) << qint64(300000) << "every 5 min (auto)";
        QTest::newRow("override half") << qint64(90000) << qint64(300000) << "every 1.5 min (override)";
        // 100000 / 60000 is 1.666..., shown with one decimal as 1.7. A whole result drops the
        // decimal, so 300000 gives "5" and not "5.0".
        QTest::newRow("auto rounded") << qint64(-1) << qint64(100000) << "every 1.7 min (auto)";
        QTest::newRow("zero") << qint64(-1) << qint64(0) << "every 0 min (auto)";
        // Both values are present here and the override decides: 1800000 ms gives 30 minutes,
        // while the base alone would have given 1.
        QTest::newRow("override wins") << qint64(1800000) << qint64(60000) << "every 30 min (override)";
    }
    void cadenceLabel()
    {
        QFETCH(qint64, overrideMs);
        QFETCH(qint64, baseMs);
        PeltaAdminChannel c = channel("UC", {});
        if (overrideMs >= 0)
            c.adminOverrideMs = overrideMs;
        c.effectiveBaseMs = baseMs;
        QTEST(PeltaroAdminScreen::cadenceLabel(c), "label");
    }

    // Pins the order pending, held, approved, refused, with a status the console does not know
    // placed last. The input holds two pending requests, so pendingCount() has to give 2, and the
    // held one does not add to it.
    void requestOrder()
    {
        QList<PeltaRequest> requests;
        for (const char* status : { "refused", "pending", "mystery", "held", "approved", "pending" }) {
            PeltaRequest r;
            // The list size before appending makes each id unique, so the two pending requests
            // become "pending1" and "pending5".
            r.id = QString::fromUtf8(status) + QString::number(requests.size());
            r.status = QString::fromUtf8(status);
            requests.append(r);
        }
        QStringList order;
        for (const PeltaRequest& r : PeltaroAdminScreen::sortedRequests(requests))
            order.append(r.status);
        QCOMPARE(order, (QStringList { "pending", "pending", "held", "approved", "refused", "mystery" }));
        QCOMPARE(PeltaroAdminScreen::pendingCount(requests), 2);
        // Sorting has to return a new list and leave its argument as it was.
        QCOMPARE(requests.first().status, QStringLiteral("refused")); // the server's order is kept
    }

    // The rows spell out the rule for the test target. The current one stays while it is still
    // listed, even if another is live; otherwise the first live channel is taken, then simply the
    // first, and with no channels there is none.
    void targetChoice_data()
    {
        QTest::addColumn<QString>("current"); // empty: none
        QTest::addColumn<QStringList>("channels"); // id:status
        QTest::addColumn<QString>("target"); // empty: none
        QTest::newRow("kept while listed") << "b" << QStringList { "a:live", "b:none" } << "b";
        QTest::newRow("gone: first live") << "x" << QStringList { "a:none", "b:live", "c:live" } << "b";
        // "upcoming" does not count as live, so no channel qualifies in the second step and the
        // first in the list is chosen.
        QTest::newRow("gone: first") << "x" << QStringList { "a:upcoming", "b:none" } << "a";
        QTest::newRow("none yet: first live") << "" << QStringList { "a:none", "b:live" } << "b";
        QTest::newRow("no channels") << "a" << QStringList {} << "";
    }
    void targetChoice()
    {
        QFETCH(QString, current);
        QFETCH(QStringList, channels);
        QList<PeltaAdminChannel> list;
        // Splits "a:live" at the colon into the id "a" and the status "live".
        for (const QString& c : channels)
            list.append(channel(c.section(':', 0, 0), {}, c.section(':', 1)));
        const std::optional<QString> chosen = PeltaroAdminScreen::chooseTarget(
            current.isEmpty() ? std::nullopt : std::optional(current), list);
        // No target is turned into an empty string so that it can be compared with the empty cell
        // in the table.
        QTEST(chosen.value_or(QString()), "target");
    }

    void testAlertNotice_data()
    {
        QTest::addColumn<qint64>("tokens");
        QTest::addColumn<qint64>("events");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        // Each part of the notice appears only when its number is above zero, and the plus sign
        // only when both do. With both at zero a different text explains why nothing was sent.
        QTest::newRow("both")
            << qint64(2) << qint64(1) << "upcoming"
            << "Test \"upcoming\" alert sent — 2 push device(s) + 1 in-app (incl. Windows).";
        QTest::newRow("in-app only") << qint64(0) << qint64(3) << "live"
                                     << "Test \"live\" alert sent — 3 in-app (incl. Windows).";
        QTest::newRow("push only") << qint64(5) << qint64(0) << "newVideo"
                                   << "Test \"newVideo\" alert sent — 5 push device(s).";
        QTest::newRow("nobody")
            << qint64(0) << qint64(0) << "live"
            << "No test-mode devices are registered for this channel — nothing sent. (Turn on "
               "“Receive test builds”, and make sure the channel is enabled for a signed-in test "
               "device.)";
    }
    void testAlertNotice()
    {
        QFETCH(qint64, tokens);
        QFETCH(qint64, events);
        QFETCH(QString, kind);
        // Both numbers have the same type, so swapping them would still compile: push tokens come
        // first, in-app events second.
        QTEST(PeltaroAdminScreen::testAlertNotice(kind, { tokens, events }), "notice");
    }

    // ---- the cards' lines -----------------------------------------------------------------------------

    void cardLines()
    {
        // In order these are 150 used, 100 total, 0 remaining, 4 keys, 0 exhausted and no reset
        // text. 150 / 100 would be 1.5, and the fraction is held at 1.0 so that the bar cannot run
        // past its end.
        PeltaQuota quota { 150, 100, 0, 4, 0, std::nullopt };
        QCOMPARE(console::quotaFraction(quota), 1.0);
        QCOMPARE(console::quotaLine(quota), QStringLiteral("150 / 100 units used · 0 remaining · 4 key(s)"));
        // A total of zero has to give an empty bar instead of a division by zero.
        quota.total = 0;
        QCOMPARE(console::quotaFraction(quota), 0.0);
        // The exhausted part is added only above zero; the exact comparison a few lines up shows
        // that it is absent at 0.
        quota.keysExhausted = 2;
        QVERIFY(console::quotaLine(quota).endsWith(QStringLiteral(" · 2 exhausted")));

        PeltaAdminChannel c = channel("UC7", {});
        c.enabledCount = 12;
        c.liveObservations = 3;
        QCOMPARE(console::countsLine(c), QStringLiteral("12 on · 3 live seen"));
        QCOMPARE(console::countsTooltip(c),
            QStringLiteral(
                "12 user(s) have this channel’s alerts on · seen going live 3 time(s) (tunes how often "
                "it’s checked)\nTap “?” in the top bar for more."));
        // Followers show up in the line and in the tooltip once there are some. The comparisons
        // above ran without them and expect no such part.
        c.followerCount = 2;
        QCOMPARE(console::countsLine(c), QStringLiteral("12 on · 3 live seen · 2 follower(s)"));
        QVERIFY(console::countsTooltip(c).contains(QStringLiteral(" · 2 legacy follower(s)\n")));
        // The channel has no title, so its label is the bare id until a handle is set, which then
        // takes its place.
        QCOMPARE(console::targetLabel(c), QStringLiteral("UC7"));
        c.handle = QStringLiteral("@seven");
        QCOMPARE(console::targetLabel(c), QStringLiteral("@seven"));
    }

    void resetsLine_data()
    {
        QTest::addColumn<QString>("resetsAt");
        QTest::addColumn<QString>("line");
        QTest::newRow("time stamp as received") << "2026-12-17T08:00:00.000Z"
                                                << "Resets 2026-12-17T08:00:00.000Z";
        // The text must pass through unchanged. If the line were converted to the zone pinned
        // below, 23:30 at +01:00 would come out as 22:30 and this row would fail.
        QTest::newRow("with an offset") << "2026-01-05T23:30:00+01:00"
                                        << "Resets 2026-01-05T23:30:00+01:00";
        QTest::newRow("free text as sent") << "midnight PT"
                                           << "Resets midnight PT";
    }
    void resetsLine()
    {
        QFETCH(QString, resetsAt);
        // Fixes the local zone, so a result that depended on it would be the same on each machine.
        PinnedTimeZone pinned("UTC");
        QTEST(console::resetsLine(resetsAt), "line");
    }

    // A spark row needs at least three sightings and a histogram as well; each of the first two
    // rows lacks one of these, and the card then has no spark widget at all rather than a hidden
    // one.
    void sparkRow_data()
    {
        QTest::addColumn<qint64>("observed");
        QTest::addColumn<int>("slotCount");
        QTest::addColumn<bool>("shown");
        QTest::newRow("two seen") << qint64(2) << 168 << false;
        QTest::newRow("three, no histogram") << qint64(3) << 0 << false;
        QTest::newRow("three with histogram") << qint64(3) << 168 << true;
    }
    void sparkRow()
    {
        QFETCH(qint64, observed);
        QFETCH(int, slotCount);
        PeltaAdminChannel c = channel("UC1", QStringLiteral("One"));
        c.liveObservations = observed;
        // 168 slots make seven runs of 24. Slots 20, 44 and 68 lie 24 apart and fold onto the same
        // place, so the total at 20 checked below is 1 + 1 + 1 = 3.
        for (int i = 0; i < slotCount; ++i)
            c.liveHistogram.append(i == 20 || i == 44 || i == 68 ? 1 : 0);
        ChannelCard card(c, QStringLiteral("every 5 min (auto)"), {}, 0);
        QFETCH(bool, shown);
        QCOMPARE(card.spark() != nullptr, shown);
        if (shown) {
            QCOMPARE(card.summaryLabel()->text(), patterns::patternSummary(c.liveHistogram, observed));
            QCOMPARE(card.spark()->totals().at(20), 3);
        }
    }

    // A request's title is the resolved one, or what was typed if nothing was resolved. The second
    // line gives the handle, or the typed text when there is no handle; an unresolved request has
    // no second line, since its title already shows the typed text. The count is singular for 1
    // only, so 0 reads "0 requests".
    void requestLines_data()
    {
        QTest::addColumn<QString>("title"); // empty: unresolved
        QTest::addColumn<QString>("handle");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("second"); // empty: no second line
        QTest::addColumn<QString>("countLine");
        QTest::newRow("unresolved") << ""
                                    << "" << qint64(1) << "@typed"
                                    << ""
                                    << "1 request";
        QTest::newRow("resolved, no handle") << "Real"
                                             << "" << qint64(2) << "Real"
                                             << "@typed"
                                             << "2 requests";
        QTest::newRow("resolved with handle") << "Real"
                                              << "@real" << qint64(0) << "Real"
                                              << "@real"
                                              << "0 requests";
    }
    void requestLines()
    {
        QFETCH(QString, title);
        QFETCH(QString, handle);
        QFETCH(qint64, count);
        PeltaRequest r;
        r.id = QStringLiteral("r");
        r.channelInput = QStringLiteral("@typed");
        // An empty cell leaves the optional unset, because the lines depend on whether a value is
        // there.
        if (!title.isEmpty())
            r.resolvedTitle = title;
        if (!handle.isEmpty())
            r.resolvedHandle = handle;
        r.requestCount = count;
        QTEST(console::requestTitle(r), "shownTitle");
        QTEST(console::requestSecondLine(r).value_or(QString()), "second");
        QTEST(console::requestCountLine(r), "countLine");
        // The requester's address is appended only when it is known, so it is set after the exact
        // comparison of the count line.
        r.requestedByEmail = QStringLiteral("a@b.c");
        QVERIFY(console::requestCountLine(r).endsWith(QStringLiteral(" · a@b.c")));
    }

    // Only a pending or held request can still be decided, and a held one cannot be held again. A
    // status the console does not know is shown in capitals and offers no buttons.
    void requestButtons_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("buttons");
        QTest::newRow("pending") << "pending"
                                 << "PENDING"
                                 << "Approve Hold Refuse";
        QTest::newRow("held") << "held"
                              << "HELD"
                              << "Approve Refuse";
        QTest::newRow("approved") << "approved"
                                  << "APPROVED"
                                  << "";
        QTest::newRow("refused") << "refused"
                                 << "REFUSED"
                                 << "";
        QTest::newRow("other") << "queued"
                               << "QUEUED"
                               << "";
    }
    void requestButtons()
    {
        QFETCH(QString, status);
        PeltaRequest r;
        r.id = QStringLiteral("r");
        r.status = status;
        QStringList pressed;
        // The lambdas write into pressed by reference, so it is declared before the card that
        // keeps them.
        RequestCard card(
            r, [&] { pressed << "approve"; }, [&] { pressed << "hold"; }, [&] { pressed << "refuse"; });
        QTEST(card.statusChip()->text(), "chip");
        QStringList buttons;
        // A button that does not apply is a null pointer, not a disabled widget, so the pointers
        // have to be tested before use.
        for (QPushButton* b : { card.approveButton(), card.holdButton(), card.refuseButton() }) {
            if (b)
                buttons.append(b->text());
        }
        QTEST(buttons.join(' '), "buttons");
        if (card.approveButton()) {
            // This checks that the approve button calls its own callback and no other. Hold and
            // refuse are pressed through the whole screen in requestActions.
            QTest::mouseClick(card.approveButton(), Qt::LeftButton);
            QCOMPARE(pressed, QStringList { "approve" });
        }
        const auto& roles = console::cardRoles();
        // The held colour is compared with a literal, the refused one with the error colour from
        // cardRoles(), so only the latter moves along when that role changes.
        if (status == QLatin1String("held"))
            QCOMPARE(card.statusChip()->colour(), QColor(0xF5, 0x7C, 0x00));
        if (status == QLatin1String("refused"))
            QCOMPARE(card.statusChip()->colour(), QColor::fromRgba(roles.error));
    }

    // ---- the console over the service ---------------------------------------------------------------------

    void loadsBothTabs()
    {
        // One look at everything after a plain first load of the service's default state, with no
        // forced failures.
        Fixture f;
        QVERIFY(f.settle());
        PeltaroAdminScreen* s = f.screen;
        QCOMPARE(s->titleBar()->titleLabel()->text(), QStringLiteral("Admin — live alerts"));
        QCOMPARE(s->channelCards().size(), 2);
        QVERIFY(s->testAlertCard());
        QVERIFY(s->quotaCard());
        QCOMPARE(s->quotaCard()->line()->text(),
            QStringLiteral("25 / 100 units used · 75 remaining · 3 key(s) · 1 exhausted"));
        QCOMPARE(s->quotaCard()->resetsLine()->text(), QStringLiteral("Resets midnight PT"));
        // 25 of 100 units is 0.25, which a bar counting in thousandths holds as 250.
        QCOMPARE(s->quotaCard()->bar()->value(), 250);
        // The first live channel is the test target, shown in the drop-down.
        QCOMPARE(s->target(), std::optional<QString>(QStringLiteral("UC2")));
        QCOMPARE(s->testAlertCard()->channelBox()->currentText(), QStringLiteral("Two"));
        // One pending and one held request: a badge of 1.
        QVERIFY(s->countBadge());
        QCOMPARE(s->countBadge()->text(), QStringLiteral("1"));
        QCOMPARE(s->tabBar()->tabText(0), QStringLiteral("Channels"));
        QCOMPARE(s->tabBar()->tabText(1), QStringLiteral("Requests"));
        // The service lists the held request first, so a pending first card shows that the sorted
        // order reaches the screen.
        QCOMPARE(s->requestCards().first()->statusChip()->text(), QStringLiteral("PENDING"));
        // Header actions in order, and the add button only on the Channels tab.
        QCOMPARE(s->addAction()->toolTip(), QStringLiteral("Add channel"));
        QCOMPARE(s->helpAction()->toolTip(), QStringLiteral("What the numbers mean"));
        QCOMPARE(s->refreshAction()->toolTip(), QStringLiteral("Refresh"));
        QVERIFY(s->addButton()->isVisible());
        QVERIFY(s->addAction()->isVisible());
        // The tab switch takes effect directly, so visibility is checked right after it without
        // waiting.
        s->tabBar()->setCurrentIndex(1);
        QVERIFY(!s->addButton()->isVisible());
        QVERIFY(!s->addAction()->isVisible());
        QVERIFY(s->requestsArea()->isVisible());
        s->tabBar()->setCurrentIndex(0);
        QVERIFY(s->addButton()->isVisible());
    }

    void emptyCatalogue()
    {
        // The state is changed after the fixture is built but before the first settle(), so the
        // first load already finds an empty catalogue.
        Fixture f;
        f.service.channels = Json::array();
        f.service.requests = Json::array({ requestJson("r1", "held") });
        // The quota is optional: when only its request fails, its card is missing but the load
        // still counts as good, as the check for no error below shows. Channels and requests are
        // treated differently in failedLoadShowsRetry.
        f.service.failing.insert(QStringLiteral("GET /admin/quota"), 500);
        QVERIFY(f.settle());
        QVERIFY(!f.screen->testAlertCard());
        QVERIFY(!f.screen->quotaCard());
        QVERIFY(f.screen->channelCards().isEmpty());
        QCOMPARE(
            f.screen->noChannelsLabel()->text(), QStringLiteral("No channels in the default catalogue yet."));
        QVERIFY(!f.screen->countBadge()); // held ones are not counted
        QVERIFY(!f.screen->error());
        // The held request kept the list from being empty so far. Without it, the refresh brings
        // up the text for no requests.
        f.service.requests = Json::array();
        QTest::mouseClick(f.screen->refreshAction(), Qt::LeftButton);
        QVERIFY(f.settle());
        QCOMPARE(f.screen->noRequestsLabel()->text(), QStringLiteral("No requests."));
    }

    void failedLoadShowsRetry_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("channels") << "GET /admin/channels";
        QTest::newRow("requests") << "GET /admin/requests";
    }
    // Starts from a load that worked, then breaks one of the two routes the screen cannot do
    // without, so there is earlier data that has to survive the failure.
    void failedLoadShowsRetry()
    {
        QFETCH(QString, route);
        Fixture f;
        QVERIFY(f.settle());
        f.service.failing.insert(route, 503);
        QTest::mouseClick(f.screen->refreshAction(), Qt::LeftButton);
        // Checked before any events are processed: the click itself must raise the loading flag,
        // and settle() depends on this after each refresh.
        QVERIFY(f.screen->isLoading());
        QVERIFY(!f.screen->addButton()->isVisible());
        QVERIFY(f.settle());
        QVERIFY(f.screen->error());
        QVERIFY(f.screen->errorLabel()->isVisible());
        QVERIFY(!f.screen->errorLabel()->text().isEmpty());
        QVERIFY(!f.screen->addButton()->isVisible());
        // The two ways to add a channel differ here. The button is hidden while loading and after
        // an error, while the header action stays, as it is tied to the Channels tab only.
        QVERIFY(f.screen->addAction()->isVisible());
        QCOMPARE(f.screen->channels().size(), 2); // kept, hidden
        // Once the route works again, the retry button alone has to bring the cards back and clear
        // the error.
        f.service.failing.clear();
        QTest::mouseClick(f.screen->retryButton(), Qt::LeftButton);
        QVERIFY(f.settle());
        QVERIFY(!f.screen->error());
        QCOMPARE(f.screen->channelCards().size(), 2);
    }

    void targetMovesWhenItsChannelGoes()
    {
        Fixture f;
        QVERIFY(f.settle());
        f.screen->testAlertCard()->channelBox()->setCurrentIndex(0);
        // Setting the index in code does not emit activated, which Qt reserves for a choice made
        // by the user, so the signal is sent by hand to stand for one.
        emit f.screen->testAlertCard()->channelBox()->activated(0);
        QCOMPARE(f.screen->target(), std::optional<QString>(QStringLiteral("UC1")));
        // UC1 is gone, so a new target is needed. UC3 is now first in the list, but UC2 is live
        // and is preferred to it.
        f.service.channels = Json::array({ channelJson("UC3", "Three"), channelJson("UC2", "Two", "live") });
        QTest::mouseClick(f.screen->refreshAction(), Qt::LeftButton);
        QVERIFY(f.settle());
        QCOMPARE(f.screen->target(), std::optional<QString>(QStringLiteral("UC2")));
    }

    void requestActions_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        // Three verbs with two outcomes each give six rows. For "hold" they expect "Held request"
        // on success and a notice starting with "held failed: " otherwise.
        for (const char* verb : { "approve", "hold", "refuse" }) {
            const QString v = QString::fromUtf8(verb);
            const QString past = v == "approve" ? "Approved" : v == "hold" ? "Held" : "Refused";
            QTest::addRow("%s ok", verb) << v << 200 << past + " request";
            QTest::addRow("%s fails", verb) << v << 500 << past.toLower() + " failed: ";
        }
    }
    void requestActions()
    {
        QFETCH(QString, verb);
        QFETCH(int, status);
        Fixture f;
        QVERIFY(f.settle());
        // The id contains a space, to check that it is escaped when it goes into the URL.
        const QString path = QStringLiteral("/admin/requests/r 2/") + verb;
        f.service.requests = Json::array({ requestJson("r 2", "pending") });
        QTest::mouseClick(f.screen->refreshAction(), Qt::LeftButton);
        QVERIFY(f.settle());
        if (status != 200)
            f.service.failing.insert(QStringLiteral("POST ") + path, status);
        // The first load and the refresh have both fetched the channels by now, so the later check
        // compares with this count instead of a fixed number.
        const int loadsBefore = f.count("GET", QStringLiteral("/admin/channels"));
        RequestCard* card = f.screen->requestCards().first();
        QPushButton* b = verb == "approve" ? card->approveButton()
            : verb == "hold"               ? card->holdButton()
                                           : card->refuseButton();
        // The request cards are on the second tab, and the button has to be visible to take a
        // click.
        f.screen->tabBar()->setCurrentIndex(1);
        QTest::mouseClick(b, Qt::LeftButton);
        QFETCH(QString, notice);
        QVERIFY(f.waitForNotice(notice));
        QCOMPARE(f.count("POST", path), 1);
        // In "r%202" the escaped space is %20, and the 2 after it belongs to the id. The target is
        // the raw form, while the path used for counting is the decoded one.
        QCOMPARE(f.last("POST")->target, QByteArray("/admin/requests/r%202/") + verb.toUtf8());
        // A success reloads everything before it reports; a failure reloads nothing.
        QCOMPARE(f.count("GET", QStringLiteral("/admin/channels")), loadsBefore + (status == 200 ? 1 : 0));
        QVERIFY(!f.screen->isLoading());
    }

    // The choice is an index into the sheet's rows: 0 sends null to clear the override, 3 sends 5
    // x 60000 = 300000 and 5 sends 30 x 60000 = 1800000.
    void refreshRateSheet_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("default clears") << 0 << QByteArray(R"({"overrideMs":null})");
        // The automatic rate is 5 minutes already, but picking 5 minutes must still send it,
        // because an override holds when the automatic rate changes later.
        QTest::newRow("5 min pinned even when auto reads 5") << 3 << QByteArray(R"({"overrideMs":300000})");
        QTest::newRow("30 min") << 5 << QByteArray(R"({"overrideMs":1800000})");
    }
    void refreshRateSheet()
    {
        QFETCH(int, choice);
        Fixture f;
        QVERIFY(f.settle());
        ChannelCard* card = f.screen->channelCards().first();
        QCOMPARE(card->cadenceChip()->text(), QStringLiteral("every 5 min (auto)"));
        QTest::mouseClick(card->cadenceChip(), Qt::LeftButton);
        QTRY_VERIFY(f.openSheet());
        BottomSheet* sheet = f.openSheet();
        QCOMPARE(sheet->content()->findChild<QLabel*>()->text(), QStringLiteral("Refresh rate — One"));
        // Found by object name, so that other buttons in the sheet cannot shift the indices.
        const QList<QPushButton*> rows
            = sheet->content()->findChildren<QPushButton*>(QStringLiteral("cadenceChoice"));
        QStringList labels;
        QStringList ticked;
        for (QPushButton* r : rows) {
            labels << r->text();
            if (r->property("ticked").toBool())
                ticked << r->text();
        }
        QCOMPARE(labels,
            (QStringList { "Default (learned / 5 min)", "1 min", "2 min", "5 min", "15 min", "30 min" }));
        // The tick marks what is set, not what the rate comes to: with no override the default is
        // ticked, although the rate equals the "5 min" row.
        QCOMPARE(ticked, QStringList { "Default (learned / 5 min)" });
        QTest::mouseClick(rows[choice], Qt::LeftButton);
        QVERIFY(f.waitForRequest("PATCH", QStringLiteral("/admin/channels/UC1")));
        QFETCH(QByteArray, body);
        QCOMPARE(f.last("PATCH")->body, body);
        // The returned channel takes its place; nothing is reloaded.
        QTRY_COMPARE(f.screen->channelCards().first()->cadenceChip()->text(),
            PeltaroAdminScreen::cadenceLabel(f.screen->channels().first()));
        // The single GET is the first load; the update must get by with the channel in the answer.
        QCOMPARE(f.count("GET", QStringLiteral("/admin/channels")), 1);
    }

    void dismissedSheetSendsNothing()
    {
        Fixture f;
        QVERIFY(f.settle());
        QTest::mouseClick(f.screen->channelCards().first()->cadenceChip(), Qt::LeftButton);
        QTRY_VERIFY(f.openSheet());
        // Ends the sheet without a choice, the way a dismissal does.
        f.openSheet()->finish();
        // Gives events that are already queued a turn before the requests are counted.
        QTest::qWait(0);
        QCOMPARE(f.count("PATCH", QStringLiteral("/admin/channels/UC1")), 0);
    }

    void updatesFail_data()
    {
        QTest::addColumn<QString>("chip");
        QTest::newRow("vet") << "vet";
        QTest::newRow("donations off") << "donations";
    }
    void updatesFail()
    {
        QFETCH(QString, chip);
        Fixture f;
        // Both flags start on, so either chip tries to switch its flag off. For donations that
        // matters: switching off asks no question, so this test needs no dialog hook.
        f.service.channels[0]["donationMonitor"] = true;
        f.service.channels[0]["vetted"] = true;
        QVERIFY(f.settle());
        f.service.failing.insert(QStringLiteral("PATCH /admin/channels/UC1"), 500);
        ChannelCard* card = f.screen->channelCards().first();
        QTest::mouseClick(chip == "vet" ? card->vetChip() : card->donationsChip(), Qt::LeftButton);
        QVERIFY(f.waitForNotice(QStringLiteral("Update failed: ")));
        // After a failed update the channel must be as it was, whichever chip was clicked.
        QVERIFY(f.screen->channels().first().vetted);
        QVERIFY(f.screen->channels().first().donationMonitor);
        // The click can flip a checkable chip by itself, so this makes sure that it shows the
        // stored state again. The card is fetched anew because the screen may have replaced it.
        QVERIFY(f.screen->channelCards().first()->vetChip()->isChecked());
    }

    void vetToggles()
    {
        Fixture f;
        QVERIFY(f.settle());
        ChannelCard* card = f.screen->channelCards().first();
        QCOMPARE(card->vetChip()->text(), QStringLiteral("Not vetted"));
        QVERIFY(!card->vetChip()->isChecked());
        // The chip sends the opposite of the current state, here true. The service merges that
        // into the channel it returns, and the label follows from the answer.
        QTest::mouseClick(card->vetChip(), Qt::LeftButton);
        QVERIFY(f.waitForRequest("PATCH", QStringLiteral("/admin/channels/UC1")));
        QCOMPARE(f.last("PATCH")->body, QByteArray(R"({"vetted":true})"));
        QTRY_COMPARE(f.screen->channelCards().first()->vetChip()->text(), QStringLiteral("Vetted"));
        QVERIFY(f.screen->channelCards().first()->vetChip()->isChecked());
    }

    // Only switching on asks first. Dismissing the question sends nothing, and switching off goes
    // straight to the service.
    void donationMonitor_data()
    {
        QTest::addColumn<bool>("startsOn");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QByteArray>("body"); // empty: nothing sent
        QTest::newRow("on, confirmed") << false << true << true << QByteArray(R"({"donationMonitor":true})");
        QTest::newRow("on, dismissed") << false << false << true << QByteArray();
        QTest::newRow("off asks nothing")
            << true << false << false << QByteArray(R"({"donationMonitor":false})");
    }
    void donationMonitor()
    {
        QFETCH(bool, startsOn);
        QFETCH(bool, confirm);
        Fixture f;
        f.service.channels[0]["donationMonitor"] = startsOn;
        QVERIFY(f.settle());
        std::optional<ConfirmRequest> question;
        // Stands in for the dialog: it records what was asked and answers with the row's choice.
        // If it is never called, question stays empty, which is how the last row proves that
        // nothing was asked.
        ConfirmDialog::setTestHook([&](const ConfirmRequest& r) {
            question = r;
            return confirm;
        });
        ChannelCard* card = f.screen->channelCards().first();
        QCOMPARE(card->donationsChip()->text(),
            startsOn ? QStringLiteral("Donations: on") : QStringLiteral("Donations: off"));
        // The chip that opens the donations exists only while they are being captured, so it comes
        // or goes with each switch.
        QCOMPARE(card->viewDonationsChip() != nullptr, startsOn);
        QTest::mouseClick(card->donationsChip(), Qt::LeftButton);
        QFETCH(bool, asked);
        QFETCH(QByteArray, body);
        if (body.isEmpty()) {
            // The question may come after the click has returned, so it is waited for. Only then
            // does a count of zero updates mean that the dismissal was respected.
            QTRY_VERIFY(question.has_value());
            QTest::qWait(0);
            QCOMPARE(f.count("PATCH", QStringLiteral("/admin/channels/UC1")), 0);
        } else {
            QVERIFY(f.waitForRequest("PATCH", QStringLiteral("/admin/channels/UC1")));
            QCOMPARE(f.last("PATCH")->body, body);
            QTRY_COMPARE(f.screen->channels().first().donationMonitor, !startsOn);
            QCOMPARE(f.screen->channelCards().first()->viewDonationsChip() != nullptr, !startsOn);
        }
        QCOMPARE(question.has_value(), asked);
        if (asked) {
            QCOMPARE(question->title, QStringLiteral("Auto-capture donations?"));
            QCOMPARE(question->confirmLabel, QStringLiteral("Turn on"));
            QVERIFY(question->text.contains(
                QStringLiteral("nobody is watching in the app.\n\nIt captures donations")));
        }
    }

    void removal_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice"); // empty: none
        QTest::newRow("removed") << true << 200 << "Removed One";
        QTest::newRow("cancelled") << false << 200 << "";
        QTest::newRow("fails") << true << 500 << "Remove failed: ";
    }
    void removal()
    {
        QFETCH(bool, confirm);
        QFETCH(int, status);
        QFETCH(QString, notice);
        Fixture f;
        QVERIFY(f.settle());
        if (status != 200)
            f.service.failing.insert(QStringLiteral("DELETE /admin/channels/UC1"), status);
        std::optional<ConfirmRequest> asked;
        ConfirmDialog::setTestHook([&](const ConfirmRequest& r) {
            asked = r;
            return confirm;
        });
        ChannelCard* card = f.screen->channelCards().first();
        QCOMPARE(card->actionsButton()->toolTip(), QStringLiteral("Channel actions"));
        QAction* remove = card->actionsButton()->menu()->actions().first();
        QCOMPARE(remove->text(), QStringLiteral("Remove from defaults"));
        // Triggered directly, so no popup menu has to be opened and clicked.
        remove->trigger();
        QTRY_VERIFY(asked.has_value());
        QCOMPARE(asked->title, QStringLiteral("Remove channel?"));
        QCOMPARE(asked->text,
            QStringLiteral("Remove \"One\" from the default catalogue? Users will no longer see it in the "
                           "shared defaults."));
        QCOMPARE(asked->confirmLabel, QStringLiteral("Remove"));
        // Cancelled: the question was asked, but no DELETE may follow it.
        if (notice.isEmpty()) {
            QTest::qWait(0);
            QCOMPARE(f.count("DELETE", QStringLiteral("/admin/channels/UC1")), 0);
            return;
        }
        QVERIFY(f.waitForNotice(notice));
        QCOMPARE(f.count("DELETE", QStringLiteral("/admin/channels/UC1")), 1);
        // A removal that worked reloads, giving two fetches with the first load; a failed one
        // leaves it at one.
        QCOMPARE(f.count("GET", QStringLiteral("/admin/channels")), status == 200 ? 2 : 1);
    }

    void addition_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice"); // empty: nothing sent
        // The spaces round the handle have to be trimmed before it is sent. The name in the notice
        // comes from the channel in the answer, so "@nine" and "UC9" both end in "Added Nine".
        QTest::newRow("button") << "  @nine  " << false << 200 << "Added Nine";
        QTest::newRow("enter") << "UC9" << true << 200 << "Added Nine";
        // Trimming leaves nothing here, so the sheet closes without sending a request or showing a
        // notice.
        QTest::newRow("only spaces") << "   " << true << 200 << "";
        QTest::newRow("fails") << "@nine" << false << 500 << "Add failed: ";
    }
    void addition()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QFETCH(int, status);
        QFETCH(QString, notice);
        Fixture f;
        QVERIFY(f.settle());
        if (status != 200)
            f.service.failing.insert(QStringLiteral("POST /admin/channels"), status);
        QTest::mouseClick(f.screen->addButton(), Qt::LeftButton);
        QTRY_VERIFY(f.openSheet());
        auto* field = f.openSheet()->content()->findChild<QLineEdit*>(QStringLiteral("addChannelField"));
        QCOMPARE(field->placeholderText(), QStringLiteral("@handle, channel URL, or channel id"));
        // The field has to take the focus by itself when the sheet opens, so that one can type at
        // once.
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, typed);
        if (enter)
            QTest::keyClick(field, Qt::Key_Return);
        else
            QTest::mouseClick(
                f.openSheet()->content()->findChild<QPushButton*>(QStringLiteral("addChannelButton")),
                Qt::LeftButton);
        if (notice.isEmpty()) {
            QTRY_VERIFY(!f.openSheet());
            QTest::qWait(0);
            QCOMPARE(f.count("POST", QStringLiteral("/admin/channels")), 0);
            return;
        }
        QVERIFY(f.waitForNotice(notice));
        QCOMPARE(json::parse(f.last("POST")->body).at("channel"), json::fromQString(typed.trimmed()));
        // As with removal, a success adds one reload to the first load, and a failure adds none.
        QCOMPARE(f.count("GET", QStringLiteral("/admin/channels")), status == 200 ? 2 : 1);
    }

    void testAlerts_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("notice");
        QTest::newRow("live") << 0 << 200 << "live"
                              << "Test \"live\" alert sent — 2 push device(s) + 1 in-app (incl. Windows).";
        // The button for a scheduled stream sends the kind "upcoming", and the notice repeats that
        // kind rather than the button's name. The 2 and 1 come from the service's canned answer.
        QTest::newRow("scheduled reports upcoming")
            << 1 << 200 << "upcoming"
            << "Test \"upcoming\" alert sent — 2 push device(s) + 1 in-app (incl. Windows).";
        QTest::newRow("new video fails") << 2 << 500 << "newVideo"
                                         << "Fire test alert failed: ";
    }
    void testAlerts()
    {
        QFETCH(int, button);
        QFETCH(int, status);
        QFETCH(QString, kind);
        QFETCH(QString, notice);
        Fixture f;
        QVERIFY(f.settle());
        if (status != 200)
            f.service.failing.insert(QStringLiteral("POST /admin/test-alert"), status);
        TestAlertCard* card = f.screen->testAlertCard();
        // The list's order gives the button column its meaning: 0 live, 1 scheduled, 2 new video.
        QPushButton* pressed = QList<QPushButton*> { card->liveButton(), card->scheduledButton(),
            card->newVideoButton() }[button];
        QTest::mouseClick(pressed, Qt::LeftButton);
        // While it is in flight the card's controls are off, and a second alert cannot start.
        QVERIFY(f.screen->isFiring());
        // Fetched again, because the card may have been rebuilt when the alert started.
        card = f.screen->testAlertCard();
        QVERIFY(!card->channelBox()->isEnabled());
        QVERIFY(!card->liveButton()->isEnabled() && !card->scheduledButton()->isEnabled()
            && !card->newVideoButton()->isEnabled());
        // Calls the screen directly and so gets round the disabled buttons. The screen has to
        // refuse by itself, and the count of one POST below shows that it did.
        f.screen->fireTestAlert(TestAlertKind::live);
        QVERIFY(f.waitForNotice(notice));
        QCOMPARE(f.count("POST", QStringLiteral("/admin/test-alert")), 1);
        const Json sent = json::parse(f.last("POST")->body);
        // No target was picked in this test, so the alert goes to the live channel that was chosen
        // at load.
        QCOMPARE(sent.at("channelId"), Json("UC2"));
        QCOMPARE(json::toQString(sent.at("kind")), kind);
        // Waited for, because the notice may appear before the firing state is cleared.
        QTRY_VERIFY(!f.screen->isFiring());
        QVERIFY(f.screen->testAlertCard()->liveButton()->isEnabled());
    }

    void noticeOutlivesTheConsole()
    {
        Fixture f;
        QVERIFY(f.settle());
        f.screen->tabBar()->setCurrentIndex(1);
        // The first request card is r2: sorting puts the pending request in front of the held r1.
        QTest::mouseClick(f.screen->requestCards().first()->approveButton(), Qt::LeftButton);
        // No events are processed between the click and this pop, so the answer finds the console
        // already closed. The screen is not touched from here on; the notice shows in the host,
        // which belongs to the window.
        f.router->pop(); // closed before the answer comes
        QVERIFY(f.waitForNotice(QStringLiteral("Approved request")));
        QCOMPARE(f.count("POST", QStringLiteral("/admin/requests/r2/approve")), 1);
    }

    void opensPatternAndDonations()
    {
        Fixture f;
        // The chip that opens the donations is only there for a channel with capture switched on.
        f.service.channels[0]["donationMonitor"] = true;
        QVERIFY(f.settle());
        QTest::mouseClick(f.screen->channelCards().first()->patternChip(), Qt::LeftButton);
        auto* pattern = qobject_cast<ChannelPatternScreen*>(f.view->currentPage());
        QVERIFY(pattern);
        QCOMPARE(pattern->channel().channelId, QStringLiteral("UC1"));
        // The service has no route for the pattern or the donations and answers 404. It is enough
        // here that each page asks for its own channel.
        QVERIFY(f.waitForRequest("GET", QStringLiteral("/admin/channels/UC1/pattern")));
        f.router->pop();
        // Going back is waited for, whereas the page opened by a click is expected to be current
        // at once.
        QTRY_COMPARE(f.view->currentPage(), static_cast<QWidget*>(f.screen));
        QTest::mouseClick(f.screen->channelCards().first()->viewDonationsChip(), Qt::LeftButton);
        auto* donations = qobject_cast<ChannelDonationsScreen*>(f.view->currentPage());
        QVERIFY(donations);
        QCOMPARE(donations->titleBar()->titleLabel()->text(), QStringLiteral("One"));
        QVERIFY(f.waitForRequest("GET", QStringLiteral("/admin/channels/UC1/donations")));
        f.router->pop();
        QTRY_COMPARE(f.view->currentPage(), static_cast<QWidget*>(f.screen));
        QCOMPARE(f.count("GET", QStringLiteral("/admin/channels")), 1); // nothing reloads on the way back
    }

    void helpSheet()
    {
        Fixture f;
        QVERIFY(f.settle());
        QTest::mouseClick(f.screen->helpAction(), Qt::LeftButton);
        QTRY_VERIFY(f.openSheet());
        BottomSheet* sheet = f.openSheet();
        QCOMPARE(sheet->options().initialFraction, std::optional<double>(0.6));
        QCOMPARE(sheet->options().maxFraction, 0.9);
        QStringList labels;
        // The rows are found in the order in which they were added to the sheet, so the comparison
        // also checks their order.
        for (HelpRow* row : sheet->content()->findChildren<HelpRow*>())
            labels.append(row->labelText()->text());
        QCOMPARE(labels,
            (QStringList {
                "N on", "X live seen", "X follower(s)", "every N min (override)", "Vetted / Not vetted" }));
        sheet->finish();
    }

    void drawsInBothLooks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(hollin::HollinThemeMode::light);
        QTest::newRow("dark") << int(hollin::HollinThemeMode::dark);
        QTest::newRow("classic") << int(hollin::HollinThemeMode::classic);
        QTest::newRow("high contrast") << int(hollin::HollinThemeMode::highContrast);
    }
    // Runs once for each of the four looks in the table and checks real pixels in addition to the
    // widgets.
    void drawsInBothLooks()
    {
        QFETCH(int, mode);
        // The look is set before the fixture is built, so that the widgets are created in it.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode(mode)));
        Fixture f;
        // Five sightings and a full histogram together bring out the spark row, so that it is
        // drawn in each look too.
        f.service.channels[0]["liveObservations"] = 5;
        Json histogram = Json::array();
        // Every 24th slot from 20 on holds 2, seven slots in all.
        for (int i = 0; i < 168; ++i)
            histogram.push_back(i % 24 == 20 ? 2 : 0);
        f.service.channels[0]["liveHistogram"] = histogram;
        // Taken before the first settle(), so this draws the screen while it is still loading.
        QVERIFY(!f.window.grab().isNull()); // loading
        QVERIFY(f.settle());
        QVERIFY(f.screen->channelCards().first()->spark());
        const QImage image = f.window.grab().toImage();
        QVERIFY(!image.isNull());
        // The cards stand in the look's own surface, and their texts read on it.
        const hollin::GeneratedScheme& roles = hollin::HollinThemes::current().colours;
        const QColor fill = QColor::fromRgba(roles.surfaceContainerLow);
        auto* card = f.screen->channelCards().first();
        // An x of -8 lies 8 pixels to the left of the card widget's own edge, halfway down, so the
        // sampled pixel shows the surface around the card and none of its text.
        const QPoint inside = card->mapTo(&f.window, QPoint(-8, card->height() / 2));
        QCOMPARE(image.pixelColor(inside), fill);
        QLabel* title = card->titleLabel();
        const QColor text = title->palette().color(QPalette::WindowText);
        // 4.5 to 1 is the least contrast that WCAG level AA asks for with text of normal size.
        QVERIFY2(hollin::contrastRatio(text, fill) >= 4.5, qPrintable(text.name() + " on " + fill.name()));
        f.screen->tabBar()->setCurrentIndex(1);
        QVERIFY(!f.window.grab().isNull());
    }
};

// Runs the suite for a caller that supplies main() and returns the result of qExec, which is 0
// when nothing failed. No application object is created here, and the widgets need one, so the
// caller has to have it ready.
int runPeltaroConsoleTests(int argc, char** argv)
{
    TstPeltaroConsole test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_peltaro_console.moc"
