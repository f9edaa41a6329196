#pragma once

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/api/api_exception.h"
#include "app/features/comments/comments_screen.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"
#include "plugins/registry/web_view.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <QCoroSignal>

#include <deque>
#include <memory>

namespace corvalis::testing {

// A comment (top-level without a parent, else a reply under `parent`).
inline ChatMessage comment(const QString& id, const QString& author, const QString& text = {},
    const std::optional<QString>& parent = std::nullopt,
    const std::optional<QString>& parentAuthor = std::nullopt, std::optional<qint64> likes = std::nullopt)
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    // An empty text gets a default made from the id: "D" becomes "comment D".
    m.text = text.isEmpty() ? QStringLiteral("comment ") + id : text;
    // Parent id and parent author are set independently, so a reply that knows only its parent's
    // author can be built too.
    m.parentId = parent;
    m.parentAuthorName = parentAuthor;
    m.likeCount = likes;
    return m;
}

// Lets a test decide when a held answer arrives.
class Gate : public QObject {
    Q_OBJECT
public:
    // Wakes only those already waiting. An open() before a fetch has reached its co_await is lost,
    // and that fetch stays held until the next one.
    void open() { emit opened(); }
signals:
    void opened();
};

// A video's comments, page by page as the test queues them; the first resolve of an input names a video of
// that id. With `hold` set every page waits for the gate.
class CommentsBackend : public ChatSessionBackend {
public:
    // Served from the front. Each fetch that does not fail removes one page.
    std::deque<QList<ChatMessage>> pages;
    // Pages after which a cursor still stands; by default every queued page but the last has one.
    bool stopWithCursor = false;
    // Stays in force for every resolve until the test resets it.
    std::optional<ApiException> resolveError;
    // Thrown before a page is taken, so the queue is kept and a retry after reset() gets the page
    // that failed.
    std::optional<ApiException> pageError;
    // Not owned, and looked at when a fetch starts. Setting it to null frees later fetches but not
    // one already waiting.
    Gate* hold = nullptr;
    // Counts fetches as they start, held and failed ones included.
    int fetches = 0;

    // Input "v1" gives video id "v1", chat id "stream-v1" and title "Video v1". The queued pages
    // do not depend on the input.
    QCoro::Task<ChatResolution> resolve(QString input, bool) override
    {
        if (resolveError)
            throw *resolveError;
        ChatResolution r;
        r.liveChatId = QStringLiteral("stream-") + input;
        r.videoId = input;
        r.title = QStringLiteral("Video ") + input;
        r.channelId = QStringLiteral("UCowner");
        r.mode = QStringLiteral("comments");
        co_return r;
    }
    // Both arguments are ignored: the next page is whatever stands first in the queue, whichever
    // cursor is passed.
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        ++fetches;
        if (hold) {
            Gate* gate = hold;
            co_await qCoro(gate, &Gate::opened);
        }
        // Tested after the wait, so a test can make a fetch fail while it is being held.
        if (pageError)
            throw *pageError;
        ChatPage page;
        if (!pages.empty()) {
            page.messages = pages.front();
            pages.pop_front();
        }
        // The served page is already gone from the queue here. With two pages queued, the first
        // carries a cursor and the second does not; an empty queue gives an empty page without
        // one.
        if (!pages.empty() || stopWithCursor)
            page.nextCursor = QStringLiteral("next");
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// load() does nothing, so no test depends on a web engine or the network.
class BlankWebView : public plugins::WebView {
public:
    using WebView::WebView;
    void load(const QUrl&) override { }
};

class BlankWebViews : public plugins::WebViewFactory {
public:
    plugins::WebView* create(QWidget* parent) override { return new BlankWebView(parent); }
};

// A signed-in store on the driven clock, a window with notices, a YouTube stand-in for replies, and the
// comments screen in the window.
struct CommentsRig {
    // The user is loaded to the end before any screen exists: waitFor() turns the event loop until
    // the task is done.
    CommentsRig()
    {
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
        youtube.setClock(&clock);
        // Looks at channelTitle and replyAnswer on each request, so a test can change the answer
        // between two requests.
        youtube.setHandler([this](const RecordedRequest& request) {
            if (request.path.endsWith(QLatin1String("/channels"))) {
                if (!channelTitle)
                    return ScriptedResponse::json(200, R"({"items":[]})");
                // The title goes into the JSON as it is, so it must hold nothing that needs
                // escaping, such as a quote.
                return ScriptedResponse::json(200,
                    QByteArray(R"({"items":[{"id":"UCme","snippet":{"title":")") + channelTitle->toUtf8()
                        + R"("}}]})");
            }
            if (request.method == "POST" && request.path.endsWith(QLatin1String("/comments")))
                return replyAnswer;
            return ScriptedResponse::json(404, R"({"error":{"message":"no such thing"}})");
        });
        youtube.listen();
        window.resize(1280, 800);
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        notices = new NoticeHost(&window, &clock);
    }
    // The screen goes first, while the store, backend and clock it was given still exist. If it is
    // already gone, the QPointer is null and delete does nothing.
    ~CommentsRig() { delete screen; }

    // The callbacks capture the rig and use its fields when called, so consentAnswer can still be
    // changed after open().
    CommentsScreen::Options options()
    {
        CommentsScreen::Options o;
        o.clock = &clock;
        o.youtube.baseUrl = youtube.baseUrl();
        o.youtube.tokenForScopes
            = [](QStringList) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("token"); };
        o.consent = [this](QWidget*, QString use) -> QCoro::Task<bool> {
            consentAsked.append(use);
            co_return consentAnswer;
        };
        o.switchAccount = [this]() -> QCoro::Task<void> {
            ++switches;
            co_return;
        };
        o.video.webViews = &webViews;
        o.video.clock = &clock;
        return o;
    }

    CommentsScreen* open(std::optional<QString> video = std::nullopt)
    {
        screen = new CommentsScreen(backend, authors, *store, std::move(video), options());
        window.layout()->addWidget(screen);
        window.show();
        settle();
        return screen;
    }

    // Several passes let work that one event sets off run as well. processEvents() does not wait,
    // so anything that needs real time, such as an HTTP answer, may still be pending afterwards.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Declared first and so destroyed last, after the key-value store that keeps its files there.
    QTemporaryDir dir;
    // Shared by the store, the server, the notices, the screen and its video options, so that they
    // agree on the time.
    ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
    MemoryFirestore firestore;
    // Takes firestore in its initialiser, so it has to be declared after it.
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    CommentsBackend backend;
    NoAuthorMemory authors;
    FakeHttpServer youtube;
    BlankWebViews webViews;
    QWidget window;
    NoticeHost* notices = nullptr;
    QPointer<CommentsScreen> screen;
    // What the account's channel read answers: none, or a channel of this title.
    std::optional<QString> channelTitle;
    ScriptedResponse replyAnswer = ScriptedResponse::json(200, R"({"id":"Ugnew.reply"})");
    QStringList consentAsked;
    bool consentAnswer = true;
    int switches = 0;
};

} // namespace corvalis::testing

// Lets ChatMessage be a column of a data-driven test. The macro has to stand outside the
// namespace.
Q_DECLARE_METATYPE(corvalis::ChatMessage)
