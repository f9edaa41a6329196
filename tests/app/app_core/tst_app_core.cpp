/*
 * Drives the application through runStartup and checks its start-up order, error screen, routing,
 * look, zoom and per-user stores. A typical test builds a Startup fixture, adjusts its in-memory
 * cloud, calls run() and then inspects widgets, the noted order of steps, the debug log and the
 * fake database; one long test runs the real cloud plug-ins on emulators across a restart. The log
 * and the current look belong to the process, not to a fixture: run() empties the log, and
 * cleanup() ties the process's theme service to a store that outlives the fixtures.
 */
#include "app/app_core/app_router.h"
#include "app/app_core/context/app_dependencies.h"
#include "app/app_core/corvalis_app.h"
#include "app/app_core/startup.h"
#include "app/app_core/startup_error_screen.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/auth/google_auth.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/app_scaffold.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/placeholder_page.h"
#include "app/core/nav/sectioned_rail.h"
#include "app/core/widgets/header_actions.h"
#include "app/features/auth/login_screen.h"
#include "app/features/display/display_screen.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/profile/list_tile.h"
#include "app/features/profile/profile_identity.h"
#include "app/features/profile/profile_screen.h"
#include "app/features/social/data/social_repository.h"
#include "app/features/social/friends_screen.h"
#include "app/features/watch/watch_screen.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "plugins/cloud_api/field_value.h"
#include "plugins/registry/plugin_registry.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_http_server.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QLabel>
#include <QPromise>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The data table of backKeysLeaveEveryPushedPage has a column of this type, and QtTest keeps such
// values through Qt's meta-type system.
Q_DECLARE_METATYPE(corvalis::NavDestination)

using namespace corvalis;
using namespace corvalis::testing;
using hollin::HollinThemeMode;

namespace {

// The debug log while a test runs.
QStringList g_log;
void collect(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Messages of other levels are dropped: this handler takes the place of the default one and
    // passes nothing on.
    if (type == QtDebugMsg)
        g_log.append(message);
}

// Compares the start of each line, so a test can leave off an ending that varies, such as the
// reason after "SavedPrefsStore setup failed (non-fatal): ".
bool logged(const QString& prefix)
{
    for (const QString& line : std::as_const(g_log)) {
        if (line.startsWith(prefix))
            return true;
    }
    return false;
}

const cloud::CloudUser kAnn { QStringLiteral("ann-uid"), QStringLiteral("ann@example.com"),
    QStringLiteral("Ann"), QStringLiteral("https://img.test/ann.png") };
// Has nothing but a uid, to reach the fallbacks for a missing name and picture. It also serves as
// the second account where a test switches users.
const cloud::CloudUser kNameless { QStringLiteral("nameless-uid"), std::nullopt, std::nullopt, std::nullopt };

// A stored donation summary of `uid` for the channel, as the donation repository writes it.
void storeDonationSummary(MemoryFirestore& db, const QString& uid, const QString& channelId)
{
    DonationChannelSummary summary;
    summary.channelId = channelId;
    summary.donationCount = 2;
    summary.grandTotalGbp = 7.5;
    summary.lastAt = 1767225600000;
    // Goes straight into the map, without a log line and without telling listeners, so it must be
    // in place before the donation store starts to load for this user.
    db.documents.insert(QStringLiteral("crvDonations/%1/channels/%2").arg(uid, channelId), summary.toJson());
}

// The channel ids in the order the store gives them, so a test can compare the store with a plain
// list.
QStringList donationChannels(const DonationStore& store)
{
    QStringList ids;
    for (const DonationChannelSummary& summary : store.channels())
        ids.append(summary.channelId);
    return ids;
}

// The profile row a person reads as `title`.
ListTile* rowTitled(const QWidget* page, const QString& title)
{
    // The title must match exactly; the first such row wins, and null means the page has none.
    // Callers that click the result rely on the row being there.
    for (ListTile* row : page->findChildren<ListTile*>()) {
        if (row->titleLabel()->text() == title)
            return row;
    }
    return nullptr;
}

// The host's side of start-up, with every platform piece in memory.
struct Startup {
    // Declared first and therefore destroyed last: the device store declared below keeps its files
    // in this folder.
    QTemporaryDir dir;
    plugins::PluginRegistry registry;
    // Owned by the registry from the constructor on. These plain pointers stay valid as long as
    // the fixture and let a test steer the fakes directly.
    FakeCloudCore* core = new FakeCloudCore;
    FakeCloudAuth* auth = new FakeCloudAuth;
    MemoryFirestore* db = new MemoryFirestore;
    // Opened by device() on first use, so a test can still choose the folder after building the
    // fixture.
    std::unique_ptr<KeyValueStore> kv;
    QString storeFolder; // the device store's, when not `dir`
    // Read each time the store's callback runs, not when the store is opened, so a test can store
    // values first and have later writes fail.
    bool failDeviceWrites = false;
    InMemorySecureStore secure;
    // Moves when a test advances it, so waits of minutes cost no real time.
    ManualClock clock;
    // The fixture's own service, so a test does not depend on the look an earlier one left in the
    // process's service.
    hollin::HollinThemeService theme;
    // The process's theme service instead of `theme`: the one the profile screen changes.
    bool processTheme = false;
    FakeHttpServer backend;
    // The steps in the order they happened, noted by the fakes and by the hooks that run() hands
    // to start-up. The name "root" stands for the started signal.
    QStringList order;
    // What had happened each time start-up said the network is needed soon.
    QList<QStringList> networkNeeded;
    // Called after the step has been noted, so a checker that throws still appears in the order.
    std::function<void()> updateChecker;
    // Set: start-up gets the device store as one still being opened, finished by the test.
    std::optional<QFuture<std::shared_ptr<KeyValueStore>>> deviceStoreOpening;
    QWidget window;
    // Turns null by itself when the root is deleted, which keeps the destructor and app() correct
    // in that case.
    QPointer<AppRoot> root;

    Startup()
    {
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudFirestorePluginName), db);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudAuthPluginName), auth);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudCorePluginName), core);
        // Runs on successful initialisation only, so a cloud that fails leaves no "cloud" entry in
        // the order.
        core->onInitialised = [this] { order.append(QStringLiteral("cloud")); };
        backend.listen();
        window.resize(1200, 800);
        new QVBoxLayout(&window);
        // Without margins the root fills the whole 1200 by 800 window, the size
        // zoomScalesTheWholeFrame expects of the framed page.
        window.layout()->setContentsMargins(0, 0, 0, 0);
    }
    // The body runs before the members are destroyed, so the root and what it holds end while the
    // registry, the stores and the clock still exist.
    ~Startup() { delete root.data(); }

    // Opens the store once and returns the same one afterwards, so values a test sets before run()
    // are those start-up reads.
    KeyValueStore& device()
    {
        if (!kv)
            kv = std::make_unique<KeyValueStore>(storeFolder.isEmpty() ? dir.path() : storeFolder, [this] {
                if (failDeviceWrites)
                    throw KeyValueStoreError("the disk is full");
            });
        return *kv;
    }

    // Starts the app as a host would: a new root goes into the window, the environment is filled
    // with the fixture's pieces, and the event loop turns until either the app or the error screen
    // is there. A test therefore sets its failures, stored values and signed-in user before this
    // call.
    void run()
    {
        g_log.clear();
        root = new AppRoot(&window);
        window.layout()->addWidget(root);
        window.show();
        StartupEnvironment env;
        env.registry = &registry;
        // One of the two is set, never both. With a store still being opened, the fixture's own
        // store stays closed unless the test asks for it.
        if (deviceStoreOpening)
            env.deviceStoreOpening = *deviceStoreOpening;
        else
            env.deviceStore = &device();
        env.secureStore = &secure;
        env.clock = &clock;
        // Null makes start-up fall back on the process's service, the one a test reaches through
        // HollinThemeService::instance().
        env.theme = processTheme ? nullptr : &theme;
        env.appSupportFolder = appSupportFolder();
        env.apiOptions = [this](cloud::CloudAuth* cloudAuth) {
            ApiClientOptions options;
            options.baseUrl = backend.baseUrl();
            // The token is asked of the account when the client needs it, so a request carries the
            // token of the user signed in at that moment, such as "token-ann-uid".
            options.idToken = [cloudAuth]() { return cloudAuth->idToken(); };
            return options;
        };
        env.googleAuth = [] { return std::make_unique<auth::GoogleAuth>(auth::GoogleAuth::Options {}); };
        env.startUpdateChecker = [this] {
            order.append(QStringLiteral("update checker"));
            if (updateChecker)
                updateChecker();
        };
        env.onServiceBuilt = [this](const QString& name) { order.append(name); };
        // Keeps a copy of the order so far, so a test sees both how often the hook was called and
        // what had run by then.
        env.networkNeededSoon = [this] { networkNeeded.append(order); };
        QObject::connect(root, &AppRoot::started, root, [this] {
            order.append(QStringLiteral("root"));
            // Noted at the very moment of the signal. A test that looked after run() could not
            // tell whether the store was ready before the root ran or only caught up later. On the
            // error screen there is no store and the value stays unset.
            if (root->prefs())
                prefsUidAtStart = root->prefs()->uid();
            if (root->donations())
                donationsUidAtStart = root->donations()->uid();
        });
        // Start-up ends once the app shows; on the error screen it waits for the person's choice.
        runStartup(root, std::move(env));
        QElapsedTimer guard;
        guard.start();
        // The 60-second limit lets a start that never shows a screen end in a failing test instead
        // of a hang. The root is checked first because the QPointer may have turned null.
        while (root && !root->app() && !root->startupError() && guard.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // One more turn handles what the new screen has posted for itself.
        QCoreApplication::processEvents();
    }

    QString appSupportFolder() const { return dir.filePath(QStringLiteral("support")); }

    // Null while the error screen shows. location() and page() go through it unchecked, so they
    // may be called only once the app is there.
    CorvalisApp* app() const { return root ? root->app() : nullptr; }
    QString location() const { return app()->router().currentLocation().toString(); }
    QWidget* page() const { return app()->routerView()->currentPage(); }

    // Two levels: the outer one is empty when no store existed at the started signal, the inner
    // one when the store existed but no user was signed in. Comparing with a full outer and an
    // empty inner value thus proves that the store was there and signed out.
    std::optional<std::optional<QString>> prefsUidAtStart;
    std::optional<std::optional<QString>> donationsUidAtStart;
};

} // namespace

