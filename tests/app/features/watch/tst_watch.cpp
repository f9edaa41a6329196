// The Watch screen: the once-only rules of its change handler, the header's actions, the bars, chips and
// banners, and the screen over a scripted chat session on the driven clock.

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/schedule/message_scheduler.h"
#include "app/core/api/api_client.h"
#include "app/core/api/api_exception.h"
#include "app/core/keep_awake/keep_awake_service.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/display/display_pusher.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/social_repository.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/dashboard.h"
#include "app/features/watch/watch_header_actions.h"
#include "app/features/watch/watch_page_parts.h"
#include "app/features/watch/watch_screen.h"
#include "app/features/watch/watch_session_markers.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_chip.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <deque>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The tests check the Watch screen at three levels: the session markers alone as plain values,
// small header and banner pieces as bare widgets, and the whole screen inside a Rig. The Rig holds
// in-memory stores, a local HTTP server, a scripted chat backend and a clock that moves only when
// told. A screen test queues pages by video, opens the screen, and then calls poll(), which
// advances the clock by one polling interval and drains the event loop. A page must be queued
// before the poll meant to take it, since a poll that finds nothing queued gets an empty page of a
// stream still running.
ChatResolution resolution(const QString& video, const QString& channel)
{
    ChatResolution r;
    // The "lc-" prefix must stay the same as in Rig::queue, which builds the chat id from the
    // video id; otherwise queued pages would sit under a key no poll asks for.
    r.liveChatId = QStringLiteral("lc-") + video;
    r.videoId = video;
    r.title = QStringLiteral("Stream ") + video;
    r.channelId = channel;
    return r;
}

// ---- the markers, without widgets ----------------------------------------------------------------------

// One notification, written "<status>[:paused]:<video>:<channel>:<messages>", or "clear" / "transcript".
WatchSessionView viewFrom(const QString& event)
{
    // For "live:paused:v1:UCa:3" the index walks status, the optional pause word, video, channel
    // and count. QStringList::value gives an empty string past the end, so a bare "idle" parses
    // too and yields no resolution and no messages.
    const QStringList parts = event.split(QLatin1Char(':'));
    WatchSessionView view;
    int i = 0;
    const QString status = parts.value(i++);
    if (status == u"live")
        view.status = ChatStatus::live;
    else if (status == u"ended")
        view.status = ChatStatus::ended;
    else if (status == u"replay")
        view.status = ChatStatus::replayImport;
    else if (status == u"idle")
        view.status = ChatStatus::idle;
    // The pause word is optional, so the index moves on only when it is there: in "live:v1:UCa:3"
    // the second part is already the video.
    if (parts.value(i) == u"paused") {
        view.paused = true;
        ++i;
    }
    const QString video = parts.value(i++);
    const QString channel = parts.value(i++);
    // A replay has no video behind it, so its second part becomes the label: "replay:old.json::4"
    // gives the label old.json, no resolution and four messages. With an empty video, as in
    // "ended:::3", the resolution stays unset as well.
    if (view.status == ChatStatus::replayImport)
        view.replayLabel = video;
    else if (!video.isEmpty())
        view.resolution = resolution(video, channel);
    // A missing or empty count turns into 0, since toInt gives 0 for text that is not a number.
    view.messageCount = parts.value(i).toInt();
    return view;
}

// What a notification asked for: "N" a new live video, "L<video>" like it, "A<channel>" apply its layout,
// "S" offer to save; "-" nothing.
QString stepsText(const WatchSessionMarkers::Steps& steps)
{
    // The letters come out in a fixed order, whatever order the steps are carried out in, so
    // "N,Lv1,AUCa" can be compared as plain text.
    QStringList out;
    if (steps.newLiveVideo)
        out << QStringLiteral("N");
    // The optional holds the video to like, not just a yes, so the text also proves that the right
    // video was named after a switch.
    if (steps.autoLike)
        out << QStringLiteral("L") + *steps.autoLike;
    if (steps.applyLayoutFor)
        out << QStringLiteral("A") + *steps.applyLayoutFor;
    if (steps.offerEndSave)
        out << QStringLiteral("S");
    return out.isEmpty() ? QStringLiteral("-") : out.join(QLatin1Char(','));
}

// ---- the scripted chat session ---------------------------------------------------------------------------

ChatMessage message(int n, const QString& text = {}, const QString& author = {})
{
    // Everything follows from n: message(9) is m9 by "Viewer 2", published 9 ms after the base
    // time. The same n gives the same id again, so the pages queued for one session use number
    // ranges that do not overlap.
    ChatMessage m;
    m.id = QStringLiteral("m%1").arg(n);
    m.authorName = author.isEmpty() ? QStringLiteral("Viewer %1").arg(n % 7) : author;
    m.text = text.isEmpty() ? QStringLiteral("hello number %1").arg(n) : text;
    m.publishedAt = Timestamp::fromMillis(1'700'000'000'000 + n);
    return m;
}

// The range is half open: messages(3, 4) gives m3 to m6, and the next page of the same stream
// starts at 7.
QList<ChatMessage> messages(int from, int count)
{
    QList<ChatMessage> out;
    for (int i = from; i < from + count; ++i)
        out << message(i);
    return out;
}

// Live chats by video id; each poll takes the next queued page. A queued "end" page has no cursor.
class ScriptedBackend : public ChatSessionBackend {
public:
    // One poll's answer. With last set, the page still delivers its messages, but it closes the
    // stream.
    struct Page {
        QList<ChatMessage> messages;
        bool last = false;
    };
    // The key is the exact text handed to resolve, so a URL would not be found. The entries change
    // during a test: an ended stream gets another mode here.
    QHash<QString, ChatResolution> videos;
    QHash<QString, std::deque<Page>> pages; // by live chat id
    // Counts every attempt, failed ones included, because it is raised before the lookup. Tests
    // compare it before and after an action to tell a new connect from a session that simply went
    // on.
    int resolves = 0;
    // The next poll fails with this status.
    std::optional<int> failNextPoll;

