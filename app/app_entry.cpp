#include "app/app_entry.h"

#include "app/app_core/startup.h"
#include "app/features/update/update_banner.h"
#include "hollin_design/hollin_about_footer.h"
#include "hollin_update_checker/test_build_badge.h"
#include "hollin_update_checker/update_service.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/keychain_secure_store.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/registry/url_launcher.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QPointer>
#include <QSslSocket>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Fire and forget: start-up never throws, and the root shows what became of it.
QCoro::Task<void> start(QPointer<corvalis::AppRoot> root, corvalis::StartupEnvironment env)
{
    co_await corvalis::runStartup(root, std::move(env));
}

// The first secure request loads the TLS library and reads its settings, milliseconds the UI thread would
// wait for: a worker does it beforehand, once. Qt serialises that set-up, so a request made meanwhile
// waits only for the rest of it.
QFuture<void> setUpTls()
{
    static const QFuture<void> done = QtConcurrent::run([] { QSslSocket::supportsSsl(); });
    return done;
}

QFuture<std::shared_ptr<corvalis::KeyValueStore>> openDeviceStore(QString folder)
{
    // The store is no QObject and is handed over whole: the UI thread uses it only once this has finished.
    return QtConcurrent::run(
        [folder = std::move(folder)] { return std::make_shared<corvalis::KeyValueStore>(folder); });
}

} // namespace

// The app's start: the host's arguments are not used.
extern "C" Q_DECL_EXPORT bool corvalisAppEntry(
    corvalis::plugins::PluginRegistry* registry, QWidget* contentArea, const QStringList* /*arguments*/)
{
    if (!contentArea)
        return false;
    // Workers, in the order start-up needs what they make: a machine with few cores runs only one or two at
    // a time, and the first screen waits for the first two.
    // The device's settings database opens while the cloud starts: on a first start it is made then, and
    // nothing reads it before the cloud has been tried. It and the credential storage live as long as the
    // app's services.
    QFuture<std::shared_ptr<corvalis::KeyValueStore>> deviceStore
        = openDeviceStore(corvalis::KeyValueStore::defaultFolder());
    // The cloud's first step reads the kept sign-in from the credential storage.
    corvalis::KeychainSecureStore::prepareInBackground();
    // TLS is set up once it is known to be needed soon: at once when a kept sign-in was found (see
    // networkNeededSoon), else after the first frame, before the update check: a signed-out start shows
    // its first screen without the network, and on a busy or small machine the set-up would take its time
    // from that screen.
    auto* layout = new QVBoxLayout(contentArea);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new corvalis::AppRoot(contentArea);
    layout->addWidget(root);
    if (!corvalis::NoticeHost::of(contentArea))
        new corvalis::NoticeHost(contentArea->window());

    auto secureStore = std::make_shared<corvalis::KeychainSecureStore>();
    root->keep(secureStore);

    corvalis::plugins::UrlLauncher* launcher
        = registry ? registry->find<corvalis::plugins::UrlLauncher>() : nullptr;
    QPointer<corvalis::plugins::UrlLauncher> guardedLauncher(launcher);
    hollin::HollinFooterPlatform footer;
    footer.openUrl
        = [guardedLauncher](const QUrl& url) { return guardedLauncher && guardedLauncher->openUrl(url); };
    footer.showNotice = [](QWidget* from, const QString& text) {
        if (!corvalis::isShown(from))
            return;
        if (auto* notices = corvalis::NoticeHost::of(from))
            notices->show(text, std::chrono::seconds(4));
    };
    hollin::HollinAboutFooter::setPlatform(std::move(footer));

    corvalis::StartupEnvironment env;
    env.registry = registry;
    env.deviceStoreOpening = deviceStore;
    env.secureStore = secureStore.get();
    env.networkNeededSoon = [] { setUpTls(); };
    // Start-up calls this once it holds the device store. The check's first request costs the UI thread
    // milliseconds (the network stack's set-up) that nobody waits for: it goes out after the first frame,
    // once TLS is set up.
    env.startUpdateChecker = [deviceStore, root = QPointer<corvalis::AppRoot>(root)] {
        corvalis::KeyValueStore* store = deviceStore.result().get();
        auto check = [store] {
            setUpTls().then(&corvalis::update::UpdateService::instance(),
                [store] { corvalis::update::UpdateService::instance().init(store); });
        };
        if (!root || root->hasShownFirstScreen()) {
            check();
            return;
        }
        // After the host's reveal, which waits for the same turn to end.
        QObject::connect(
            root, &corvalis::AppRoot::firstScreenShown, root,
            [check] { QTimer::singleShot(0, &corvalis::update::UpdateService::instance(), check); },
            Qt::SingleShotConnection);
    };

    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(root, &corvalis::AppRoot::started, root, [root] {
        if (corvalis::CorvalisApp* app = root->app()) {
            // Built in their slots: moved there afterwards, each would be styled twice.
            app->setUpdateBanner(new corvalis::UpdateBanner(app->updateBannerSlot()));
            app->setTestBuildBadge(new corvalis::update::TestBuildBadge(app->testBuildBadgeSlot()));
        }
    });
    // The host shows the window once the first real screen is in place.
    QPointer<QWidget> area(contentArea);
    QObject::connect(root, &corvalis::AppRoot::firstScreenShown, root, [area, clock] {
        if (area)
            area->setProperty(kCorvalisFirstFrameProperty, true);
        // How long the start took until the first frame, for whoever reads the log.
        qDebug().noquote() << QStringLiteral("[startup] first frame after %1 ms").arg(clock->elapsed());
        delete clock;
    });
    start(root, std::move(env));
    return true;
}