class TstAppCore : public QObject {
    Q_OBJECT

    QTemporaryDir parkedThemeDir_;
    // Needs the folder above it, so the two must keep this order. Both live as long as the test
    // object and so outlast each test's fixture.
    KeyValueStore parkedThemeStore_ { parkedThemeDir_.path() };

private slots:
    void initTestCase() { qInstallMessageHandler(collect); }
    // A null handler brings back Qt's default output.
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }
    // The process's theme service keeps the device store of the last start that used it; it must not
    // outlive the test's.
    void cleanup()
    {
        // From here on the service writes to the parked store, so the fixture's own device store
        // can go.
        hollin::HollinThemeService::instance().init(parkedThemeStore_);
        // Cloud requests still in flight when a fixture went end from the event loop (a cancellation, a
        // dropped connection).
        QTest::qWait(100);
    }

    // ---- start-up
    // ------------------------------------------------------------------------------------------

    void startupBuildsInOrderAndRunsTheApp()
    {
        Startup s;
        s.run();
        // A service added to start-up or moved within it changes this list and the same list in
        // aDeviceStoreStillOpeningIsWaitedForAfterTheCloud.
        QCOMPARE(s.order,
            QStringList({ "cloud", "update checker", "ApiClient", "ChatRepository", "SocialRepository",
                "PresenceRepository", "SharedCommentsRepository", "DonationRepository", "DonationStore",
                "UserDataSyncRepository", "SavedPrefsStore", "root" }));
        QVERIFY(s.app());
        QVERIFY(!s.root->startupError());
        AppDependencies& deps = s.app()->dependencies();
        // Pointers are compared, not contents: pages must get the very objects the root holds, or
        // a change made through one would be missed by the other.
        QCOMPARE(deps.api(), s.root->api());
        QCOMPARE(deps.chatRepository(), s.root->chatRepository());
        QCOMPARE(deps.prefs(), s.root->prefs());
        QCOMPARE(deps.social(), s.root->social());
        // Checked first, because two null pointers would pass the comparisons that follow.
        QVERIFY(s.root->presence() && s.root->sharedComments());
        QCOMPARE(deps.presence(), s.root->presence());
        QCOMPARE(deps.sharedComments(), s.root->sharedComments());
        QVERIFY(deps.platform().firestore);
        QVERIFY(s.root->donations());
        QCOMPARE(deps.donations(), s.root->donations());
        QCOMPARE(deps.platform().cloudAuth, s.auth);
        // Signed out: both per-user stores start in their signed-out state.
        const std::optional<std::optional<QString>> signedOut(std::in_place, std::nullopt);
        QCOMPARE(s.prefsUidAtStart, signedOut);
        QCOMPARE(s.donationsUidAtStart, signedOut);
        // The fixture gives no cloud options, so start-up must take those of the build settings.
        QCOMPARE(s.core->options().projectId, cloud::CloudOptions::fromBuildSettings().projectId);
        // First run: dark, and it is stored for the next.
        QCOMPARE(s.theme.mode(), HollinThemeMode::dark);
        QCOMPARE(s.device().getString(QString::fromLatin1(hollin::HollinThemeService::kStoreKey)),
            QStringLiteral("dark"));
        QCOMPARE(hollin::HollinThemes::current().mode, HollinThemeMode::dark);
    }

#ifdef Q_OS_UNIX
    void savedChatsAreMadePrivateAtStart()
    {
        // The bits that must be gone afterwards: everything granted to the group and to others.
        const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        Startup s;
        // What an earlier version left: a folder and a chat anyone on the machine could read.
        const QString folder = s.appSupportFolder() + QStringLiteral("/saved_chats");
        const QString chat = folder + QStringLiteral("/old-1.json");
        QVERIFY(QDir().mkpath(folder));
        {
            // The inner block closes the file before its permissions are changed.
            QFile file(chat);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"v":1,"messages":[]})");
        }
        // Qt's permission value has one hex digit each for owner, user, group and others; 0x7755
        // lets the last two read and enter the folder. The mode is set explicitly so that the
        // process's umask plays no part.
        for (const QString& path : { s.appSupportFolder(), folder })
            QVERIFY(QFile::setPermissions(path, QFile::Permissions(0x7755)));
        // In the same notation 0x6644 lets the group and others read the chat.
        QVERIFY(QFile::setPermissions(chat, QFile::Permissions(0x6644)));

        s.run();
        QVERIFY(s.app());
        for (const QString& path : { s.appSupportFolder(), folder }) {
            QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
            // A folder without the owner's execute bit could not be entered, so tightening must
            // not take that one away.
            QVERIFY(QFileInfo(path).permissions().testFlag(QFile::ExeOwner));
        }
        // For the file even the owner's execute bit must be off, while the read bit checked next
        // has to survive.
        QCOMPARE(QFileInfo(chat).permissions() & (others | QFile::ExeOwner), QFile::Permissions());
        QVERIFY(QFileInfo(chat).permissions().testFlag(QFile::ReadOwner));
    }