    // As a coroutine it does not throw at the call: the exception is kept in the task and comes
    // out where the task is awaited. An unknown video therefore reaches the controller as a failed
    // answer, and its text ends up on the error page.
    QCoro::Task<ChatResolution> resolve(QString input, bool) override
    {
        ++resolves;
        if (!videos.contains(input))
            throw ApiException(400, QStringLiteral("No live chat for that video."));
        co_return videos.value(input);
    }
    // The cursor passed in is ignored, as the place in the stream is simply the front of the
    // queue. What the answer says about its own cursor decides whether polling goes on.
    QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString>) override
    {
        // The exchange takes the status and clears it in one step, so exactly one poll fails. It
        // throws before the queue is touched, so a page already queued is kept for the poll after
        // the failure.
        if (const std::optional<int> status = std::exchange(failNextPoll, std::nullopt))
            throw ApiException(*status, QStringLiteral("The chat service failed."));
        ChatPage page;
        // By default the stream goes on: a cursor is present and the next poll is due in 1000 ms,
        // the same step Rig::poll advances. Changing one of the two without the other would make
        // polls and test steps drift apart.
        page.nextCursor = QStringLiteral("more");
        page.pollingInterval = 1000ms;
        // The lookup creates an empty queue for an unknown chat. An empty queue yields a page
        // without messages but with a cursor, so a test that queues nothing more has a quiet
        // stream, not an ended one.
        auto& queue = pages[liveChatId];
        if (!queue.empty()) {
            page.messages = queue.front().messages;
            if (queue.front().last) {
                page.nextCursor.reset();
                // Asked again, the video that ended now resolves to its comments.
                for (auto it = videos.begin(); it != videos.end(); ++it) {
                    // The hash is keyed by video while a poll knows just the chat id, hence the
                    // walk over all entries. A test that wants the ended video live again has to
                    // put the old resolution back.
                    if (it->liveChatId == liveChatId)
                        it->mode = QStringLiteral("comments");
                }
            }
            // The messages are copied out before the pop, which destroys the page that
            // queue.front() refers to.
            queue.pop_front();
        }
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Accepts what it is told about authors and drops it, so no test depends on remembered avatars or
// moderators.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// One round may not be enough, because handling a posted event often posts another, as resuming
// coroutines and layouts do. It never waits for time or for a socket, so an effect that goes over
// HTTP needs QTest::qWaitFor instead.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// Keeping the id of an existing column and changing just the cell lets updateColumn overwrite that
// column in place. The cell's id is derived from the column's, so column "a" holds cell "a_c0".
ColumnConfig namedColumn(const QString& id, const QString& title)
{
    CellConfig cell;
    cell.id = id + QStringLiteral("_c0");
    cell.title = title;
    return ColumnConfig { id, 300, { cell } };
}

// A signed-in store, the cloud in memory, a recording video service and a window with notices.
struct Rig {
    // The order matters: the store needs the open key-value store, and it has to be loaded for the
    // user before a screen reads columns from it. The account signed in afterwards carries the
    // same uid-1, which is also the id in the document paths the tests look up.
    Rig()
    {
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
        auth.setSignedInAtStart(cloud::CloudUser { QStringLiteral("uid-1"), QStringLiteral("sam@example.com"),
            QStringLiteral("Sam"), std::nullopt });
        // Every call is answered with an empty 204, so a rating succeeds at once. What was asked
        // is read back from the recorded requests by rateCalls.
        youtube.setHandler([](const RecordedRequest&) { return ScriptedResponse::json(204, {}); });
        youtube.listen();
        // v1 and v2 belong to one channel and v3 to another. A test can thus change the video
        // while the channel stays, and show that the rules go by video.
        backend.videos.insert(QStringLiteral("v1"), resolution(QStringLiteral("v1"), QStringLiteral("UCa")));
        backend.videos.insert(QStringLiteral("v2"), resolution(QStringLiteral("v2"), QStringLiteral("UCa")));
        backend.videos.insert(QStringLiteral("v3"), resolution(QStringLiteral("v3"), QStringLiteral("UCb")));
        window.resize(1280, 720);
        notices = new NoticeHost(&window);
    }
    // The screen goes first, while the clock, store and backend it points to are still alive. The
    // QPointer turns null when a test has deleted the screen itself, and deleting null does
    // nothing.
    ~Rig() { delete screen.data(); }

    // Most of the options are pointers to members of this Rig, so a screen built from them must
    // not outlive it.
    WatchScreen::Options options()
    {
        WatchScreen::Options options;
        options.clock = &clock;
        options.backend = &backend;
        options.authors = &authors;
        options.auth = &auth;
        options.firestore = &db;
        options.presence = &presence;
        // The base URL is that of the local server, which the constructor has already started. The
        // token is a constant, so no sign-in flow comes between a click and its request.
        YoutubeApiOptions yt;
        yt.baseUrl = youtube.baseUrl();
        yt.tokenForScopes
            = [](QStringList) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("t"); };
        options.youtube = yt;
        // Consent is given without asking, since a real question would open a dialog and wait for
        // a person.
        options.consentAsk = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
        options.savedChatsFolder = dir.filePath(QStringLiteral("support"));
        // Answering false leaves the pasted text to the screen, which connects to it itself;
        // openRouted swaps this for a version that answers true and goes through the router.
        options.openVideo = [](QWidget*, QString) -> QCoro::Task<bool> { co_return false; };
        // Stands in for the file picker: it loads m500 to m503 under a fixed label and reports
        // success, so the tests can name both the label and the count of four.
        options.importReplay = [](QWidget*, ChatController& controller) -> QCoro::Task<bool> {
            controller.loadReplay(messages(500, 4), QStringLiteral("old-stream.live_chat.json"));
            co_return true;
        };
        return options;
    }

    // The connect to a given video happens within settle(), so the first page has to be queued
    // before this call. Without a video the screen stays idle.
    WatchScreen* open(std::optional<QString> video = std::nullopt)
    {
        const WatchScreen::Options options = this->options();
        // The repository may be null here because the options bring their own backend. The demo
        // test does it the other way round, with a repository and no backend.
        screen = new WatchScreen(nullptr, *store, nullptr, std::move(video), options, &window);
        window.setLayoutDirection(Qt::LeftToRight);
        // The window has no layout in this variant, so the screen has to be given its size by hand
        // and would not follow a later resize of the window.
        screen->resize(window.size());
        window.show();
        settle();
        return screen;
    }
    // The Watch branch of a router, at `location`, whose bar goes through the router as the app's does:
    // the pasted text becomes the location's video.
    WatchScreen* openRouted(const QString& location)
    {
        // The builder runs when the router needs a page, and `screen` then points to the newest
        // one. The last function of the branch gives the video, or "watch" without one; going to
        // the same video again keeps the page already built, which the reconnect tests rely on.
        RouterConfig config;
        config.shell.branches = {
            { QStringLiteral("/watch"),
                [this](const RouteLocation& at) -> QWidget* {
                    WatchScreen::Options routed = options();
                    routed.openVideo = [this](QWidget*, QString input) -> QCoro::Task<bool> {
                        RouteLocation target { QStringLiteral("/watch"),
                            { { QStringLiteral("video"), input } } };
                        router->go(target);
                        co_return true;
                    };
                    screen = new WatchScreen(nullptr, *store, nullptr, at.queryValue(u"video"), routed);
                    return screen;
                },
                [](const RouteLocation& at) {
                    return at.queryValue(u"video").value_or(QStringLiteral("watch"));
                } },
            { QStringLiteral("/profile"),
                [](const RouteLocation&) { return new QLabel(QStringLiteral("Settings")); }, {} },
        };
        // The start location must be in the configuration before it is moved into the router. The
        // lambdas reach the router through the Rig, so it does not matter that the pointer is
        // still empty while they are written down.
        config.initialLocation = location;
        router = std::make_unique<Router>(std::move(config));
        // With a layout the page follows the window's size, which the test of the reader's place
        // needs when it resizes the window.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new RouterView(*router, &window);
        layout->addWidget(view);
        window.show();
        settle();
        return screen;
    }
    // The next poll of `video` brings `page`.
    void queue(const QString& video, QList<ChatMessage> page, bool last = false)
    {
        backend.pages[QStringLiteral("lc-") + video].push_back({ std::move(page), last });
    }
    // The step equals the polling interval of a scripted page, so the poll that is waiting comes
    // due. The advance fires the timer, and settle() then lets the answer reach the controller and
    // the widgets.
    void poll()
    {
        clock.advance(1000ms);
        settle();
    }
    // Binds a preset of one column "<name>" to `channel`.
    void bindPreset(const QString& channel, const QString& name)
    {
        // The current columns are kept so they can be put back at the end. The first one is
        // renamed, the layout is saved and bound under that name, and then the old columns return;
        // afterwards the new title can appear only if the screen applies the preset.
        const QList<ColumnConfig> before = store->dashboardColumns();
        QCoro::waitFor(store->updateColumn(namedColumn(before.first().id, name)));
        // The save has to stand between the rename and the restore, because it is the renamed
        // state that the preset should carry.
        const LayoutPreset preset = QCoro::waitFor(store->saveLayoutPreset(std::nullopt, name));
        QCoro::waitFor(store->bindChannelToPreset(channel, preset.id));
        for (const ColumnConfig& c : before)
            QCoro::waitFor(store->updateColumn(c));
    }
    QString firstColumnTitle() const { return store->dashboardColumns().first().title(); }
    // Counts over the whole life of the Rig, so a second like shows as 2. The rating is "like" or
    // "none"; each matching request adds its true as 1.
    int rateCalls(const QString& rating) const
    {
        int n = 0;
        for (const RecordedRequest& r : youtube.requests())
            n += r.path.endsWith(QStringLiteral("/videos/rate"))
                && r.query.queryItemValue(QStringLiteral("rating")) == rating;
        return n;
    }

    // Members are destroyed in reverse order. The folder comes first so that it is removed last,
    // after the key-value store living in it is gone.
    QTemporaryDir dir;
    ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
    // Declared ahead of the repositories, which are built on it by reference. Tests also read its
    // documents and log directly to see what was written.
    MemoryFirestore db;
    UserDataSyncRepository sync { db };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeCloudAuth auth;
    SocialRepository social { db };
    PresenceRepository presence { db, social };
    FakeHttpServer youtube;
    ScriptedBackend backend;
    NoAuthorMemory authors;
    std::unique_ptr<Router> router;
    // Declared after the stores and the backend, so it and its child widgets are destroyed before
    // the objects those widgets use.
    QWidget window;
    RouterView* view = nullptr;
    NoticeHost* notices = nullptr;
    // A weak pointer, since the screen may be deleted by a test, by its parent widget or by the
    // Rig.
    QPointer<WatchScreen> screen;
};

// Polls until the stream in `screen` has ended (its last page was queued).
void pollUntilEnded(Rig& rig, WatchScreen* screen)
{
    // The bound keeps a stream that never ends from hanging the run. After ten polls the loop
    // gives up without a word, and the caller's next comparison is what fails.
    for (int i = 0; i < 10 && screen->controller().status() != ChatStatus::ended; ++i)
        rig.poll();
}

} // namespace

// Qt Test calls each private slot as a test, and one with a partner ending in _data once for each
// row. The class has no fields, so rows and tests share no state through it; each screen test
// builds its own Rig.
class TstWatch : public QObject {
    Q_OBJECT
private slots:
    void markerSequences_data();
    void markerSequences();
    void resolutionShownAfterConnecting_data();
    void resolutionShownAfterConnecting();
    void headerActions_data();
    void headerActions();
    void piecesText_data();
    void piecesText();
    void headerBadgeSitsBesideItsIcon();
    void overflowedActionsKeepTheirIcons();
    void topicChipComposition();

