/*
 * Drives the profile page through its real widgets: a test builds an App, clicks rows and buttons,
 * and compares the notices, labels and stored values that follow. The services behind the page run
 * on an in-memory database, a fake sign-in and a local HTTP server with scripted answers. The
 * order matters: first seed the stores, queue server answers and set dialog hooks, then call
 * load(), then show(), and only then ask for screen(). Consent and confirm dialogs are answered by
 * static hooks, and the theme is a process-wide setting, so cleanup() resets all three between
 * tests.
 */
#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/auth/fallback_sign_in_client.h"
#include "app/core/auth/google_auth.h"
#include "app/core/consent/write_consent_dialog.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/profile/api_key_dialog.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/profile/list_tile.h"
#include "app/features/profile/profile_identity.h"
#include "app/features/profile/profile_screen.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/social_repository.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_update_checker/test_build_toggle.h"
#include "hollin_update_checker/toggle_switch.h"
#include "hollin_update_checker/update_service.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::FakeCloudAuth;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::MemoryFirestore;
using corvalis::testing::ScriptedResponse;

namespace {

const QString kUid = QStringLiteral("uid-alice");

// One stored watch list as JSON text. For "guests" and "Guests" it gives
// {"id":"guests","name":"Guests","members":["Ann"]}. Nothing is escaped, so the arguments must not
// contain quotes or backslashes.
QString watchListText(const char* id, const char* name)
{
    return QStringLiteral(R"({"id":"%1","name":"%2","members":["Ann"]})")
        .arg(QLatin1String(id), QLatin1String(name));
}

// The app around one profile screen: its services, a window with notices, and a router whose redirect sends
// a signed-out user to the login page, as the app's own does.
struct App {
    App()
    {
        // Listening starts here because show() later hands the server's base URL to the profile
        // screen.
        server.listen();
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        // The store is built on *kv, so kv has to exist first.
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        // The same uid that load() uses, so the signed-in user and the owner of the loaded
        // preferences are one person. identityWithoutChannel expects exactly this name and address
        // on the page.
        auth.setSignedInAtStart(cloud::CloudUser {
            kUid, QStringLiteral("alice@example.com"), QStringLiteral("Alice Example"), std::nullopt });

        auth::GoogleAuth::Options googleOptions;
        googleOptions.makeChooser
            = [] { return std::make_unique<auth::DesktopOAuthChooser>(auth::DesktopOAuthConfig {}); };
        // The fallback client gets the same secure store the tests can reach. That is how
        // signOutReachesLogin can plant a token and see it disappear. The lambda keeps this, so
        // the App must stay at its address while google lives.
        googleOptions.makeFallback = [this] {
            return std::make_shared<auth::FallbackSignInClient>(auth::DesktopOAuthConfig {}, secure);
        };
        googleOptions.clock = &clock;
        google = std::make_unique<auth::GoogleAuth>(std::move(googleOptions));
    }

    // Blocks in a nested event loop until the preferences of kUid have been loaded. Data for the
    // key-value store is seeded before this call, as importFromTwoAccounts does.
    void load() { QCoro::waitFor(store->loadForUser(kUid)); }

