/*
 * Tests what a viewer can do beside a live chat: post, reply, moderate, flag and share, keep
 * layouts and arm auto-messages. A Stage joins the actions to an in-memory cloud, a manual clock
 * and a local HTTP server. Tests of sheets start a task without waiting, click in the sheet it
 * opened and wait for the task afterwards, because waiting first would block on a click that never
 * comes. Outcomes are read from the recorded requests, the notice on screen, the controller and
 * the saved preferences.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/schedule/message_scheduler.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/shared_comments_repository.h"
#include "app/features/social/data/social_repository.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/channel_layout_flows.h"
#include "app/features/watch/actions/chat_text_field.h"
#include "app/features/watch/actions/flagged_sheet.h"
#include "app/features/watch/actions/watch_actions.h"
#include "app/features/watch/actions/watch_composer.h"
#include "app/features/watch/actions/write_sheets.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_switch.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/text_prompt_dialog.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroSignal>
#include <QCoroTask>

#include <memory>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::MemoryFirestore;
using corvalis::testing::RecordedRequest;
using corvalis::testing::ScriptedResponse;

namespace {

// A chat session whose resolve gives the resolution a test sets; the first poll brings `firstPage`, the
// others nothing new.
class ScriptedBackend : public ChatSessionBackend {
public:
    // Read when resolve runs, so it has to be filled in before the controller connects; goLive
    // does both in that order.
    ChatResolution resolution;
    QList<ChatMessage> firstPage;
    QCoro::Task<ChatResolution> resolve(QString, bool) override { co_return resolution; }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        ChatPage page;
        // The exchange hands the messages out and leaves the list empty, so a later poll cannot
        // deliver them a second time.
        page.messages = std::exchange(firstPage, {});
        page.nextCursor = QStringLiteral("more");
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Drops what the controller wants remembered about authors, so a session can run without any
// storage behind it.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// The default channel id is the one the expected ban requests name. Pass nullopt for an author
// whose channel is unknown, which has to stop a time-out or a ban but not a deletion.
ChatMessage message(const QString& id, const QString& author, const QString& text,
    std::optional<QString> channelId = QStringLiteral("UCann"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    m.authorChannelId = std::move(channelId);
    return m;
}

// Holds a post until the test lets it answer.
class Gate : public QObject {
    Q_OBJECT
signals:
    // The signal keeps no state: an emission wakes only a coroutine that is already waiting. A
    // test therefore has to start the post before it emits, and has to emit again for each further
    // post.
    void opened();
};

MyChannel myChannel(const QString& id, const QString& title)
{
    MyChannel channel;
    channel.channelId = id;
    channel.title = title;
    return channel;
}

// Lets queued work finish, such as resumed coroutines, layouts and repaints. It takes several
// rounds because handling one event may post the next. It does not wait for anything that is not
// yet pending, so answers that travel over a socket still need a QTRY check or a waitFor.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A signed-in user, a live session, a shown screen with notices, and the YouTube API on a local server.
struct Stage {
    // The order matters: the server has to listen before youtube() reads its address, and the
    // preferences are loaded for the user before the actions receive the store.
    Stage()
    {
        // A failing QVERIFY returns from the function around it. Here that is only the lambda, so
        // the failure is recorded while the constructor still sets up all the members.
        [&] { QVERIFY(server.listen()); }();
        // Delays scripted for this server run on the manual clock: a delayed answer arrives when
        // the test advances the clock, not when real time passes.
        server.setClock(&clock);
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
        screen.resize(900, 700);
        notices = new NoticeHost(&screen, &clock);
        screen.show();

        WatchActionServices services;
        services.youtube = youtube();
        // Takes the place of the consent question. It notes the action before answering, so tests
        // can check both what was asked and that nothing was asked. The answer is read at the time
        // of the question, so a test may change consents between two actions of the same stage.
        services.ask = [this](QWidget*, QString action) -> QCoro::Task<bool> {
            asked << action;
            co_return consents;
        };
        services.switchAccount = [this]() -> QCoro::Task<void> {
            ++switches;
            co_return;
        };
        // Reads uid at each call, so a test can sign the user out after the stage has been built
        // by resetting it.
        services.signedInUid = [this]() -> std::optional<QString> { return uid; };
        services.sharedComments = &sharedComments;
        services.presence = &presence;
        services.clock = &clock;
        actions = new WatchActions(*store, services, &screen);
        actions->setController(&controller);
        // Tells the actions whether presence is being shared already. If so, sharing comments must
        // not start it again.
        actions->setSharingProbe([this] { return sharing; });
    }
    ~Stage()
    {
        // Ends the session while the backend, the clock and the other members it works with still
        // exist.
        controller.dispose();
        // The hooks are set on the classes, not on an object, and they capture locals of the test
        // by reference. Left in place, they would outlive the test and be called by a later one
        // with dangling references.
        ConfirmDialog::setTestHook({});
        TextPromptDialog::setTestHook({});
    }

    // Makes fresh options on each call. They hold the address the server has at that moment and a
    // token function that refers back to this stage, so they must not be used after the stage is
    // gone. The token flag is read at each token request, not when the options are made.
    YoutubeApiOptions youtube() const
    {
        YoutubeApiOptions options;
        options.baseUrl = server.baseUrl();
        options.tokenForScopes = [this](QStringList) -> QCoro::Task<std::optional<QString>> {
            if (!token)
                co_return std::nullopt;
            co_return QStringLiteral("ya29.token");
        };
        return options;
    }

    // Live on the chat "lc-1" of the channel "UCchan" ("Chan").
    void goLive(std::optional<QString> channelId = QStringLiteral("UCchan"))
    {
        backend.resolution.liveChatId = QStringLiteral("lc-1");
        backend.resolution.videoId = QStringLiteral("vid-1");
        backend.resolution.channelId = channelId;
        backend.resolution.channelTitle = QStringLiteral("Chan");
        QCoro::waitFor(controller.connect(QStringLiteral("vid-1")));
        // Lets the first poll deliver the backend's first page. The moderation test counts its
        // three messages directly after this call.
        settle();
    }

    // Finds the content of an open sheet by its type, or gives nullptr if there is none. A sheet
    // that has finished can still be in the widget tree for a while, so finished ones are skipped;
    // without that, a test that expects a closed sheet could find the old one.
    template <typename T> T* open() const
    {
        settle();
        for (T* found : screen.window()->findChildren<T*>()) {
            if (BottomSheet* sheet = BottomSheet::of(found); sheet && !sheet->isFinished())
                return found;
        }
        return nullptr;
    }

    // A port nobody listens on any more: every request fails without an answer.
    YoutubeApiOptions unreachable() const
    {
        YoutubeApiOptions options = youtube();
        // Listening reserves a free port, and leaving the function closes the server, so the
        // address stays valid but nothing answers there. The token function is kept from
        // youtube(), so a request gets past the token step and fails only on the network.
        FakeHttpServer closed;
        if (closed.listen())
            options.baseUrl = closed.baseUrl();
        return options;
    }

    // An empty string means that no notice is showing, so comparing with QString() checks that the
    // user was told nothing.
    QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }

    FakeHttpServer server;
    QTemporaryDir dir;
    ManualClock clock;
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    // Members are destroyed in reverse order: first the store, then the key-value store it was
    // given, then the temporary directory that one was opened on. Moving these declarations would
    // break that order.
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    ScriptedBackend backend;
    NoAuthorMemory authors;
    ChatController controller { backend, authors, nullptr, clock };
    SocialRepository social { firestore };
    SharedCommentsRepository sharedComments { firestore };
    PresenceRepository presence { firestore, social };
    // Declared after the controller, the store and the clock, so it is destroyed before them and
    // takes its child objects along while what they refer to is still alive.
    QWidget screen;
    NoticeHost* notices = nullptr;
    WatchActions* actions = nullptr;
    QStringList asked;
    bool consents = true;
    bool token = true;
    bool sharing = false;
    int switches = 0;
    std::optional<QString> uid = QStringLiteral("uid-1");
};

// Runs a task to its end (it never throws) and gives its value.
template <typename T> T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

const QString kNotConnected = QStringLiteral("Not connected to a live chat.");
const QString kCannotPost = QStringLiteral("You can’t post to this chat (it may be members-only, in slow "
                                           "mode, or you’re not permitted to chat here).");
// Composer posts and auto-posts are expected to use this wording as well, although it speaks of
// replying. Moderation has its own text, which ends in "try again to re-authorise."
const QString kExpired = QStringLiteral("Your YouTube session expired — try replying again to re-authorise.");

} // namespace

class TstWatchActions : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row. The clipboard is shared by
    // the whole application, so text copied earlier could otherwise make a copy check pass.
    void init() { QGuiApplication::clipboard()->clear(); }

    // ---- posting: the composer's post and the scheduler's ----

    void post_data()
    {
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("consents");
        QTest::addColumn<bool>("token");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("result");

        // Both ways of posting have to give the same result for the same answer, so each row is
        // added twice. The prefix keeps the row names apart.
        for (const bool automatic : { false, true }) {
            const char* kind = automatic ? "auto, " : "composer, ";
            const auto row = [&](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(kind + QString::fromLatin1(name)));
            };
            row("posted") << automatic << true << true << true << 200 << QByteArray("{}") << 1 << QString();
            row("not permitted") << automatic << true << true << true << 403 << QByteArray("{}") << 1
                                 << kCannotPost;
            row("session expired") << automatic << true << true << true << 401 << QByteArray("{}") << 1
                                   << kExpired;
            // If the API sends its own message with the error, that text is shown unchanged. The
            // 503 row has no such message and falls back to the text with the status.
            row("the API's message") << automatic << true << true << true << 400
                                     << QByteArray(R"({"error":{"message":"Slow down."}})") << 1
                                     << "Slow down.";
            row("other status") << automatic << true << true << true << 503 << QByteArray("{}") << 1
                                << "Failed to post (HTTP 503).";
            // Without a token the post ends before the network: the queued 200 is never fetched
            // and the request count stays 0.
            row("no token") << automatic << true << true << false << 200 << QByteArray("{}") << 0
                            << "Sign-in / permission to post was not granted.";
            row("not connected") << automatic << false << true << true << 200 << QByteArray("{}") << 0
                                 << kNotConnected;
        }
        // The last two rows both refuse consent but end differently, so they stand outside the
        // loop. The composer asks, is refused and sends nothing. The automatic post does not ask
        // and goes out, since consent belongs to the arming of the scheduler.
        QTest::newRow("composer, declined") << false << true << false << true << 200 << QByteArray("{}") << 0
                                            << "Permission to post was not granted.";
        QTest::newRow("auto, armed already")
            << true << true << false << true << 200 << QByteArray("{}") << 1 << QString();
    }

    void post()
    {
        QFETCH(bool, automatic);
        QFETCH(bool, live);
        QFETCH(bool, consents);
        QFETCH(bool, token);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);
        QFETCH(QString, result);

        Stage stage;
        if (live)
            stage.goLive();
        stage.consents = consents;
        stage.token = token;
        stage.server.enqueue(ScriptedResponse::json(status, body));
        const std::optional<QString> answer = automatic
            ? run(stage.actions->autoPost(QStringLiteral("Hello chat")))
            : run(stage.actions->postComment(QStringLiteral("Hello chat")));
        // No value means success. The second comparison is needed because an empty error text
        // would look the same as no error in the first.
        QCOMPARE(answer.value_or(QString()), result);
        QCOMPARE(answer.has_value(), !result.isEmpty());
        QCOMPARE(stage.server.requests().size(), requests);
        // Only the user's own post asks; not even that without a chat to post to.
        QCOMPARE(stage.asked, automatic || !live ? QStringList() : QStringList { "post a comment" });
        if (requests) {
            const RecordedRequest& request = stage.server.requests().first();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.target, QByteArray("/youtube/v3/liveChat/messages?part=snippet"));
            // Compared byte for byte, so the order of the keys and the absence of spaces count
            // too.
            QCOMPARE(request.body,
                QByteArray(
                    R"({"snippet":{"liveChatId":"lc-1","type":"textMessageEvent","textMessageDetails":)"
                    R"({"messageText":"Hello chat"}}})"));
        }
    }

    void postWithoutAnAnswer()
    {
        Stage stage;
        stage.goLive();
        // Only the API options are set. That is enough for an automatic post, which asks nobody; a
        // reply or a moderation would need the ask callback as well.
        WatchActionServices services;
        services.youtube = stage.unreachable();
        auto* actions = new WatchActions(*stage.store, services, &stage.screen);
        actions->setController(&stage.controller);
        const auto answer = run(actions->autoPost(QStringLiteral("Hi")));
        // Only the start is fixed, since the rest is the network error's own text and may differ
        // between systems.
        QVERIFY2(answer && answer->startsWith(QStringLiteral("Could not post: ")),
            qPrintable(answer.value_or("")));
    }

    // ---- the composer ----

    void composerSendsOnceAndKeepsTheTextOnError()
    {
        Stage stage;
        QList<QString> posted;
        // The post reads this after the gate has opened, not when it starts, so each result has to
        // be set before the signal is emitted.
        std::optional<QString> answer;
        Gate gate;
        ComposerActions actions;
        actions.post = [&](QString text) -> QCoro::Task<std::optional<QString>> {
            posted << text;
            co_await qCoro(&gate, &Gate::opened);
            co_return answer;
        };
        actions.youtube = stage.youtube();
        // With a channel already saved, the composer can name it without asking the API, and the
        // test needs no server answer.
        stage.store->saveMyChannel(myChannel(QStringLiteral("UCme"), QStringLiteral("My Channel")));
        auto* composer = new WatchComposer(*stage.store, actions, &stage.screen);
        stage.screen.setLayout(new QVBoxLayout);
        stage.screen.layout()->addWidget(composer);
        settle();
        QCOMPARE(composer->postingAsLabel()->fullText(), QStringLiteral("Posting as My Channel"));

        // Only spaces send nothing.
        QTest::keyClicks(composer->field(), QStringLiteral("   "));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QVERIFY(posted.isEmpty());

        composer->field()->clear();
        QTest::keyClicks(composer->field(), QStringLiteral("  hello there  "));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        // A second Return and a click on the button arrive while the first post waits at the gate.
        // They must do nothing, or the chat would get the message three times.
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        QCOMPARE(posted, QList<QString> { QStringLiteral("hello there") });
        QVERIFY(composer->isSending());
        QVERIFY(composer->progressRing()->isVisible());
        QVERIFY(!composer->sendButton()->isVisible());

        answer = QStringLiteral("Could not post: the network is down");
        emit gate.opened();
        settle();
        QVERIFY(!composer->isSending());
        QVERIFY(composer->sendButton()->isVisible());
        QCOMPARE(stage.notice(), QStringLiteral("Could not post: the network is down"));
        // The post carried the trimmed text, but after an error the field still holds exactly what
        // was typed, outer spaces included.
        QCOMPARE(composer->field()->text(), QStringLiteral("  hello there  "));

        answer.reset();
        // The text is still in the field, so this click sends it again without typing. This time
        // the answer is empty, which means success, and only now is the field cleared.
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        emit gate.opened();
        settle();
        QCOMPARE(posted.size(), 2);
        QCOMPARE(composer->field()->text(), QString());
    }

    void composerHoldsAtMost200Characters()
    {
        ChatTextField field(1, 3, WatchComposer::kMaxCharacters);
        field.show();
        QTest::keyClicks(&field, QString(195, QLatin1Char('a')));
        // 195 characters are in the field and nine more are typed. Five of them, "bcdef", fill it
        // to 200 and the last four are dropped.
        QTest::keyClicks(&field, QStringLiteral("bcdefghij"));
        QCOMPARE(field.text(), QString(195, QLatin1Char('a')) + QStringLiteral("bcdef"));
        // Pasting beyond the limit is cut too, and a character of two code units counts once.
        field.clear();
        // 199 characters leave room for one more. The first emoji takes that place although it
        // needs two code units, so the text is 201 units long but counts as 200 characters. The
        // second emoji is dropped whole; half a surrogate pair must not remain.
        field.insertPlainText(QString(199, QLatin1Char('x')) + QStringLiteral("😀😀"));
        QCOMPARE(field.text(), QString(199, QLatin1Char('x')) + QStringLiteral("😀"));
        QCOMPARE(ChatTextField::characterCount(field.text()), 200);
    }

    void composerDeclinedConsentKeepsTheText()
    {
        Stage stage;
        stage.goLive();
        stage.consents = false;
        stage.store->saveMyChannel(myChannel(QStringLiteral("UCme"), QStringLiteral("Me")));
        // The composer gets its callbacks from the real actions here, so the click runs through
        // the consent question and the refusal comes back as a notice.
        auto* composer = new WatchComposer(*stage.store, ComposerActions::of(*stage.actions), &stage.screen);
        stage.screen.setLayout(new QVBoxLayout);
        stage.screen.layout()->addWidget(composer);
        settle();
        QTest::keyClicks(composer->field(), QStringLiteral("first!"));
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        settle();
        QCOMPARE(stage.notice(), QStringLiteral("Permission to post was not granted."));
        QCOMPARE(composer->field()->text(), QStringLiteral("first!"));
        QVERIFY(stage.server.requests().isEmpty());
    }

    void composerReadsTheOwnChannelOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("found") << 200
                               << QByteArray(R"({"items":[{"id":"UCme","snippet":{"title":"Sam Live"}}]})")
                               << "Posting as Sam Live";
        // A user without a channel and a refused read both end in the neutral line. Neither of
        // them is shown as an error.
        QTest::newRow("no channel") << 200 << QByteArray(R"({"items":[]})") << "Posting to chat as you";
        QTest::newRow("refused") << 403 << QByteArray("{}") << "Posting to chat as you";
    }

    void composerReadsTheOwnChannelOnce()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        Stage stage;
        stage.server.enqueue(ScriptedResponse::json(status, body));
        // No channel is saved in this stage, so the composer has to fetch it from the API by
        // itself.
        auto* composer = new WatchComposer(*stage.store, ComposerActions::of(*stage.actions), &stage.screen);
        stage.screen.setLayout(new QVBoxLayout);
        stage.screen.layout()->addWidget(composer);
        QTRY_COMPARE(stage.server.requests().size(), 1);
        QCOMPARE(stage.server.requests().first().target,
            QByteArray("/youtube/v3/channels?part=snippet&mine=true"));
        QTRY_COMPARE(composer->postingAsLabel()->fullText(), line);
        // Showing the composer again must not repeat the read. This matters most in the rows that
        // found no channel, where there is no name to show and asking again would be tempting.
        composer->hide();
        composer->show();
        settle();
        QCOMPARE(stage.server.requests().size(), 1);
    }

    // ---- switching the posting channel ----

    void switchChannel_data()
    {
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Also the expected number of API requests: the channel is read once after a switch and
        // not at all if the user cancels.
        QTest::addColumn<int>("switches");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("stored");

        QTest::newRow("new channel") << true << 200
                                     << QByteArray(
                                            R"({"items":[{"id":"UCbrand","snippet":{"title":"Brand"}}]})")
                                     << 1 << "Now posting as Brand."
                                     << "Brand";
        QTest::newRow("no channel") << true << 200 << QByteArray(R"({"items":[]})") << 1 << "Channel updated."
                                    << "Old";
        // The account switch itself went through and only the read after it failed. The user is
        // told, and the saved channel stays as it was.
        QTest::newRow("read refused") << true << 500 << QByteArray("{}") << 1
                                      << "Could not switch: Failed to load your channel (HTTP 500)."
                                      << "Old";
        QTest::newRow("cancelled") << false << 200 << QByteArray("{}") << 0 << ""
                                   << "Old";
    }

    void switchChannel()
    {
        QFETCH(bool, confirmed);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, switches);
        QFETCH(QString, notice);
        QFETCH(QString, stored);
        Stage stage;
        // Gives the rows that fail or are cancelled an older channel to keep; with nothing saved,
        // they could not show that it was left alone.
        QCoro::waitFor(stage.store->saveMyChannel(myChannel(QStringLiteral("UCold"), QStringLiteral("Old"))));
        QList<ConfirmRequest> questions;
        // The hook answers in place of the dialog and at once, so the task can be waited for
        // directly without clicking anything.
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            questions << request;
            return confirmed;
        });
        stage.server.enqueue(ScriptedResponse::json(status, body));
        run(stage.actions->switchPostingChannel());
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Post as a different channel?"));
        QCOMPARE(questions.first().confirmLabel, QStringLiteral("Choose channel"));
        QVERIFY(
            questions.first().text.startsWith(QStringLiteral("Your browser will open Google’s sign-in.")));
        QCOMPARE(stage.switches, switches);
        QCOMPARE(stage.server.requests().size(), switches);
        QCOMPARE(stage.notice(), notice);
        QCOMPARE(stage.store->myChannel()->title, stored);
    }

    // ---- replies ----

    void reply_data()
    {
        QTest::addColumn<bool>("consents");
        QTest::addColumn<QString>("typed"); // "-": the sheet is dismissed
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("posted");
        QTest::addColumn<QString>("notice");

        QTest::newRow("sent") << true << "thanks!" << 200 << "@Ann thanks!"
                              << "Reply sent";
        // With nothing typed, the prefilled "@Ann " is sent alone, without its trailing space.
        QTest::newRow("only the handle") << true << "" << 200 << "@Ann"
                                         << "Reply sent";
        QTest::newRow("refused") << true << "hi" << 403 << "@Ann hi" << kCannotPost;
        QTest::newRow("other status") << true << "hi" << 500 << "@Ann hi"
                                      << "Failed to post (HTTP 500).";
        // An empty posted text stands for no request at all, as opposed to a request with an empty
        // message.
        QTest::newRow("dismissed") << true << "-" << 200 << ""
                                   << "";
        QTest::newRow("declined") << false << "" << 200 << ""
                                  << "";
    }

    void reply()
    {
        QFETCH(bool, consents);
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, posted);
        QFETCH(QString, notice);
        Stage stage;
        stage.goLive();
        stage.consents = consents;
        stage.server.enqueue(ScriptedResponse::json(status, "{}"));
        // The coroutine runs at once up to its first real wait. The question has therefore been
        // recorded by the next line, while the task itself stays open until the sheet is answered.
        auto task = stage.actions->reply(
            message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("hey")));
        QCOMPARE(stage.asked, QStringList { "reply" });
        ReplySheet* sheet = stage.open<ReplySheet>();
        QCOMPARE(sheet != nullptr, consents);
        if (sheet) {
            QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Reply to Ann"));
            QCOMPARE(sheet->field()->text(), QStringLiteral("@Ann "));
            // Position 5 is the end of "@Ann ", so typed text goes behind the handle and not in
            // front of it.
            QCOMPARE(sheet->field()->textCursor().position(), 5);
            if (typed == u"-") {
                BottomSheet::of(sheet)->finish();
            } else {
                QTest::keyClicks(sheet->field(), typed);
                QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
                // The second click checks that one sheet sends one reply: the server must have
                // recorded a single request below.
                QTest::mouseClick(sheet->sendButton(), Qt::LeftButton);
            }
        }
        QCoro::waitFor(std::move(task));
        QCOMPARE(stage.server.requests().size(), posted.isEmpty() ? 0 : 1);
        if (!posted.isEmpty())
            QVERIFY2(stage.server.requests().first().body.contains(
                         ("\"messageText\":\"" + posted + "\"").toUtf8()),
                stage.server.requests().first().body.constData());
        QCOMPARE(stage.notice(), notice);
    }

    void replyWithoutAnAnswerSaysCouldNotSend()
    {
        Stage stage;
        stage.goLive();
        WatchActionServices services;
        services.youtube = stage.unreachable();
        services.ask = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
        auto* actions = new WatchActions(*stage.store, services, &stage.screen);
        actions->setController(&stage.controller);
        auto task
            = actions->reply(message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("hey")));
        // Return sends like the button does. Nothing was typed, so the reply is the handle alone.
        QTest::keyClick(stage.open<ReplySheet>()->field(), Qt::Key_Return);
        QCoro::waitFor(std::move(task));
        QVERIFY2(stage.notice().startsWith(QStringLiteral("Could not send: ")), qPrintable(stage.notice()));
    }

    void nothingToReplyOrModerateWithoutALiveChat()
    {
        Stage stage;
        // A replay has messages but no live chat to send to. Both actions have to end before they
        // ask for consent or open a sheet, which is why they can be waited for directly here.
        stage.controller.loadReplay(
            { message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("hi")) },
            QStringLiteral("replay"));
        run(stage.actions->reply(message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("hi"))));
        run(stage.actions->moderate(
            message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("hi"))));
        QVERIFY(stage.asked.isEmpty());
        QVERIFY(!stage.open<BottomSheet>());
        QCOMPARE(stage.notice(), QString());
    }

    // ---- moderation ----

    void moderate_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("hasChannel");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("notice");
        // What the columns are left to show: a deleted message leaves them.
        QTest::addColumn<QStringList>("feed");

        // The choices travel as int so that they can be a plain test column. The test also uses
        // them as an index into the list of the sheet's rows.
        const int del = int(ModerationChoice::deleteMessage);
        const int timeOut = int(ModerationChoice::timeOut);
        const int ban = int(ModerationChoice::ban);
        const QByteArray deleteTarget("/youtube/v3/liveChat/messages?id=m1");
        const QByteArray banTarget("/youtube/v3/liveChat/bans?part=snippet");
        QTest::newRow("delete") << del << true << 204 << deleteTarget << QByteArray() << "Message deleted"
                                << QStringList { "m0", "m2" };
        // Deleting needs only the message id, so an unknown author is no obstacle. The row also
        // answers 200 instead of 204; both count as success.
        QTest::newRow("delete without a channel id") << del << false << 200 << deleteTarget << QByteArray()
                                                     << "Message deleted" << QStringList { "m0", "m2" };
        // Five minutes are sent as 300 seconds. The author's message stays in the feed, since a
        // time-out or a ban removes nothing that was already written.
        QTest::newRow("time out")
            << timeOut << true << 200 << banTarget
            << QByteArray(R"({"snippet":{"liveChatId":"lc-1","type":"temporary",)"
                          R"("banDurationSeconds":300,"bannedUserDetails":{"channelId":"UCann"}}})")
            << "Ann timed out for 5 minutes" << QStringList { "m0", "m1", "m2" };
        QTest::newRow("ban") << ban << true << 200 << banTarget
                             << QByteArray(R"({"snippet":{"liveChatId":"lc-1","type":"permanent",)"
                                           R"("bannedUserDetails":{"channelId":"UCann"}}})")
                             << "Ann banned" << QStringList { "m0", "m1", "m2" };
        // A refused deletion must leave the message in the feed. It may be removed locally only
        // after the server has agreed.
        QTest::newRow("delete, not a moderator")
            << del << true << 403 << deleteTarget << QByteArray()
            << "You can’t delete this message — you must be the owner or a moderator of this live stream."
            << QStringList { "m0", "m1", "m2" };
        QTest::newRow("time out, not a moderator")
            << timeOut << true << 403 << banTarget << QByteArray()
            << "You can’t time out this user — you must be the owner or a moderator of this live stream."
            << QStringList { "m0", "m1", "m2" };
        QTest::newRow("ban, session expired") << ban << true << 401 << banTarget << QByteArray()
                                              << "Your YouTube session expired — try again to re-authorise."
                                              << QStringList { "m0", "m1", "m2" };
        QTest::newRow("ban, other status")
            << ban << true << 500 << banTarget << QByteArray() << "Could not ban this user (HTTP 500)."
            << QStringList { "m0", "m1", "m2" };
        // An empty target means that no request may be sent: without a channel id there is nobody
        // to name in the ban.
        QTest::newRow("time out without a channel id")
            << timeOut << false << 200 << QByteArray() << QByteArray()
            << "Can’t identify that user’s channel." << QStringList { "m0", "m1", "m2" };
        QTest::newRow("ban without a channel id")
            << ban << false << 200 << QByteArray() << QByteArray() << "Can’t identify that user’s channel."
            << QStringList { "m0", "m1", "m2" };
    }

    void moderate()
    {
        QFETCH(int, choice);
        QFETCH(bool, hasChannel);
        QFETCH(int, status);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, body);
        QFETCH(QString, notice);
        QFETCH(QStringList, feed);
        Stage stage;
        const ChatMessage m = message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("spam"),
            hasChannel ? std::optional(QStringLiteral("UCann")) : std::nullopt);
        // The neighbours m0 and m2 show that a deletion removes the chosen message and nothing
        // else.
        stage.backend.firstPage = { message(QStringLiteral("m0"), QStringLiteral("Bo"), QStringLiteral("hi")),
            m, message(QStringLiteral("m2"), QStringLiteral("Cy"), QStringLiteral("hello")) };
        stage.goLive();
        QCOMPARE(stage.controller.allMessages().size(), 3);
        // A 204 answer has no content, so its body has to be empty.
        stage.server.enqueue(ScriptedResponse::json(status, status == 204 ? QByteArray() : QByteArray("{}")));
        auto task = stage.actions->moderate(m);
        QCOMPARE(stage.asked, QStringList { "moderate chat" });
        ModerateSheet* sheet = stage.open<ModerateSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Moderate Ann"));
        QCOMPARE(sheet->deleteRow()->headlineLabel()->text(), QStringLiteral("Delete message"));
        QCOMPARE(sheet->timeOutRow()->headlineLabel()->text(), QStringLiteral("Time out (5 minutes)"));
        QCOMPARE(sheet->banRow()->headlineLabel()->text(), QStringLiteral("Ban permanently"));
        // Relies on the values of ModerationChoice being 0, 1 and 2 in the order delete, time out,
        // ban. Reordering the enum would make the test click the wrong row.
        hollin::HollinListRow* row
            = QList { sheet->deleteRow(), sheet->timeOutRow(), sheet->banRow() }.at(choice);
        QTest::mouseClick(row, Qt::LeftButton);
        QTest::mouseClick(row, Qt::LeftButton);
        QCoro::waitFor(std::move(task));
        QCOMPARE(stage.server.requests().size(), target.isEmpty() ? 0 : 1);
        if (!target.isEmpty()) {
            QCOMPARE(stage.server.requests().first().target, target);
            QCOMPARE(stage.server.requests().first().method,
                choice == int(ModerationChoice::deleteMessage) ? QByteArray("DELETE") : QByteArray("POST"));
            // Rows that expect an error leave the body empty, and it is then not compared. Their
            // point is the notice, not the request.
            if (!body.isEmpty())
                QCOMPARE(stage.server.requests().first().body, body);
        }
        QCOMPARE(stage.notice(), notice);
        QStringList left;
        for (const ChatMessage& kept : stage.controller.allMessages())
            left << kept.id;
        QCOMPARE(left, feed);
    }

    void moderationDeclinedOrDismissedDoesNothing()
    {
        Stage stage;
        stage.goLive();
        stage.consents = false;
        // A refusal ends the task without opening a sheet, so it can be waited for at once. The
        // second attempt gets consent and has to be ended by closing its sheet.
        run(stage.actions->moderate(
            message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("x"))));
        QVERIFY(!stage.open<ModerateSheet>());
        stage.consents = true;
        auto task = stage.actions->moderate(
            message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("x")));
        BottomSheet::of(stage.open<ModerateSheet>())->finish();
        QCoro::waitFor(std::move(task));
        QVERIFY(stage.server.requests().isEmpty());
        QCOMPARE(stage.notice(), QString());
    }

    void moderationWithoutAnAnswerSaysActionFailed()
    {
        Stage stage;
        stage.goLive();
        WatchActionServices services;
        services.youtube = stage.unreachable();
        services.ask = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
        auto* actions = new WatchActions(*stage.store, services, &stage.screen);
        actions->setController(&stage.controller);
        auto task
            = actions->moderate(message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("x")));
        // The ban row sends directly, with no further question, so the failed request is what ends
        // the task.
        QTest::mouseClick(stage.open<ModerateSheet>()->banRow(), Qt::LeftButton);
        QCoro::waitFor(std::move(task));
        QVERIFY2(stage.notice().startsWith(QStringLiteral("Action failed: ")), qPrintable(stage.notice()));
    }

    void aSecondRequestWhileTheFirstWaitsIsIgnored()
    {
        Stage stage;
        stage.goLive();
        ScriptedResponse slow = ScriptedResponse::json(200, "{}");
        // The server runs on the manual clock, so the deletion stays pending until the clock is
        // advanced below, however long the checks in between take.
        slow.delay = 5s;
        stage.server.enqueue(slow);
        const ChatMessage m = message(QStringLiteral("m1"), QStringLiteral("Ann"), QStringLiteral("x"));
        auto first = stage.actions->moderate(m);
        QTest::mouseClick(stage.open<ModerateSheet>()->deleteRow(), Qt::LeftButton);
        QTRY_COMPARE(stage.server.requests().size(), 1);
        // The key contains the message id, so the lock holds for this message and not for
        // moderation as a whole.
        QVERIFY(stage.actions->isBusy(QStringLiteral("moderate:m1")));

        // The same message again while its deletion waits: no second sheet, no second request.
        run(stage.actions->moderate(m));
        QVERIFY(!stage.open<ModerateSheet>());
        stage.clock.advance(5s);
        QCoro::waitFor(std::move(first));
        QVERIFY(!stage.actions->isBusy(QStringLiteral("moderate:m1")));
        QCOMPARE(stage.server.requests().size(), 1);
        QCOMPARE(stage.notice(), QStringLiteral("Message deleted"));
    }

    // ---- the flagged sheet ----

    void flaggedSheet()
    {
        Stage stage;
        stage.goLive();
        const ChatMessage a
            = message(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("great point"));
        const ChatMessage b = message(QStringLiteral("b"), QStringLiteral("Bob"), QStringLiteral("agreed"));
        // The sheet opens even with nothing flagged. It stays open while the flags below are set,
        // which shows that it follows the controller and does not keep a copy from the moment it
        // opened.
        auto task = stage.actions->showFlagged();
        FlaggedSheet* sheet = stage.open<FlaggedSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Pertinent comments (0)"));
        QVERIFY(sheet->emptyLabel()->isVisible());
        QCOMPARE(sheet->emptyLabel()->text(), FlaggedSheet::emptyText());
        for (auto* button : { sheet->shareButton(), sheet->copyButton(), sheet->clearButton() })
            QVERIFY(!button->isEnabled());
        QCOMPARE(sheet->shareButton()->toolTip(), QStringLiteral("Share with friends"));
        QCOMPARE(sheet->copyButton()->toolTip(), QStringLiteral("Copy all"));
        QCOMPARE(sheet->clearButton()->toolTip(), QStringLiteral("Clear all"));

        stage.controller.toggleFlag(a);
        stage.controller.toggleFlag(b);
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Pertinent comments (2)"));
        QVERIFY(sheet->list()->isVisible());
        QCOMPARE(sheet->list()->messages().size(), 2);
        QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Ann: great point\nBob: agreed"));
        QCOMPARE(stage.notice(), QStringLiteral("Copied"));

        // The flag of a row unflags it; the last one closes the sheet.
        const auto clickFlag = [&](int row) {
            // The list is laid out again after each change, so pending events have to run before
            // the position of the flag is read.
            settle();
            const TileLayout* layout = sheet->list()->rowLayout(row);
            QVERIFY(layout && layout->flagButton);
            // The button's rectangle is relative to its row. Adding the row's corner turns its
            // centre into a point of the viewport, which is where the click has to go.
            QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                sheet->list()->rowRect(row).topLeft() + layout->flagButton->rect.center());
        };
        clickFlag(0);
        QCOMPARE(stage.controller.flaggedMessages().size(), 1);
        QCOMPARE(stage.controller.flaggedMessages().first().id, b.id);
        QVERIFY(BottomSheet::of(sheet));
        // Row 0 again: with the first message gone, the second one has moved up.
        clickFlag(0);
        QVERIFY(stage.controller.flaggedMessages().isEmpty());
        // Nothing closes the sheet by hand here. If removing the last flag did not finish it, this
        // wait would not end.
        QCoro::waitFor(std::move(task));
        QVERIFY(!stage.open<FlaggedSheet>());

        // "Clear all" empties the list and closes the sheet.
        stage.controller.toggleFlag(a);
        auto again = stage.actions->showFlagged();
        QTest::mouseClick(stage.open<FlaggedSheet>()->clearButton(), Qt::LeftButton);
        QCoro::waitFor(std::move(again));
        QVERIFY(stage.controller.flaggedMessages().isEmpty());
        QVERIFY(!stage.open<FlaggedSheet>());
    }

    void shareFlagged_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("alreadySharing");
        // The start of the cloud operations that have to fail, as they are written in the log;
        // empty lets all of them succeed.
        QTest::addColumn<QString>("failOn");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("started");

        const QString shared = QStringLiteral("Shared with your friends who are watching this feed.");
        QTest::newRow("shares and starts presence")
            << true << true << false << "" << QStringList { "crvSharedComments", "crvPresence" } << shared
            << 1;
        QTest::newRow("presence already shared")
            << true << true << true << "" << QStringList { "crvSharedComments" } << shared << 0;
        // The comments' batch fails after their session was written: presence sharing does not start.
        QTest::newRow("comments refused") << true << true << false << "commit"
                                          << QStringList { "crvSharedComments" } << "Could not share: " << 0;
        // Signed-out users and replays have nobody to share with or no live feed to share. The
        // click writes nothing and says nothing.
        QTest::newRow("signed out") << false << true << false << "" << QStringList() << "" << 0;
        QTest::newRow("a replay") << true << false << false << "" << QStringList() << "" << 0;
    }

    void shareFlagged()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, live);
        QFETCH(bool, alreadySharing);
        QFETCH(QString, failOn);
        QFETCH(QStringList, writes);
        QFETCH(QString, notice);
        QFETCH(int, started);
        Stage stage;
        const ChatMessage a
            = message(QStringLiteral("a"), QStringLiteral("Ann"), QStringLiteral("great point"));
        if (live)
            stage.goLive();
        else
            stage.controller.loadReplay({ a }, QStringLiteral("replay"));
        stage.controller.toggleFlag(a);
        if (!signedIn)
            stage.uid.reset();
        stage.sharing = alreadySharing;
        if (!failOn.isEmpty()) {
            // Set after the stage has been built and is live, so the failure hits the sharing and
            // not the preparation.
            stage.firestore.failure
                = cloud::CloudError(QStringLiteral("permission-denied"), QStringLiteral("No."));
            stage.firestore.failOnlyPrefix = failOn;
        }
        // Forgets the operations of the preparation, which would otherwise be counted among the
        // writes of the click.
        stage.firestore.log.clear();
        QSignalSpy starts(stage.actions, &WatchActions::sharingStarted);
        auto task = stage.actions->showFlagged();
        FlaggedSheet* sheet = stage.open<FlaggedSheet>();
        QTest::mouseClick(sheet->shareButton(), Qt::LeftButton);
        QTRY_VERIFY(!stage.actions->isBusy(QStringLiteral("share")));
        settle();
        QStringList written;
        // Reduces the log to the collections that were written to, each named once and in the
        // order of its first write. Reads are left out. The order is part of the check: comments
        // have to come before presence.
        for (const QString& line : std::as_const(stage.firestore.log)) {
            if (line.startsWith(QStringLiteral("get")))
                continue;
            for (const QString& collection :
                { QStringLiteral("crvSharedComments"), QStringLiteral("crvPresence") })
                if (line.contains(collection) && !written.contains(collection))
                    written << collection;
        }
        QCOMPARE(written, writes);
        // The error rows give only the start of the notice. An empty expectation needs its own
        // case, since every text starts with the empty string and a wrong notice would pass.
        QVERIFY2(notice.isEmpty() ? stage.notice().isEmpty() : stage.notice().startsWith(notice),
            qPrintable(stage.notice()));
        QCOMPARE(starts.size(), started);
        BottomSheet::of(sheet)->finish();
        QCoro::waitFor(std::move(task));
    }

    // ---- channel layouts ----

    void layoutSave_data()
    {
        QTest::addColumn<QString>("session"); // "channel", "no channel", "transcript"
        QTest::addColumn<QString>("binding"); // "", "gone", "bound"
        QTest::addColumn<QString>("answer"); // the name typed; "-" cancels
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("saveTitle");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("presets");
        QTest::addColumn<QString>("boundName");

        // The typed name has spaces around it and is saved without them. "Main" already exists, so
        // the new preset makes two.
        QTest::newRow("unbound channel") << "channel"
                                         << ""
                                         << " Chat view "
                                         << "Chan"
                                         << "Save this layout for this channel"
                                         << "Saved “Chat view” for this channel" << 2 << "Chat view";
        // A bound channel saves into its own preset without asking for a name, so the count stays
        // at one and the name stays "Main". The "-" is not used in this row.
        QTest::newRow("bound channel") << "channel"
                                       << "bound"
                                       << "-"
                                       << ""
                                       << "Update this channel’s saved layout"
                                       << "Layout saved for this channel" << 1 << "Main";
        // A binding whose preset was deleted is no binding: the save names a new preset and binds it.
        QTest::newRow("bound preset gone") << "channel"
                                           << "gone"
                                           << "Chat view"
                                           << "Chan"
                                           << "Save this layout for this channel"
                                           << "Saved “Chat view” for this channel" << 2 << "Chat view";
        // Without a channel nothing binds, and the notice does not say it did.
        QTest::newRow("no channel") << "no channel"
                                    << ""
                                    << "Quiz"
                                    << "Chan"
                                    << "Save this layout for this channel"
                                    << "Saved “Quiz”" << 2 << "";
        QTest::newRow("transcript") << "transcript"
                                    << ""
                                    << "Transcript default"
                                    << "Transcript default"
                                    << "Save this layout as the transcript default"
                                    << "Saved “Transcript default” as the transcript default" << 2
                                    << "Transcript default";
        QTest::newRow("bound transcript") << "transcript"
                                          << "bound"
                                          << "-"
                                          << ""
                                          << "Update the transcript default layout"
                                          << "Transcript default layout updated" << 1 << "Main";
        // Cancelling the prompt and entering only spaces have the same effect: nothing is saved,
        // nothing is bound and no notice appears.
        QTest::newRow("prompt cancelled") << "channel"
                                          << ""
                                          << "-"
                                          << "Chan"
                                          << "Save this layout for this channel"
                                          << "" << 1 << "";
        QTest::newRow("only spaces") << "channel"
                                     << ""
                                     << "   "
                                     << "Chan"
                                     << "Save this layout for this channel"
                                     << "" << 1 << "";
    }

    void layoutSave()
    {
        QFETCH(QString, session);
        QFETCH(QString, binding);
        QFETCH(QString, answer);
        QFETCH(QString, suggested);
        QFETCH(QString, saveTitle);
        QFETCH(QString, notice);
        QFETCH(int, presets);
        QFETCH(QString, boundName);

        Stage stage;
        // A replay counts as a transcript. A live chat without a channel id is the third case: it
        // is live, but there is nothing to bind a layout to.
        if (session == u"transcript")
            stage.controller.loadReplay(QList<ChatMessage> {}, QStringLiteral("replay"));
        else
            stage.goLive(session == u"channel" ? std::optional(QStringLiteral("UCchan")) : std::nullopt);
        ChannelLayoutFlows flows(*stage.store, &stage.screen);
        flows.setController(&stage.controller);
        // Without a channel the key still names "UCchan", so the checks below can show that no
        // binding was made for it.
        const QString key
            = session == u"transcript" ? LayoutTarget::kTranscriptKey : QStringLiteral("UCchan");
        const LayoutPreset main
            = QCoro::waitFor(stage.store->saveLayoutPreset(std::nullopt, QStringLiteral("Main")));
        if (binding == u"bound")
            QCoro::waitFor(stage.store->bindChannelToPreset(key, main.id));
        else if (binding == u"gone")
            QCoro::waitFor(stage.store->bindChannelToPreset(key, QStringLiteral("deleted-preset")));
        // The dashboard changes after the preset was saved.
        QCoro::waitFor(stage.store->splitColumnIntoTiles(stage.store->dashboardColumns().first().id, 2));
        QCOMPARE(flows.channelHasUnsavedLayout(), binding == u"bound");

        QList<TextPromptRequest> prompts;
        TextPromptDialog::setTestHook([&](const TextPromptRequest& request) -> std::optional<QString> {
            prompts << request;
            if (answer == u"-")
                return std::nullopt;
            return answer;
        });
        QSignalSpy changed(&flows, &ChannelLayoutFlows::changed);
        auto task = flows.showLayoutMenu();
        LayoutMenuSheet* sheet = stage.open<LayoutMenuSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->saveRow()->headlineLabel()->text(), saveTitle);
        QCOMPARE(sheet->unbindRow() != nullptr, binding == u"bound");
        QTest::mouseClick(sheet->saveRow(), Qt::LeftButton);
        QCoro::waitFor(std::move(task));

        const bool asks = binding != u"bound";
        QCOMPARE(prompts.size(), asks ? 1 : 0);
        if (asks) {
            QCOMPARE(prompts.first().title, QStringLiteral("Name this layout"));
            QCOMPARE(prompts.first().hint, QStringLiteral("e.g. Q&A view"));
            QCOMPARE(prompts.first().initialText, suggested);
        }
        QCOMPARE(stage.notice(), notice);
        QCOMPARE(stage.store->layoutPresets().size(), presets);
        const std::optional<QString> boundId = stage.store->presetIdForChannel(key);
        const std::optional<LayoutPreset> bound = boundId ? stage.store->presetById(*boundId) : std::nullopt;
        QCOMPARE(bound ? bound->name : QString(), boundName);
        if (session == u"no channel")
            QVERIFY(stage.store->channelLayoutBindings().isEmpty());
        // Saving has to store the changed dashboard and not just the binding, so the current
        // layout must now match the preset.
        if (bound)
            QVERIFY(stage.store->currentLayoutMatchesPreset(bound->id));
        QCOMPARE(flows.channelHasUnsavedLayout(), false);
        // The signal belongs to a real save. The rows without a notice are those where nothing was
        // saved, so they must not emit it.
        QCOMPARE(changed.size(), notice.isEmpty() ? 0 : 1);
    }

    void layoutApply_data()
    {
        QTest::addColumn<bool>("withChannel");
        QTest::addColumn<QString>("appliedFor");
        QTest::newRow("channel") << true << "UCchan";
        QTest::newRow("no channel") << false << "";
    }

    void layoutApply()
    {
        QFETCH(bool, withChannel);
        QFETCH(QString, appliedFor);
        Stage stage;
        stage.goLive(withChannel ? std::optional(QStringLiteral("UCchan")) : std::nullopt);
        ChannelLayoutFlows flows(*stage.store, &stage.screen);
        flows.setController(&stage.controller);

        // Nothing saved yet: only the notice.
        run(flows.applyLayoutToChannel());
        QCOMPARE(stage.notice(), QStringLiteral("No saved layouts yet — save one first."));
        QVERIFY(!stage.open<LayoutPickerSheet>());

        QCoro::waitFor(stage.store->splitColumnIntoTiles(stage.store->dashboardColumns().first().id, 4));
        const LayoutPreset four
            = QCoro::waitFor(stage.store->saveLayoutPreset(std::nullopt, QStringLiteral("Four")));
        // Going back to a single tile makes the dashboard differ from "Four" again. Otherwise
        // applying that preset would change nothing and the test could not fail.
        QCoro::waitFor(stage.store->splitColumnIntoTiles(stage.store->dashboardColumns().first().id, 1));
        QCoro::waitFor(stage.store->saveLayoutPreset(std::nullopt, QStringLiteral("Single")));

        QSignalSpy applied(&flows, &ChannelLayoutFlows::layoutAppliedFor);
        auto task = flows.showLayoutMenu();
        QTest::mouseClick(stage.open<LayoutMenuSheet>()->applyRow(), Qt::LeftButton);
        // The same task goes on from the menu to the picker, so it is still running here and ends
        // only once a preset is chosen.
        LayoutPickerSheet* picker = stage.open<LayoutPickerSheet>();
        QVERIFY(picker);
        QCOMPARE(picker->rows().size(), 2);
        QCOMPARE(picker->rows().first()->headlineLabel()->text(), QStringLiteral("Four"));
        QCOMPARE(picker->rows().first()->supportingLabel()->text(), four.summary());
        QTest::mouseClick(picker->rows().first(), Qt::LeftButton);
        QCoro::waitFor(std::move(task));

        QVERIFY(stage.store->currentLayoutMatchesPreset(four.id));
        QCOMPARE(stage.store->dashboardColumns().first().cells.size(), 4);
        // Without a channel the layout is still applied to the dashboard, but nothing is bound,
        // and the signal carries an empty id.
        QCOMPARE(stage.store->presetIdForChannel(QStringLiteral("UCchan")),
            withChannel ? std::optional(four.id) : std::nullopt);
        QCOMPARE(applied.size(), 1);
        QCOMPARE(applied.first().first().toString(), appliedFor);
    }

    void layoutUnbind()
    {
        Stage stage;
        stage.goLive();
        ChannelLayoutFlows flows(*stage.store, &stage.screen);
        flows.setController(&stage.controller);
        const LayoutPreset main
            = QCoro::waitFor(stage.store->saveLayoutPreset(std::nullopt, QStringLiteral("Main")));
        QCoro::waitFor(stage.store->bindChannelToPreset(QStringLiteral("UCchan"), main.id));
        auto task = flows.showLayoutMenu();
        LayoutMenuSheet* sheet = stage.open<LayoutMenuSheet>();
        QCOMPARE(sheet->saveRow()->supportingLabel()->text(), QStringLiteral("Overwrites “Main”"));
        QCOMPARE(sheet->unbindRow()->headlineLabel()->text(), QStringLiteral("Unbind this channel"));
        QCOMPARE(
            sheet->unbindRow()->supportingLabel()->text(), QStringLiteral("Stop auto-loading a layout here"));
        QTest::mouseClick(sheet->unbindRow(), Qt::LeftButton);
        QCoro::waitFor(std::move(task));
        QVERIFY(!stage.store->presetIdForChannel(QStringLiteral("UCchan")));
        // Unbinding only cuts the link: the preset remains and can be applied elsewhere.
        QCOMPARE(stage.store->layoutPresets().size(), 1);
    }

    void layoutButtonTooltip()
    {
        QCOMPARE(ChannelLayoutFlows::layoutButtonTooltip(true),
            QStringLiteral("Layout for this channel (unsaved changes)"));
        QCOMPARE(ChannelLayoutFlows::layoutButtonTooltip(false), QStringLiteral("Layout for this channel"));
    }

    // ---- auto-messages ----

    void countdown_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("0 s") << qint64(0) << "0:00";
        // A time that has passed counts as zero; a negative countdown must not appear.
        QTest::newRow("already passed") << qint64(-5'000'000) << "0:00";
        QTest::newRow("5 s") << qint64(5'000'000) << "0:05";
        QTest::newRow("59 s") << qint64(59'000'000) << "0:59";
        // Parts of a second are cut off, not rounded, so 59.9 seconds do not show as 1:00.
        QTest::newRow("59.9 s") << qint64(59'900'000) << "0:59";
        QTest::newRow("60 s") << qint64(60'000'000) << "1:00";
        QTest::newRow("599 s") << qint64(599'000'000) << "9:59";
        QTest::newRow("3599 s") << qint64(3'599'000'000) << "59:59";
        // Minutes are not carried over into hours: 4500 seconds are 75 times 60, hence 75:00.
        QTest::newRow("75 minutes") << qint64(4'500'000'000) << "75:00";
    }

    void countdown()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        const Timestamp now = Timestamp::fromMillis(1'700'000'000'000);
        // The due time is given in local form and now is not. Only the distance between the two
        // instants may count, not the way they are expressed.
        QCOMPARE(autoPostCountdown(true, now.toLocal().addMicros(micros), now), std::optional(text));
        // No countdown while switched off, even with a due time, and below none while switched on
        // if nothing is due.
        QCOMPARE(autoPostCountdown(false, now.addMicros(micros), now), std::nullopt);
        QCOMPARE(autoPostCountdown(true, std::nullopt, now), std::nullopt);
        QCOMPARE(
            AutoMessagesSheet::subtitleFor(true, text), QStringLiteral("On — next post in ") + text + ".");
        QCOMPARE(
            AutoMessagesButton::tooltipFor(true, text), QStringLiteral("Auto-messages on — next in ") + text);
    }

    void autoMessagesButton()
    {
        ManualClock clock;
        QList<ScheduledMessage> rules { repeatEvery(60) };
        // The first callback reads the rules by reference, so the test can change the list later.
        // The scheduler takes notice of such a change when reschedule is called.
        MessageScheduler scheduler([&] { return rules; }, [] { return true; },
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }, clock);
        QWidget window;
        auto* button = new AutoMessagesButton(scheduler, clock, &window);
        window.show();
        QCOMPARE(button->toolTip(), QStringLiteral("Scheduled auto-messages"));
        QVERIFY(!button->showsArmed());
        int clicks = 0;
        connect(button, &QAbstractButton::clicked, [&] { ++clicks; });
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks, 1);

        scheduler.setArmed(true);
        QVERIFY(button->showsArmed());
        QCOMPARE(button->toolTip(), QStringLiteral("Auto-messages on — next in 1:00"));
        // The tooltip counts down every second by itself.
        clock.advance(1s);
        // Advancing the clock by a second makes the tick due, and settling lets the button handle
        // it before its tooltip is read.
        settle();
        QCOMPARE(button->toolTip(), QStringLiteral("Auto-messages on — next in 0:59"));
        clock.advance(1s);
        settle();
        QCOMPARE(button->toolTip(), QStringLiteral("Auto-messages on — next in 0:58"));

        // Nothing due: on, without a countdown.
        rules.clear();
        scheduler.reschedule();
        QCOMPARE(button->toolTip(), QStringLiteral("Auto-messages on"));
        window.hide();
        // A hidden button has no tooltip to keep up to date, so it must not go on waking up every
        // second.
        QVERIFY(!button->isTicking());
        scheduler.dispose();
    }

    void autoMessagesSheetArmsThroughTheGate()
    {
        Stage stage;
        stage.goLive();
        QCoro::waitFor(stage.store->addScheduledMessage(repeatEvery(60)));
        ScheduledMessage off = repeatEvery(120);
        off.text = QStringLiteral("Follow the channel");
        // A disabled rule counts in the total but not among the enabled ones, hence "1 of 2". It
        // also has no part in the next due time below.
        off.enabled = false;
        QCoro::waitFor(stage.store->addScheduledMessage(off));
        MessageScheduler scheduler([&] { return stage.store->scheduledMessages(); }, [] { return true; },
            [a = QPointer(stage.actions)](QString text) { return WatchActions::autoPostVia(a, text); },
            stage.clock);
        stage.actions->setScheduler(&scheduler);

        auto task = stage.actions->showAutoMessages();
        AutoMessagesSheet* sheet = stage.open<AutoMessagesSheet>();
        QVERIFY(sheet);
        QCOMPARE(sheet->subtitleLabel()->text(), QStringLiteral("Off — no messages will be auto-posted."));
        QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("1 of 2 rule(s) enabled."));
        QVERIFY(!sheet->logSection()->isVisible());

        // Declined: the scheduler stays disarmed and the switch off.
        stage.consents = false;
        // The click alone must not decide the state of the switch. It has to show whether the
        // scheduler is armed, and after a refusal that is still off.
        QTest::mouseClick(sheet->armSwitch(), Qt::LeftButton);
        settle();
        QCOMPARE(stage.asked, QStringList { "auto-post messages" });
        QVERIFY(!scheduler.armed());
        QVERIFY(!sheet->armSwitch()->isChecked());
        QCOMPARE(sheet->subtitleLabel()->text(), QStringLiteral("Off — no messages will be auto-posted."));

        stage.consents = true;
        QTest::mouseClick(sheet->armSwitch(), Qt::LeftButton);
        settle();
        QVERIFY(scheduler.armed());
        QVERIFY(sheet->armSwitch()->isChecked());
        QCOMPARE(sheet->subtitleLabel()->text(), QStringLiteral("On — next post in 1:00."));

        // Disarming asks nothing.
        stage.asked.clear();
        QTest::mouseClick(sheet->armSwitch(), Qt::LeftButton);
        settle();
        QVERIFY(!scheduler.armed());
        QVERIFY(stage.asked.isEmpty());

        QCoro::waitFor(stage.store->removeScheduledMessage(stage.store->scheduledMessages().first().id));
        // The same expression on purpose: the list is read again after the first removal, so its
        // first entry is now the other rule.
        QCoro::waitFor(stage.store->removeScheduledMessage(stage.store->scheduledMessages().first().id));
        // The open sheet follows the store, so it reports the empty list without being opened
        // again.
        QCOMPARE(sheet->summaryLabel()->text(), QStringLiteral("You have no scheduled messages yet."));
        QCOMPARE(sheet->manageButton()->text(), QStringLiteral("Manage scheduled messages"));
        BottomSheet::of(sheet)->finish();
        QCoro::waitFor(std::move(task));
        scheduler.dispose();
    }

    void autoMessagesSheetListsTheNewestFivePosts()
    {
        Stage stage;
        stage.goLive();
        int n = 0;
        QList<ScheduledMessage> rules { repeatEvery(60) };
        MessageScheduler scheduler([&] { return rules; }, [] { return true; },
            [&n](QString) -> QCoro::Task<std::optional<QString>> {
                // Counts the attempts. Each even one reports an error and each odd one succeeds,
                // so both kinds of log entry alternate.
                ++n;
                if (n % 2 == 0)
                    co_return QStringLiteral("refused %1").arg(n);
                co_return std::nullopt;
            },
            stage.clock);
        scheduler.setArmed(true);
        for (int i = 0; i < 25; ++i) {
            // One step is exactly the interval of the rule. Settling after each step lets the post
            // finish and the next one be planned; a single jump of 25 minutes would not have to
            // give 25 posts.
            stage.clock.advance(60s);
            settle();
        }
        // At least 25 posts were made, but the log keeps the latest 20.
        QCOMPARE(scheduler.log().size(), 20);
        // Created after the posts, so the sheet has to show the entries already in the log and not
        // only those that arrive while it is open.
        AutoMessagesSheet sheet(scheduler, *stage.store, stage.clock);
        sheet.show();
        QVERIFY(sheet.logSection()->isVisible());
        QVERIFY(n >= 25);
        // Newest first: posts n, n-1, … n-4; every even-numbered one was refused.
        const QString text = rules.first().text;
        QStringList expected;
        // With n at 25 the lines are 25, 24, 23, 22 and 21, and those for 24 and 22 carry the
        // refusal. Counting from n keeps this right if the scheduler posts more than 25 times.
        for (int post = n; post > n - 5; --post)
            expected << (post % 2 ? text : text + QStringLiteral(" — refused %1").arg(post));
        QCOMPARE(sheet.logTexts(), expected);
        scheduler.dispose();
    }

private:
    // Makes a repeating rule and leaves the other fields at their defaults. The id comes from the
    // interval, so two rules in one list need different intervals to be told apart.
    static ScheduledMessage repeatEvery(qint64 seconds)
    {
        ScheduledMessage rule;
        rule.id = QStringLiteral("r%1").arg(seconds);
        rule.text = QStringLiteral("Remember to like!");
        rule.kind = ScheduleKind::repeat;
        rule.everySeconds = seconds;
        return rule;
    }
};

// Gate and the test class declare Q_OBJECT in this source file, so the generated moc code has to
// be included here, after both of them.
QTEST_MAIN(TstWatchActions)
#include "tst_watch_actions.moc"
