/*
 * Tests the small header widgets: when typed text becomes a search query, how the quota meter
 * words, colours and refreshes its figures, how the zoom buttons move the stored zoom, and how the
 * account chip follows sign-in. The rule tests are table-driven: a method ending in _data fills
 * rows, and the method without that ending runs once per row. The widget tests build a fixture,
 * queue scripted replies on the fake server and move a ManualClock by hand, so a 30-second refresh
 * costs no real waiting. Real time passes in the QTest waits, which let network replies and events
 * through.
 */
#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/widgets/account_chip.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/quota_meter.h"
#include "app/core/widgets/search_debouncer.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The preferences store over in-memory stand-ins, signed out.
struct PrefsFixture {
    // Members are built in this order and destroyed in reverse: sync takes db, and prefs takes
    // sync, secure, kv and clock, so prefs has to stay last. The key-value store gets a fresh
    // temporary directory per fixture, so a zoom stored by one test cannot reach the next.
    QTemporaryDir dir;
    MemoryFirestore db;
    UserDataSyncRepository sync { db };
    InMemorySecureStore secure;
    KeyValueStore kv { dir.path() };
    ManualClock clock;
    SavedPrefsStore prefs { sync, secure, kv, clock };
};

// A window with the app context and a router, and a backend on a local fake server.
struct ContextFixture {
    // The declaration order is a lifetime rule. The window comes after the services, clock, auth
    // and router, so it and its child widgets are destroyed first, while the things they were
    // given still exist. The server stands before the client and so outlives it.
    FakeHttpServer backend;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<ChatRepository> repository;
    ManualClock clock;
    FakeCloudAuth auth;
    // The account chip test reads /watch as the starting path and expects a click to lead to
    // /profile, so both routes have to be here.
    Router router { RouterConfig { {},
        { { { QStringLiteral("/watch"), {}, {} }, { QStringLiteral("/profile"), {}, {} } }, {} }, {}, 5,
        QStringLiteral("/watch"), {} } };
    QWidget window;
    RouterView* view = nullptr;

    // Wires the parts bottom up: server, client, repository, then the app context and the router
    // view under the window. The two structs are filled with raw pointers to members of this
    // fixture, which keeps the ownership.
    ContextFixture()
    {
        backend.listen();
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        api = std::make_unique<ApiClient>(options);
        repository = std::make_unique<ChatRepository>(*api);
        AppServices services;
        services.api = api.get();
        services.chatRepository = repository.get();
        AppPlatform platform;
        platform.clock = &clock;
        platform.cloudAuth = &auth;
        // No variable holds this object: the window is its parent and deletes it. It has to exist
        // before a test puts widgets such as QuotaMeter under the window, since they are handed
        // nothing but that window.
        new AppDependencies(services, platform, &window);
        auto* layout = new QVBoxLayout(&window);
        view = new RouterView(router, &window);
        layout->addWidget(view);
        window.resize(800, 600);
    }
};

// Builds the body of a quota reply. The remaining figure is derived, so a test gives just two
// numbers: used 95 of total 100 yields remaining 5. An empty resetsAt leaves that field out
// altogether instead of sending empty text.
QByteArray quotaJson(int used, int total, int keysExhausted = 0, const QString& resetsAt = {})
{
    // The literal opens the JSON object without closing it, so that the optional field can still
    // be added; the closing brace comes with the return.
    QByteArray body = QStringLiteral(R"({"used":%1,"total":%2,"remaining":%3,"keys":4,"keysExhausted":%4)")
                          .arg(used)
                          .arg(total)
                          .arg(total - used)
                          .arg(keysExhausted)
                          .toUtf8();
    if (!resetsAt.isEmpty())
        body += ",\"resetsAt\":\"" + resetsAt.toUtf8() + "\"";
    return body + "}";
}

} // namespace

class TstCoreWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before the first test. The colour checks compare with the light theme, either
        // by name or through current(), so the theme has to be set before a widget is built.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    // A request still open when a fixture's server goes fails once the connection drops; that happens in
    // the event loop, and the last test has no event loop after it but this one.
    void cleanup() { QTest::qWait(100); }

    // ---- the search debouncer
    // ------------------------------------------------------------------------------

    // Steps: "t:<text>" types the box's whole text, "w:<ms>" lets time pass, "cancel" drops what is pending,
    // "reset" also clears the debouncer's memory as a screen does when it clears or closes its search,
    // "dispose" ends it.
    void debouncer_data()
    {
        // The rows pin three rules: a query needs three letters, it waits for 250 ms without
        // typing, and it is passed on when it differs from the last one passed on. The pairs at
        // 249 and 250 ms fix the boundary exactly.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("passedOn");
        QTest::newRow("three letters after the pause") << QStringList { "t:abc", "w:249" } << QStringList {};
        QTest::newRow("three letters, 250 ms") << QStringList { "t:abc", "w:250" } << QStringList { "abc" };
        // In all 649 ms go by, yet nothing is passed on: each keystroke starts the pause again,
        // and the last one is followed by 249 ms.
        QTest::newRow("the pause counts from the last keystroke")
            << QStringList { "t:a", "w:200", "t:ab", "w:200", "t:abc", "w:249" } << QStringList {};
        QTest::newRow("trimmed") << QStringList { "t:  abc  ", "w:250" } << QStringList { "abc" };
        QTest::newRow("two letters while nothing was passed on")
            << QStringList { "t:ab", "w:250" } << QStringList {};
        // Text below three letters is treated as no query. That is a change after "abc", so an
        // empty query goes out to lift the filter; in the row before, nothing had been passed on
        // and there was nothing to lift.
        QTest::newRow("two letters after a query count as empty")
            << QStringList { "t:abc", "w:250", "t:ab", "w:250" } << QStringList { "abc", "" };
        // Typing "abc" again replaces the pending "abcd" after 100 ms. When the pause ends, the
        // text equals the last query passed on, so the list keeps its single entry.
        QTest::newRow("the same query again is not passed on")
            << QStringList { "t:abc", "w:250", "t:abcd", "w:100", "t:abc", "w:250" } << QStringList { "abc" };
        QTest::newRow("clearing passes the empty query on at once")
            << QStringList { "t:abc", "w:250", "t:" } << QStringList { "abc", "" };
        QTest::newRow("clearing with nothing passed on does nothing")
            << QStringList { "t:ab", "t:" } << QStringList {};
        // The wait of 500 ms is twice the pause, so a timer left running for "abcd" would show up
        // as a third entry.
        QTest::newRow("clearing cancels a pending query")
            << QStringList { "t:abc", "w:250", "t:abcd", "t:", "w:500" } << QStringList { "abc", "" };
        // Without the reset this would be the repeated query from above and give one entry; the
        // reset forgets the last query, so "abc" goes out twice.
        QTest::newRow("after a reset the same query filters again")
            << QStringList { "t:abc", "w:250", "reset", "t:abc", "w:250" } << QStringList { "abc", "abc" };
        QTest::newRow("a reset drops the pending query")
            << QStringList { "t:abc", "reset", "w:500" } << QStringList {};
        QTest::newRow("nothing after dispose")
            << QStringList { "t:abc", "dispose", "w:500" } << QStringList {};
    }
    // Plays the steps against a ManualClock and collects what the debouncer passes on. The list is
    // compared once at the end, so a wrong order, a missing query or an extra one all fail the
    // row.
    void debouncer()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, passedOn);
        ManualClock clock;
        QStringList seen;
        // The callback writes into seen by reference and the debouncer holds a pointer to the
        // clock, so both are declared before it and outlive it.
        SearchDebouncer debouncer([&seen](const QString& q) { seen.append(q); }, &clock);
        for (const QString& step : steps) {
            if (step.startsWith(u"t:"))
                debouncer.onChanged(step.mid(2));
            else if (step.startsWith(u"w:"))
                clock.advance(std::chrono::milliseconds(step.mid(2).toInt()));
            else if (step == u"reset")
                debouncer.reset();
            else if (step == u"dispose")
                debouncer.dispose();
            else if (step == u"cancel")
                debouncer.cancel();
        }
        QCOMPARE(seen, passedOn);
    }

    // ---- the quota meter
    // -----------------------------------------------------------------------------------

    void quotaColours_data()
    {
        // The fraction is the used share of the quota. The rows sit just below and exactly on the
        // two limits: orange begins at 0.80 and the theme's error colour at 0.95, both inclusive.
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QColor>("colour");
        const auto& light = hollin::HollinThemes::forMode(hollin::HollinThemeMode::light).colours;
        QTest::newRow("0.79") << 0.79 << QColor::fromRgba(light.primary);
        QTest::newRow("0.80") << 0.80 << QColor::fromRgba(QuotaMeter::kOrange);
        QTest::newRow("0.94") << 0.94 << QColor::fromRgba(QuotaMeter::kOrange);
        QTest::newRow("0.95") << 0.95 << QColor::fromRgba(light.error);
        QTest::newRow("1.00") << 1.0 << QColor::fromRgba(light.error);
    }
    void quotaColours()
    {
        QFETCH(double, fraction);
        QFETCH(QColor, colour);
        QCOMPARE(
            QuotaMeter::colourFor(fraction, hollin::HollinThemes::forMode(hollin::HollinThemeMode::light)),
            colour);
    }

    void resetIn_data()
    {
        // Seconds are cut off, not rounded: 3599 s is 59 whole minutes and reads "59m", while 3600
        // s switches to the form with hours, "1h 0m". A time already past reads "soon", but a
        // difference of exactly zero still counts as "0m".
        QTest::addColumn<qint64>("aheadSeconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("2 h 5 min") << qint64(2 * 3600 + 5 * 60) << "2h 5m";
        QTest::newRow("45 min") << qint64(45 * 60) << "45m";
        QTest::newRow("59 min 59 s") << qint64(3599) << "59m";
        QTest::newRow("exactly 1 h") << qint64(3600) << "1h 0m";
        QTest::newRow("30 s ago") << qint64(-30) << "soon";
        QTest::newRow("now") << qint64(0) << "0m";
    }
    void resetIn()
    {
        QFETCH(qint64, aheadSeconds);
        QFETCH(QString, text);
        // A fixed moment takes the real clock out of the test; the rows are offsets from it,
        // turned from seconds into milliseconds.
        const Timestamp now = Timestamp::fromMillis(1'700'000'000'000);
        QCOMPARE(QuotaMeter::resetIn(now.addMillis(aheadSeconds * 1000), now), text);
        QCOMPARE(QuotaMeter::resetIn(std::nullopt, now), QString());
    }

    // Compares the whole text, line breaks included. The reset time lies 7500 s ahead, which
    // resetIn words as "2h 5m". The count of exhausted keys appears in brackets once it is above
    // zero.
    void quotaTooltip()
    {
        const Timestamp now = Timestamp::fromMillis(1'700'000'000'000);
        QuotaStatus status;
        status.used = 8000;
        status.total = 10000;
        status.remaining = 2000;
        status.keys = 3;
        status.resetsAt = now.addMillis((2 * 3600 + 5 * 60) * 1000);
        QCOMPARE(QuotaMeter::tooltipFor(status, now),
            QStringLiteral(
                "YouTube quota (estimated)\n8000 / 10000 units used\n2000 remaining across 3 key(s)\n"
                "Resets in 2h 5m"));
        status.keysExhausted = 1;
        status.resetsAt.reset();
        QCOMPARE(QuotaMeter::tooltipFor(status, now),
            QStringLiteral(
                "YouTube quota (estimated)\n8000 / 10000 units used\n2000 remaining across 3 key(s) (1 "
                "exhausted)\nResets in "));
    }

    // Follows one meter through its life: first figures, a failed refresh, a total of zero, and
    // deletion. The steps build on each other, because the request count runs on from 1 to 3.
    void quotaMeterShowsAndRefreshes()
    {
        ContextFixture f;
        // The manual clock stands still unless it is advanced, so a reset time 7500 s after its
        // present reading gives exactly "2h 5m", however long the window takes to appear.
        const QString resets
            = Timestamp::fromMillis(f.clock.now().millis() + (2 * 3600 + 5 * 60) * 1000).toIso();
        // Replies are queued before whatever triggers the request, here and at both later
        // refreshes, so that the right one is waiting when the request arrives.
        f.backend.enqueue(ScriptedResponse::json(200, quotaJson(95, 100, 0, resets)));
        auto* meter = new QuotaMeter(&f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QTRY_VERIFY(meter->isShowingQuota());
        QCOMPARE(f.backend.requests().size(), 1);
        QCOMPARE(f.backend.requests()[0].path, QStringLiteral("/chat/quota"));
        QCOMPARE(meter->remainingText(), QStringLiteral("5"));
        QCOMPARE(meter->resetText(), QStringLiteral("reset 2h 5m"));
        // 95 of 100 used is a fraction of 0.95, the lowest value that takes the error colour.
        QCOMPARE(meter->currentColour(), QColor::fromRgba(hollin::HollinThemes::current().colours.error));

        // A failed refresh leaves the last figures on show.
        f.backend.enqueue(ScriptedResponse::json(500, R"({"message":"down"})"));
        // At 29 s no refresh is due; the second that follows completes the 30 s interval. The
        // short real wait between them gives a request sent too early time to arrive and be
        // counted.
        f.clock.advance(29s);
        QTest::qWait(50);
        QCOMPARE(f.backend.requests().size(), 1);
        f.clock.advance(1s);
        QTRY_COMPARE(f.backend.requests().size(), 2);
        // The server counts a request before the meter has handled the reply. This wait lets the
        // failure get through, otherwise the checks below could pass on the old state without
        // testing anything.
        QTest::qWait(50);
        QVERIFY(meter->isShowingQuota());
        QCOMPARE(meter->remainingText(), QStringLiteral("5"));

        // A total of 0 hides it.
        f.backend.enqueue(ScriptedResponse::json(200, quotaJson(0, 0)));
        f.clock.advance(30s);
        QTRY_COMPARE(f.backend.requests().size(), 3);
        QTRY_VERIFY(!meter->isShowingQuota());

        // Gone: no more requests.
        delete meter;
        // 60 s covers two intervals, so a timer that outlived the meter would raise the count
        // above 3.
        f.clock.advance(60s);
        QTest::qWait(50);
        QCOMPARE(f.backend.requests().size(), 3);
    }

    // The counterpart of the failed refresh above: with no earlier figures to keep, a failed first
    // request leaves the meter hidden and without a tooltip.
    void quotaMeterHiddenUntilAnAnswer()
    {
        ContextFixture f;
        f.backend.enqueue(ScriptedResponse::json(503, "{}"));
        auto* meter = new QuotaMeter(&f.window);
        f.window.show();
        QTRY_COMPARE(f.backend.requests().size(), 1);
        QTest::qWait(50);
        QVERIFY(!meter->isShowingQuota());
        QVERIFY(meter->toolTip().isEmpty());
    }

    // ---- header actions
    // ------------------------------------------------------------------------------------

    void zoomControls_data()
    {
        // The ends of the range are 0.5 and 2.0, and at each the button leading further out of it
        // is disabled. 1.125 gives exactly 112.5 percent in binary, so that row really tests the
        // rounding of a half, to 113.
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QString>("percent");
        QTest::addColumn<bool>("outEnabled");
        QTest::addColumn<bool>("inEnabled");
        QTest::newRow("0.5") << 0.5 << "50%" << false << true;
        QTest::newRow("1.0") << 1.0 << "100%" << true << true;
        QTest::newRow("1.1") << 1.1 << "110%" << true << true;
        QTest::newRow("a half rounds away from zero") << 1.125 << "113%" << true << true;
        QTest::newRow("2.0") << 2.0 << "200%" << true << false;
    }
    void zoomControls()
    {
        QFETCH(double, zoom);
        QFETCH(QString, percent);
        QFETCH(bool, outEnabled);
        QFETCH(bool, inEnabled);
        PrefsFixture p;
        // The zoom is stored before the widget is built, so the test covers the state
        // HeaderActions starts with. The next test covers how it follows changes.
        QVERIFY(!failureOf(p.prefs.setZoom(zoom)));
        HeaderActions actions(p.prefs);
        QCOMPARE(actions.zoomLabel()->text(), percent);
        QCOMPARE(actions.zoomOutButton()->isEnabled(), outEnabled);
        QCOMPARE(actions.zoomInButton()->isEnabled(), inEnabled);
        QCOMPARE(actions.zoomOutButton()->toolTip(), QStringLiteral("Zoom out"));
        QCOMPARE(actions.zoomInButton()->toolTip(), QStringLiteral("Zoom in"));
    }

    // Clicks the real buttons and reads the label back, so the path runs from button to store and
    // back to the widget. The label is polled with QTRY because the new value may arrive after the
    // click returns.
    void zoomButtonsStepTheStoreToItsLimits()
    {
        PrefsFixture p;
        HeaderActions actions(p.prefs);
        actions.show();
        QTest::mouseClick(actions.zoomInButton(), Qt::LeftButton);
        QTRY_COMPARE(actions.zoomLabel()->text(), QStringLiteral("110%"));
        // Five steps down from 1.1 reach 0.6, the sixth 0.5 (a sum of tenths that is not exactly 0.5).
        for (int i = 0; i < 6; ++i)
            QTest::mouseClick(actions.zoomOutButton(), Qt::LeftButton);
        QTRY_COMPARE(actions.zoomLabel()->text(), QStringLiteral("50%"));
        QVERIFY(!actions.zoomOutButton()->isEnabled());
        // Fifteen steps of a tenth lead from 0.5 to 2.0; the five clicks left over show that the
        // zoom does not go past the limit.
        for (int i = 0; i < 20; ++i)
            QTest::mouseClick(actions.zoomInButton(), Qt::LeftButton);
        QTRY_COMPARE(actions.zoomLabel()->text(), QStringLiteral("200%"));
        QVERIFY(!actions.zoomInButton()->isEnabled());
    }

    // ---- the account chip
    // ----------------------------------------------------------------------------------

    void accountName_data()
    {
        // The name is the trimmed display name, else the address, else "Account". The tooltip
        // repeats the address on its own line whenever it is not empty, even if it already serves
        // as the name, as in the blank name row.
        QTest::addColumn<std::optional<QString>>("displayName");
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tooltip");
        const QString tail = QStringLiteral("\nTap for Profile (sign out / switch account)");
        QTest::newRow("trimmed name")
            << std::optional<QString>("  Ann Lee ") << std::optional<QString>("ann@x.org") << "Ann Lee"
            << "Signed in as Ann Lee\nann@x.org" + tail;
        QTest::newRow("blank name") << std::optional<QString>("   ") << std::optional<QString>("ann@x.org")
                                    << "ann@x.org"
                                    << "Signed in as ann@x.org\nann@x.org" + tail;
        QTest::newRow("no name, no address")
            << std::optional<QString>() << std::optional<QString>() << "Account"
            << "Signed in as Account" + tail;
        QTest::newRow("empty address") << std::optional<QString>("Bo") << std::optional<QString>("") << "Bo"
                                       << "Signed in as Bo" + tail;
    }
    void accountName()
    {
        QFETCH(std::optional<QString>, displayName);
        QFETCH(std::optional<QString>, email);
        QFETCH(QString, name);
        QFETCH(QString, tooltip);
        // The address comes before the display name here, the reverse of the columns. Both have
        // the same type, so swapping them would still compile.
        const cloud::CloudUser user { QStringLiteral("u1"), email, displayName, std::nullopt };
        QCOMPARE(AccountChip::nameFor(user), name);
        QCOMPARE(AccountChip::tooltipFor(user), tooltip);
    }

    // Signs a user in and out on the fake auth and checks the chip directly after each call,
    // without waiting, so the chip has to react within the call itself.
    void accountChipFollowsTheUserAndLeadsToTheProfile()
    {
        ContextFixture f;
        PrefsFixture p;
        auto* actions = new HeaderActions(p.prefs, &f.window);
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        AccountChip* chip = actions->accountChip();
        QVERIFY(chip->isHidden());

        f.auth.signInAs({ QStringLiteral("u1"), QStringLiteral("a@b.c"),
            QStringLiteral("A very long display name that will not fit in the chip"), std::nullopt });
        QVERIFY(!chip->isHidden());
        QVERIFY(chip->shownName().endsWith(QChar(0x2026)));
        // The bound is 42 plus kMaxNameWidth: a long name has to be shortened, which the ellipsis
        // above shows, and must not widen the chip.
        QVERIFY(chip->sizeHint().width() <= 6 + 24 + 6 + AccountChip::kMaxNameWidth + 6);
        QCOMPARE(f.router.currentLocation().path, QStringLiteral("/watch"));
        QTest::mouseClick(chip, Qt::LeftButton);
        QCOMPARE(f.router.currentLocation().path, QStringLiteral("/profile"));

        f.auth.signOutNow();
        QVERIFY(chip->isHidden());
    }
};

// Supplies main() with the application object that widgets need. The generated moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstCoreWidgets)
#include "tst_core_widgets.moc"