    void routeVideoConnectsOnceAfterTheFirstFrame();
    void aLiveSessionRunsItsRulesOnce();
    void switchingVideosRunsEachRuleOnceMore();
    void pagesFollowTheStatus();
    void replaysAndSavedChats();
    void searchAndTopics();
    void headerActionsRun();
    void teardownLeavesNothingRunning();
    void aDemoStreamFromPasteToSave();
    void theSameVideoAgainReconnectsUnlessItRuns_data();
    void theSameVideoAgainReconnectsUnlessItRuns();
    void aBranchLeftAndComeBackKeepsTheReadersPlace();
    void theEndNoticeBelongsToItsSession_data();
    void theEndNoticeBelongsToItsSession();
};

void TstWatch::markerSequences_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<bool>("mayAutoLike");
    // The idle notice asks for nothing. The first live one starts the session with all three
    // steps, and the second, with nine messages instead of three, is the same video and so asks
    // for nothing more.
    QTest::newRow("connect, then a second page") << QStringList { "idle", "live:v1:UCa:3", "live:v1:UCa:9" }
                                                 << QStringList { "-", "N,Lv1,AUCa", "-" } << true;
    // A resume is the same session: the layout the user changed meanwhile is not applied over again.
    QTest::newRow("pause and resume")
        << QStringList { "live:v1:UCa:3", "live:paused:v1:UCa:3", "live:v1:UCa:5" }
        << QStringList { "N,Lv1,AUCa", "-", "N" } << true;
    // v2 has the same channel as v1 and still gets its like and its layout, so the rules are keyed
    // by video. If they were keyed by channel, the second entry would lack "AUCa".
    QTest::newRow("another video of the channel is a new session")
        << QStringList { "live:v1:UCa:3", "live:v2:UCa:3", "live:v3:UCb:1" }
        << QStringList { "N,Lv1,AUCa", "N,Lv2,AUCa", "N,Lv3,AUCb" } << true;
    // Without permission just the like is missing; the new-video step and the layout do not depend
    // on it.
    QTest::newRow("without the opt-ins nothing is liked")
        << QStringList { "live:v1:UCa:3" } << QStringList { "N,AUCa" } << false;
    // The second ended notice carries one message more, as a late change would, and must not bring
    // the offer back.
    QTest::newRow("the end is offered once")
        << QStringList { "live:v1:UCa:3", "ended:v1:UCa:3", "ended:v1:UCa:4" }
        << QStringList { "N,Lv1,AUCa", "S", "-" } << true;
    // With no messages there is nothing to save, so the end passes without an offer.
    QTest::newRow("an empty stream is not offered")
        << QStringList { "live:v1:UCa:0", "ended:v1:UCa:0" } << QStringList { "N,Lv1,AUCa", "-" } << true;
    // Clearing forgets what was done for v1, so the same video runs through like, layout and offer
    // a second time.
    QTest::newRow("after clearing, the same stream again")
        << QStringList { "live:v1:UCa:3", "ended:v1:UCa:3", "clear", "live:v1:UCa:3", "ended:v1:UCa:3" }
        << QStringList { "N,Lv1,AUCa", "S", "-", "N,Lv1,AUCa", "S" } << true;
    // A replay as such asks for no step. Its layout is noted through a call of its own, and that
    // note must not keep the next live video from applying its channel's layout.
    QTest::newRow("a transcript's layout, then the channel's")
        << QStringList { "replay:old.json::4", "transcript", "live:v1:UCa:2" }
        << QStringList { "-", "-", "N,Lv1,AUCa" } << true;
    // There are three messages, but no video id to remember the offer by, so none is made.
    QTest::newRow("an ended replay-free session without a key")
        << QStringList { "ended:::3" } << QStringList { "-" } << true;
}

void TstWatch::markerSequences()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, steps);
    QFETCH(bool, mayAutoLike);
    WatchSessionMarkers markers;
    QStringList got;
    // "clear" and "transcript" are calls on the markers, not notifications. They still add a "-"
    // so that the two lists stay aligned entry by entry.
    for (const QString& event : events) {
        if (event == u"clear") {
            markers.clear();
            got << QStringLiteral("-");
        } else if (event == u"transcript") {
            markers.noteTranscriptLayout();
            got << QStringLiteral("-");
            // The layout slot holds this fixed word in place of a channel id. It is the same word
            // a preset for replays is bound to.
            QCOMPARE(markers.layoutChannel(), std::optional<QString>(QStringLiteral("__transcript__")));
        } else {
            got << stepsText(markers.onChanged(viewFrom(event), mayAutoLike));
        }
    }
    QCOMPARE(got, steps);
}

// A connect keeps the controller's last resolution until its own arrives; the screen shows it only once it
// is this connect's, and an error of a session that did resolve keeps it.
void TstWatch::resolutionShownAfterConnecting_data()
{
    QTest::addColumn<QList<ChatStatus>>("statuses");
    QTest::addColumn<bool>("shown");
    using S = ChatStatus;
    QTest::newRow("live") << QList<S> { S::connecting, S::live } << true;
    // A new connect takes the standing away at once, although the previous video had resolved;
    // until the next answer the old title would be wrong.
    QTest::newRow("connecting again") << QList<S> { S::connecting, S::live, S::connecting } << false;
    // The error follows the connect, not the live session, so the old resolution stays hidden. In
    // "an error while live" no connect lies between, and it stays shown.
    QTest::newRow("the next fails") << QList<S> { S::connecting, S::live, S::connecting, S::error } << false;
    QTest::newRow("quota at the next") << QList<S> { S::live, S::connecting, S::quotaExceeded } << false;
    QTest::newRow("an error while live") << QList<S> { S::connecting, S::live, S::error } << true;
    // Comments of a finished video count as resolved just as live does, so the last status makes
    // it current again after the failed try.
    QTest::newRow("resolved again") << QList<S> { S::live, S::connecting, S::error, S::connecting,
        S::vodComments } << true;
    // Here the failed connect has made it false, and going idle sets it back to true.
    QTest::newRow("cleared") << QList<S> { S::live, S::connecting, S::error, S::idle } << true;
}

void TstWatch::resolutionShownAfterConnecting()
{
    QFETCH(QList<ChatStatus>, statuses);
    QFETCH(bool, shown);
    WatchSessionMarkers markers;
    for (ChatStatus status : statuses)
        markers.noteStatus(status);
    QCOMPARE(markers.resolutionIsCurrent(), shown);
}

void TstWatch::headerActions_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("resolved");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QStringList>("tooltips"); // the live dot reads "LIVE"
    using S = ChatStatus;
    // This action is in every row, even with nothing connected, because it needs no video.
    const QString friends = QStringLiteral("What friends are watching");
    // These five come as a block whenever there is a feed, whether live, ended, replayed or made
    // of comments. Each row adds what differs around them, in the order of the strip.
    const QStringList feed { "Who’s in the chat", "Donations report", "Layout for this channel",
        "Pertinent comments", "Send messages to a display screen" };
    QTest::newRow("idle") << int(S::idle) << false << false << 0 << QStringList { friends };
    QTest::newRow("connecting a first video")
        << int(S::connecting) << false << false << 0 << QStringList { friends };
    QTest::newRow("live") << int(S::live) << false << true << 3
                          << (QStringList { "LIVE", "Stop live feed", "Show video", friends,
                                  "Share this feed with friends", "Like this video",
                                  "Scheduled auto-messages" }
                                 + feed + QStringList { "Save this chat to reopen later", "Clear chat" });
    // Pausing takes away the live dot and the like and turns the stop action into a resume. The
    // messages are still there, so saving and clearing stay.
    QTest::newRow("live and paused") << int(S::live) << true << true << 3
                                     << (QStringList { "Resume live feed", "Show video", friends,
                                             "Share this feed with friends", "Scheduled auto-messages" }
                                            + feed
                                            + QStringList { "Save this chat to reopen later", "Clear chat" });
    // The count is 0 here, which is why the save action is missing while the actions of the feed
    // itself remain.
    QTest::newRow("ended") << int(S::ended) << false << true << 0
                           << (QStringList { "Show video", friends, "Share this feed with friends",
                                   "Scheduled auto-messages" }
                                  + feed + QStringList { "Clear chat" });
    QTest::newRow("an error without a video")
        << int(S::error) << false << false << 0 << QStringList { friends, "Clear chat" };
    QTest::newRow("quota without a video")
        << int(S::quotaExceeded) << false << false << 0 << QStringList { friends, "Clear chat" };
    // A replay has no video to show, share or schedule messages for, and it is not offered for
    // saving although it holds four messages.
    QTest::newRow("a replay") << int(S::replayImport) << false << false << 4
                              << (QStringList { friends } + feed + QStringList { "Clear chat" });
    QTest::newRow("comments of a video")
        << int(S::vodComments) << false << true << 2
        << (QStringList { "Show video", friends, "Share this feed with friends", "Scheduled auto-messages" }
               + feed + QStringList { "Save this chat to reopen later", "Clear chat" });
}

