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
#include "app/features/chat/controller/chat_author_memory.h"
#include "app/features/chat/controller/chat_controller.h"
#include "app/features/chat/controller/chat_session_backend.h"
#include "app/features/chat/data/consent/write_consent_dialog.h"
#include "app/features/chat/data/prefs/saved_prefs_store.h"
#include "app/features/chat/data/saved_chats/saved_chat_blob_store.h"
#include "app/features/chat/data/saved_chats/saved_chat_store.h"
#include "app/features/chat/donations/donation_store.h"
#include "app/features/chat/schedule/message_scheduler.h"
#include "app/features/comments/comments_screen.h"
#include "app/features/profile/api_key_dialog.h"
#include "app/features/profile/help_sheet.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/channel_layout_flows.h"
#include "app/features/watch/actions/chat_text_field.h"
#include "app/features/watch/actions/flagged_sheet.h"
#include "app/features/watch/actions/watch_composer.h"
#include "app/features/watch/actions/write_sheets.h"
#include "app/features/watch/idle/favourites_strip.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "app/features/watch/idle/watch_idle_page.h"
#include "app/features/watch/watch_screen.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_empty_state.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/json/json.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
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
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <optional>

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

// The screens pushed over the window from the navigation, each shown as a person first opens it.
const QList<QPair<QString, NavDestination>>& pushedPages()
{
    static const QList<QPair<QString, NavDestination>> pages {
        { QStringLiteral("analytics"), NavDestination::analytics },
        { QStringLiteral("favourites"), NavDestination::favourites },
        { QStringLiteral("subscriptions"), NavDestination::subscriptions },
        { QStringLiteral("discover"), NavDestination::discover },
        { QStringLiteral("scheduled-messages"), NavDestination::scheduledMessages },
        { QStringLiteral("hidden-users"), NavDestination::hiddenUsers },
        { QStringLiteral("ignored-words"), NavDestination::ignoredWords },
        { QStringLiteral("layout-presets"), NavDestination::layoutPresets },
        { QStringLiteral("friends"), NavDestination::friends },
        { QStringLiteral("admin-live-alerts"), NavDestination::adminLiveAlerts },
        { QStringLiteral("admin-users"), NavDestination::adminUsers },
    };
    return pages;
}

std::optional<NavDestination> pushedPageNamed(const QString& name)
{
    for (const auto& [pageName, destination] : pushedPages()) {
        if (pageName == name)
            return destination;
    }
    return std::nullopt;
}

// A live chat in full flow for the Watch screen: one resolve, then a page of varied messages.
ScriptedResponse liveChatAnswers(const RecordedRequest& request)
{
    if (request.path == u"/chat/resolve")
        return ScriptedResponse::json(200,
            R"({"liveChatId":"lc-demo","videoId":"demo-live","title":"Friday night build — live Q&A",)"
            R"("channelTitle":"Sam Streams","channelId":"UCdemo","mode":"live"})");
    if (request.path == u"/chat/lc-demo/messages") {
        static const char* const texts[] = { "Hello from Lisbon!", "what mic are you using?",
            "The new mic sounds so much better", "Can you show the build settings again?", "gg", "mic check",
            "First time here, love the stream", "Is this recorded for later?",
            "That mic upgrade was worth it", "How long have you been coding?" };
        QByteArray items;
        for (int i = 0; i < 30; ++i) {
            if (i)
                items += ',';
            items += QStringLiteral(
                R"({"id":"g%1","authorName":"%2","text":"%3","publishedAt":"2026-01-02T03:%4:00.000Z"%5})")
                         .arg(i)
                         .arg(QStringList { "Ana", "Ben", "Chloé", "Dev", "Eli", "Farah", "Gus" }[i % 7])
                         .arg(QString::fromUtf8(texts[i % 10]))
                         .arg(10 + i)
                         .arg(i % 9 == 4 ? QStringLiteral(R"(,"authorIsModerator":true)") : QString())
                         .toUtf8();
        }
        return ScriptedResponse::json(
            200, R"({"messages":[)" + items + R"(],"nextCursor":"c1","pollingIntervalMillis":600000})");
    }
    return ScriptedResponse::json(404, R"({"error":"not found"})");
}