    // Builds the widget tree and waits until the window is exposed. Call it once per App, after
    // load(): notices and view are null until then, and screen() and open() look into what is
    // built here.
    void show()
    {
        window.resize(900, 700);
        notices = new NoticeHost(&window);
        AppServices services;
        services.prefs = store.get();
        services.social = &social;
        services.presence = &presence;
        AppPlatform platform;
        platform.cloudAuth = &auth;
        platform.deviceStore = kv.get();
        platform.clock = &clock;
        platform.googleAuth = google.get();
        // The window owns this object through the parent argument, so no variable is kept. It is
        // in place before the router view exists.
        new AppDependencies(services, platform, &window);

        RouterConfig config;
        config.routes.append(Route { QStringLiteral("/login"),
            [](const RouteLocation&) {
                auto* page = new QLabel(QStringLiteral("Login page"));
                // signOutReachesLogin recognises the login page by this name.
                page->setObjectName(QStringLiteral("loginPage"));
                return page;
            },
            {} });
        config.shell.branches.append(Route { QStringLiteral("/profile"),
            [this](const RouteLocation&) {
                ProfileScreen::Options options;
                // Sends the page's channel requests to the fake server, where a test can count
                // them and read their headers.
                options.youtubeBaseUrl = server.baseUrl();
                // A coroutine without captures, so nothing it uses can go away while it is
                // suspended. The fixed token comes back in identityWithoutChannel as the header
                // "Bearer access-token".
                options.youtubeToken = [](QStringList) -> QCoro::Task<std::optional<QString>> {
                    co_return QStringLiteral("access-token");
                };
                options.updates = &updates;
                return new ProfileScreen(*store, options);
            },
            {} });
        config.redirect = [this](const RouteLocation& location) -> std::optional<QString> {
            const bool signedIn = auth.currentUser().has_value();
            // The path check stops a loop: signed out on "/profile" gives "/login", but signed out
            // on "/login" must give no redirect, or the login page would redirect to itself.
            if (!signedIn && location.path != QLatin1String("/login"))
                return QStringLiteral("/login");
            return std::nullopt;
        };
        config.initialLocation = QStringLiteral("/profile");
        router = std::make_unique<Router>(std::move(config));
        // The redirect is evaluated again when the sign-in state changes; without this a sign-out
        // would leave the user on the profile page. The router is the context object, so the
        // connection ends with it.
        QObject::connect(
            &auth, &cloud::CloudAuth::authStateChanged, router.get(), [this] { router->refresh(); });
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RouterView(*router, &window);
        layout->addWidget(view);
        window.show();
        // A failed QVERIFY in a helper returns from the helper alone; the failure is still
        // recorded against the running test.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // Null when another page is current, for example the login page after a sign-out. Valid only
    // after show(), which sets view.
    ProfileScreen* screen() const { return qobject_cast<ProfileScreen*>(view->currentPage()); }
    // Empty both before show() and when no notice is on screen, so a test can compare with an
    // empty string to prove that nothing was announced.
    QString notice() const { return notices && notices->isShowing() ? notices->currentText() : QString(); }
    // Finds the last T anywhere below the window, or null. A dialog that was closed may still be
    // in the tree for a while, so callers that open a second one also check isVisible().
    template <typename T> T* open() const
    {
        const auto found = window.findChildren<T*>();
        return found.isEmpty() ? nullptr : found.last();
    }

    // The order of these members is part of the design. Later ones are built from earlier ones,
    // such as sync from firestore and presence from firestore and social, and they are destroyed
    // in reverse, so a user of a service goes before the service.
    QTemporaryDir dataDir;
    ManualClock clock;
    // One database behind sync, social and presence, so what one of them writes is visible to the
    // others and to the test.
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeCloudAuth auth;
    SocialRepository social { firestore };
    PresenceRepository presence { firestore, social };
    std::unique_ptr<auth::GoogleAuth> google;
    FakeHttpServer server;
    update::UpdateService updates;
    QWidget window;
    NoticeHost* notices = nullptr;
    std::unique_ptr<Router> router;
    RouterView* view = nullptr;
};

// Keeps the order of the rows, so comparing the result checks the order on the page as well as the
// texts.
QStringList titles(const QList<ListTile*>& tiles)
{
    QStringList out;
    for (const ListTile* tile : tiles)
        out.append(tile->titleLabel()->text());
    return out;
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot ending in _data supplies the
// rows for the slot it is named after, and cleanup() runs after each row.
class TestProfileScreen : public QObject {
    Q_OBJECT

private slots:
    void cleanup();

    void apiKeySubtitle_data();
    void apiKeySubtitle();
    void settingAndClearingTheKey();
    void keyFieldIsMasked();
    void postingSwitchWithoutDialog();
    void autoLikeThroughConsent_data();
    void autoLikeThroughConsent();
    void themeRows();
    void linkRowsAndAdminRows();
    void importFromTwoAccounts();
    void importFailure();
    void identityWithoutChannel();
    void identityLoadsChannel();
    void signOutReachesLogin();
    void signOutStopsSharingFirst_data();
    void signOutStopsSharingFirst();
    void helpSheet();
};

void TestProfileScreen::cleanup()
{
    // The hooks hold lambdas that capture a test's local variables by reference. Left in place, a
    // later dialog would call into variables that no longer exist.
    WriteConsentDialog::setTestHook({});
    ConfirmDialog::setTestHook({});
    // The theme service outlives each App. themeRows expects to start in light mode and leaves
    // dark mode behind.
    hollin::HollinThemeService::instance().setMode(hollin::HollinThemeMode::light);
}

// The mask is four dots whatever the length of the key. The last four characters follow only when
// the key has more than four: "abcde" ends in "bcde", while "abcd" shows dots alone, since its
// last four would be the whole key.
void TestProfileScreen::apiKeySubtitle_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("none")
        << ""
        << "Optional — add your own key so your live chats don’t use the app’s shared quota.";
    QTest::newRow("four characters show nothing") << "abcd"
                                                  << "On — your chats use your own quota (••••)";
    QTest::newRow("five show the last four") << "abcde"
                                             << "On — your chats use your own quota (••••bcde)";
    QTest::newRow("a real-looking key") << "AIzaSyD-secret-9f3K"
                                        << "On — your chats use your own quota (••••9f3K)";
}

void TestProfileScreen::apiKeySubtitle()
{
    QFETCH(QString, key);
    // The qualified name is needed because this slot has the same name and would hide the free
    // function. QTEST compares the result with the "subtitle" column of the current row.
    QTEST(corvalis::apiKeySubtitle(key), "subtitle");
}

// Four steps on one App, each starting from the state the step before left: save a key, cancel,
// remove, and save blanks.
void TestProfileScreen::settingAndClearingTheKey()
{
    App app;
    app.load();
    app.show();
    ProfileScreen* screen = app.screen();
    QVERIFY(screen);
    // An invalid colour means the row sets none of its own, which is the state without a key.
    QVERIFY(!screen->apiKeyRow()->iconColour().isValid());

    // Save a key: the notice, the masked row, the green key.
    QTest::mouseClick(screen->apiKeyRow(), Qt::LeftButton);
    ApiKeyDialog* dialog = nullptr;
    // The assignment sits inside the retried expression, so the pointer is looked up again at each
    // try until the dialog exists.
    QTRY_VERIFY((dialog = app.open<ApiKeyDialog>()));
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("My YouTube API key"));
    // With no key stored there is nothing to remove, so the button is absent and its accessor
    // gives null.
    QVERIFY(!dialog->removeButton());
    // The blanks on both sides must be gone from the stored key, which is compared below without
    // them.
    dialog->field()->setText(QStringLiteral("  AIzaSyD-secret-9f3K  "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(app.notice(), QStringLiteral("Saved — your chats will use your own quota."));
    QCOMPARE(app.store->ownApiKey(), QStringLiteral("AIzaSyD-secret-9f3K"));
    QCOMPARE(screen->apiKeyRow()->subtitleLabel()->text(),
        QStringLiteral("On — your chats use your own quota (••••9f3K)"));
    QCOMPARE(screen->apiKeyRow()->iconColour(), QColor(0xFF4CAF50));
    QVERIFY(!screen->apiKeyRow()->subtitleLabel()->text().contains(QStringLiteral("secret")));

    // Cancel changes nothing.
    app.notices->hideCurrent();
    QTest::mouseClick(screen->apiKeyRow(), Qt::LeftButton);
    // Visibility is part of the condition because the first dialog might still be found in the
    // tree.
    QTRY_VERIFY((dialog = app.open<ApiKeyDialog>()) && dialog->isVisible());
    QCOMPARE(dialog->field()->text(), QStringLiteral("AIzaSyD-secret-9f3K"));
    QVERIFY(dialog->removeButton());
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    // Nothing signals that a change did not happen, so a short wait gives an unwanted write or
    // notice time to show up.
    QTest::qWait(50);
    QCOMPARE(app.store->ownApiKey(), QStringLiteral("AIzaSyD-secret-9f3K"));
    // This check has meaning because the notice of the first save was hidden before the dialog was
    // opened again.
    QCOMPARE(app.notice(), QString());

    // "Remove" clears it.
    QTest::mouseClick(screen->apiKeyRow(), Qt::LeftButton);
    QTRY_VERIFY((dialog = app.open<ApiKeyDialog>()) && dialog->isVisible() && dialog->removeButton());
    QTest::mouseClick(dialog->removeButton(), Qt::LeftButton);
    QTRY_COMPARE(app.notice(), QStringLiteral("Your API key removed — using the app’s shared quota."));
    QCOMPARE(app.store->ownApiKey(), QString());
    QVERIFY(!screen->apiKeyRow()->iconColour().isValid());

    // "Save" with only blanks removes the key too.
    app.notices->hideCurrent();
    // The notice awaited at the end has the same text as the last one, so that one had to be
    // hidden first or the wait would succeed at once. The key is put back through the store
    // directly, without the dialog.
    QCoro::waitFor(app.store->setOwnApiKey(QStringLiteral("AIzaOld1234")));
    QTest::mouseClick(screen->apiKeyRow(), Qt::LeftButton);
    QTRY_VERIFY((dialog = app.open<ApiKeyDialog>()) && dialog->isVisible() && dialog->removeButton());
    // Trimming turns the blanks into an empty key, which counts as removal and not as a key of
    // three blanks.
    dialog->field()->setText(QStringLiteral("   "));
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    QTRY_COMPARE(app.notice(), QStringLiteral("Your API key removed — using the app’s shared quota."));
    QCOMPARE(app.store->ownApiKey(), QString());
    QCOMPARE(screen->apiKeyRow()->subtitleLabel()->text(),
        QStringLiteral("Optional — add your own key so your live chats don’t use the app’s shared quota."));
}

// Uses the dialog alone, without an App. The field starts masked, and each trigger of the action
// flips it between Password and Normal.
void TestProfileScreen::keyFieldIsMasked()
{
    ApiKeyDialog dialog(QStringLiteral("AIzaSyD-secret-9f3K"));
    QCOMPARE(dialog.fieldLabel()->text(), QStringLiteral("API key (AIza…)"));
    QCOMPARE(dialog.field()->echoMode(), QLineEdit::Password);
    // displayText() is what the field draws, while text() would return the key itself even when
    // masked.
    QVERIFY(!dialog.field()->displayText().contains(QStringLiteral("secret")));
    dialog.showKeyAction()->trigger();
    QCOMPARE(dialog.field()->echoMode(), QLineEdit::Normal);
    dialog.showKeyAction()->trigger();
    QCOMPARE(dialog.field()->echoMode(), QLineEdit::Password);
    QStringList buttons;
    for (const QPushButton* button : dialog.findChildren<QPushButton*>())
        buttons.append(button->text());
    // Compares the order as well as the texts. Remove is there because the dialog was opened with
    // a key.
    QCOMPARE(buttons, QStringList({ "Remove", "Cancel", "Save" }));
}

void TestProfileScreen::postingSwitchWithoutDialog()
{
    App app;
    app.load();
    int asked = 0;
    // The hook counts its calls and would refuse. If this switch asked for consent, the count
    // would no longer be 0.
    WriteConsentDialog::setTestHook([&](const QString&) {
        ++asked;
        return false;
    });
    app.show();
    ProfileScreen* screen = app.screen();
    QCOMPARE(screen->writeFeaturesRow()->subtitleLabel()->text(),
        QStringLiteral(
            "Off — reply and moderator tools are hidden. Turning this on asks YouTube for permission to "
            "post as you."));
    // The click goes to the row and not to the switch; the switch has to follow.
    QTest::mouseClick(screen->writeFeaturesRow(), Qt::LeftButton);
    QTRY_VERIFY(app.store->writeFeaturesEnabled());
    QVERIFY(screen->writeFeaturesSwitch()->isChecked());
    QCOMPARE(screen->writeFeaturesRow()->subtitleLabel()->text(),
        QStringLiteral("On — reply and moderator tools are available"));
    QCOMPARE(asked, 0);
}

void TestProfileScreen::autoLikeThroughConsent_data()
{
    QTest::addColumn<bool>("agrees");
    QTest::newRow("declined: stays off") << false;
    QTest::newRow("agreed: on") << true;
}

void TestProfileScreen::autoLikeThroughConsent()
{
    QFETCH(bool, agrees);
    App app;
    app.load();
    QStringList asked;
    // Stands in for the user's answer and records the phrase that the dialog would show for the
    // action.
    WriteConsentDialog::setTestHook([&](const QString& action) {
        asked.append(action);
        return agrees;
    });
    app.show();
    ProfileScreen* screen = app.screen();
    QTest::mouseClick(screen->autoLikeSwitch(), Qt::LeftButton);
    QTRY_COMPARE(asked, QStringList({ "auto-like videos" }));
    // When the user declines, the store keeps its value and there is no change to wait for. The
    // pause lets a wrong write arrive before the checks.
    QTest::qWait(50);
    // One column serves as both the answer given and the state expected afterwards: the setting
    // and the switch are on exactly when the user agreed.
    QCOMPARE(app.store->autoLike(), agrees);
    QCOMPARE(screen->autoLikeSwitch()->isChecked(), agrees);
    QCOMPARE(screen->autoLikeRow()->subtitleLabel()->text(),
        agrees ? QStringLiteral("On — the video you’re watching is liked automatically")
               : QStringLiteral("Off — turning this on asks YouTube for permission to like videos as you."));
    if (!agrees)
        return;
    // Turning it off asks nothing.
    QTest::mouseClick(screen->autoLikeSwitch(), Qt::LeftButton);
    QTRY_VERIFY(!app.store->autoLike());
    // Still 1 from switching on. Consent is needed to turn the feature on, not to turn it off.
    QCOMPARE(asked.size(), 1);
}

void TestProfileScreen::themeRows()
{
    App app;
    app.load();
    app.show();
    ProfileScreen* screen = app.screen();
    QCOMPARE(titles(screen->themeRows()), QStringList({ "Light", "Dark", "Classic", "High Contrast" }));
    QCOMPARE(screen->themeRows()[3]->subtitleLabel()->text(),
        QStringLiteral("Maximum contrast for accessibility"));
    // Light is selected at the start because cleanup() restores it after each test.
    QVERIFY(screen->themeRows()[0]->isChecked());
    QTest::mouseClick(screen->themeRows()[1], Qt::LeftButton);
    // Clicking a row changes the shared theme service itself, and the check mark moves from the
    // old row to the new one.
    QCOMPARE(hollin::HollinThemeService::instance().mode(), hollin::HollinThemeMode::dark);
    QVERIFY(screen->themeRows()[1]->isChecked());
    QVERIFY(!screen->themeRows()[0]->isChecked());
}

void TestProfileScreen::linkRowsAndAdminRows()
{
    App app;
    app.load();
    app.show();
    ProfileScreen* screen = app.screen();
    QCOMPARE(titles(screen->linkRows()),
        QStringList({ "Watch lists", "Hidden users", "Ignored words", "Layout presets", "Favourite channels",
            "My subscriptions", "Channel analytics", "Friends", "Import lists from another account",
            "Scheduled messages" }));
    QCOMPARE(screen->linkRows()[9]->subtitleLabel()->text(),
        QStringLiteral("Auto-post messages during a live (e.g. “Remember to like”)"));
    for (const ListTile* row : screen->linkRows())
        QVERIFY(row->hasChevron());
    // isHidden() tells whether the row itself was hidden. isVisible() would also be false for a
    // row whose parent is not shown.
    QVERIFY2(screen->importRow()->isHidden(), "no other account on this device");
    for (const ListTile* row : screen->adminRows())
        QVERIFY2(row->isHidden(), "not an administrator");

    // A link row pushes its screen over the shell; back returns here.
    QTest::mouseClick(screen->linkRows()[0], Qt::LeftButton);
    QTRY_COMPARE(app.view->pushedCount(), 1);
    app.router->pop();
    // The same object comes back, so the profile page stays alive beneath the pushed one and is
    // not built again.
    QTRY_COMPARE(app.view->currentPage(), screen);

    QCOMPARE(screen->footer()->appNameLabel()->text(), QStringLiteral("Corvalis"));
    QCOMPARE(screen->footer()->companyLabel()->text(), QStringLiteral("Hollin App Development"));
    // Only the beginning is compared, so the test does not depend on the version number.
    QVERIFY(screen->testBuildToggle()->versionLine()->text().startsWith(QStringLiteral("Version ")));
}

void TestProfileScreen::importFromTwoAccounts()
{
    App app;
    // The part after the double underscore is the uid of the owner. Lists stored under a uid other
    // than the signed-in one are what makes the import row appear, so they are seeded before
    // load() and show().
    app.kv->set(
        QStringLiteral("crv_watch_lists__uid-bob"), QStringList { watchListText("guests", "Guests") });
    app.kv->set(QStringLiteral("crv_watch_lists__uid-carol"), QStringList { watchListText("mods", "Mods") });
    app.load();
    std::optional<ConfirmRequest> asked;
    // Keeps the request so that its texts can be checked later, and answers yes.
    ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
        asked = request;
        return true;
    });
    app.show();
    ProfileScreen* screen = app.screen();
    QVERIFY(!screen->importRow()->isHidden());
    QTest::mouseClick(screen->importRow(), Qt::LeftButton);
    QTRY_VERIFY(!app.notice().isEmpty());
    // Checked before asked is dereferenced below; it stays empty if the import ran without asking.
    QVERIFY(asked);
    QCOMPARE(asked->title, QStringLiteral("Import lists from another account?"));
    QCOMPARE(asked->text,
        QStringLiteral(
            "This copies watch lists, filters, favourites and your dashboard layout saved under a different "
            "sign-in on this device into your current account (2 other accounts found). It won’t remove "
            "anything you already have."));
    QCOMPARE(asked->confirmLabel, QStringLiteral("Import"));
    const QStringList ids = [&] {
        QStringList out;
        for (const NamedWatchList& list : app.store->watchLists())
            out.append(list.id);
        return out;
    }();
    QVERIFY(ids.contains(QStringLiteral("guests")) && ids.contains(QStringLiteral("mods")));
    // One notice with both summaries, a single space between them: the same import done directly gives them.
    App twin;
    // A second App has its own temporary directory, so its import starts from the same data and
    // not from the result of the first. It needs no window.
    twin.kv->set(
        QStringLiteral("crv_watch_lists__uid-bob"), QStringList { watchListText("guests", "Guests") });
    twin.kv->set(QStringLiteral("crv_watch_lists__uid-carol"), QStringList { watchListText("mods", "Mods") });
    twin.load();
    // The expected notice is computed and not written out, so the summaries can be reworded
    // without changing this test. The order counts: uid-bob first, then uid-carol.
    const QString first = QCoro::waitFor(twin.store->importFromUser(QStringLiteral("uid-bob")));
    const QString second = QCoro::waitFor(twin.store->importFromUser(QStringLiteral("uid-carol")));
    QCOMPARE(app.notice(), first + QLatin1Char(' ') + second);
}

void TestProfileScreen::importFailure()
{
    App app;
    // Text that does not parse as JSON makes the import fail after the user has confirmed it.
    app.kv->set(QStringLiteral("crv_watch_lists__uid-bob"), QStringList { QStringLiteral("{not json") });
    app.load();
    int asked = 0;
    ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
        ++asked;
        // Confirms only when the text has the singular form for one account. With other wording
        // the import would not start and the wait for the notice would run out.
        return request.text.contains(QStringLiteral("(1 other account found)"));
    });
    app.show();
    QTest::mouseClick(app.screen()->importRow(), Qt::LeftButton);
    QTRY_VERIFY(app.notice().startsWith(QStringLiteral("Could not import: ")));
    QCOMPARE(asked, 1);
}