void TstWatch::headerActions()
{
    QFETCH(int, status);
    QFETCH(bool, paused);
    QFETCH(bool, resolved);
    QFETCH(int, messages);
    QFETCH(QStringList, tooltips);
    WatchSessionView view;
    view.status = ChatStatus(status);
    view.paused = paused;
    // Without this the view has no video, which is what separates a bare error row from an ended
    // stream.
    if (resolved)
        view.resolution = resolution(QStringLiteral("v1"), QStringLiteral("UCa"));
    WatchHeaderState state;
    state.status = view.status;
    state.paused = paused;
    state.hasResolution = resolved;
    // Live and feed are taken from the view's own rules and not from the table, so each row checks
    // those rules together with the list of actions.
    state.isLive = view.isLive();
    state.hasFeed = view.hasFeed();
    state.hasMessages = messages > 0;
    QStringList got;
    // The live dot's own tooltip is replaced by a fixed word, so the table can show its place
    // without repeating its text. The comparison below covers the order as well as the set.
    for (const WatchActionLook& look : watchHeaderActions(state))
        got << (look.action == WatchAction::liveDot ? QStringLiteral("LIVE") : look.tooltip);
    QCOMPARE(got, tooltips);

    // Every "on" state changes only its own action's look.
    if (view.isLive()) {
        // All flags go on together, and the highlighted tooltips are then collected. An action
        // missing from the expected list, such as clearing the chat, must not light up; a live
        // view is needed because the like is listed only there.
        state.videoShown = state.sharing = state.liked = state.unsavedLayout = state.sendingToDisplay = true;
        state.flaggedCount = 2;
        QStringList on;
        for (const WatchActionLook& look : watchHeaderActions(state)) {
            if (look.highlighted)
                on << look.tooltip;
        }
        QCOMPARE(on,
            (QStringList { "Hide video", "Sharing with friends — tap to stop", "Liked — tap to un-like",
                "Layout for this channel (unsaved changes)", "Pertinent comments",
                "Sending to display — tap to manage" }));
    }
}

// The donations count beside the donations icon, never over it, and readable in every look: white on the
// dark look's light error colour read 1.70:1.
void TstWatch::headerBadgeSitsBesideItsIcon()
{
    for (hollin::HollinThemeMode mode : { hollin::HollinThemeMode::light, hollin::HollinThemeMode::dark,
             hollin::HollinThemeMode::classic, hollin::HollinThemeMode::highContrast }) {
        // The theme is applied before the button is made, so the button takes its colours from the
        // look under test.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(mode));
        QWidget strip;
        HeaderIconButton button(&strip);
        button.setLook(QStringLiteral("volunteer_activism"), QStringLiteral("Donations report"));
        // Measured before the badge is set, as the width to beat: the badge has to make the button
        // wider and may not borrow room from the icon.
        const QSize plain = button.sizeHint();
        button.setBadge(badgeCount(1000));
        // Nothing lays the button out here, so it gets its preferred size by hand. The icon and
        // badge rectangles checked below are then those of a button with enough room.
        button.resize(button.sizeHint());
        QVERIFY(button.sizeHint().width() > plain.width());
        const QRectF badge = button.badgeRect();
        QVERIFY(!badge.intersects(QRectF(button.iconRect())));
        QVERIFY(QRectF(button.rect()).contains(badge));
        // The mode's name is the failure message, as one loop covers four looks and the ratio
        // alone would not tell which one failed.
        QVERIFY2(hollin::contrastRatio(button.badgeInk(), button.badgeFill()) >= 4.5,
            qPrintable(hollin::modeName(mode)));
        // A badge in a colour of the caller's (the flagged count's orange) reads as well.
        button.setBadge(QStringLiteral("12"), QColor(0xFF, 0x98, 0x00));
        QVERIFY(hollin::contrastRatio(button.badgeInk(), button.badgeFill()) >= 4.5);
    }
    // The theme belongs to the whole process, so the light look is put back for the tests that run
    // after this one.
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
}

// At 700 px the actions that do not fit go into the "More actions" menu, each with its icon, the kit's
// icon buttons (the auto-messages button is one) included.
void TstWatch::overflowedActionsKeepTheirIcons()
{
    QWidget holder;
    auto* strip = new HeaderActionStrip(&holder);
    QList<QWidget*> buttons;
    // These are the kit's buttons, a different class from the HeaderIconButton added below. The
    // menu has to find an icon for both kinds.
    for (const char* name : { "people", "share", "schedule_send", "groups" }) {
        auto* button = new hollin::HollinIconButton(QString::fromLatin1(name), QString::fromLatin1(name));
        strip->addButton(button);
        buttons.append(button);
    }
    auto* plain = new HeaderIconButton;
    plain->setLook(QStringLiteral("bookmark"), QStringLiteral("Save this chat to reopen later"));
    strip->addButton(plain);
    buttons.append(plain);
    strip->setShown(buttons);
    // Five buttons do not fit into 100 px, which forces some of them into the menu.
    strip->resize(100, 40);
    holder.show();
    // Without this check the loop over the menu could run zero times and the test would pass
    // having looked at nothing.
    QVERIFY(!strip->overflowed().isEmpty());
    const QList<QAction*> items = strip->moreMenu()->actions();
    QCOMPARE(items.size(), strip->overflowed().size());
    for (QAction* item : items)
        QVERIFY2(!item->icon().isNull(), qPrintable(item->text()));
}

void TstWatch::piecesText_data()
{
    // The texts are computed while the table is built, so the test itself only compares two
    // strings and one body serves several functions.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The limit lies between this row and the next: 999 is written out, and 1000 becomes "999+".
    QTest::newRow("badge") << badgeCount(999) << "999";
    QTest::newRow("badge above 999") << badgeCount(1000) << "999+";
    // The first flag means still loading and wins over the second, which says that more are to
    // come: with both set, the banner counts up, and with only the second it says what is left.
    QTest::newRow("comments loading") << WatchBannerTexts::comments(true, true, 40)
                                      << "This stream has ended — loading its comments… 40 so far";
    QTest::newRow("comments with more") << WatchBannerTexts::comments(false, true, 40)
                                        << "This stream has ended — showing 40 comments, more still to load";
    QTest::newRow("all comments") << WatchBannerTexts::comments(false, false, 41)
                                  << "This stream has ended — showing all 41 comments (with replies), "
                                     "filtered. Not the live chat: YouTube "
                                     "doesn’t provide chat replay, but you can import a replay you "
                                     "downloaded yourself (Profile → help).";
    QTest::newRow("replay with a label")
        << WatchBannerTexts::replay(QStringLiteral("a.json"), 12)
        << "Imported chat replay — 12 messages from “a.json”. This is the real "
           "live-chat history, filtered.";
    QTest::newRow("replay without a label") << WatchBannerTexts::replay(std::nullopt,
        12) << "Imported chat replay — 12 messages. This is the real live-chat history, filtered.";
}

void TstWatch::piecesText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TstWatch::topicChipComposition()
{
    // "mic" is chosen in lower case and was mined as "Mic"; they have to meet as one chip. "old"
    // is chosen but was not mined.
    const QList<TopicChipSpec> chips = composeTopicChips(
        { MinedTopic { QStringLiteral("Mic"), 5 }, MinedTopic { QStringLiteral("game"), 3 } },
        { QStringLiteral("old"), QStringLiteral("mic") });
    // Two mined and two chosen words give three chips, not four, because "mic" is counted once.
    // The mined ones come first in their own order, and leftover choices follow.
    QCOMPARE(chips.size(), 3);
    QCOMPARE(chips[0], (TopicChipSpec { QStringLiteral("Mic · 5"), QStringLiteral("Mic"), true, true }));
    QCOMPARE(chips[1], (TopicChipSpec { QStringLiteral("game · 3"), QStringLiteral("game"), false, true }));
    // Chosen but no longer mined: still shown, chosen, and not to be ignored from here.
    QCOMPARE(chips[2], (TopicChipSpec { QStringLiteral("old"), QStringLiteral("old"), true, false }));
}

void TstWatch::routeVideoConnectsOnceAfterTheFirstFrame()
{
    Rig rig;
    // Queued before the screen opens, since the first fetch already happens inside open().
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    WatchScreen* screen = rig.open(QStringLiteral("v1"));
    QCOMPARE(screen->addressBar()->urlField()->text(), QStringLiteral("v1"));
    QCOMPARE(rig.backend.resolves, 1);
    QCOMPARE(screen->controller().status(), ChatStatus::live);
    // Hiding and showing sends another show event. The connect hangs on the first one only, so the
    // number of resolves must not move.
    screen->hide();
    screen->show();
    settle();
    QCOMPARE(rig.backend.resolves, 1);

    // A second Rig without a video is the counterpart: nothing is resolved, and the header has the
    // friends action alone.
    Rig bare;
    WatchScreen* idle = bare.open();
    QCOMPARE(bare.backend.resolves, 0);
    QCOMPARE(idle->pageName(), QStringLiteral("idle"));
    QCOMPARE(idle->shownActions(), QList<WatchAction> { WatchAction::friends });
    QVERIFY(!idle->favouritesSlot()->isHidden());
}