// A session that never reaches the network: the gallery shows replays only.
class OfflineChat : public ChatSessionBackend, public ChatAuthorMemory {
public:
    QCoro::Task<ChatResolution> resolve(QString, bool) override { co_return ChatResolution(); }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override { co_return ChatPage(); }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

ChatMessage galleryMessage(const QString& id, const QString& author, const QString& text)
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    m.publishedAt = Timestamp::fromMillis(1'767'000'000'000);
    return m;
}

// The Watch screen's write controls, laid over the page as the screen lays them out.
void showWatchActionsShot(const QString& name, QWidget* page, SavedPrefsStore& prefs, ChatController& chat,
    MessageScheduler& scheduler, Clock& clock)
{
    if (name == u"watch-composer") {
        auto* holder = new QWidget(page);
        holder->setObjectName(QStringLiteral("composerHolder"));
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->addStretch(1);
        auto* composer = new WatchComposer(prefs, ComposerActions(), holder);
        composer->field()->setText(QStringLiteral("Great stream today — thanks for answering my question!"));
        column->addWidget(composer);
        holder->setGeometry(page->rect());
        holder->show();
    } else if (name == u"reply-sheet") {
        ReplySheet::ask(page, QStringLiteral("Ann Example"));
    } else if (name == u"moderate-sheet") {
        ModerateSheet::ask(page, QStringLiteral("Ann Example"));
    } else if (name == u"layout-sheet") {
        LayoutTarget target { QStringLiteral("UCchan"), false, QStringLiteral("Chan") };
        showBottomSheet(page, new LayoutMenuSheet(target, QStringLiteral("Q&A view")));
    } else if (name == u"flagged-sheet") {
        const QList<ChatMessage> messages { galleryMessage(QStringLiteral("a"), QStringLiteral("Ann Example"),
                                                QStringLiteral(
                                                    "What microphone are you using? It sounds great.")),
            galleryMessage(QStringLiteral("b"), QStringLiteral("Bob"),
                QStringLiteral("Please cover the Q&A again next week")) };
        chat.loadReplay(messages, QStringLiteral("Gallery"));
        for (const ChatMessage& m : messages)
            chat.toggleFlag(m);
        FlaggedSheet::show(page, chat, {});
    } else if (name == u"auto-messages-sheet") {
        auto* content = new AutoMessagesSheet(scheduler, prefs, clock);
        showBottomSheet(page, content);
    }
}

