#include "app/app_core/startup.h"

#include "app/app_core/startup_error_screen.h"
#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "app/core/api/api_client.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/auth/google_auth.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/shared_comments_repository.h"
#include "app/features/social/data/social_repository.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/clock.h"
#include "platform/ui/notice_host.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/registry/url_launcher.h"
#include "plugins/registry/web_view.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QDebug>
#include <QDir>
#include <QVBoxLayout>

namespace corvalis {

namespace {

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const cloud::CloudError& e) {
        return e.toString();
    } catch (const UserFacingError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// The error screen comes before the theme service is set up: it wears the look stored on the device, or
// the first-run dark one, without storing anything.
void applyStoredLook(KeyValueStore* store)
{
    std::optional<QString> stored;
    try {
        if (store)
            stored = store->getString(QString::fromLatin1(hollin::HollinThemeService::kStoreKey));
    } catch (...) {
    }
    const hollin::HollinThemeMode mode
        = stored ? hollin::modeFromPrefs(*stored) : hollin::HollinThemeMode::dark;
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
}

// A settings store found unreadable at this start was set aside and starts empty: the person is told once,
// with where the old file is, rather than finding the look, layouts and lists gone without a word.
std::optional<QString> damagedSettingsNotice(const KeyValueStore* store)
{
    if (!store || !store->damagedFile())
        return std::nullopt;
    if (const std::optional<QString> keptAs = store->damagedFileKeptAs())
        return QStringLiteral(
            "Your settings could not be read, so they start afresh. The old file was kept as "
            "%1.")
            .arg(QDir::toNativeSeparators(*keptAs));
    if (store->cannotSave())
        return QStringLiteral("Your settings could not be read, and settings cannot be saved until %1 is "
                              "removed.")
            .arg(QDir::toNativeSeparators(*store->damagedFile()));
    return QStringLiteral(
        "Your settings could not be read, so they start afresh. The old file is still at %1.")
        .arg(QDir::toNativeSeparators(*store->damagedFile()));
}

void logNonFatal(const char* step, std::exception_ptr error)
{
    qDebug().noquote() << QString::fromLatin1(step) + QStringLiteral(" failed (non-fatal): ")
            + errorText(error);
}

QCoro::Task<void> ensureProfileLogged(
    SocialRepository& social, QString uid, QString name, std::optional<QString> photo)
{
    try {
        co_await social.ensureProfile(std::move(uid), std::move(name), std::move(photo));
    } catch (...) {
        logNonFatal("ensureSocialProfile", std::current_exception());
    }
}

QCoro::Task<void> loadPrefsLogged(SavedPrefsStore& prefs, QString uid)
{
    try {
        co_await prefs.loadForUser(std::move(uid));
    } catch (...) {
        logNonFatal("SavedPrefsStore.loadForUser", std::current_exception());
    }
}

QCoro::Task<void> loadDonationsLogged(DonationStore& donations, QString uid)
{
    try {
        co_await donations.loadForUser(std::move(uid));
    } catch (...) {
        logNonFatal("DonationStore.loadForUser", std::current_exception());
    }
}

struct CloudPlugins {
    cloud::CloudCore* core = nullptr;
    cloud::CloudAuth* auth = nullptr;
    cloud::CloudFirestore* firestore = nullptr;
};

CloudPlugins findCloud(plugins::PluginRegistry* registry)
{
    if (!registry)
        return {};
    return { registry->find<cloud::CloudCore>(), registry->find<cloud::CloudAuth>(),
        registry->find<cloud::CloudFirestore>() };
}

// Everything that keeps the per-user stores and the backend's key header on the signed-in account.
QCoro::Task<void> setUpStores(QPointer<AppRoot> root, cloud::CloudAuth* auth)
{
    SavedPrefsStore& prefs = *root->prefs();
    DonationStore& donations = *root->donations();
    co_await prefs.init();
    if (!root)
        co_return;

    if (const auto user = auth->currentUser()) {
        co_await prefs.loadForUser(user->uid);
        if (!root)
            co_return;
        // The first screen may show while the donation summaries are still on their way.
        loadDonationsLogged(donations, user->uid);
        ensureSocialProfile(*root->social(), *user);
    } else {
        prefs.clearForSignedOut();
        donations.clearForSignedOut();
    }

    ApiClient* api = root->api();
    api->setOwnApiKey(prefs.ownApiKey());
    QObject::connect(&prefs, &SavedPrefsStore::ownApiKeyChanged, root,
        [api, &prefs] { api->setOwnApiKey(prefs.ownApiKey()); });

    AppRoot* holder = root;
    QObject::connect(auth, &cloud::CloudAuth::authStateChanged, root,
        [holder, api, &prefs, store = &donations](const std::optional<cloud::CloudUser>& user) {
            if (!user) {
                prefs.clearForSignedOut();
                store->clearForSignedOut();
            } else {
                loadPrefsLogged(prefs, user->uid);
                loadDonationsLogged(*store, user->uid);
                ensureSocialProfile(*holder->social(), *user);
            }
            api->setOwnApiKey(prefs.ownApiKey());
        });
}

} // namespace

void ensureSocialProfile(SocialRepository& social, const cloud::CloudUser& user)
{
    const QString name = user.displayName && !user.displayName->trimmed().isEmpty()
        ? *user.displayName
        : QStringLiteral("Corvalis user");
    std::optional<QString> photo = user.photoUrl;
    if (photo && photo->isEmpty())
        photo.reset();
    ensureProfileLogged(social, user.uid, name, photo);
}

AppRoot::AppRoot(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("appRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

AppRoot::~AppRoot()
{
    // The screens use the services, so they go first; the services then go in the reverse order of
    // their construction (the members' order), and the stores they use last.
    delete app_.data();
    delete error_.data();
    // Pages the router discarded are out of the window and only waiting for the event loop to delete them;
    // they too use the services, and their pending timers must not run against services already gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void AppRoot::show(QWidget* root)
{
    layout()->addWidget(root);
    root->show();
    emit started();
    if (auto* app = qobject_cast<CorvalisApp*>(root)) {
        if (app->isShowingSplash())
            connect(
                app, &CorvalisApp::splashEnded, this, &AppRoot::markFirstScreen, Qt::SingleShotConnection);
        else
            markFirstScreen();
    } else {
        markFirstScreen();
    }
}

void AppRoot::markFirstScreen()
{
    if (firstScreenShown_)
        return;
    firstScreenShown_ = true;
    emit firstScreenShown();
}

namespace {

// What start-up waits on while the error screen shows. It outlives the screen (a signal awaited on the
// screen itself would never arrive once the screen is gone), so the wait ends with the person's retry or
// with the screen closed without a choice.
class ErrorScreenWait : public QObject {
    Q_OBJECT
signals:
    void over();
};

} // namespace

QCoro::Task<void> runStartup(QPointer<AppRoot> root, StartupEnvironment env)
{
    if (!root)
        co_return;
    Clock& clock = env.clock ? *env.clock : Clock::system();
    const CloudPlugins cloudPlugins = findCloud(env.registry);

    // 1. The cloud: the one step whose failure stops everything. The error screen offers to try again.
    for (;;) {
        std::optional<QString> failure;
        try {
            if (!cloudPlugins.core || !cloudPlugins.auth || !cloudPlugins.firestore)
                throw cloud::CloudError(QString::fromLatin1(cloud::errc::kFailedPrecondition),
                    QStringLiteral("The cloud plug-ins are not registered."));
            if (!cloudPlugins.core->isInitialized())
                co_await cloudPlugins.core->initializeApp(env.cloudOptions);
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        // Both the error screen and everything after the cloud read the device store.
        if (!env.deviceStore && env.deviceStoreOpening.isValid()) {
            std::shared_ptr<KeyValueStore> store = co_await env.deviceStoreOpening;
            if (!root)
                co_return;
            env.deviceStore = store.get();
            root->keep(std::move(store));
        }
        if (!failure)
            break;
        // No stack trace exists for a C++ exception; the error's own text names where it came from.
        qDebug().noquote() << QStringLiteral("Firebase.initializeApp failed: ") + *failure
                + QLatin1Char('\n');
        if (!root)
            co_return;
        applyStoredLook(env.deviceStore);
        QPointer<StartupErrorScreen> screen
            = new StartupErrorScreen(QStringLiteral("Could not initialise Firebase.\n\n") + *failure);
        root->error_ = screen;
        root->show(screen);
        ErrorScreenWait wait;
        QObject::connect(screen.data(), &StartupErrorScreen::retryRequested, &wait, &ErrorScreenWait::over);
        QObject::connect(screen.data(), &QObject::destroyed, &wait, &ErrorScreenWait::over);
        co_await qCoro(&wait, &ErrorScreenWait::over);
        if (!root || !screen)
            co_return;
        root->error_ = nullptr;
        screen->hide();
        screen->deleteLater();
    }
    if (!root)
        co_return;

    if (env.networkNeededSoon && cloudPlugins.auth && cloudPlugins.auth->currentUser())
        env.networkNeededSoon();

    // 2. The update checker runs on its own.
    if (env.startUpdateChecker) {
        try {
            env.startUpdateChecker();
        } catch (...) {
            logNonFatal("UpdateService.init", std::current_exception());
        }
    }

    // 3. The look: dark on a device where none is stored.
    hollin::HollinThemeService& theme = env.theme ? *env.theme : hollin::HollinThemeService::instance();
    try {
        if (!env.deviceStore)
            throw std::runtime_error("no device store");
        theme.init(*env.deviceStore);
        if (!theme.hasStoredMode())
            theme.setMode(hollin::HollinThemeMode::dark);
    } catch (...) {
        logNonFatal("HollinThemeService.init", std::current_exception());
    }

    // Saved chats show what this user watched. Files an earlier version left readable to others are
    // closed now rather than when a chat is next saved or opened, which may be never.
    try {
        SavedChatBlobStore(env.appSupportFolder).ensureDir();
    } catch (...) {
        logNonFatal("SavedChatBlobStore.ensureDir", std::current_exception());
    }

    // 4. The long-lived services, in this order.
    const auto built = [&env](const char* name) {
        if (env.onServiceBuilt)
            env.onServiceBuilt(QString::fromLatin1(name));
    };
    cloud::CloudAuth* auth = cloudPlugins.auth;
    root->api_ = std::make_unique<ApiClient>(
        env.apiOptions ? env.apiOptions(auth) : ApiClientOptions::fromBuildSettings(auth));
    built("ApiClient");
    root->chatRepository_ = std::make_unique<ChatRepository>(*root->api_);
    built("ChatRepository");
    root->social_ = std::make_unique<SocialRepository>(*cloudPlugins.firestore);
    built("SocialRepository");
    root->presence_ = std::make_unique<PresenceRepository>(*cloudPlugins.firestore, *root->social_);
    built("PresenceRepository");
    root->sharedComments_ = std::make_unique<SharedCommentsRepository>(*cloudPlugins.firestore);
    built("SharedCommentsRepository");
    root->donationRepository_ = std::make_unique<DonationRepository>(*cloudPlugins.firestore);
    built("DonationRepository");
    root->donations_ = std::make_unique<DonationStore>(*root->donationRepository_, env.deviceStore);
    built("DonationStore");
    root->userDataSync_ = std::make_unique<UserDataSyncRepository>(*cloudPlugins.firestore);
    built("UserDataSyncRepository");
    root->prefs_
        = std::make_unique<SavedPrefsStore>(*root->userDataSync_, *env.secureStore, *env.deviceStore, clock);
    built("SavedPrefsStore");

    // 5. The per-user stores and the listeners that keep them on the signed-in account.
    try {
        co_await setUpStores(root, auth);
    } catch (...) {
        logNonFatal("SavedPrefsStore setup", std::current_exception());
    }
    if (!root)
        co_return;

    // 6. The root application.
    if (env.googleAuth) {
        root->googleAuth_ = env.googleAuth();
    } else if (env.secureStore) {
        plugins::UrlLauncher* launcher = env.registry ? env.registry->find<plugins::UrlLauncher>() : nullptr;
        auto openBrowser = [launcher](const QUrl& url) { return launcher && launcher->openUrl(url); };
        root->googleAuth_ = std::make_unique<auth::GoogleAuth>(
            auth::GoogleAuth::optionsForThisBuild(openBrowser, *env.secureStore));
    }

    AppServices services;
    services.api = root->api_.get();
    services.chatRepository = root->chatRepository_.get();
    services.prefs = root->prefs_.get();
    services.donations = root->donations_.get();
    services.social = root->social_.get();
    services.presence = root->presence_.get();
    services.sharedComments = root->sharedComments_.get();
    AppPlatform platform;
    platform.cloudAuth = auth;
    platform.firestore = cloudPlugins.firestore;
    platform.deviceStore = env.deviceStore;
    platform.clock = &clock;
    platform.googleAuth = root->googleAuth_.get();
    platform.urlLauncher = env.registry ? env.registry->find<plugins::UrlLauncher>() : nullptr;
    platform.webViews = env.registry ? env.registry->find<plugins::WebViewFactory>() : nullptr;
    CorvalisApp::Options appOptions = std::move(env.app);
    if (!appOptions.theme)
        appOptions.theme = &theme;
    auto* app = new CorvalisApp(services, platform, std::move(appOptions), root);
    root->app_ = app;
    root->show(app);

    // It stays until it is closed: a path is more than a glance can take in.
    if (const std::optional<QString> damaged = damagedSettingsNotice(env.deviceStore)) {
        if (NoticeHost* notices = NoticeHost::of(root))
            notices->show(Notice { *damaged, {}, QStringLiteral("OK"), [] {} });
    }
}

} // namespace corvalis

#include "startup.moc"

#include "moc_startup.cpp"