void TstWatch::aLiveSessionRunsItsRulesOnce()
{
    Rig rig;
    // Both settings are switched on before the screen opens, because the like is decided at the
    // moment the session goes live.
    QCoro::waitFor(rig.store->setWriteFeaturesEnabled(true));
    QCoro::waitFor(rig.store->setAutoLike(true));
    rig.bindPreset(QStringLiteral("UCa"), QStringLiteral("Channel A"));
    // Shows that binding the preset has left the current layout alone. Otherwise the check after
    // connecting would hold even if the screen applied nothing.
    QVERIFY(rig.firstColumnTitle() != QStringLiteral("Channel A"));
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    WatchScreen* screen = rig.open(QStringLiteral("v1"));
    // The like travels over a real local socket, which neither the driven clock nor settle() can
    // hurry, so this waits in real time for both the request and the screen's answer to it.
    QVERIFY(QTest::qWaitFor([&] { return rig.rateCalls(QStringLiteral("like")) == 1 && screen->liked(); }));

    // Connect: the channel's layout, the keep-awake follow-up and the scheduler's fresh clock.
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Channel A"));
    QVERIFY(screen->keepAwake().feedActive());
    QCOMPARE(screen->pageName(), QStringLiteral("columns"));
    QVERIFY(!screen->composerSlot()->isHidden());

    // The user edits the layout; a second page of the same video repeats nothing.
    QCoro::waitFor(rig.store->updateColumn(
        namedColumn(rig.store->dashboardColumns().first().id, QStringLiteral("Mine"))));
    // Three messages from the first page and four from this one make seven, which proves the page
    // arrived before the rules are checked for staying quiet.
    rig.queue(QStringLiteral("v1"), messages(3, 4));
    rig.poll();
    QCOMPARE(screen->controller().allMessages().size(), 7);
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Mine"));
    QCOMPARE(rig.rateCalls(QStringLiteral("like")), 1);
    QVERIFY(screen->liked());

    // Pause and resume: the user's columns stay, no second like; liked and the scheduler start again.
    screen->togglePause();
    settle();
    QVERIFY(!screen->keepAwake().feedActive());
    // An action that is not shown has no button, so the null pointer is the proof of its absence.
    QVERIFY(!screen->headerButton(WatchAction::liveDot));
    QVERIFY(!screen->headerButton(WatchAction::like));
    QVERIFY(screen->composerSlot()->isHidden());
    QCOMPARE(screen->headerButton(WatchAction::pauseResume)->toolTip(), QStringLiteral("Resume live feed"));
    screen->togglePause();
    settle();
    QCOMPARE(screen->controller().status(), ChatStatus::live);
    QVERIFY(!screen->controller().paused());
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Mine"));
    QCOMPARE(rig.rateCalls(QStringLiteral("like")), 1);
    // The resume counts as a new start for the screen's own liked mark, which falls back to false,
    // while the request count stays at 1: the video is not liked again.
    QVERIFY(!screen->liked());
    QVERIFY(screen->keepAwake().feedActive());

    // The end of the stream: one offer, for 8 s with "Save", which saves the chat.
    rig.queue(QStringLiteral("v1"), messages(7, 1), true);
    for (int i = 0; i < 10 && screen->controller().status() != ChatStatus::ended; ++i)
        rig.poll();
    QCOMPARE(screen->controller().status(), ChatStatus::ended);
    QCOMPARE(rig.notices->currentText(),
        QStringLiteral("This stream has ended — “Stream v1”. Save its chat to reopen later?"));
    QCOMPARE(screen->shownBanner()->textLabel()->text(), WatchBannerTexts::ended());
    QVERIFY(!screen->keepAwake().feedActive());
    // The notice is put away and a message is flagged, which makes the controller report a change
    // while the stream is still ended. That extra report must not bring up the offer again.
    rig.notices->hideCurrent();
    screen->controller().toggleFlag(screen->controller().allMessages().first());
    settle();
    QVERIFY(!rig.notices->isShowing());
    QCOMPARE(qobject_cast<FlaggedButton*>(screen->headerButton(WatchAction::flagged))->badge(),
        QStringLiteral("1"));
    // The video id remembered here is what blocked the second offer.
    QCOMPARE(screen->markers().endSaveOfferedFor(), std::optional<QString>(QStringLiteral("v1")));
}

void TstWatch::switchingVideosRunsEachRuleOnceMore()
{
    Rig rig;
    QCoro::waitFor(rig.store->setWriteFeaturesEnabled(true));
    QCoro::waitFor(rig.store->setAutoLike(true));
    rig.bindPreset(QStringLiteral("UCa"), QStringLiteral("Channel A"));
    rig.bindPreset(QStringLiteral("UCb"), QStringLiteral("Channel B"));
    rig.queue(QStringLiteral("v1"), messages(0, 2));
    WatchScreen* screen = rig.open(QStringLiteral("v1"));
    QVERIFY(QTest::qWaitFor([&] { return rig.rateCalls(QStringLiteral("like")) == 1; }));
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Channel A"));
    // The user's own title acts as a probe: if "Channel A" stands there again after the switch,
    // the layout was really applied once more and not just left over.
    QCoro::waitFor(rig.store->updateColumn(
        namedColumn(rig.store->dashboardColumns().first().id, QStringLiteral("Mine"))));

    // Another video of the same channel is a new session: its layout and its like once more.
    rig.queue(QStringLiteral("v2"), messages(10, 2));
    screen->connectVideoId(QStringLiteral("v2"));
    settle();
    QVERIFY(QTest::qWaitFor([&] { return rig.rateCalls(QStringLiteral("like")) == 2; }));
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Channel A"));
    // The field still held "v1" from opening; connecting by id empties it.
    QVERIFY(screen->addressBar()->urlField()->text().isEmpty());

    rig.queue(QStringLiteral("v3"), messages(20, 2));
    // The third video has another channel, so this time the layout changes to that channel's
    // preset, while the like count simply goes one up.
    screen->connectVideoId(QStringLiteral("v3"));
    settle();
    QVERIFY(QTest::qWaitFor([&] { return rig.rateCalls(QStringLiteral("like")) == 3; }));
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Channel B"));
}

void TstWatch::pagesFollowTheStatus()
{
    Rig rig;
    WatchScreen* screen = rig.open();
    QCOMPARE(screen->idleMessage()->titleLabel()->text(), QStringLiteral("Paste a video"));
    QCOMPARE(screen->idleMessage()->actionButton()->text(), QStringLiteral("Import a chat replay…"));
    QCOMPARE(
        screen->addressBar()->urlField()->placeholderText(), QStringLiteral("YouTube live URL or video id"));
    // There is nothing to search before a feed exists, so the field stays hidden until the first
    // connect.
    QVERIFY(screen->addressBar()->searchField()->isHidden());

    // A pasted text nobody resolves reaches the controller, which shows its error page.
    QTest::keyClicks(screen->addressBar()->urlField(), QStringLiteral("  nonsense "));
    QTest::mouseClick(screen->addressBar()->watchButton(), Qt::LeftButton);
    settle();
    // The text was typed with blanks on both sides; what arrives has been trimmed.
    QCOMPARE(screen->controller().lastInput(), std::optional<QString>(QStringLiteral("nonsense")));
    QCOMPARE(screen->pageName(), QStringLiteral("error"));
    QCOMPARE(screen->errorMessage()->titleLabel()->text(), QStringLiteral("Could not connect"));
    QCOMPARE(screen->errorMessage()->messageLabel()->text(), QStringLiteral("No live chat for that video."));
    QVERIFY(!screen->favouritesSlot()->isHidden());
    QCOMPARE(screen->shownActions(), (QList<WatchAction> { WatchAction::friends, WatchAction::clear }));

    // The connect starts from the error page, which shows that a failed try does not block the
    // next one.
    rig.queue(QStringLiteral("v1"), messages(0, 2));
    screen->connectVideoId(QStringLiteral("v1"));
    settle();
    QCOMPARE(screen->pageName(), QStringLiteral("columns"));
    QVERIFY(!screen->shownBanner());
    QVERIFY(screen->favouritesSlot()->isHidden());
    QCOMPARE(screen->addressBar()->urlField()->placeholderText(), QStringLiteral("URL / id"));
    QVERIFY(!screen->addressBar()->searchField()->isHidden());
    QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Stream v1"));
    QCOMPARE(screen->dashboard()->columns().size(), rig.store->dashboardColumns().size());

    // Adding a column through the strip's end button (the editor is saved as it opens).
    const int before = rig.store->dashboardColumns().size();
    // Armed before the click, because the Save button it looks for exists only once the editor has
    // opened. The visibility test passes over any button with the same text that is not on view.
    QTimer::singleShot(0, [&] {
        for (QPushButton* b : rig.window.findChildren<QPushButton*>())
            if (b->text() == u"Save" && b->isVisible())
                b->click();
    });
    QTest::mouseClick(screen->addColumnButton(), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return rig.store->dashboardColumns().size() == before + 1; }));

    // The next video does not resolve: nothing of the last stream stands beside its error.
    screen->connectVideoId(QStringLiteral("off-air"));
    settle();
    QCOMPARE(screen->pageName(), QStringLiteral("error"));
    QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Corvalis"));
    QCOMPARE(screen->shownActions(), (QList<WatchAction> { WatchAction::friends, WatchAction::clear }));
    QVERIFY(screen->addressBar()->searchField()->isHidden());

    // A video that resolves again shows its own.
    rig.queue(QStringLiteral("v2"), messages(10, 1));
    screen->connectVideoId(QStringLiteral("v2"));
    settle();
    QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Stream v2"));

    screen->clearChat();
    settle();
    QCOMPARE(screen->pageName(), QStringLiteral("idle"));
    QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Corvalis"));
}