void TestProfileScreen::identityWithoutChannel()
{
    App app;
    // An answer without items is a successful request that found no channel, which is not the same
    // as an error.
    app.server.enqueue(ScriptedResponse::json(200, R"({"items":[]})"));
    app.load();
    app.show();
    ProfileIdentity* identity = app.screen()->identity();
    QVERIFY(identity);
    QCOMPARE(identity->titleLabel()->text(), QStringLiteral("Alice Example"));
    QCOMPARE(identity->subtitleText(), QStringLiteral("alice@example.com"));
    QVERIFY(!identity->avatar()->hasPicture());
    QVERIFY(identity->myChannelButton()->isVisible());
    QVERIFY(!identity->refreshButton()->isVisible());

    QTest::mouseClick(identity->myChannelButton(), Qt::LeftButton);
    // Checked right after the click and before the event loop runs again, so the answer cannot
    // have been handled yet. The button is disabled meanwhile, which keeps a second click from
    // starting another request.
    QVERIFY(identity->isLoading());
    QVERIFY(!identity->myChannelButton()->isEnabled());
    QTRY_COMPARE(app.notice(), QStringLiteral("This Google account has no YouTube channel."));
    QVERIFY(!identity->isLoading());
    QVERIFY(identity->myChannelButton()->isVisible());
    QVERIFY(identity->myChannelButton()->isEnabled());
    // One click makes one request, and showing the page makes none.
    QCOMPARE(app.server.requests().size(), 1);
    QCOMPARE(app.server.requests()[0].path, QStringLiteral("/youtube/v3/channels"));
    QCOMPARE(app.server.requests()[0].header("Authorization"), QByteArray("Bearer access-token"));
}