// A video's comment section as the backend would page it: a few threads, one of them long.
ScriptedResponse commentsAnswer(const RecordedRequest& request)
{
    if (request.path.endsWith(QLatin1String("/chat/resolve")))
        return ScriptedResponse::json(200,
            R"({"liveChatId":"cm-1","videoId":"gallery01x","title":"Sunday build stream: finishing the )"
            R"(workshop shelves","channelTitle":"Maya Builds","channelId":"UCmaya","mode":"comments"})");
    if (!request.path.endsWith(QLatin1String("/messages")))
        return ScriptedResponse::json(404, R"({"message":"Not found."})");
    Json messages = Json::array();
    auto add = [&](const QString& id, const QString& author, const QString& text, const QString& parent = {},
                   const QString& parentAuthor = {}, qint64 likes = 0, bool owner = false) {
        Json m = Json::object();
        m["id"] = id.toStdString();
        m["authorName"] = author.toStdString();
        m["text"] = text.toStdString();
        m["publishedAt"] = "2026-03-01T10:00:00Z";
        if (owner)
            m["authorIsOwner"] = true;
        if (!parent.isEmpty()) {
            m["parentId"] = parent.toStdString();
            m["parentAuthorName"] = parentAuthor.toStdString();
        }
        if (likes > 0)
            m["likeCount"] = likes;
        messages.push_back(m);
    };
    add(QStringLiteral("t1"), QStringLiteral("Priya"),
        QStringLiteral("What finish did you use on the oak? It looks amazing."), {}, {}, 214);
    add(QStringLiteral("t1.r1"), QStringLiteral("Maya Builds"),
        QStringLiteral("@Priya Two coats of hard wax oil, buffed between."), QStringLiteral("t1"),
        QStringLiteral("Priya"), 40, true);
    add(QStringLiteral("t1.r2"), QStringLiteral("Tom Okafor"),
        QStringLiteral("@Priya same question, thanks for asking"), QStringLiteral("t1"),
        QStringLiteral("Priya"));
    add(QStringLiteral("t2"), QStringLiteral("Jonas"),
        QStringLiteral("Great stream, the dovetail jig part was so useful."), {}, {}, 58);
    add(QStringLiteral("t3"), QStringLiteral("Lena K"),
        QStringLiteral("Is there a cut list for the shelves anywhere?"), {}, {}, 31);
    for (int r = 1; r <= 5; ++r)
        add(QStringLiteral("t3.r%1").arg(r), QStringLiteral("Viewer %1").arg(r),
            QStringLiteral("@Lena K I'd like that too"), QStringLiteral("t3"), QStringLiteral("Lena K"));
    add(QStringLiteral("t4"), QStringLiteral("Sam"),
        QStringLiteral("First time catching one of these live, subscribed!"));
    add(QStringLiteral("t5"), QStringLiteral("Ana Souza"),
        QStringLiteral("How long did the glue-up take to cure before you could plane it?"), {}, {}, 12);
    Json page = Json::object();
    page["messages"] = messages;
    return ScriptedResponse::json(200, QByteArray::fromStdString(page.dump()));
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
    OfflineChat offline;
    std::unique_ptr<ChatController> chat;
    std::unique_ptr<MessageScheduler> scheduler;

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
        if (scheduler)
            scheduler->dispose();
        if (chat)
            chat->dispose();
        delete hold.data();
        delete root.data();
    }

    // The Watch branch's page with the idle page in it (the Watch screen itself is not in this build),
    // over a few saved chats, reports, transcripts and favourites.
    WatchIdlePage* showIdlePage()
    {
        QWidget* current = this->page();
        AppDependencies* deps = current ? AppDependencies::find(current) : nullptr;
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

        settle();
        // The Watch screen's own idle page, with its favourites strip and the lists just filled.
        return current->findChild<WatchIdlePage*>();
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
    QStringList names { QStringLiteral("login"), QStringLiteral("login-no-browser"),
        QStringLiteral("startup-error"), QStringLiteral("watch"), QStringLiteral("watch-live"),
        QStringLiteral("comments"), QStringLiteral("comments-loaded"), QStringLiteral("comments-reply-sheet"),
        QStringLiteral("comments-flagged"), QStringLiteral("profile"), QStringLiteral("pushed-page"),
        QStringLiteral("navigation-drawer"), QStringLiteral("help-sheet"), QStringLiteral("api-key-dialog"),
        QStringLiteral("confirm-dialog"), QStringLiteral("text-prompt"),
        QStringLiteral("write-consent-dialog"), QStringLiteral("notice"),
        QStringLiteral("notice-with-action"), QStringLiteral("watch-composer"), QStringLiteral("reply-sheet"),
        QStringLiteral("moderate-sheet"), QStringLiteral("layout-sheet"), QStringLiteral("flagged-sheet"),
        QStringLiteral("auto-messages-sheet"), QStringLiteral("watch-idle"),
        QStringLiteral("replay-help-sheet") };
    for (const auto& page : pushedPages())
        names.append(page.first);
    return names;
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
            if (name == u"watch-live")
                s.backend.setHandler(liveChatAnswers);
            const bool comments = name.startsWith(u"comments-");
            if (comments)
                s.backend.setHandler(&commentsAnswer);
            s.start();
            if (name == u"watch-live")
                s.go(QStringLiteral("/watch?video=demo-live"));
            if (name == u"comments")
                s.go(QStringLiteral("/comments"));
            else if (comments)
                s.go(QStringLiteral("/comments?video=gallery01x"));
            else if (name == u"profile" || name == u"help-sheet" || name == u"api-key-dialog"
                || name == u"confirm-dialog")
                s.go(QStringLiteral("/profile"));
            QWidget* page = s.page();
            if (auto* screen = qobject_cast<CommentsScreen*>(page); screen && comments) {
                // Until every page is in, however slow a loaded machine is.
                const QDeadlineTimer deadline(60'000);
                while (
                    (screen->controller().allMessages().isEmpty() || screen->controller().loadingComments())
                    && !deadline.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                settle();
                // The player is a web page elsewhere; the pictures are of the columns.
                if (name == u"comments-loaded")
                    screen->toggleVideo();
                const QList<ChatMessage>& all = screen->controller().allMessages();
                if (all.isEmpty()) {
                } else if (name == u"comments-reply-sheet") {
                    // Posting already allowed: the consent dialog has a shot of its own.
                    if (s.root && s.root->prefs())
                        QCoro::waitFor(s.root->prefs()->setWriteFeaturesEnabled(true));
                    screen->reply(all.at(0));
                } else if (name == u"comments-flagged") {
                    screen->controller().toggleFlag(all.at(0));
                    if (all.size() > 3)
                        screen->controller().toggleFlag(all.at(3));
                    screen->showFlagged();
                }
            }
            if (name == u"pushed-page" && page)
                goToDestination(page, NavDestination::watchLists);
            else if (const auto pushed = pushedPageNamed(name); pushed && page)
                goToDestination(page, *pushed);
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
                auto* watch = qobject_cast<WatchScreen*>(page);
                if (WatchIdlePage* idle = s.showIdlePage(); idle && watch)
                    ReplayImportFlow::run(idle, watch->controller());
            } else if (name == u"notice")
                s.notices->show(
                    QStringLiteral("Could not post: The live chat has ended or is not available."));
            else if (name == u"watch-composer" || name.endsWith(u"-sheet")) {
                if (page && s.root && s.root->prefs()) {
                    SavedPrefsStore& prefs = *s.root->prefs();
                    s.chat = std::make_unique<ChatController>(s.offline, s.offline, nullptr, s.clock);
                    s.scheduler = std::make_unique<MessageScheduler>(
                        [&prefs] { return prefs.scheduledMessages(); }, [] { return true; },
                        [](QString) -> QCoro::Task<std::optional<QString>> {
                            co_return QStringLiteral(
                                "You can’t post to this chat (it may be members-only, in slow "
                                "mode, or you’re not permitted to chat here).");
                        },
                        s.clock);
                    ScheduledMessage rule;
                    rule.id = QStringLiteral("like");
                    rule.text = QStringLiteral("Remember to like the stream if you’re enjoying it!");
                    rule.everySeconds = 60;
                    QCoro::waitFor(prefs.addScheduledMessage(rule));
                    s.scheduler->setArmed(true);
                    s.clock.advance(std::chrono::seconds(60));
                    settle();
                    s.clock.advance(std::chrono::seconds(15));
                    s.scheduler->reschedule();
                    showWatchActionsShot(name, page, prefs, *s.chat, *s.scheduler, s.clock);
                }
            } else if (name == u"notice-with-action")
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
        if (QWidget* holder = s.window.findChild<QWidget*>(QStringLiteral("composerHolder")))
            holder->setGeometry(holder->parentWidget()->rect());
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