void TstWatch::replaysAndSavedChats()
{
    Rig rig;
    // Binding a preset to this fixed word makes it the layout for replays, so the import below has
    // something visible to apply.
    rig.bindPreset(QStringLiteral("__transcript__"), QStringLiteral("Replays"));
    WatchScreen* screen = rig.open();
    QCoro::waitFor(screen->importReplay());
    settle();
    QCOMPARE(screen->controller().status(), ChatStatus::replayImport);
    QCOMPARE(screen->channelId(), QStringLiteral("__transcript__"));
    QCOMPARE(screen->feedTitle(), QStringLiteral("old-stream.live_chat.json"));
    QCOMPARE(rig.firstColumnTitle(), QStringLiteral("Replays"));
    QCOMPARE(screen->markers().layoutChannel(), std::optional<QString>(QStringLiteral("__transcript__")));
    // An import is also listed among the recent transcripts, with its name and its count of four.
    QCOMPARE(rig.store->recentTranscripts().size(), 1);
    QCOMPARE(rig.store->recentTranscripts().first().name, QStringLiteral("old-stream.live_chat.json"));
    QCOMPARE(rig.store->recentTranscripts().first().messageCount, 4);
    QCOMPARE(screen->shownBanner()->textLabel()->text(),
        WatchBannerTexts::replay(QStringLiteral("old-stream.live_chat.json"), 4));
    QVERIFY(!screen->headerButton(WatchAction::save));

    // Saving a live chat, then opening it as a replay; a chat whose file is gone says so.
    screen->clearChat();
    // The live chat needs messages of its own, as a replay offers no save.
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    screen->connectVideoId(QStringLiteral("v1"));
    settle();
    QCoro::waitFor(screen->saveChat());
    QCOMPARE(
        rig.notices->currentText(), QStringLiteral("Saved 3 messages. Reopen it later from “Saved chats”."));
    QCOMPARE(rig.store->savedChats().size(), 1);
    const RecentSavedChat saved = rig.store->savedChats().first();
    QCOMPARE(saved.title, QStringLiteral("Stream v1"));
    // The id begins with the video's, so a saved chat can be traced to its stream. The rest is
    // left open here.
    QVERIFY(saved.id.startsWith(QStringLiteral("v1-")));
    screen->clearChat();
    // Saving runs once with an empty chat, just after clearing. Its notice is hidden so that it
    // cannot be taken for one of the later ones.
    QCoro::waitFor(screen->saveChat());
    rig.notices->hideCurrent();
    QCoro::waitFor(screen->openSavedChat(saved));
    QCOMPARE(screen->controller().status(), ChatStatus::replayImport);
    QCOMPARE(screen->controller().allMessages().size(), 3);
    // A copy of the entry under an id for which no file was written here. This is how an entry
    // looks that was synced from another device: known by name, but without its messages.
    RecentSavedChat gone = saved;
    gone.id = QStringLiteral("elsewhere-1");
    gone.title = QStringLiteral("Other PC");
    rig.notices->hideCurrent();
    QCoro::waitFor(screen->openSavedChat(gone));
    QCOMPARE(rig.notices->currentText(),
        QStringLiteral(
            "“Other PC” was saved on another device — its messages aren’t on this one. Saved chats stay "
            "on the device you saved them on."));
}

void TstWatch::searchAndTopics()
{
    Rig rig;
    QList<ChatMessage> first;
    // The same sentence from six different authors gives the miner a word repeated often enough to
    // become a topic with the very first page.
    for (int i = 0; i < 6; ++i)
        first << message(
            i, QStringLiteral("the new microphone sounds great"), QStringLiteral("Fan %1").arg(i));
    rig.queue(QStringLiteral("v1"), first);
    WatchScreen* screen = rig.open(QStringLiteral("v1"));
    QVERIFY(!screen->topics().isEmpty());
    QVERIFY(!screen->topicChips()->isHidden());
    const QString topic = screen->topics().first().label;

    // Two letters do not search; the third searches 250 ms after the last key; emptying clears at once.
    QLineEdit* search = screen->addressBar()->searchField();
    // Even after 300 ms, longer than the delay, two letters must not search; the wait rules out a
    // search that is only late.
    QTest::keyClicks(search, QStringLiteral("mi"));
    rig.clock.advance(300ms);
    QCOMPARE(screen->search(), QString());
    QTest::keyClicks(search, QStringLiteral("c"));
    // 249 ms is one short of the delay and nothing has happened yet; the next millisecond runs the
    // search. The two steps fix the delay at exactly 250 ms.
    rig.clock.advance(249ms);
    QCOMPARE(screen->search(), QString());
    rig.clock.advance(1ms);
    QCOMPARE(screen->search(), QStringLiteral("mic"));
    // This key starts another wait. Clearing has to cancel it as well as empty the result, or the
    // old text would search again 250 ms later.
    QTest::keyClicks(search, QStringLiteral("r"));
    screen->addressBar()->clearSearchAction()->trigger();
    QCOMPARE(screen->search(), QString());
    QVERIFY(!screen->isSearchPending());
    QVERIFY(search->text().isEmpty());
    QTest::keyClicks(search, QStringLiteral("mic"));
    rig.clock.advance(250ms);
    QCOMPARE(screen->search(), QStringLiteral("mic"));

    // Topics are mined at most every 5 s; choosing one keeps it after it stops being mined.
    screen->toggleTopic(topic);
    QCOMPARE(screen->selectedTopics(), QStringList { topic.toLower() });
    QList<ChatMessage> second;
    for (int i = 10; i < 16; ++i)
        second << message(i, QStringLiteral("what a goal tonight"), QStringLiteral("Fan %1").arg(i));
    rig.queue(QStringLiteral("v1"), second);
    // So far the clock has moved 300 + 249 + 1 + 250 = 800 ms. The next poll makes it 1.8 s, still
    // within the five seconds, so the twelve messages must not have changed the topics yet.
    const QList<MinedTopic> before = screen->topics();
    rig.poll();
    QCOMPARE(screen->controller().allMessages().size(), 12);
    QCOMPARE(screen->topics().size(), before.size());
    // Together with the poll below this brings the time to 6.8 s, past the five seconds, and the
    // one extra message gives the screen a change on which to mine again.
    rig.clock.advance(4000ms);
    rig.queue(QStringLiteral("v1"), messages(30, 1));
    rig.poll();
    QVERIFY(screen->topics().size() > before.size());

    // Ignoring re-mines at once, and the word leaves the choice and the chips.
    screen->ignoreTopic(topic);
    // Ignored words are kept in lower case whatever the chip showed, so all comparisons from here
    // on lower both sides.
    QVERIFY(rig.store->ignoredTopics().contains(topic.toLower()));
    QVERIFY(screen->selectedTopics().isEmpty());
    for (const MinedTopic& t : screen->topics())
        QVERIFY(t.label.toLower() != topic.toLower());
    for (const TopicChipSpec& chip : screen->topicChips()->chips())
        QVERIFY(chip.word.toLower() != topic.toLower());
    QVERIFY(screen->topicChips()->clearButton()->isHidden());

    // A word that was never mined still gets a chip once chosen. It is stored in lower case, comes
    // last and cannot be ignored from there.
    screen->toggleTopic(QStringLiteral("Gone"));
    QVERIFY(!screen->topicChips()->clearButton()->isHidden());
    QCOMPARE(screen->topicChips()->chips().last(), (TopicChipSpec { "gone", "gone", true, false }));
    screen->clearChat();
    settle();
    QVERIFY(screen->topicChips()->isHidden());
    QVERIFY(screen->selectedTopics().isEmpty());
}

