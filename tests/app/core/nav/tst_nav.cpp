/*
 * Checks the app's navigation, from the table of destinations to the rail, the drawer and the
 * opening of a pasted video. Most tests build a ShellFixture, which puts a real Router, RouterView
 * and AppScaffold in a shown window, then click or call goToDestination() and read the result from
 * the router and the view. All tests share one folder for stored settings, and init() deletes its
 * database so that each starts from the defaults. A restart is imitated by building a second
 * fixture on the same folder within one test.
 */
#include "app/app_core/context/app_dependencies.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/app_scaffold.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/nav_destination.h"
#include "app/core/nav/placeholder_page.h"
#include "app/core/nav/sectioned_rail.h"
#include "app/core/widgets/title_bar.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/ui/modal_overlay.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

// Lets the optional be used as a test data column with addColumn and QFETCH. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<corvalis::NavDestination>)

namespace {

// A window with the app context and a router whose shell is framed by the scaffold; the branch pages are
// plain labels named after their path.
struct ShellFixture {
    // The order matters: deps must exist before the router's frame callback runs, because the
    // callback dereferences it, and the router must exist before the view that shows it.
    explicit ShellFixture(const QString& folder)
        : kv(folder)
    {
        AppPlatform platform;
        platform.deviceStore = &kv;
        platform.cloudAuth = &auth;
        // Done before AppDependencies is built, so the context starts with a signed-in user.
        auth.setSignedInAtStart(cloud::CloudUser { QStringLiteral("u1"), {}, {}, {} });
        deps = new AppDependencies({}, platform, &window);
        RouterConfig config;
        // Lies outside the shell's branches, so this page is shown without the scaffold around it.
        config.routes = { { QStringLiteral("/display"),
            [](const RouteLocation&) { return new QLabel("display"); }, {} } };
        for (const QString path : { "/watch", "/comments", "/script", "/profile" }) {
            // The builder runs after the loop has moved on, so it holds its own copy of the path.
            // The object name lets a test tell which branch is showing.
            config.shell.branches.append({ path,
                [path](const RouteLocation&) {
                    auto* page = new QLabel(path);
                    page->setObjectName(path);
                    return page;
                },
                {} });
        }
        // Captures `this` to hand the scaffold out to the tests, so the fixture must stay where it
        // was constructed.
        config.shell.frame = [this](QWidget* branches, Router& r) -> QWidget* {
            scaffold = new AppScaffold(branches, r, *deps);
            return scaffold;
        };
        config.initialLocation = QStringLiteral("/watch");
        router = std::make_unique<Router>(std::move(config));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RouterView(*router, &window);
        layout->addWidget(view);
        // Wider than the 760 at which the rail appears, so tests start with the rail shown.
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // kv and auth are declared before the window and so outlive it, along with the widgets it
    // owns.
    KeyValueStore kv;
    FakeCloudAuth auth;
    QWidget window;
    AppDependencies* deps = nullptr;
    std::unique_ptr<Router> router;
    RouterView* view = nullptr;
    // The scaffold belongs to the widget tree; the QPointer turns null if the tree deletes it.
    QPointer<AppScaffold> scaffold;
};

// Asks isHidden() and not isVisible(): a tile counts as hidden only when it was hidden itself, so
// the result does not depend on whether the window is on screen.
QStringList visibleLabels(const SectionedRail* rail)
{
    QStringList labels;
    for (RailTile* tile : rail->tiles()) {
        if (!tile->isHidden())
            labels.append(tile->text());
    }
    return labels;
}

} // namespace

class TstNav : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void initTestCase()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::dark));
    }
    void init()
    {
        // The -wal and -shm files belong to the SQLite database and have to go with it, since the
        // write-ahead log can hold committed data that is not yet in the main file.
        const QString database = QDir(dir_.path()).filePath(QString::fromLatin1(KeyValueStore::fileName));
        for (const QString& suffix : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
            QFile::remove(database + suffix);
    }
    // The opener is set for the whole process. A test that stops early would otherwise leave
    // behind a lambda that refers to its dead local list.
    void cleanup() { setHelpSheetOpener({}); }

    // ---- the table ---------------------------------------------------------------------------------------

    void destinationsAndSections()
    {
        const auto& all = navDestinations();
        QCOMPARE(all.size(), 18);
        for (int i = 0; i < all.size(); ++i) {
            // The table must keep the order of the enum: entry i holds the destination whose value
            // is i. A destination inserted in only one of the two shifts the rest and fails here.
            QCOMPARE(int(all[i].destination), i);
            QVERIFY2(MaterialIcons::codePoint(all[i].iconName).has_value(), qPrintable(all[i].iconName));
            // Shell destinations have a path and all other kinds have none, including display,
            // which goToDestination() still takes to a route.
            QCOMPARE(all[i].kind == NavKind::shell, !all[i].path.isEmpty());
        }
        // The label and the path differ on purpose in this check: the profile destination is shown
        // as "Settings" but lives at "/profile".
        QCOMPARE(navInfo(NavDestination::profile).label, QStringLiteral("Settings"));
        QCOMPARE(navInfo(NavDestination::profile).path, QStringLiteral("/profile"));

        const QList<NavSection> user = visibleSections(false);
        const QList<NavSection> admin = visibleSections(true);
        // Adds up the destinations over all sections. The admin section brings two more, so 16
        // becomes 18, the size of the whole table.
        const auto count = [](const QList<NavSection>& sections) {
            int n = 0;
            for (const auto& s : sections)
                n += int(s.destinations.size());
            return n;
        };
        QCOMPARE(user.size(), 5);
        QCOMPARE(count(user), 16);
        QCOMPARE(admin.size(), 6);
        QCOMPARE(count(admin), 18);
        QStringList titles;
        for (const auto& s : admin)
            titles.append(s.title);
        QCOMPARE(titles, QStringList({ "Watch", "Channels", "Tools", "Lists & filters", "You", "Admin" }));
        QCOMPARE(admin.last().destinations,
            QList<NavDestination>({ NavDestination::adminLiveAlerts, NavDestination::adminUsers }));
    }

    void shellDestination_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<std::optional<NavDestination>>("destination");
        QTest::newRow("watch") << "/watch" << std::optional(NavDestination::watch);
        QTest::newRow("comments") << "/comments" << std::optional(NavDestination::comments);
        QTest::newRow("script") << "/script" << std::optional(NavDestination::script);
        QTest::newRow("profile") << "/profile" << std::optional(NavDestination::profile);
        // Only the four shell branches map to a destination. A routed page outside the shell, an
        // unknown path and the root all give an empty optional.
        QTest::newRow("display") << "/display" << std::optional<NavDestination>();
        QTest::newRow("login") << "/login" << std::optional<NavDestination>();
        QTest::newRow("root") << "/" << std::optional<NavDestination>();
    }
    void shellDestination()
    {
        QFETCH(QString, path);
        QFETCH(std::optional<NavDestination>, destination);
        QCOMPARE(shellDestinationForPath(path), destination);
    }

    // ---- the scaffold and its rail
    // ----------------------------------------------------------------------------

    void railFromAWindowWidthOf760()
    {
        // Tests both sides of the limit: 759 hides the rail and 760 shows it. The checks retry
        // because the layout may follow the resize only once events are handled.
        ShellFixture f(dir_.path());
        QVERIFY(f.scaffold);
        f.window.resize(759, 600);
        QTRY_VERIFY(!f.scaffold->isRailShown());
        f.window.resize(760, 600);
        QTRY_VERIFY(f.scaffold->isRailShown());
        // The shell keeps its page across the switch.
        QCOMPARE(f.view->currentPage()->objectName(), QStringLiteral("/watch"));
    }

    void firstStartIsPinnedWithEverySectionOpen()
    {
        ShellFixture f(dir_.path());
        SectionedRail* rail = f.scaffold->rail();
        QVERIFY(f.scaffold->isPinned());
        QCOMPARE(rail->width(), SectionedRail::kPinnedWidth);
        QCOMPARE(f.scaffold->pinButton()->toolTip(), QStringLiteral("Collapse menu"));
        // The signed-in user is not an admin, so the rail has the 16 ordinary destinations and no
        // "ADMIN" header.
        QCOMPARE(visibleLabels(rail).size(), 16);
        QVERIFY(rail->tile(NavDestination::watch)->isSelected());
        QStringList headers;
        for (auto* h : rail->headers())
            headers.append(h->text());
        // Headers show the section titles in capitals, while header() is looked up by the title as
        // written in the table, such as "Channels".
        QCOMPARE(headers, QStringList({ "WATCH", "CHANNELS", "TOOLS", "LISTS & FILTERS", "YOU" }));
        QVERIFY(rail->tile(NavDestination::watch)->toolTip().isEmpty());
        // A label is whole at the rail's width, or, where it must be cut, its tile names it in a tooltip.
        QCoreApplication::processEvents();
        for (RailTile* tile : rail->tiles()) {
            // value(0) gives an empty string for a tile without lines, so such a tile counts as
            // cut and must have a tooltip.
            const bool whole = tile->labelLines().value(0) == tile->text();
            QVERIFY2(whole ? tile->toolTip().isEmpty() : tile->toolTip() == tile->text(),
                qPrintable(tile->text() + QStringLiteral(" shown as ") + tile->labelLines().value(0)));
        }
    }

    void pinAndFoldSurviveARestart()
    {
        {
            // The inner block ends this fixture, and with it its store, before the second one
            // opens the same folder.
            ShellFixture f(dir_.path());
            SectionedRail* rail = f.scaffold->rail();
            QTest::mouseClick(rail->header(QStringLiteral("Channels")), Qt::LeftButton);
            QCOMPARE(rail->foldedTitles(), QStringList({ "Channels" }));
            QVERIFY(rail->tile(NavDestination::favourites)->isHidden());
            // Channels holds four destinations, so folding it leaves 16 - 4 = 12 tiles.
            QCOMPARE(visibleLabels(rail).size(), 12);

            // Collapsed: 84 wide, icons over labels with tooltips, and every tile shows.
            QTest::mouseClick(f.scaffold->pinButton(), Qt::LeftButton);
            QVERIFY(!f.scaffold->isPinned());
            // The rail is fetched from the scaffold again after each pin change, so the test does
            // not rely on it being the same object as before.
            QTRY_COMPARE(f.scaffold->rail()->width(), SectionedRail::kCollapsedWidth);
            QCOMPARE(f.scaffold->pinButton()->toolTip(), QStringLiteral("Pin menu open"));
            QCOMPARE(visibleLabels(f.scaffold->rail()).size(), 16);
            RailTile* tile = f.scaffold->rail()->tile(NavDestination::scheduledMessages);
            QCOMPARE(tile->toolTip(), QStringLiteral("Scheduled messages"));
            QVERIFY(tile->labelLines().size() <= 2);
            // Folding has no effect while collapsed, so the header is disabled; the fold itself is
            // remembered.
            QVERIFY(!f.scaffold->rail()->header(QStringLiteral("Channels"))->isEnabled());

            // Pinned again, the fold is back.
            QTest::mouseClick(f.scaffold->pinButton(), Qt::LeftButton);
            QCOMPARE(visibleLabels(f.scaffold->rail()).size(), 12);
            // Collapses once more, so that what the next fixture finds stored is an unpinned rail
            // with Channels folded.
            QTest::mouseClick(f.scaffold->pinButton(), Qt::LeftButton);
            QVERIFY(!f.scaffold->isPinned());
        }
        ShellFixture again(dir_.path());
        QVERIFY(!again.scaffold->isPinned());
        QCOMPARE(again.scaffold->rail()->width(), SectionedRail::kCollapsedWidth);
        // The fold can be seen only when pinned, so the rail is pinned before the restored state
        // is checked.
        QTest::mouseClick(again.scaffold->pinButton(), Qt::LeftButton);
        RailSectionHeader* channels = again.scaffold->rail()->header(QStringLiteral("Channels"));
        QVERIFY(channels->isFolded());
        // Compared without retrying, so a restored fold has to stand at its final angle already.
        QCOMPARE(channels->chevronAngle(), -90.0);
        QVERIFY(again.scaffold->rail()->tile(NavDestination::discover)->isHidden());
        QVERIFY(!again.scaffold->rail()->header(QStringLiteral("Tools"))->isFolded());
    }

    void unreadableStoredValuesLeaveTheDefaults()
    {
        {
            // The values are written and this store is closed before the fixture opens the folder.
            // A string under the pin key and a bool under the fold key are both passed over,
            // leaving the rail pinned with nothing folded.
            KeyValueStore kv(dir_.path());
            kv.set(QString::fromLatin1(AppScaffold::kPinnedKey), QStringLiteral("no"));
            kv.set(QString::fromLatin1(SectionedRail::kFoldedKey), true);
        }
        ShellFixture f(dir_.path());
        QVERIFY(f.scaffold->isPinned());
        QVERIFY(f.scaffold->rail()->foldedTitles().isEmpty());
    }

    void tilesGoPlacesAndTheCurrentOneIgnoresTaps()
    {
        ShellFixture f(dir_.path());
        // Created after the fixture, so the first move to "/watch" is not counted and the tap on
        // the current tile must leave it at zero.
        QSignalSpy moves(f.router.get(), &Router::locationChanged);
        QTest::mouseClick(f.scaffold->rail()->tile(NavDestination::watch), Qt::LeftButton);
        QCOMPARE(moves.size(), 0);

        QTest::mouseClick(f.scaffold->rail()->tile(NavDestination::profile), Qt::LeftButton);
        QCOMPARE(f.router->currentLocation().path, QStringLiteral("/profile"));
        // Retried because the highlight may follow the router's move with a delay.
        QTRY_VERIFY(f.scaffold->rail()->tile(NavDestination::profile)->isSelected());
        QVERIFY(!f.scaffold->rail()->tile(NavDestination::watch)->isSelected());

        // A pushed destination covers the shell; its back button closes it.
        QTest::mouseClick(f.scaffold->rail()->tile(NavDestination::friends), Qt::LeftButton);
        QCOMPARE(f.view->pushedCount(), 1);
        auto* page = qobject_cast<PlaceholderPage*>(f.view->currentPage());
        QVERIFY(page);
        QCOMPARE(page->titleBar()->titleLabel()->text(), QStringLiteral("Friends"));
        QCOMPARE(page->message()->text(), QStringLiteral("Not available in this build yet."));
        // Pushing leaves the router's location alone, so the shell underneath is still at
        // "/profile" when the page closes.
        QCOMPARE(f.router->currentLocation().path, QStringLiteral("/profile"));
        QTest::mouseClick(page->titleBar()->leadingButton(), Qt::LeftButton);
        QCOMPARE(f.view->pushedCount(), 0);

        // Display is reached by changing the location and not by pushing, which is why the path
        // changes here but did not for Friends.
        goToDestination(f.view->currentPage(), NavDestination::display);
        QCOMPARE(f.router->currentLocation().path, QStringLiteral("/display"));
    }

    void everyPushedDestinationOpensAPageWithItsTitle()
    {
        ShellFixture f(dir_.path());
        for (const NavDestinationInfo& info : navDestinations()) {
            // Shell destinations switch branches, display has its own route and help opens a
            // sheet, so none of these push a placeholder page. The loop takes the rest of the full
            // table, including entries that a non-admin's menu leaves out.
            if (info.kind == NavKind::shell || info.destination == NavDestination::display
                || info.destination == NavDestination::help)
                continue;
            goToDestination(f.view->currentPage(), info.destination);
            auto* page = qobject_cast<PlaceholderPage*>(f.view->currentPage());
            QVERIFY2(page, qPrintable(info.label));
            QCOMPARE(page->property("pageTitle").toString(), info.label);
            // Closes the page before the next round, so that each one starts from the shell and
            // pushedCount() ends at zero.
            f.router->pop();
        }
        QCOMPARE(f.view->pushedCount(), 0);
    }

    void drawerHighlightsItsScreenAndGoesPlaces()
    {
        ShellFixture f(dir_.path());
        f.router->go(QStringLiteral("/comments"));
        QWidget* screen = f.view->currentPage();
        AppNavDrawer* drawer = AppNavDrawer::open(screen, QStringLiteral("/comments"));
        QVERIFY(drawer);
        QCOMPARE(drawer->destinations().size(), 16);
        // Comments comes second in the list, after Watch, so its index is 1. The same index is
        // valid for destinations() and entries(), which the click on Friends below relies on.
        QCOMPARE(drawer->selectedIndex(), std::optional<int>(1));
        QVERIFY(drawer->entries()[1]->isSelected());
        QPointer<ModalOverlay> overlay = ModalOverlay::of(drawer);
        QVERIFY(overlay);

        const int friends = int(drawer->destinations().indexOf(NavDestination::friends));
        QVERIFY(friends >= 0);
        QTest::mouseClick(drawer->entries()[friends], Qt::LeftButton);
        // The overlay may already be deleted, which makes the QPointer null, or may be finished
        // and waiting for deletion. Both count as closed.
        QVERIFY(!overlay || overlay->isFinished());
        auto* page = qobject_cast<PlaceholderPage*>(f.view->currentPage());
        QVERIFY(page);
        QCOMPARE(page->property("pageTitle").toString(), QStringLiteral("Friends"));

        // Outside the shell nothing is highlighted.
        AppNavDrawer elsewhere(QStringLiteral("/display"), false);
        QCOMPARE(elsewhere.selectedIndex(), std::nullopt);
    }

    void helpOpensItsSheetOverTheScreenAndPushesNothing()
    {
        ShellFixture f(dir_.path());
        f.router->go(QStringLiteral("/script"));
        QWidget* screen = f.view->currentPage();
        QList<QWidget*> openedOver;
        // Records the widget each sheet would open over, in place of showing one.
        setHelpSheetOpener([&openedOver](QWidget* context) { openedOver.append(context); });

        // From the drawer: the sheet opens over the screen the drawer was opened from.
        AppNavDrawer* drawer = AppNavDrawer::open(screen, QStringLiteral("/script"));
        QVERIFY(drawer);
        const int help = int(drawer->destinations().indexOf(NavDestination::help));
        QTest::mouseClick(drawer->entries()[help], Qt::LeftButton);
        // The context is the screen and not the drawer, as the drawer closes when an entry is
        // chosen and could not carry the sheet.
        QCOMPARE(openedOver, QList<QWidget*>({ screen }));
        // From the rail: over the scaffold.
        QTest::mouseClick(f.scaffold->rail()->tile(NavDestination::help), Qt::LeftButton);
        QCOMPARE(openedOver.size(), 2);
        QCOMPARE(openedOver.last(), f.scaffold.data());
        QCOMPARE(f.view->pushedCount(), 0);
        QCOMPARE(f.router->currentLocation().path, QStringLiteral("/script"));
        // Help has no page of its own, so there is nothing to push for it.
        QCOMPARE(pushedPageFor(NavDestination::help, *f.deps), nullptr);

        // Without an opener nothing happens, and nothing breaks.
        setHelpSheetOpener({});
        goToDestination(screen, NavDestination::help);
        // The count stays at the two earlier openings.
        QCOMPARE(openedOver.size(), 2);
        QCOMPARE(f.view->pushedCount(), 0);
    }

    // ---- opening a pasted video
    // ---------------------------------------------------------------------------------

    void openVideo_data()
    {
        // The columns `path` and `video` are where the router stands afterwards. A row that does
        // not navigate expects the starting point, "/watch" with no video.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("navigated");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("video");
        QTest::newRow("the resolution's id")
            << " https://yt.test/watch?v=abc "
            << QByteArray(R"({"liveChatId":"c1","videoId":"abc","mode":"live"})") << 200 << true << "/watch"
            << "abc";
        // With an empty id the input itself becomes the video. Its "&t=1" also checks the
        // encoding: left unescaped in a query, it would split off as a separate item and the
        // comparison would fail.
        QTest::newRow("the input when the id is empty")
            << "https://yt.test/watch?v=a&t=1" << QByteArray(R"({"liveChatId":"c1","videoId":""})") << 200
            << true << "/watch"
            << "https://yt.test/watch?v=a&t=1";
        // The mode in the answer picks the screen: "comments" leads to "/comments", while the
        // "live" row and the row without a mode lead to "/watch".
        QTest::newRow("comments mode")
            << "xyz" << QByteArray(R"({"liveChatId":"c1","videoId":"xyz","mode":"comments"})") << 200 << true
            << "/comments"
            << "xyz";
        QTest::newRow("a backend error")
            << "nope" << QByteArray(R"({"message":"Not found"})") << 404 << false << "/watch"
            << "";
        // The status is 200 but liveChatId is absent, and this is treated like a failed request.
        QTest::newRow("an answer of the wrong shape")
            << "odd" << QByteArray(R"({"videoId":"x"})") << 200 << false << "/watch"
            << "";
    }
    void openVideo()
    {
        QFETCH(QString, input);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(bool, navigated);
        QFETCH(QString, path);
        QFETCH(QString, video);
        ShellFixture f(dir_.path());
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        backend.enqueue(ScriptedResponse::json(status, answer));
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);

        // Starts as the opposite of what is expected, so the comparison fails if the call never
        // writes a result.
        bool result = !navigated;
        QVERIFY(!resultOf(openVideoRouted(f.view->currentPage(), repository, input), result));
        QCOMPARE(result, navigated);
        QCOMPARE(backend.requests().size(), 1);
        // The backend gets the trimmed input, so the first row's surrounding spaces must be gone.
        // Decoding fully undoes the escaping of characters such as "&".
        QCOMPARE(backend.requests()[0].query.queryItemValue("video", QUrl::FullyDecoded), input.trimmed());
        QCOMPARE(f.router->currentLocation().path, path);
        // A missing query item is read as an empty string, which matches the rows that expect no
        // video.
        QCOMPARE(f.router->currentLocation().queryValue(u"video").value_or(QString()), video);
    }

    void openVideoWithBlankInputAsksNothing()
    {
        ShellFixture f(dir_.path());
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        // Starts as true, so the false checked below has to come from the call. No answer is
        // queued because blank input must not reach the backend.
        bool result = true;
        QVERIFY(!resultOf(openVideoRouted(f.view->currentPage(), repository, QStringLiteral("   ")), result));
        QVERIFY(!result);
        QVERIFY(backend.requests().isEmpty());
    }

    void openVideoFromAScreenThatWentAway()
    {
        ShellFixture f(dir_.path());
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        auto slow = ScriptedResponse::json(200, R"({"liveChatId":"c1","videoId":"abc"})");
        // Holds the answer back long enough for the page to be popped while the request is still
        // waiting.
        slow.delay = 200ms;
        backend.enqueue(slow);
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);

        f.router->push(new QLabel(QStringLiteral("pushed")));
        QWidget* pushed = f.view->currentPage();
        std::optional<bool> result;
        // Captures nothing and takes all it needs as parameters, which the coroutine frame keeps.
        // `out` is a reference, so the optional has to outlive the task.
        auto run = [](QWidget* from, ChatRepository& repo, std::optional<bool>& out) -> QCoro::Task<void> {
            out = co_await openVideoRouted(from, repo, QStringLiteral("abc"));
        };
        // Runs at once up to the wait for the backend, so the request is under way before the pop
        // on the next line removes the page it came from.
        auto task = run(pushed, repository, result);
        f.router->pop();
        // Runs the event loop until the delayed answer has been handled. With its screen gone the
        // call must report false and leave the router at "/watch", even though the answer itself
        // was good.
        QTRY_VERIFY(result.has_value());
        QVERIFY(!*result);
        QCOMPARE(f.router->currentLocation().path, QStringLiteral("/watch"));
        QVERIFY(!f.router->currentLocation().queryValue(u"video"));
    }
};

QTEST_MAIN(TstNav)
#include "tst_nav.moc"