#endif

    // The cloud comes before the services, so when it fails nothing else may be built. The test
    // looks for this from several sides: the screen, the log, the order, the missing services, the
    // untouched settings and the unused database.
    void aCloudThatCannotStartShowsOnlyTheErrorScreen()
    {
        Startup s;
        s.core->failure
            = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("No connection to the cloud"));
        s.run();
        StartupErrorScreen* error = s.root->startupError();
        QVERIFY(error);
        QVERIFY(!s.app());
        QCOMPARE(error->titleLabel()->text(), QStringLiteral("Corvalis failed to start"));
        QCOMPARE(error->messageLabel()->text(),
            QStringLiteral("Could not initialise Firebase.\n\nNo connection to the cloud (UNAVAILABLE)"));
        // A person can mark the text to copy it into a report.
        QVERIFY(error->messageLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
        QVERIFY(logged(
            QStringLiteral("Firebase.initializeApp failed: No connection to the cloud (UNAVAILABLE)")));
        // Nothing after the cloud ran.
        QCOMPARE(s.order, QStringList({ "root" }));
        QVERIFY(!s.root->api());
        QVERIFY(!s.root->prefs());
        // Setting up the theme service on a first run stores the look under this key, so its
        // absence shows that the step was not reached.
        QVERIFY(!s.device().contains(QString::fromLatin1(hollin::HollinThemeService::kStoreKey)));
        // The fake logs operations even when they fail, so an empty log means that none was tried.
        QVERIFY(s.db->log.isEmpty());
    }

    void theErrorScreenWearsTheLookAndRetries()
    {
        Startup s;
        // Opens the device store before run(), which then uses the same one.
        s.device().set(QString::fromLatin1(hollin::HollinThemeService::kStoreKey), QStringLiteral("classic"));
        s.core->failure
            = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("No connection to the cloud"));
        s.run();
        StartupErrorScreen* error = s.root->startupError();
        QVERIFY(error);
        // The stored look, before the theme service is even set up.
        QCOMPARE(hollin::HollinThemes::current().mode, HollinThemeMode::classic);
        QCOMPARE(error->palette().color(QPalette::Window), QColor::fromRgba(0xFFF5F5F5));
        QVERIFY(error->retryButton()->isVisible());
        QVERIFY(error->quitButton()->isVisible());

        // Still down: the screen comes back with the new error.
        s.core->failure
            = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("Still no connection"));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        // Waits for another screen object, which shows that the retry has run to its end and
        // failed again. The old pointer is only compared from here on, not followed.
        QTRY_VERIFY(s.root->startupError() && s.root->startupError() != error);
        QCOMPARE(s.root->startupError()->messageLabel()->text(),
            QStringLiteral("Could not initialise Firebase.\n\nStill no connection (UNAVAILABLE)"));
        // The fake counts failed attempts as well: one from run() and one from the click.
        QCOMPARE(s.core->initialiseCalls, 2);

        // Up again: the app starts as it would have.
        s.core->failure.reset();
        QTest::mouseClick(s.root->startupError()->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(s.app());
        QVERIFY(!s.root->startupError());
        // The first attempt ended on the error screen and signalled its start there, so "root"
        // comes before the "cloud" of the attempt that succeeded.
        QCOMPARE(s.order.first(), QStringLiteral("root"));
        QVERIFY(s.order.contains(QStringLiteral("cloud")));
        QVERIFY(s.root->prefs());
        QTRY_COMPARE(s.location(), QStringLiteral("/login"));
    }

    void aDeviceStoreStillOpeningIsWaitedForAfterTheCloud_data()
    {
        QTest::addColumn<bool>("cloudUp");
        QTest::newRow("the app") << true;
        QTest::newRow("the error screen") << false;
    }

    // Hands start-up a store that does not exist yet and checks that it tries the cloud first,
    // then waits, and shows neither of the two screens before the store has arrived. The rows
    // cover both ends: the app and the error screen.
    void aDeviceStoreStillOpeningIsWaitedForAfterTheCloud()
    {
        QFETCH(bool, cloudUp);
        Startup s;
        if (!cloudUp)
            s.core->failure = cloud::CloudError(
                QStringLiteral("UNAVAILABLE"), QStringLiteral("No connection to the cloud"));
        QTemporaryDir storeDir;
        auto store = std::make_shared<KeyValueStore>(storeDir.path());
        // A look that differs from the first-run dark, so the later checks prove that this store
        // was read.
        store->set(QString::fromLatin1(hollin::HollinThemeService::kStoreKey), QStringLiteral("classic"));
        QPromise<std::shared_ptr<KeyValueStore>> opening;
        // A promise must be started before it can take a result; until finish() the future given
        // to start-up stays pending.
        opening.start();
        s.deviceStoreOpening = opening.future();
        // The store arrives once the cloud has been tried; what ran until then is kept.
        std::optional<QStringList> orderWhenOpened;
        bool screenBeforeOpened = false;
        // Queued before run(), so it fires from within run()'s event loop, when start-up is
        // already under way. The locals it refers to stay in scope for all of that time.
        QTimer::singleShot(0, [&] {
            // Turns of the event loop in which start-up would have gone on without it.
            for (int turn = 0; turn < 5; ++turn)
                QCoreApplication::processEvents();
            orderWhenOpened = s.order;
            // The root is checked as well, since the screens are read through it.
            screenBeforeOpened = s.root && (s.root->app() || s.root->startupError());
            opening.addResult(store);
            opening.finish();
        });
        s.run();
        QVERIFY(orderWhenOpened);
        QVERIFY(!screenBeforeOpened);
        // A failed cloud leaves no entry, so with the cloud down the order is still empty at this
        // point.
        QCOMPARE(*orderWhenOpened, cloudUp ? QStringList({ "cloud" }) : QStringList());
        // Either screen wears the look stored in it.
        QCOMPARE(hollin::HollinThemes::current().mode, HollinThemeMode::classic);
        if (!cloudUp) {
            QVERIFY(s.root->startupError());
            return;
        }
        QCOMPARE(s.order,
            QStringList({ "cloud", "update checker", "ApiClient", "ChatRepository", "SocialRepository",
                "PresenceRepository", "SharedCommentsRepository", "DonationRepository", "DonationStore",
                "UserDataSyncRepository", "SavedPrefsStore", "root" }));
        // The very store that the promise delivered, not a second one opened on the same folder.
        QCOMPARE(s.app()->dependencies().platform().deviceStore, store.get());
        QCOMPARE(s.theme.mode(), HollinThemeMode::classic);
        // The root keeps it as long as the services that use it.
        QVERIFY(store.use_count() > 1);
    }

    void quitOnTheErrorScreenClosesTheWindow()
    {
        Startup s;
        s.core->failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("down"));
        s.run();
        // Checked before the click, so that the last line proves the button closed the window.
        QVERIFY(s.window.isVisible());
        QTest::mouseClick(s.root->startupError()->quitButton(), Qt::LeftButton);
        QVERIFY(!s.window.isVisible());
    }

    void missingCloudPlugInsAreACloudFailure()
    {
        // Built by hand, because the fixture registers the cloud plug-ins in its constructor and
        // this case needs a registry with none.
        QWidget window;
        auto* root = new AppRoot(&window);
        QTemporaryDir dir;
        KeyValueStore kv(dir.path());
        InMemorySecureStore secure;
        plugins::PluginRegistry empty;
        StartupEnvironment env;
        env.registry = &empty;
        env.deviceStore = &kv;
        env.secureStore = &secure;
        // It shows the error screen, then waits for Retry.
        runStartup(root, std::move(env));
        // Start-up goes on from the event loop, so the screen is waited for.
        QTRY_VERIFY(root->startupError());
        QVERIFY(
            root->startupError()->messageLabel()->text().startsWith(u"Could not initialise Firebase.\n\n"));
    }

    void anUpdateCheckerThatFailsToStartIsLogged()
    {
        Startup s;
        // Throws out of the hook itself; start-up has to catch it, log it and carry on.
        s.updateChecker = [] { throw std::runtime_error("no manifest address"); };
        s.run();
        QVERIFY(logged(QStringLiteral("UpdateService.init failed (non-fatal): no manifest address")));
        QVERIFY(s.app());
        // The rest of start-up ran after the failure, up to the root.
        QCOMPARE(s.order.last(), QStringLiteral("root"));
    }

    void aThemeThatCannotBeStoredIsLogged()
    {
        Startup s;
        // Set before the store is opened, so the very first write, the look of a first run,
        // already fails.
        s.failDeviceWrites = true;
        s.run();
        QVERIFY(logged(QStringLiteral("HollinThemeService.init failed (non-fatal): the disk is full")));
        QVERIFY(s.app());
        // The look is in force for this run even though it could not be stored for the next.
        QCOMPARE(s.theme.mode(), HollinThemeMode::dark);
    }

    void aStoredThemeIsKept()
    {
        Startup s;
        // Neither the first-run default nor the look of a neighbouring test, so the result can
        // come only from this store.
        s.device().set(
            QString::fromLatin1(hollin::HollinThemeService::kStoreKey), QStringLiteral("highContrast"));
        s.run();
        QCOMPARE(s.theme.mode(), HollinThemeMode::highContrast);
        QCOMPARE(hollin::HollinThemes::current().mode, HollinThemeMode::highContrast);
    }

    void aDamagedSettingsStoreIsSaidOnceAtTheNextStart_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        // The two rows damage different files: the store's present database and the settings file
        // of its earlier format, which ends in the middle of a key.
        QTest::newRow("a database overwritten")
            << QString::fromLatin1(KeyValueStore::fileName) << QByteArray("not a database").repeated(400);
        QTest::newRow("an earlier settings file cut short") << QString::fromLatin1(
            KeyValueStore::legacyFileName) << QByteArray("{\"crv_zoom__u\": 1.5, \"crv");
    }

    // Starts twice on one folder. The first start has to report the damaged file and keep it under
    // another name; the second finds a usable store and has nothing to say.
    void aDamagedSettingsStoreIsSaidOnceAtTheNextStart()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        // Outlives both fixtures, so the second start sees the files the first one left.
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(fileName);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closed here so that the content is on disk before the store reads it.
        file.close();
        {
            // The block ends the first app, and with it the store on this folder, before the
            // second one opens the same files.
            Startup s;
            s.storeFolder = folder.path();
            // Made before run(), because the notice appears during start-up. It runs on the
            // fixture's clock, which lets the test pass five minutes at once.
            auto* notices = new NoticeHost(&s.window, &s.clock);
            s.run();
            QVERIFY(s.app());
            QCOMPARE(notices->currentText(),
                QStringLiteral(
                    "Your settings could not be read, so they start afresh. The old file was kept as ")
                    + QDir::toNativeSeparators(path + QStringLiteral(".corrupt")) + QLatin1Char('.'));
            // It waits for the person, however long the start takes.
            s.clock.advance(std::chrono::minutes(5));
            QVERIFY(notices->isShowing());
        }
        Startup again;
        again.storeFolder = folder.path();
        auto* notices = new NoticeHost(&again.window, &again.clock);
        again.run();
        QVERIFY(again.app());
        // The damaged file was moved aside by the first start, so there is nothing left to report.
        QVERIFY(!notices->isShowing());
    }

    // A kept sign-in reaches the cloud before the first screen; a signed-out start only after it.
    void theNetworkIsNeededSoonOnlyWithAKeptSignIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }

    void theNetworkIsNeededSoonOnlyWithAKeptSignIn()
    {
        QFETCH(bool, signedIn);
        Startup s;
        // Sets the user without a signal, so start-up has to find out by asking the account.
        if (signedIn)
            s.auth->setSignedInAtStart(kAnn);
        s.run();
        QVERIFY(s.app());
        if (!signedIn) {
            // An empty list means that the hook was not called at all.
            QVERIFY(s.networkNeeded.isEmpty());
            return;
        }
        // Once, as soon as the cloud has been tried.
        QCOMPARE(s.networkNeeded, QList<QStringList>({ QStringList({ "cloud" }) }));
    }

    void signedInThePreferencesAreLoadedBeforeTheRootRuns()
    {
        Startup s;
        // The zoom is kept under a key that ends in the user's uid, so this value belongs to Ann
        // and to no other account.
        s.device().set(QStringLiteral("crv_zoom__ann-uid"), 1.5);
        storeDonationSummary(*s.db, kAnn.uid, QStringLiteral("UC-ann-live"));
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        // Taken at the started signal: had the preferences been loaded only later, the inner value
        // would be empty here.
        QCOMPARE(s.prefsUidAtStart, std::optional<std::optional<QString>>(QStringLiteral("ann-uid")));
        QCOMPARE(s.root->prefs()->zoom(), 1.5);
        // The donation store is loading for the same user when the root runs; its summaries follow.
        QCOMPARE(s.donationsUidAtStart, std::optional<std::optional<QString>>(QStringLiteral("ann-uid")));
        // The fake answers listeners from the event loop, so the list fills in some turns after
        // the root has started.
        QTRY_COMPARE(donationChannels(*s.root->donations()), QStringList({ "UC-ann-live" }));
        // The social profile, not waited for.
        QTRY_VERIFY(s.db->documents.contains(QStringLiteral("crvUsers/ann-uid")));
        const Json profile = s.db->documents.value(QStringLiteral("crvUsers/ann-uid"));
        QCOMPARE(profile["displayName"].get<std::string>(), "Ann");
        QCOMPARE(profile["photoUrl"].get<std::string>(), "https://img.test/ann.png");
        // The document's name is derived from the uid, so the test can compute it instead of
        // searching for it.
        QVERIFY(s.db->documents.contains(QStringLiteral("crvFriendCodes/") + friendCodeForUid(kAnn.uid)));
        QTRY_COMPARE(s.location(), QStringLiteral("/watch"));
    }

    void anAccountWithoutANameIsACorvalisUser()
    {
        Startup s;
        s.auth->setSignedInAtStart(kNameless);
        s.run();
        // The profile is written without start-up waiting for it, so run() may return first.
        QTRY_VERIFY(s.db->documents.contains(QStringLiteral("crvUsers/nameless-uid")));
        const Json profile = s.db->documents.value(QStringLiteral("crvUsers/nameless-uid"));
        QCOMPARE(profile["displayName"].get<std::string>(), "Corvalis user");
        // The field is present and null, not left out.
        QVERIFY(profile["photoUrl"].is_null());
    }

    void aSocialProfileThatCannotBeWrittenIsLogged()
    {
        Startup s;
        s.db->failure
            = cloud::CloudError(QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Missing permissions"));
        // Narrows the failure to merges below crvUsers. Without it, each database operation of the
        // start would fail and the test could not tell the profile's failure from the others.
        s.db->failOnlyPrefix = QStringLiteral("merge crvUsers");
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(logged(QStringLiteral(
            "ensureSocialProfile failed (non-fatal): Missing permissions (PERMISSION_DENIED)")));
        QVERIFY(s.app());
        // The preferences were loaded all the same, so the failed profile write stopped nothing
        // else.
        QCOMPARE(s.root->prefs()->uid(), std::optional<QString>(kAnn.uid));
    }

    // Makes the first load of the preferences fail and checks what is skipped with it: the
    // listeners that would follow later account changes. The app itself must still start.
    void aStoreSetUpThatFailsSkipsTheRestOfItsBlock()
    {
        Startup s;
        // A legacy value the first load must move under the user's key, on a disk that takes no writes.
        s.device().set(QStringLiteral("crv_zoom"), 1.2);
        s.device().set(QString::fromLatin1(hollin::HollinThemeService::kStoreKey), QStringLiteral("light"));
        // Switched on after both values are stored; the store is open already, and its callback
        // reads the flag at the next write.
        s.failDeviceWrites = true;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QVERIFY(logged(QStringLiteral("SavedPrefsStore setup failed (non-fatal): ")));
        QVERIFY(s.app());
        // The load failed, so the store stayed in its signed-out state although Ann is signed in.
        QCOMPARE(s.root->prefs()->uid(), std::nullopt);
        // The listeners were never installed: a sign-in changes nothing in the store.
        s.auth->signInAs(kNameless);
        // Gives a listener, were there one, the chance to act before the stores are checked again.
        QCoreApplication::processEvents();
        QCOMPARE(s.root->prefs()->uid(), std::nullopt);
        // The donation store follows the account through the same block, so it is left behind too.
        QCOMPARE(s.root->donations()->uid(), std::nullopt);
        // The router follows the account all the same.
        QTRY_COMPARE(s.location(), QStringLiteral("/watch"));
    }

    // Follows one run through signed out, Ann, signed out and a second account. At each change
    // both stores, the client's own key and the router must move together, and nothing of one user
    // may show for the next.
    void accountChangesReloadOrClearTheStores()
    {
        Startup s;
        // Each account gets a channel of its own before the start, so donations of the wrong user
        // would be seen at once.
        storeDonationSummary(*s.db, kAnn.uid, QStringLiteral("UC-ann-live"));
        storeDonationSummary(*s.db, kNameless.uid, QStringLiteral("UC-other"));
        s.run();
        SavedPrefsStore* prefs = s.root->prefs();
        DonationStore* donations = s.root->donations();
        QCOMPARE(prefs->uid(), std::nullopt);
        QCOMPARE(donations->uid(), std::nullopt);
        QTRY_COMPARE(s.location(), QStringLiteral("/login"));

        s.auth->signInAs(kAnn);
        QTRY_COMPARE(prefs->uid(), std::optional<QString>(kAnn.uid));
        // Compared without waiting: by the time the preferences carry the new user, the donation
        // store must do so too.
        QCOMPARE(donations->uid(), std::optional<QString>(kAnn.uid));
        QTRY_COMPARE(donationChannels(*donations), QStringList({ "UC-ann-live" }));
        QTRY_VERIFY(s.db->documents.contains(QStringLiteral("crvUsers/ann-uid")));
        QTRY_COMPARE(s.location(), QStringLiteral("/watch"));

        // failureOf waits for the task and gives its error text; no text means that the key was
        // stored.
        QVERIFY(!failureOf(prefs->setOwnApiKey(QStringLiteral("AIzaOwnKey1234"))));
        // The preferences pass the key on to the client; the request below shows that it is really
        // sent.
        QCOMPARE(s.root->api()->ownApiKey(), QStringLiteral("AIzaOwnKey1234"));
        // The answer is queued before the request is made, so the server has it ready when the
        // client asks.
        s.backend.enqueue(ScriptedResponse::json(200, R"({"used":1,"total":10,"remaining":9,"keys":1})"));
        QuotaStatus quota;
        QVERIFY(!resultOf(s.root->chatRepository()->fetchQuota(), quota));
        QCOMPARE(s.backend.requests().last().header("X-YouTube-Api-Key"), QByteArray("AIzaOwnKey1234"));
        // The fake account builds its token from the uid, which ties this request to Ann.
        QCOMPARE(s.backend.requests().last().header("Authorization"), QByteArray("Bearer token-ann-uid"));

        // Signing out clears both stores and the key at once.
        s.auth->signOutNow();
        // No waiting here: the stores must be empty when the sign-out call returns, before the
        // event loop turns again.
        QCOMPARE(prefs->uid(), std::nullopt);
        QCOMPARE(donations->uid(), std::nullopt);
        QVERIFY(donations->channels().isEmpty());
        QCOMPARE(s.root->api()->ownApiKey(), QString());
        QTRY_COMPARE(s.location(), QStringLiteral("/login"));
        s.backend.enqueue(ScriptedResponse::json(200, R"({"used":1,"total":10,"remaining":9,"keys":1})"));
        QVERIFY(!resultOf(s.root->chatRepository()->fetchQuota(), quota));
        // The header must be missing altogether, not sent with an empty value.
        QVERIFY(!s.backend.requests().last().hasHeader("X-YouTube-Api-Key"));

        // Another account gets its own donations, none of the last one's.
        s.auth->signInAs(kNameless);
        // Waited for, since loading another user's preferences takes turns of the event loop,
        // unlike clearing them.
        QTRY_COMPARE(prefs->uid(), std::optional<QString>(kNameless.uid));
        QCOMPARE(donations->uid(), std::optional<QString>(kNameless.uid));
        QTRY_COMPARE(donationChannels(*donations), QStringList({ "UC-other" }));
    }

    // ---- the root application and the router
    // -----------------------------------------------------------------

    void redirect_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("location");
        // Where the redirect leads; an empty text means that the location is kept.
        QTest::addColumn<QString>("to");
        QTest::newRow("signed out at watch") << false << "/watch"
                                             << "/login";
        QTest::newRow("signed out at display") << false << "/display"
                                               << "/login";
        QTest::newRow("signed out at login") << false << "/login"
                                             << "";
        QTest::newRow("signed in at login") << true << "/login"
                                            << "/watch";
        // The query must not hide that this is the login page: the path alone decides.
        QTest::newRow("signed in at login with a query") << true << "/login?x=1"
                                                         << "/watch";
        QTest::newRow("signed in at comments") << true << "/comments?video=a"
                                               << "";
        QTest::newRow("signed in at display") << true << "/display"
                                              << "";
    }
    void redirect()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, location);
        QFETCH(QString, to);
        // No redirect becomes a null string, which QString compares as equal to the empty text of
        // the table.
        QCOMPARE(appRedirect(signedIn, RouteLocation::parse(location)).value_or(QString()), to);
    }

    void coldStartShowsTheSplashThenTheRightPage()
    {
        // Both fixtures live side by side to the end of the test, each with its own window,
        // registry and fakes.
        Startup signedOut;
        signedOut.run();
        // The splash leaves from the event loop, once the first signed-in state is known.
        QTRY_VERIFY(!signedOut.app()->isShowingSplash());
        QCOMPARE(signedOut.location(), QStringLiteral("/login"));
        QVERIFY(qobject_cast<LoginScreen*>(signedOut.page()));
        // The banner and badge slots lie above every page.
        QCOMPARE(signedOut.app()->updateBannerSlot()->parentWidget(), signedOut.app()->framedPage());
        QCOMPARE(signedOut.app()->testBuildBadgeSlot()->parentWidget(), signedOut.app()->framedPage());

        Startup signedIn;
        signedIn.auth->setSignedInAtStart(kAnn);
        signedIn.run();
        QTRY_VERIFY(!signedIn.app()->isShowingSplash());
        QCOMPARE(signedIn.location(), QStringLiteral("/watch"));
        QCOMPARE(signedIn.page()->property("pageTitle").toString(), QStringLiteral("Watch"));
        // A page opened without a video carries no such property at all, which is why the check is
        // for validity and not for an empty text.
        QVERIFY(!signedIn.page()->property("video").isValid());
    }

    // Builds the app by hand, because run() turns the event loop and the splash would be gone
    // before a test could look. The fixture is never run here; it only lends its account and its
    // theme service.
    void theSplashShowsUntilTheFirstSignedInState()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        QTemporaryDir dir;
        KeyValueStore kv(dir.path());
        InMemorySecureStore secure;
        ManualClock clock;
        MemoryFirestore db;
        UserDataSyncRepository sync(db);
        SavedPrefsStore prefs(sync, secure, kv, clock);
        AppServices services;
        // Only the preferences are given; the other services stay unset, which is enough for an
        // app that merely shows its first screen.
        services.prefs = &prefs;
        AppPlatform platform;
        platform.cloudAuth = s.auth;
        CorvalisApp::Options options;
        options.theme = &s.theme;
        // Declared last, so it is destroyed before the services it refers to.
        CorvalisApp app(services, platform, options);
        QVERIFY(app.isShowingSplash());
        // One round of event processing must be enough to replace the splash.
        QCoreApplication::processEvents();
        QVERIFY(!app.isShowingSplash());
    }

    void slotsTakeSpaceOnlyWhileTheirContentShows()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        QWidget* slot = s.app()->testBuildBadgeSlot();
        // isHidden() reads the widget's own state. isVisible() would also depend on its parents
        // and could not tell an empty slot from a hidden window.
        QVERIFY(slot->isHidden());
        auto* badge = new QLabel(QStringLiteral("TEST BUILD"));
        // Hidden before it is handed over, so the slot has to judge the content's state and not
        // just its presence.
        badge->hide();
        s.app()->setTestBuildBadge(badge);
        QVERIFY(slot->isHidden());
        // Showing the content must open the slot without a further call to the app.
        badge->show();
        QVERIFY(!slot->isHidden());
        // The left margin of 8 is what places the badge at x = 8 in the check below.
        QCOMPARE(slot->layout()->contentsMargins(), QMargins(8, 2, 8, 2));
        // Left-aligned above the page.
        QTRY_COMPARE(badge->geometry().left(), 8);
        badge->hide();
        QVERIFY(slot->isHidden());
    }

    // Moves between addresses and checks which page objects survive. Going back to the same video
    // keeps the page; another video, or none, replaces it. The QPointers tell the two apart, as
    // they turn null when a page is deleted.
    void identityKeysKeepOrReplaceThePage()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        Router& router = s.app()->router();
        router.go(QStringLiteral("/comments"));
        QCOMPARE(s.page()->property("pageTitle").toString(), QStringLiteral("Comments"));

        router.go(QStringLiteral("/watch?video=abc"));
        QPointer<QWidget> abc = s.page();
        QCOMPARE(abc->property("video").toString(), QStringLiteral("abc"));
        router.go(QStringLiteral("/comments"));
        router.go(QStringLiteral("/watch?video=abc"));
        // The same object after a visit to Comments, not an equal one built anew.
        QCOMPARE(s.page(), abc.data());
        router.go(QStringLiteral("/watch?video=xyz"));
        // The old page is deleted from the event loop, so its end is waited for.
        QTRY_VERIFY(!abc);
        QCOMPARE(s.page()->property("video").toString(), QStringLiteral("xyz"));
        QPointer<QWidget> xyz = s.page();
        router.go(QStringLiteral("/watch"));
        QTRY_VERIFY(!xyz);
        QVERIFY(!s.page()->property("video").isValid());

        // The same for the Comments branch, keyed "comments" without a video.
        QPointer<QWidget> comments = (router.go(QStringLiteral("/comments")), s.page());
        router.go(QStringLiteral("/comments?video=v1"));
        QTRY_VERIFY(!comments);

        router.go(QStringLiteral("/login"));
        // The redirect of a signed-in user from the login page leads to plain "/watch", whatever
        // page was open before.
        QCOMPARE(s.location(), QStringLiteral("/watch"));
        // A location no route matches gets the router's own error page.
        router.go(QStringLiteral("/nowhere"));
        QCOMPARE(s.page()->objectName(), QStringLiteral("routerErrorPage"));
    }

    void signingInAndOutMovesBetweenLoginAndWatch()
    {
        Startup s;
        s.run();
        QCOMPARE(s.location(), QStringLiteral("/login"));
        s.app()->router().go(QStringLiteral("/display"));
        // Signed out, a visit to a page ends on the login page; this is the first row of rules in
        // redirect_data at work in the running router.
        QCOMPARE(s.location(), QStringLiteral("/login"));
        s.auth->signInAs(kAnn);
        // Compared without waiting: the router must react to the account's signal itself.
        QCOMPARE(s.location(), QStringLiteral("/watch"));
        // Signing out is tried from a page other than Watch, so the way back to login does not
        // depend on where the user was.
        s.app()->router().go(QStringLiteral("/script"));
        s.auth->signOutNow();
        QCOMPARE(s.location(), QStringLiteral("/login"));
    }

    void theDisplayPageLiesOutsideTheShell()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        // Shows that a shell exists beforehand; without this, its absence at the end would prove
        // nothing.
        QVERIFY(s.app()->findChild<AppScaffold*>());
        s.app()->router().go(QStringLiteral("/display"));
        auto* page = qobject_cast<DisplayScreen*>(s.page());
        QVERIFY(page);
        QCOMPARE(page->property("pageTitle").toString(), QStringLiteral("Display page"));
        // Signed in, it follows the user's display document.
        QTRY_COMPARE(page->view(), DisplayScreen::View::idle);
        // Climbs from the page to the top of the window: none of the widgets around it may be the
        // shell.
        for (QWidget* w = page; w; w = w->parentWidget())
            QVERIFY(!qobject_cast<AppScaffold*>(w));
        // The shell is not just bypassed but gone from the app's widgets while the display page
        // shows.
        QVERIFY(!s.app()->findChild<AppScaffold*>());
    }

    void theFriendsDestinationPushesTheFriendsScreen()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        goToDestination(s.page(), NavDestination::friends);
        // Pushed on top of the shell: the count grows, and the page below stays where it was.
        QCOMPARE(s.app()->routerView()->pushedCount(), 1);
        QVERIFY(qobject_cast<FriendsScreen*>(s.app()->routerView()->currentPage()));
    }

    // The rail and the drawer bring a branch back as the user left it: the same Watch page and session.
    void aShellDestinationBringsItsBranchBackAsItWasLeft()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        Router& router = s.app()->router();
        router.go(QStringLiteral("/watch?video=abc"));
        QPointer<WatchScreen> watch = qobject_cast<WatchScreen*>(s.page());
        QVERIFY(watch);
        // The address stands for the session. The same controller after the round trip means that
        // the chat was neither stopped nor started again.
        ChatController* controller = &watch->controller();
        auto* scaffold = s.app()->framedPage()->findChild<AppScaffold*>();
        // The clicks below need the rail, which the 1200-wide window shows.
        QVERIFY(scaffold && scaffold->isRailShown());

        QTest::mouseClick(scaffold->rail()->tile(NavDestination::profile), Qt::LeftButton);
        QVERIFY(qobject_cast<ProfileScreen*>(s.page()));
        QTest::mouseClick(scaffold->rail()->tile(NavDestination::watch), Qt::LeftButton);
        // Runs pending deletions now, so a page that had been scheduled for deletion would be gone
        // before the pointers are compared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The video is still in the address, although the rail's tile names only the destination.
        QCOMPARE(s.location(), QStringLiteral("/watch?video=abc"));
        QCOMPARE(s.page(), watch.data());
        QCOMPARE(&watch->controller(), controller);

        // The drawer's entries go the same way, for Comments too.
        router.go(QStringLiteral("/comments?video=c1"));
        QPointer<QWidget> comments = s.page();
        // Opens the drawer over a page and picks an entry. A failed check in here returns from the
        // lambda only, but QtTest marks the test as failed all the same.
        const auto choose = [](QWidget* from, const QString& path, NavDestination destination) {
            AppNavDrawer* drawer = AppNavDrawer::open(from, path);
            QVERIFY(drawer);
            // The drawer's entries and destinations run in parallel, so the index found in one
            // list selects the widget in the other.
            QTest::mouseClick(drawer->entries()[drawer->destinations().indexOf(destination)], Qt::LeftButton);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        choose(comments, QStringLiteral("/comments"), NavDestination::watch);
        QCOMPARE(s.page(), watch.data());
        choose(watch, QStringLiteral("/watch"), NavDestination::comments);
        QCOMPARE(s.location(), QStringLiteral("/comments?video=c1"));
        QCOMPARE(s.page(), comments.data());
        // Still alive after Comments was brought back to the front.
        QVERIFY(watch);
    }

    // Every page pushed over the shell is left by Escape and by the mouse's back button, as by its arrow.
    void backKeysLeaveEveryPushedPage_data()
    {
        QTest::addColumn<NavDestination>("destination");
        QTest::addColumn<bool>("escape");
        for (const NavDestinationInfo& info : navDestinations()) {
            // Left out are the destinations that are not pushed over the shell: its own branches,
            // the display page with a route outside it, and help, which opens as a sheet.
            if (info.kind == NavKind::shell || info.destination == NavDestination::display
                || info.destination == NavDestination::help)
                continue;
            // Two rows for each destination, one for each way back. The label makes a failing row
            // easy to find.
            QTest::addRow("%s, Escape", qPrintable(info.label)) << info.destination << true;
            QTest::addRow("%s, back button", qPrintable(info.label)) << info.destination << false;
        }
    }

    // Pushes a destination's screen, leaves it by key or mouse button, and checks that the shell's
    // page is on top again as the same object and that the pushed screen is deleted.
    void backKeysLeaveEveryPushedPage()
    {
        QFETCH(NavDestination, destination);
        QFETCH(bool, escape);

        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        s.window.activateWindow();
        // Keyboard focus exists only in an active window; without this wait the focus check below
        // could look at nothing.
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QPointer<QWidget> shell = s.page();
        goToDestination(shell, destination);
        RouterView* view = s.app()->routerView();
        // The screen was really pushed, so the zero at the end is the work of the back key.
        QCOMPARE(view->pushedCount(), 1);
        QPointer<QWidget> page = view->currentPage();
        QVERIFY(!qobject_cast<PlaceholderPage*>(page.data())); // the destination's own screen
        QTest::qWait(50); // the page's first answers

        if (escape) {
            // Where the keyboard is: a control of the page, or nowhere.
            QWidget* focused = QApplication::focusWidget();
            // Focus left on the page underneath would send Escape to the wrong widget. On failure
            // the message names the class that holds it.
            QVERIFY2(!focused || page->isAncestorOf(focused) || focused == page,
                qPrintable(focused ? focused->metaObject()->className() : QString()));
            // With no focused widget the key goes to the window, and it must work from there as
            // well.
            QTest::keyClick(focused ? focused : &s.window, Qt::Key_Escape);
        } else {
            // Whatever lies under the pointer in the middle of the page.
            const QPoint middle = page->rect().center();
            // Gives the child widget at that point, or null where the page itself is bare.
            QWidget* under = page->childAt(middle);
            QWidget* target = under ? under : page.data();
            // The point has to be in the target's own coordinates: for a centre at (599, 399) and
            // a child placed at (500, 300), the click lands at (99, 99) in the child.
            QTest::mouseClick(target, Qt::BackButton, {}, target->mapFrom(page, middle));
        }
        // The screen leaves the stack during the event itself; only its deletion, checked last,
        // comes later.
        QCOMPARE(view->pushedCount(), 0);
        QCOMPARE(s.page(), shell.data());
        QTRY_VERIFY(!page);
    }

    // Checks that zoom changes the size of what the page holds and not the size of the frame. The
    // title's font serves as the measure, compared with its size at a zoom of 1.0.
    void zoomScalesTheWholeFrame()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        QCOMPARE(hollin::HollinThemes::zoom(), 1.0);
        QCOMPARE(s.app()->framedPage()->size(), QSize(1200, 800));
        // Looks the title up anew on each call and reads the pixel size the font really has. A
        // missing title gives 0, which the check on the first reading catches.
        const auto titleSize = [&s] {
            auto* title = s.page()->findChild<QLabel*>(QStringLiteral("titleBarTitle"));
            return title ? QFontInfo(title->font()).pixelSize() : 0;
        };
        const int titleAt100 = titleSize();
        QVERIFY(titleAt100 > 0);

        SavedPrefsStore* prefs = s.root->prefs();
        QVERIFY(!failureOf(prefs->setZoom(1.5)));
        QCOMPARE(hollin::HollinThemes::zoom(), 1.5);
        // The page keeps the window's size; what it holds grows. No scene, no proxy in between.
        QCOMPARE(s.app()->framedPage()->size(), QSize(1200, 800));
        QVERIFY(!s.app()->findChild<QGraphicsView*>());
        // One pixel of leeway for rounding: a title of 15 pixels would be due 22.5 at a zoom of
        // 1.5, so 22 and 23 both pass.
        QVERIFY(qAbs(titleSize() - titleAt100 * 1.5) <= 1);
        // The window is 1200 wide whatever the zoom: the rail stays.
        auto* scaffold = s.app()->framedPage()->findChild<AppScaffold*>();
        QVERIFY(scaffold);
        QVERIFY(scaffold->isRailShown());
        // Pages find the dependencies and the router from their own place among the widgets, and
        // this must still work while the frame is scaled.
        QCOMPARE(&AppDependencies::of(s.page()), &s.app()->dependencies());
        QCOMPARE(Router::of(s.page()), &s.app()->router());

        QVERIFY(!failureOf(prefs->setZoom(0.5)));
        // Measured against the size at 1.0 again, so shrinking may not build on the enlarged size.
        QVERIFY(qAbs(titleSize() - titleAt100 * 0.5) <= 1);

        // Steps that add up to 1 in binary only nearly take the scaling away all the same.
        QVERIFY(!failureOf(prefs->setZoom(1.0)));
        // Three steps of 0.1 up and three down lead from 1.0 to about 1.3 and back to where they
        // began.
        for (int i = 0; i < 3; ++i)
            QVERIFY(!failureOf(prefs->nudgeZoom(0.1)));
        for (int i = 0; i < 3; ++i)
            QVERIFY(!failureOf(prefs->nudgeZoom(-0.1)));
        QCOMPARE(hollin::HollinThemes::zoom(), 1.0);
        // An exact comparison this time: back at 1.0 the title must have its first size, without a
        // pixel of drift.
        QCOMPARE(titleSize(), titleAt100);
    }

    void dependenciesAreTheSameEverywhere()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QWidget* watch = s.page();
        s.app()->router().go(QStringLiteral("/profile"));
        // Compares addresses: two pages of different branches must reach one and the same set of
        // dependencies.
        QCOMPARE(&AppDependencies::of(watch), &AppDependencies::of(s.page()));
        QWidget outside;
        // A widget outside the app has nothing to find. The searching call answers with null,
        // while the one that promises a reference can only throw.
        QVERIFY(!AppDependencies::find(&outside));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, AppDependencies::of(&outside));
    }

    void theProfileChangesTheLookAndSignsOut()
    {
        Startup s;
        // The profile screen changes the process's service, so start-up must use that one; with
        // the fixture's own, the clicks would change a service the app does not follow.
        s.processTheme = true;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        hollin::HollinThemeService& theme = hollin::HollinThemeService::instance();
        s.app()->router().go(QStringLiteral("/profile"));
        QWidget* profile = s.page();
        QVERIFY(qobject_cast<ProfileScreen*>(profile));
        QVERIFY(profile->isVisible());
        ListTile* dark = rowTitled(profile, QStringLiteral("Dark"));
        ListTile* light = rowTitled(profile, QStringLiteral("Light"));
        QVERIFY(dark && light);
        // The look of a first run, so the click on Light below is a real change.
        QVERIFY(dark->isChecked());
        QCOMPARE(rowTitled(profile, QStringLiteral("Classic"))->subtitleLabel()->text(),
            QStringLiteral("Traditional blue Material style"));

        QTest::mouseClick(light, Qt::LeftButton);
        // The choice has to arrive in several places: the service, the look in force, the device
        // store for the next start, and the rows' marks.
        QCOMPARE(theme.mode(), HollinThemeMode::light);
        QCOMPARE(hollin::HollinThemes::current().mode, HollinThemeMode::light);
        QCOMPARE(s.device().getString(QString::fromLatin1(hollin::HollinThemeService::kStoreKey)),
            QStringLiteral("light"));
        QVERIFY(light->isChecked());
        QVERIFY(!dark->isChecked());

        QTest::mouseClick(rowTitled(profile, QStringLiteral("Sign out")), Qt::LeftButton);
        // Signing out from the profile runs through tasks and signals, so the router's move is
        // waited for; the account and the stores are checked after it.
        QTRY_COMPARE(s.location(), QStringLiteral("/login"));
        QVERIFY(!s.auth->currentUser());
        QCOMPARE(s.root->prefs()->uid(), std::nullopt);
        QCOMPARE(s.root->donations()->uid(), std::nullopt);
    }

    void helpFromTheRailOpensTheHelpSheet()
    {
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        auto* scaffold = s.app()->framedPage()->findChild<AppScaffold*>();
        QVERIFY(scaffold && scaffold->isRailShown());
        // Help is an entry of the rail like the others, but a click on it must not change the
        // route.
        QTest::mouseClick(scaffold->rail()->tile(NavDestination::help), Qt::LeftButton);
        BottomSheet* sheet = nullptr;
        // The assignment is the condition: the search is repeated until it finds a sheet, and the
        // doubled parentheses show that no comparison was meant.
        QTRY_VERIFY((sheet = s.window.findChild<BottomSheet*>()));
        auto* help = qobject_cast<HelpSheet*>(sheet->content());
        QVERIFY(help);
        QCOMPARE(help->titleLabel()->text(), QStringLiteral("Using Corvalis"));
        // A sheet over the page, not a page of its own.
        QCOMPARE(s.app()->routerView()->pushedCount(), 0);
        // The address is still that of the page under the sheet.
        QCOMPARE(s.location(), QStringLiteral("/watch"));
    }

    // ---- the local run: the real cloud plug-ins on the emulators, across a restart
    // ------------------------------

    void signInMoveAroundChangeTheLookRestartAndSignOut()
    {
        // Clears what earlier runs left in the emulators, so accounts and documents found later
        // come from this test.
        QVERIFY(Emulators::wipe());
        QTemporaryDir device;
        // Shared by both processes below, as a device's secure storage outlasts a restart; the
        // second start finds its sign-in there.
        auto secure = std::make_shared<InMemorySecureStore>();
        // The current time makes the account's identifier differ from one run to the next.
        const QString googleSub
            = QStringLiteral("local-run-") + QString::number(QDateTime::currentMSecsSinceEpoch());

        // One process of the app: its own plug-ins, theme service and root, over the device's stores.
        struct Process {
            // Holds the cloud plug-ins once start() has handed them over. It is the first member
            // and so the last to be destroyed.
            plugins::PluginRegistry registry;
            CloudStack stack;
            KeyValueStore kv;
            QWidget window;
            QPointer<AppRoot> root;
            Process(std::shared_ptr<InMemorySecureStore> store, const QString& folder)
                : stack(store)
                , kv(folder)
            {
                window.resize(1200, 800);
                new QVBoxLayout(&window);
                root = new AppRoot(&window);
                window.layout()->addWidget(root);
                window.show();
            }
            // As in the Startup fixture, the root ends before the plug-ins and stores it works
            // with.
            ~Process() { delete root.data(); }
            void start(InMemorySecureStore& secureStore)
            {
                // A copy, which start-up receives by way of the environment.
                cloud::CloudOptions options = stack.options;
                // release() gives the ownership to the registry and leaves the stack without the
                // plug-in, so start() can be called once for each Process.
                registry.registerPlugin(
                    QString::fromLatin1(cloud::kCloudFirestorePluginName), stack.firestore.release());
                registry.registerPlugin(
                    QString::fromLatin1(cloud::kCloudAuthPluginName), stack.auth.release());
                registry.registerPlugin(
                    QString::fromLatin1(cloud::kCloudCorePluginName), stack.core.release());
                StartupEnvironment env;
                env.registry = &registry;
                env.deviceStore = &kv;
                env.secureStore = &secureStore;
                env.cloudOptions = options;
                env.googleAuth
                    = [] { return std::make_unique<auth::GoogleAuth>(auth::GoogleAuth::Options {}); };
                // Can be waited for to the end because this start is expected to succeed; a start
                // that stops at the error screen would keep the task open until someone chooses.
                QCoro::waitFor(runStartup(root, std::move(env)));
                QCoreApplication::processEvents();
            }
            // Found by interface, not by name. Valid only after start(), since the registry is
            // empty before and the pointer is not checked.
            cloud::CloudAuth& auth() { return *registry.find<cloud::CloudAuth>(); }
            QString location() const { return root->app()->router().currentLocation().toString(); }
        };

        QString uid;
        {
            // Ends with the block, which closes the first app before the second one opens the same
            // device folder.
            Process first(secure, device.path());
            first.start(*secure);
            QVERIFY(first.root->app());
            QCOMPARE(first.location(), QStringLiteral("/login"));
            // Signs in through the emulator with a made-up Google identity, so no browser and no
            // real account are needed.
            const auto signIn = await(first.auth().signInWithGoogleCredential(
                fakeGoogleIdToken(googleSub, QStringLiteral("run@example.com"), QStringLiteral("Run User")),
                std::nullopt));
            QVERIFY(signIn.ok());
            // Kept outside the block: after the restart, the restored user must have this same
            // uid.
            uid = signIn.value->uid;
            QTRY_COMPARE(first.location(), QStringLiteral("/watch"));
            QTRY_COMPARE(first.root->prefs()->uid(), std::optional<QString>(uid));

            // The four branches through the rail.
            auto* scaffold = first.root->app()->framedPage()->findChild<AppScaffold*>();
            QVERIFY(scaffold && scaffold->isRailShown());
            // The last stop is Watch, so the page is one with a header when the zoom button is
            // looked up below.
            for (NavDestination d : { NavDestination::comments, NavDestination::script,
                     NavDestination::profile, NavDestination::watch }) {
                QTest::mouseClick(scaffold->rail()->tile(d), Qt::LeftButton);
                QCOMPARE(first.root->app()->router().currentLocation().path, navInfo(d).path);
            }
            // Zoom from the header, the look from the profile.
            auto* header = first.root->app()->routerView()->currentPage()->findChild<HeaderActions*>();
            QVERIFY(header);
            QTest::mouseClick(header->zoomInButton(), Qt::LeftButton);
            // One press adds a step of 0.1 to the 1.0 of a new user.
            QTRY_COMPARE(first.root->prefs()->zoom(), 1.1);
            QTRY_COMPARE(hollin::HollinThemes::zoom(), 1.1);
            first.root->app()->router().go(QStringLiteral("/profile"));
            QWidget* profile = first.root->app()->routerView()->currentPage();
            QVERIFY(qobject_cast<ProfileScreen*>(profile));
            ListTile* classic = rowTitled(profile, QStringLiteral("Classic"));
            QVERIFY(classic);
            QTest::mouseClick(classic, Qt::LeftButton);
            // The click changes the process's service directly, so there is nothing to wait for.
            QCOMPARE(hollin::HollinThemeService::instance().mode(), HollinThemeMode::classic);
            // The profile reached the cloud (a write through the emulator, slow on a loaded machine).
            QTRY_VERIFY_WITH_TIMEOUT(
                adminGet(Emulators::projectId(), "crvUsers/" + uid).contains("Run User"), 30000);
        }

        // Between the two runs the process's look is another, kept nowhere: the next start must read it back.
        hollin::HollinThemeService::instance().init(parkedThemeStore_);
        // Differs from the Classic chosen before. If the next start failed to read the device
        // store, this look would remain and the comparison further down would fail.
        hollin::HollinThemeService::instance().setMode(HollinThemeMode::light);

        // The next start: still signed in, same zoom and look.
        Process second(secure, device.path());
        second.start(*secure);
        QVERIFY(second.root->app());
        // Without a user, an empty one is compared, so a lost sign-in shows up as a plain mismatch
        // of uids.
        QCOMPARE(second.auth().currentUser().value_or(cloud::CloudUser {}).uid, uid);
        QTRY_COMPARE(second.location(), QStringLiteral("/watch"));
        // No waiting: the preferences of a kept sign-in are loaded before the root runs.
        QCOMPARE(second.root->prefs()->zoom(), 1.1);
        QCOMPARE(hollin::HollinThemes::zoom(), 1.1);
        QCOMPARE(hollin::HollinThemeService::instance().mode(), HollinThemeMode::classic);

        second.root->app()->router().go(QStringLiteral("/profile"));
        QWidget* profile = second.root->app()->routerView()->currentPage();
        QVERIFY(qobject_cast<ProfileScreen*>(profile));
        ListTile* signOut = rowTitled(profile, QStringLiteral("Sign out"));
        QVERIFY(signOut);
        // Calls the row's click directly instead of sending a mouse event to it.
        signOut->click();
        QTRY_COMPARE(second.location(), QStringLiteral("/login"));
        // The sign-out is complete in the real account plug-in too, not just in the router.
        QVERIFY(!second.auth().currentUser());
        QCOMPARE(second.root->prefs()->uid(), std::nullopt);
        QCOMPARE(second.root->donations()->uid(), std::nullopt);
    }

    void screenshots()
    {
        const QString folder = qEnvironmentVariable("CORVALIS_SCREENSHOT_DIR");
        // Writes pictures for a person to look at, so it is skipped unless a folder is named. Its
        // checks say that files were saved, not that they look right.
        if (folder.isEmpty())
            QSKIP("set CORVALIS_SCREENSHOT_DIR to write pictures of the shell");
        Startup s;
        s.auth->setSignedInAtStart(kAnn);
        // Stored beforehand, so the first picture is dark by choice and not by the first-run
        // default.
        s.device().set(QString::fromLatin1(hollin::HollinThemeService::kStoreKey), QStringLiteral("dark"));
        s.run();
        QTRY_VERIFY(!s.app()->isShowingSplash());
        QTest::qWait(100);
        QVERIFY(s.window.grab().save(folder + QStringLiteral("/shell-dark.png")));
        s.theme.setMode(HollinThemeMode::light);
        // Gives the window time to take on the new look before it is grabbed; the later waits have
        // the same purpose.
        QTest::qWait(300);
        QVERIFY(s.window.grab().save(folder + QStringLiteral("/shell-light.png")));
        for (auto mode : { HollinThemeMode::classic, HollinThemeMode::highContrast }) {
            s.theme.setMode(mode);
            QTest::qWait(300);
            // The mode's own name ends up in the file name, so the two looks do not overwrite each
            // other.
            QVERIFY(
                s.window.grab().save(folder + QStringLiteral("/shell-%1.png").arg(hollin::modeName(mode))));
        }
        s.theme.setMode(HollinThemeMode::dark);
        QTest::qWait(300);
        auto* scaffold = s.app()->framedPage()->findChild<AppScaffold*>();
        // Switches the rail to its collapsed form; the second call after the picture puts it back.
        scaffold->togglePin();
        QTest::qWait(50);
        QVERIFY(s.window.grab().save(folder + QStringLiteral("/shell-collapsed.png")));
        scaffold->togglePin();
        s.theme.setMode(HollinThemeMode::light);
        // Narrow enough to show the layout that goes with the drawer, which is then opened over
        // the page.
        s.window.resize(700, 800);
        QTest::qWait(300);
        AppNavDrawer::open(s.page(), QStringLiteral("/watch"));
        QTest::qWait(100);
        QVERIFY(s.window.grab().save(folder + QStringLiteral("/shell-narrow-drawer.png")));
        // Closes the drawer before the window grows again, so it does not lie over the last
        // picture.
        if (auto* overlay = s.window.findChild<ModalOverlay*>())
            overlay->finish();
        s.window.resize(1200, 800);
        // The last setting is for the zoomed picture alone; a failure to store it ends the test
        // before the grab.
        QVERIFY(!failureOf(s.root->prefs()->setZoom(1.3)));
        QTest::qWait(100);
        QVERIFY(s.window.grab().save(folder + QStringLiteral("/shell-zoom130.png")));
    }
};

// Provides main(). The generated file included after it is needed because the test class, with its
// Q_OBJECT, is declared in a source file and not in a header.
QTEST_MAIN(TstAppCore)
#include "tst_app_core.moc"