void TstWatch::headerActionsRun()
{
    Rig rig;
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    WatchScreen* screen = rig.open(QStringLiteral("v1"));

    // Like and un-like, with their notices.
    QCoro::waitFor(screen->toggleLike());
    QCOMPARE(rig.rateCalls(QStringLiteral("like")), 1);
    QCOMPARE(rig.notices->currentText(), QStringLiteral("Liked — thanks!"));
    QCOMPARE(screen->headerButton(WatchAction::like)->toolTip(), QStringLiteral("Liked — tap to un-like"));
    rig.notices->hideCurrent();
    // The same call undoes the like: it sends the rating "none" and does not touch the count of
    // likes.
    QCoro::waitFor(screen->toggleLike());
    QCOMPARE(rig.rateCalls(QStringLiteral("none")), 1);
    QCOMPARE(rig.notices->currentText(), QStringLiteral("Like removed"));

    // Sharing presence, then the video toggle.
    QCoro::waitFor(screen->toggleShare());
    QVERIFY(screen->sharing());
    QVERIFY(rig.db.documents.contains(QStringLiteral("crvPresence/uid-1")));
    QCOMPARE(screen->headerButton(WatchAction::share)->toolTip(),
        QStringLiteral("Sharing with friends — tap to stop"));
    screen->toggleVideo();
    QCOMPARE(screen->headerButton(WatchAction::video)->toolTip(), QStringLiteral("Hide video"));
    screen->toggleVideo();
    QCOMPARE(screen->headerButton(WatchAction::video)->toolTip(), QStringLiteral("Show video"));

    // The display: on pushes at once; "Clear chat" keeps it on and stops the sharing.
    screen->toggleSendToDisplay(true);
    settle();
    QVERIFY(rig.db.documents.contains(QStringLiteral("crvDisplays/uid-1")));
    QCOMPARE(screen->headerButton(WatchAction::display)->toolTip(),
        QStringLiteral("Sending to display — tap to manage"));
    screen->clearChat();
    settle();
    QVERIFY(!screen->sharing());
    // The write that ends the sharing is not finished when clearChat() returns, hence the wait.
    // The fallback is true, so a document that lacks the field fails the check and does not pass
    // by accident.
    QVERIFY(QTest::qWaitFor([&] {
        return rig.db.documents.contains(QStringLiteral("crvPresence/uid-1"))
            && rig.db.documents.value(QStringLiteral("crvPresence/uid-1")).value("sharing", true) == false;
    }));
    // Clearing ends what belongs to the stream, while sending to the display is the user's own
    // switch and stays on.
    QVERIFY(screen->displayPusher()->sendToDisplay());
    QVERIFY(!screen->scheduler().armed());
    QVERIFY(!screen->liked());
}

void TstWatch::teardownLeavesNothingRunning()
{
    Rig rig;
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    WatchScreen* screen = rig.open(QStringLiteral("v1"));
    // One thing of each kind is set going before the screen is deleted: sharing, the display, a
    // search still waiting and the poll timer. Each has its own way of outliving the screen.
    QCoro::waitFor(screen->toggleShare());
    screen->toggleSendToDisplay(true);
    QTest::keyClicks(screen->addressBar()->searchField(), QStringLiteral("hello"));
    QVERIFY(screen->isSearchPending());
    // Shows that there is something to stop, without which the later zero would prove nothing.
    QVERIFY(rig.clock.pendingTimers() > 0);
    // The display was already written when it was switched on. Emptying the log makes sure that
    // the merge found below comes from the teardown.
    rig.db.log.clear();

    // Deleted directly and not through the event loop, so the timers have to be gone with the
    // destructor. The Rig's weak pointer turns null, and its own delete does nothing later.
    delete screen;
    settle();
    QCOMPARE(rig.clock.pendingTimers(), 0);
    QVERIFY(QTest::qWaitFor([&] {
        return rig.db.documents.contains(QStringLiteral("crvPresence/uid-1"))
            && rig.db.documents.value(QStringLiteral("crvPresence/uid-1")).value("sharing", true) == false;
    }));
    QVERIFY(rig.db.log.contains(QStringLiteral("merge crvDisplays/uid-1")));
    QCOMPARE(rig.db.documents.value(QStringLiteral("crvDisplays/uid-1")).value("visible", true), false);
    // Nothing answers for the screen any more.
    rig.clock.advance(10s);
    settle();
}

// The main road against the stand-in services on the driven clock: paste a demo video, the columns fill,
// the stream ends, and the end-of-stream offer saves the chat.
void TstWatch::aDemoStreamFromPasteToSave()
{
    Rig rig;
    standin::StandInOptions options;
    QTemporaryDir run;
    options.runDir = run.path();
    options.messagesPerSecond = 5;
    options.shortStreamSeconds = 20;
    // With no spam in the stream the first cell has nothing to filter out, so its visible count
    // can be compared with the number received.
    options.spamShare = 0;
    // The services get the same clock as the screen, so the stream moves on only when the test
    // advances the time.
    standin::StandIn services(options, rig.clock, &rig.clock);
    QString error;
    QVERIFY2(services.start(&error), qPrintable(error));
    ApiClientOptions api;
    // Read after start(), when the address the services listen on is known.
    api.baseUrl = services.backendUrl();
    // The stand-in reads the signed-in user from an unsigned token of the usual shape.
    api.idToken = []() -> QCoro::Task<std::optional<QString>> {
        const auto part = [](const QByteArray& json) {
            return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        };
        // Three parts joined by dots, as in a JSON Web Token, with the last one empty because
        // there is no signature.
        co_return QString::fromLatin1(
            part(R"({"alg":"none"})") + '.' + part(R"({"sub":"u-sam","email":"sam@example.com"})") + '.');
    };
    ApiClient client(api);
    ChatRepository repository(client);

    WatchScreen::Options screenOptions;
    screenOptions.clock = &rig.clock;
    screenOptions.auth = &rig.auth;
    screenOptions.savedChatsFolder = rig.dir.filePath(QStringLiteral("e2e"));
    screenOptions.openVideo = [](QWidget*, QString) -> QCoro::Task<bool> { co_return false; };
    auto* screen
        = new WatchScreen(&repository, *rig.store, nullptr, std::nullopt, screenOptions, &rig.window);
    rig.screen = screen;
    screen->resize(rig.window.size());
    rig.window.show();
    settle();

    QTest::keyClicks(screen->addressBar()->urlField(), QStringLiteral("demo-ends-5"));
    QTest::keyClick(screen->addressBar()->urlField(), Qt::Key_Return);
    // The answers cross real sockets while the driven clock stands still, so the limit of 20000 ms
    // is real time and uses up none of the stream.
    QVERIFY(QTest::qWaitFor([&] { return screen->controller().status() == ChatStatus::live; }, 20000));
    QCOMPARE(screen->pageName(), QStringLiteral("columns"));
    // Time moves only while the chat waits for its next poll, never past an answer still on its way.
    for (int elapsed = 0; elapsed < 60'000 && screen->controller().status() == ChatStatus::live;
         elapsed += 2000) {
        // Leaving the live state also ends the wait, since a stream that ended is never waiting
        // for its next poll and would otherwise run into the limit.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return screen->controller().isWaitingToPoll()
                    || screen->controller().status() != ChatStatus::live;
            },
            20000));
        // At two seconds a step the loop covers at most 60 seconds of driven time in 30 rounds; a
        // stream still live then fails the check below.
        rig.clock.advance(2s);
    }
    QCOMPARE(screen->controller().status(), ChatStatus::ended);
    const qsizetype received = screen->controller().allMessages().size();
    // Just a floor is asked for. The exact number is carried on and must come back the same from
    // the first cell, the saved chat and its notice.
    QVERIFY(received >= 50);
    // The default columns filled: the first one shows every message of the stream.
    QVERIFY(!screen->dashboard()->columns().isEmpty());
    QCOMPARE(screen->dashboard()->columns().first()->cells().first()->visibleCount(), received);

    // The offer names the stream, by the title the service gave it.
    const QString title = screen->controller().resolution()->title.value_or(QString());
    QVERIFY(!title.isEmpty());
    QCOMPARE(rig.notices->currentText(),
        QStringLiteral("This stream has ended — “%1”. Save its chat to reopen later?").arg(title));
    // The offer's button is found by its text among the visible ones and then clicked, so the save
    // runs through the notice as a user would start it.
    QPushButton* save = nullptr;
    for (QPushButton* b : rig.window.findChildren<QPushButton*>())
        if (b->text() == u"Save" && b->isVisible())
            save = b;
    QVERIFY(save);
    save->click();
    QVERIFY(QTest::qWaitFor([&] { return rig.store->savedChats().size() == 1; }, 20000));
    QCOMPARE(rig.store->savedChats().first().messageCount, received);
    QCOMPARE(rig.notices->currentText(),
        QStringLiteral("Saved %1 messages. Reopen it later from “Saved chats”.").arg(received));
}

void TstWatch::theSameVideoAgainReconnectsUnlessItRuns_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("resolves");
    // False leaves the size of the feed unchecked; it does not demand that the old messages are
    // gone.
    QTest::addColumn<bool>("keepsFeed");
    QTest::newRow("live: kept") << "live"
                                << "watch" << 0 << true;
    QTest::newRow("live, Enter: kept") << "live"
                                       << "enter" << 0 << true;
    // The session broke off, so the same address has to resolve again: one more resolve.
    QTest::newRow("an error page") << "error"
                                   << "watch" << 1 << false;
    QTest::newRow("an error page, Enter") << "error"
                                          << "enter" << 1 << false;
    // A stopped session still has its video, so pressing Watch just resumes it: no resolve, and
    // the messages stay.
    QTest::newRow("stopped: watching goes on") << "stop"
                                               << "watch" << 0 << true;
    QTest::newRow("cleared") << "clear"
                             << "enter" << 1 << false;
    // The test makes the video live again after its end, so the reconnect comes back to a running
    // chat.
    QTest::newRow("ended") << "end"
                           << "watch" << 1 << false;
}