void TestProfileScreen::identityLoadsChannel()
{
    App app;
    // Answers are queued in the order in which they will be used: the first serves the click on
    // "my channel", the second the refresh.
    app.server.enqueue(ScriptedResponse::json(
        200, R"({"items":[{"id":"UC123","snippet":{"title":"Alice Streams","customUrl":"@alice"}}]})"));
    app.server.enqueue(
        ScriptedResponse::json(403, R"({"error":{"message":"The caller does not have permission"}})"));
    app.load();
    app.show();
    ProfileIdentity* identity = app.screen()->identity();
    QTest::mouseClick(identity->myChannelButton(), Qt::LeftButton);
    QTRY_COMPARE(identity->titleLabel()->text(), QStringLiteral("Alice Streams"));
    QCOMPARE(identity->subtitleText(), QStringLiteral("@alice"));
    QVERIFY(app.store->myChannel().has_value());
    // The title can change before the loading state ends, and the buttons are compared only after
    // it has ended.
    QTRY_VERIFY(!identity->isLoading());
    QVERIFY(!identity->myChannelButton()->isVisible());
    QVERIFY(identity->refreshButton()->isVisible());
    QCOMPARE(identity->refreshButton()->toolTip(), QStringLiteral("Refresh channel"));

    // A refused refresh shows the service's own message; the stored channel stays.
    QTest::mouseClick(identity->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY(!app.notice().isEmpty());
    // On failure the notice itself is printed, so the log shows which text appeared.
    QVERIFY2(!app.notice().startsWith(QStringLiteral("Could not load: ")), qPrintable(app.notice()));
    QCOMPARE(identity->titleLabel()->text(), QStringLiteral("Alice Streams"));
    QTRY_VERIFY(identity->refreshButton()->isEnabled());
}

void TestProfileScreen::signOutReachesLogin()
{
    App app;
    app.load();
    // Plants a token under the key the fallback client uses, so that the check further down proves
    // sign-out deletes it.
    QCoro::waitFor(
        app.secure.write(QString::fromLatin1(auth::FallbackSignInClient::kStorageKey), "refresh-token"));
    app.show();
    QVERIFY(app.screen());
    QTest::mouseClick(app.screen()->signOutRow(), Qt::LeftButton);
    // Sign-out changes the auth state, which refreshes the router, whose redirect then leads to
    // the login page. The null test covers the moment between two pages.
    QTRY_VERIFY(
        app.view->currentPage() && app.view->currentPage()->objectName() == QLatin1String("loginPage"));
    QVERIFY(!app.auth.currentUser().has_value());
    QVERIFY(!app.secure.entries().contains(QString::fromLatin1(auth::FallbackSignInClient::kStorageKey)));
    QCOMPARE(app.router->currentLocation().path, QStringLiteral("/login"));
}

void TestProfileScreen::signOutStopsSharingFirst_data()
{
    QTest::addColumn<bool>("presenceFails");
    QTest::newRow("stopped") << false;
    QTest::newRow("a failure there") << true;
}

void TestProfileScreen::signOutStopsSharingFirst()
{
    QFETCH(bool, presenceFails);
    App app;
    app.load();
    app.firestore.documents.insert(QStringLiteral("crvPresence/") + kUid,
        Json({ { "sharing", true }, { "videoId", "v1" }, { "liveChatId", "c1" } }));
    if (presenceFails) {
        app.firestore.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        // Limits the failure to the presence write, so the rest of the sign-out still works.
        app.firestore.failOnlyPrefix = QStringLiteral("merge crvPresence");
    }
    app.show();
    QVERIFY(app.screen());
    bool signedInAtStop = false;
    // Runs at the moment the sign-in state changes and looks whether the presence write is in the
    // log by then. Checking the log after the sign-out would not show which of the two came first.
    QObject::connect(&app.auth, &cloud::CloudAuth::authStateChanged, &app.window,
        [&] { signedInAtStop = app.firestore.log.contains(QStringLiteral("merge crvPresence/") + kUid); });
    QTest::mouseClick(app.screen()->signOutRow(), Qt::LeftButton);
    QTRY_VERIFY(!app.auth.currentUser().has_value());
    // The presence was stopped (or tried) while the user was still signed in, and sign-out went on.
    QVERIFY(signedInAtStop);
    const Json presence = app.firestore.documents.value(QStringLiteral("crvPresence/") + kUid);
    // In the failing row the write did not take effect and sharing stays true; otherwise it is
    // false. So the column is also the expected value.
    QCOMPARE(presence["sharing"].get<bool>(), presenceFails);
    // Stopping merges into the document, so the video is kept.
    QCOMPARE(presence["videoId"].get<std::string>(), "v1");
    QTRY_COMPARE(app.router->currentLocation().path, QStringLiteral("/login"));
}

void TestProfileScreen::helpSheet()
{
    App app;
    app.load();
    app.show();
    auto* help = app.screen()->titleBar()->findChild<QToolButton*>(QStringLiteral("profileHelpButton"));
    QVERIFY(help);
    QCOMPARE(help->toolTip(), QStringLiteral("Help"));
    QTest::mouseClick(help, Qt::LeftButton);
    BottomSheet* sheet = nullptr;
    QTRY_VERIFY((sheet = app.open<BottomSheet>()));
    QCOMPARE(sheet->options().minFraction, 0.4);
    QCOMPARE(sheet->options().maxFraction, 0.9);
    QCOMPARE(sheet->options().cornerRadius, 20);
    // The sheet opens between its limits of 0.4 and 0.9. The tolerance accepts heights between
    // 0.68 and 0.72 of the whole.
    QVERIFY(qAbs(sheet->heightFraction() - 0.7) < 0.02);
    auto* content = qobject_cast<HelpSheet*>(sheet->content());
    QVERIFY(content);
    QCOMPARE(content->titleLabel()->text(), QStringLiteral("Using Corvalis"));
    QVERIFY(content->findChild<hollin::HollinAboutFooter*>());

    const QStringList paragraphs = HelpSheet::helpText().split(QStringLiteral("\n\n"));
    // Fixes the number of paragraphs, so adding or removing one means changing this number.
    QCOMPARE(paragraphs.size(), 39);
    for (const QString& paragraph : paragraphs) {
        QVERIFY2(paragraph.startsWith(QStringLiteral("• ")), qPrintable(paragraph));
        // Paragraphs are separated by blank lines. A single line break inside one would pass the
        // split unnoticed, so it is excluded here.
        QVERIFY(!paragraph.contains(QLatin1Char('\n')));
    }
}

// Creates a QApplication, which widgets need. The moc file is included because the class with
// Q_OBJECT is defined in this source file.
QTEST_MAIN(TestProfileScreen)
#include "tst_profile_screen.moc"
