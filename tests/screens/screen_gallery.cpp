#include "tests/screens/screen_gallery.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/app_core/corvalis_app.h"
#include "app/app_core/startup.h"
#include "app/core/api/api_client.h"
#include "app/core/auth/google_auth.h"
#include "app/core/auth/sign_in_progress.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/placeholder_page.h"
#include "app/features/auth/login_screen.h"
#include "app/features/chat/controller/chat_controller.h"
#include "app/features/chat/data/consent/write_consent_dialog.h"
#include "app/features/chat/data/prefs/saved_prefs_store.h"
#include "app/features/chat/data/saved_chats/saved_chat_blob_store.h"
#include "app/features/chat/data/saved_chats/saved_chat_store.h"
#include "app/features/chat/donations/donation_store.h"
#include "app/features/profile/api_key_dialog.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/watch/idle/favourites_strip.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "app/features/watch/idle/watch_idle_page.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_empty_state.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/text_prompt_dialog.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/registry/plugin_registry.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QApplication>
#include <QCoroSignal>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace corvalis::testing {

namespace {

const cloud::CloudUser kViewer { QStringLiteral("gallery-uid"), QStringLiteral("sam@example.com"),
    QStringLiteral("Sam Streamer"), std::nullopt };

// A sign-in that never opened a browser and waits until the page goes.
class Hold : public QObject {
    Q_OBJECT
signals:
    void never();
};

QCoro::Task<std::optional<auth::GoogleSignInResult>> waitWithoutBrowser(
    auth::SignInProgress* progress, QPointer<Hold> hold)
{
    emit progress->browserUnavailable(QUrl(QStringLiteral(
        "https://accounts.google.com/o/oauth2/v2/auth?client_id=corvalis-desktop&response_type=code"
        "&redirect_uri=http%3A%2F%2Flocalhost%3A8000&scope=openid%20email%20profile&state=Zm9vYmFy")));
    if (hold)
        co_await qCoro(hold.data(), &Hold::never);
    co_return std::nullopt;
}

void settle()
{
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

struct ScreenGallery::Shot {
    QString name;
    QTemporaryDir dir;
    plugins::PluginRegistry registry;
    FakeCloudCore* core = new FakeCloudCore;
    FakeCloudAuth* auth = new FakeCloudAuth;
    MemoryFirestore* db = new MemoryFirestore;
    std::unique_ptr<KeyValueStore> kv;
    InMemorySecureStore secure;
    ManualClock clock;
    FakeHttpServer backend;
    QWidget window;
    NoticeHost* notices = nullptr;
    QPointer<AppRoot> root;
    QPointer<Hold> hold = new Hold;
    std::unique_ptr<SavedChatBlobStore> savedChatFiles;
    std::unique_ptr<SavedChatStore> savedChats;
    QPointer<ChatController> controller;

    Shot()
    {
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudFirestorePluginName), db);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudAuthPluginName), auth);
        registry.registerPlugin(QString::fromLatin1(cloud::kCloudCorePluginName), core);
        backend.listen();
        kv = std::make_unique<KeyValueStore>(dir.path());
        window.setObjectName(QStringLiteral("galleryWindow"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        notices = new NoticeHost(&window, &clock);
    }
    ~Shot()
    {
        delete hold.data();
        delete root.data();
    }

    // The Watch branch's page with the idle page in it (the Watch screen itself is not in this build),
    // over a few saved chats, reports, transcripts and favourites.
    WatchIdlePage* showIdlePage()
    {
        auto* page = qobject_cast<PlaceholderPage*>(this->page());
        AppDependencies* deps = page ? AppDependencies::find(page) : nullptr;
        if (!deps || !deps->prefs() || !deps->donations() || !deps->chatRepository() || !deps->api())
            return nullptr;
        SavedPrefsStore& prefs = *deps->prefs();
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("Lofi Girl"), QStringLiteral("@LofiGirl")));
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("The Evening Stream"), QStringLiteral("@evening")));
        QCoro::waitFor(prefs.addFavourite(QStringLiteral("Bo"), QStringLiteral("@bo")));
        QCoro::waitFor(prefs.recordSavedChat({ QStringLiteral("q-and-a-night-1709294400000"),
            QStringLiteral("Q&A night — ask me anything about the new album and the tour dates"), 812,
            QStringLiteral("2024-03-01T21:00:00Z") }));
        QCoro::waitFor(prefs.recordSavedChat({ QStringLiteral("sunday-1709467200000"),
            QStringLiteral("Sunday speedrun"), 240, QStringLiteral("2024-03-03T12:00:00Z") }));
        QCoro::waitFor(prefs.recordRecentTranscript({ QStringLiteral("charity-stream.live_chat.json"), 1000,
            QStringLiteral("2024-03-04T18:30:00Z") }));
        ChatMessage paid;
        paid.id = QStringLiteral("gallery-sc1");
        paid.authorName = QStringLiteral("Ann");
        paid.eventKind = ChatEventKind::superChat;
        paid.publishedAt = clock.now();
        paid.paidAmount = QStringLiteral("£12.50");
        paid.paidCurrency = QStringLiteral("GBP");
        paid.paidGbpValue = 12.5;
        paid.paidAmountGbp = QStringLiteral("£12.50");
        QCoro::waitFor(deps->donations()->record(
            QStringLiteral("UCgallery"), { paid }, QStringLiteral("Charity stream for the animal shelter")));

        savedChatFiles = std::make_unique<SavedChatBlobStore>(dir.filePath(QStringLiteral("support")));
        savedChats = std::make_unique<SavedChatStore>(*savedChatFiles);
        controller = new ChatController(*deps->chatRepository(), prefs, nullptr, clock, page);

        page->message()->hide();
        page->body()->addWidget(new FavouritesStrip(prefs, *deps->chatRepository(), *deps->api(), page));
        WatchIdleServices services;
        services.prefs = &prefs;
        services.donations = deps->donations();
        services.savedChats = savedChats.get();
        services.controller = controller;
        auto* idle = new WatchIdlePage(services, page);
        // A stand-in for the Watch screen's own message above the lists.
        auto* message
            = new hollin::HollinEmptyState(QStringLiteral("link"), QStringLiteral("Paste a video"), idle);
        message->setAction(QStringLiteral("Import a chat replay…"));
        idle->setHeader(message);
        page->body()->addWidget(idle, 1);
        return idle;
    }

    void start()
    {
        root = new AppRoot(&window);
        window.layout()->addWidget(root);
        window.show();
        StartupEnvironment env;
        env.registry = &registry;
        env.deviceStore = kv.get();
        env.secureStore = &secure;
        env.clock = &clock;
        env.apiOptions = [this](cloud::CloudAuth* cloudAuth) {
            ApiClientOptions options;
            options.baseUrl = backend.baseUrl();
            options.idToken = [cloudAuth]() { return cloudAuth->idToken(); };
            return options;
        };
        env.googleAuth = [] { return std::make_unique<auth::GoogleAuth>(auth::GoogleAuth::Options {}); };
        // Start-up ends once the app shows; on the error screen it waits for the person's choice.
        runStartup(root, std::move(env));
        for (int i = 0; i < 1000 && root && !root->app() && !root->startupError(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
    }

    CorvalisApp* app() const { return root ? root->app() : nullptr; }
    QWidget* page() const { return app() ? app()->routerView()->currentPage() : nullptr; }

    void go(const QString& location)
    {
        if (app())
            app()->router().go(location);
        settle();
    }
};

ScreenGallery::ScreenGallery() = default;

ScreenGallery::~ScreenGallery() { close(); }

QStringList ScreenGallery::shotNames()
{
    return { QStringLiteral("login"), QStringLiteral("login-no-browser"), QStringLiteral("startup-error"),
        QStringLiteral("watch"), QStringLiteral("comments"), QStringLiteral("profile"),
        QStringLiteral("pushed-page"), QStringLiteral("navigation-drawer"), QStringLiteral("help-sheet"),
        QStringLiteral("api-key-dialog"), QStringLiteral("confirm-dialog"), QStringLiteral("text-prompt"),
        QStringLiteral("write-consent-dialog"), QStringLiteral("notice"),
        QStringLiteral("notice-with-action"), QStringLiteral("watch-idle"),
        QStringLiteral("replay-help-sheet") };
}

void ScreenGallery::setZoom(double zoom)
{
    if (shot_ && shot_->root && shot_->root->prefs())
        QCoro::waitFor(shot_->root->prefs()->setZoom(zoom));
    else
        hollin::HollinThemes::setZoom(zoom);
    settle();
}

QWidget* ScreenGallery::window() const { return shot_ ? &shot_->window : nullptr; }

void ScreenGallery::close()
{
    if (!shot_)
        return;
    // The process's theme service keeps the store of the last start; it must not outlive the shot's.
    static QTemporaryDir parkedDir;
    static KeyValueStore parked(parkedDir.path());
    hollin::HollinThemeService::instance().init(parked);
    shot_.reset();
    settle();
}

QImage ScreenGallery::capture() const
{
    if (!shot_)
        return {};
    settle();
    QImage frame(shot_->window.size(), QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(1);
    frame.fill(Qt::transparent);
    shot_->window.render(&frame);
    return frame.convertToFormat(QImage::Format_RGB32);
}

bool ScreenGallery::show(const QString& name, hollin::HollinThemeMode mode, int width)
{
    // The look is set before the shot is built, then switched the way the profile switches it, so that
    // both a screen built in a look and one that followed a switch are seen.
    if (!shot_ || shot_->name != name) {
        close();
        shot_ = std::make_unique<Shot>();
        shot_->name = name;
        Shot& s = *shot_;
        s.window.resize(width, kHeight);
        const bool signedIn = name != u"login" && name != u"login-no-browser" && name != u"startup-error";
        if (signedIn)
            s.auth->setSignedInAtStart(kViewer);
        if (name == u"startup-error")
            s.core->failure = cloud::CloudError(QString::fromLatin1(cloud::errc::kUnavailable),
                QStringLiteral("The network is unreachable."));
        if (name == u"login-no-browser") {
            s.window.show();
            LoginScreen::Actions actions;
            QPointer<Hold> hold = s.hold;
            actions.googleSignIn
                = [hold](auth::SignInProgress* progress) { return waitWithoutBrowser(progress, hold); };
            actions.cloudSignIn = [](auth::GoogleSignInResult) -> QCoro::Task<void> { co_return; };
            auto* page = new QWidget(&s.window);
            page->setObjectName(QStringLiteral("corvalisPage"));
            page->setAttribute(Qt::WA_StyledBackground);
            auto* column = new QVBoxLayout(page);
            column->setContentsMargins(0, 0, 0, 0);
            auto* login = new LoginScreen(actions, page);
            column->addWidget(login);
            s.window.layout()->addWidget(page);
            hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
            settle();
            QTest::mouseClick(login->signInButton(), Qt::LeftButton);
            settle();
        } else {
            s.start();
            if (name == u"comments")
                s.go(QStringLiteral("/comments"));
            else if (name == u"profile" || name == u"help-sheet" || name == u"api-key-dialog"
                || name == u"confirm-dialog")
                s.go(QStringLiteral("/profile"));
            QWidget* page = s.page();
            if (name == u"pushed-page" && page)
                goToDestination(page, NavDestination::watchLists);
            else if (name == u"navigation-drawer" && page)
                AppNavDrawer::open(page, QStringLiteral("/watch"));
            else if (name == u"help-sheet" && page)
                showHelpSheet(page);
            else if (name == u"api-key-dialog" && page)
                ApiKeyDialog::ask(page, QString());
            else if (name == u"confirm-dialog" && page)
                ConfirmDialog::ask(page,
                    { QStringLiteral("Delete “Main”?"),
                        QStringLiteral("The layout is removed, and any channels set to auto-load it will "
                                       "stop doing so."),
                        QStringLiteral("Delete"), true });
            else if (name == u"text-prompt" && page)
                TextPromptDialog::ask(page, { QStringLiteral("New watch list"), QStringLiteral("Name"), {} });
            else if (name == u"write-consent-dialog" && page)
                WriteConsentDialog::ask(page, QStringLiteral("post a comment"));
            else if (name == u"watch-idle")
                s.showIdlePage();
            else if (name == u"replay-help-sheet") {
                if (WatchIdlePage* idle = s.showIdlePage())
                    ReplayImportFlow::run(idle, *s.controller);
            } else if (name == u"notice")
                s.notices->show(
                    QStringLiteral("Could not post: The live chat has ended or is not available."));
            else if (name == u"notice-with-action")
                s.notices->show(
                    Notice { QStringLiteral("This stream has ended. Save its chat to reopen later?"), {},
                        QStringLiteral("Save"), [] {} });
            settle();
        }
    }
    Shot& s = *shot_;
    if (s.window.width() != width) {
        s.window.resize(width, kHeight);
        settle();
    }
    if (name == u"startup-error" || name == u"login-no-browser")
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
    else
        hollin::HollinThemeService::instance().setMode(mode);
    settle();
    // The switch fades the old look out over the new one; the picture is of the new one.
    for (QWidget* fade : s.window.findChildren<QWidget*>(QStringLiteral("themeFade")))
        delete fade;
    settle();
    return s.window.isVisible();
}

} // namespace corvalis::testing

#include "screen_gallery.moc"