void TstWatch::theSameVideoAgainReconnectsUnlessItRuns()
{
    QFETCH(QString, before);
    QFETCH(QString, press);
    QFETCH(int, resolves);
    QFETCH(bool, keepsFeed);

    Rig rig;
    // Copied early, because the end of the stream changes the backend's own entry to comments.
    const ChatResolution v1 = rig.backend.videos.value(QStringLiteral("v1"));
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    QPointer<WatchScreen> screen = rig.openRouted(QStringLiteral("/watch?video=v1"));
    QVERIFY(screen);
    QCOMPARE(screen->controller().status(), ChatStatus::live);
    // The address is kept to show later that the session object is the same one and was not
    // replaced by a new page.
    ChatController* controller = &screen->controller();

    if (before == u"error") {
        // The stream breaks in the middle of a session that had resolved, unlike a video that
        // never connects.
        rig.backend.failNextPoll = 500;
        rig.poll();
        QCOMPARE(screen->pageName(), QStringLiteral("error"));
    } else if (before == u"stop") {
        screen->togglePause();
        settle();
        QVERIFY(controller->paused());
    } else if (before == u"clear") {
        screen->clearChat();
        settle();
        QCOMPARE(controller->status(), ChatStatus::idle);
    } else if (before == u"end") {
        rig.queue(QStringLiteral("v1"), messages(3, 1), true);
        pollUntilEnded(rig, screen);
        QCOMPARE(controller->status(), ChatStatus::ended);
        rig.backend.videos.insert(QStringLiteral("v1"), v1); // live again
    }
    // Taken after the preparation, so the first connect is not counted and just the key press is
    // measured.
    const int resolvesBefore = rig.backend.resolves;
    const QList<ChatMessage> feed = controller->allMessages();

    VideoAndSearchBar* bar = screen->addressBar();
    // The blanks must not make this another location; trimmed, it is the video the router already
    // shows.
    bar->urlField()->setText(QStringLiteral(" v1 "));
    if (press == u"enter")
        QTest::keyClick(bar->urlField(), Qt::Key_Return);
    else
        QTest::mouseClick(bar->watchButton(), Qt::LeftButton);
    settle();

    // The router kept the page: the same screen with the same session object.
    QCOMPARE(rig.router->currentLocation().toString(), QStringLiteral("/watch?video=v1"));
    QCOMPARE(rig.view->currentPage(), screen.data());
    QCOMPARE(&screen->controller(), controller);
    QCOMPARE(rig.backend.resolves - resolvesBefore, resolves);
    QCOMPARE(controller->status(), ChatStatus::live);
    QVERIFY(!controller->paused());
    QCOMPARE(screen->pageName(), QStringLiteral("columns"));
    if (keepsFeed)
        QCOMPARE(controller->allMessages().size(), feed.size());
    // And it polls on.
    rig.queue(QStringLiteral("v1"), messages(20, 2));
    rig.poll();
    // The new page holds m20 and m21, so finding m21 last shows that the polling chain survived
    // the press.
    QCOMPARE(controller->allMessages().last().id, QStringLiteral("m21"));
}

void TstWatch::aBranchLeftAndComeBackKeepsTheReadersPlace()
{
    Rig rig;
    rig.queue(QStringLiteral("v1"), messages(0, 300));
    QPointer<WatchScreen> screen = rig.openRouted(QStringLiteral("/watch?video=v1"));
    QTRY_COMPARE(screen->dashboard()->columns().first()->cells().first()->visibleCount(), 300);
    // Both pointers are kept for the whole test: coming back must show the same cell and not a
    // rebuilt copy of it.
    ChatCell* cell = screen->dashboard()->columns().first()->cells().first();
    MessageListView* list = cell->list();
    // Identifies the reader's place by the message at the top edge and not by the scroll value,
    // which may change when rows are added or wrapped anew. The point lies 4 px inside the view;
    // an empty string means no row is there.
    const auto topMessage = [list] {
        const QModelIndex top = list->indexAt(QPoint(4, 4));
        return top.isValid() ? list->messages().value(top.row()).id : QString();
    };
    // The reader scrolls back to the middle of the chat.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    settle();
    const QString reading = topMessage();
    QVERIFY(!reading.isEmpty());
    // A list at its end would have no place to keep, so the test must start from somewhere else.
    QVERIFY(!list->isAtEnd());

    // Away in Settings while the chat goes on and the window changes size, then back through the rail.
    rig.router->goToBranch(QStringLiteral("/profile"));
    // This page arrives while the Watch page is not the one on show.
    rig.queue(QStringLiteral("v1"), messages(300, 40));
    rig.poll();
    rig.window.resize(1100, 700);
    settle();
    // Back to the size it had at the start, so the top message can be compared with the one noted
    // before.
    rig.window.resize(1280, 720);
    settle();
    rig.router->goToBranch(QStringLiteral("/watch"));
    settle();

    QCOMPARE(rig.view->currentPage(), screen.data());
    QCOMPARE(screen->dashboard()->columns().first()->cells().first(), cell);
    QCOMPARE(topMessage(), reading);
    QVERIFY(!list->isAtEnd());
    // 300 messages and 40 more end at m339, so the list did take in what came while the reader was
    // away.
    QCOMPARE(list->messages().last().id, QStringLiteral("m339"));
}

void TstWatch::theEndNoticeBelongsToItsSession_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("stays");
    // The control row: with nothing done, the offer stays, so the other rows prove that their
    // action took it away.
    QTest::newRow("on the Watch page") << "nothing" << true;
    QTest::newRow("the user goes to Settings") << "leave" << false;
    QTest::newRow("a sheet opens") << "sheet" << false;
    QTest::newRow("another stream is watched") << "connect" << false;
    QTest::newRow("a replay is imported") << "import" << false;
    QTest::newRow("Clear chat") << "clear" << false;
}

void TstWatch::theEndNoticeBelongsToItsSession()
{
    QFETCH(QString, then);
    QFETCH(bool, stays);

    const QString offer
        = QStringLiteral("This stream has ended — “Stream v1”. Save its chat to reopen later?");
    Rig rig;
    rig.queue(QStringLiteral("v1"), messages(0, 3));
    QPointer<WatchScreen> screen = rig.openRouted(QStringLiteral("/watch?video=v1"));
    rig.queue(QStringLiteral("v1"), messages(3, 1), true);
    pollUntilEnded(rig, screen);
    QCOMPARE(rig.notices->currentText(), offer);

    // Holds the sheet's task until the end of the test, because it is still running when the
    // branch is left. The shared pointer allows it to be empty in the rows without a sheet.
    std::shared_ptr<QCoro::Task<std::optional<QVariant>>> sheet;
    if (then == u"leave") {
        rig.router->goToBranch(QStringLiteral("/profile"));
    } else if (then == u"sheet") {
        sheet = std::make_shared<QCoro::Task<std::optional<QVariant>>>(
            showBottomSheet(screen, new QLabel(QStringLiteral("Import a script"))));
    } else if (then == u"connect") {
        rig.queue(QStringLiteral("v2"), messages(10, 2));
        screen->connectVideoId(QStringLiteral("v2"));
    } else if (then == u"import") {
        // The import puts another feed in place of the ended stream, so the offer no longer speaks
        // of what is on screen.
        QCoro::waitFor(screen->importReplay());
    } else if (then == u"clear") {
        screen->clearChat();
    }
    settle();
    // With no notice showing, the current text is empty, so one comparison serves both kinds of
    // row.
    QCOMPARE(rig.notices->currentText(), stays ? offer : QString());
    // The sheet is closed before moving on, which lets its task finish while the screen is still
    // there.
    if (sheet) {
        auto* overlay = rig.window.findChild<ModalOverlay*>();
        QVERIFY(overlay && overlay->isVisible());
        overlay->finish();
        settle();
    }
    // Back on the page the offer does not come again for the same stream.
    rig.router->goToBranch(QStringLiteral("/watch"));
    settle();
    QCOMPARE(rig.view->currentPage(), screen.data());
    // A row that lost the offer must not get it back on returning, since the end of v1 has been
    // offered once already.
    QCOMPARE(rig.notices->currentText(), stays ? offer : QString());

    // A stream that ends while the user is on another page offers nothing behind their back.
    if (then == u"connect") {
        // v2 is live by now and has made no offer yet, so the silence that follows comes from
        // being on another page and not from the once-only rule.
        rig.router->goToBranch(QStringLiteral("/profile"));
        rig.queue(QStringLiteral("v2"), messages(12, 1), true);
        pollUntilEnded(rig, screen);
        QCOMPARE(screen->controller().status(), ChatStatus::ended);
        QVERIFY(!rig.notices->isShowing());
    }
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstWatch)
#include "tst_watch.moc"
