/*
 * Tests ChatController through its public calls, with a hand-driven ManualClock and in-memory
 * fakes, so nothing waits for real time or a network. A Rig joins the controller to its fakes; a
 * test prepares answers, calls the controller or moves the clock, then compares status, feed,
 * notifications and the calls the fakes logged. A backend call takes its answer from a queue, then
 * from a rule, and otherwise suspends on a Gate until the test replies, which runs the controller
 * on inside that reply. Answers therefore have to be in place before the step that triggers the
 * fetch, or the call stays held. One test swaps the fake donation sink for the real DonationStore
 * over an in-memory database.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/controller/donation_sink.h"
#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/donations/donations_report.h"
#include "app/core/api/api_exception.h"
#include "platform/json/json.h"
#include "platform/time/manual_clock.h"
#include "tests/app/app_core/fakes/fake_cloud.h"

#include <QTest>

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>

using namespace corvalis;
using namespace std::chrono_literals;

namespace corvalis {
// Lets QCOMPARE print a status by name instead of only reporting a mismatch. It sits in namespace
// corvalis because Qt Test finds such overloads through the namespace of the argument's type.
char* toString(ChatStatus status)
{
    // Indexed by the enum's integer value, so the names have to follow the order in which
    // ChatStatus declares its values. A status added to the enum needs its name at the same
    // position here, otherwise the lookup reads a wrong entry or runs past the end.
    static const char* const names[]
        = { "idle", "connecting", "live", "ended", "error", "quotaExceeded", "vodComments", "replayImport" };
    // Qt Test frees the returned text with delete[], so it has to be a fresh heap copy and not a
    // pointer into the static table.
    return qstrdup(names[int(status)]);
}
} // namespace corvalis

namespace {

// Where a fake call waits until the test answers it; answering resumes the caller at once.
struct Gate {
    // Empty until a caller suspends. There is room for one handle, so a gate serves a single
    // caller; a second one would overwrite the first, which would then never resume.
    std::coroutine_handle<> waiter;
    // Stays true after the first release. A caller that reaches the gate later finds it open in
    // await_ready() and goes on without suspending.
    bool open = false;
    void release()
    {
        // Opened before the resume, because the resumed controller runs right here until it
        // suspends or finishes, and code it reaches may already ask whether this call was
        // answered.
        open = true;
        // The handle is taken out before it is resumed, so a second release() finds nothing to
        // resume. Resuming a coroutine that has already finished would be undefined behaviour.
        if (auto handle = std::exchange(waiter, {}))
            handle.resume();
    }
};

// The awaiter points at its gate, so it works however the compiler copies it.
struct WaitAt {
    // The gate has to outlive the suspension. It does, because the waiting coroutine keeps the
    // shared pointer to its call as a local in its own frame.
    Gate* gate;
    bool await_ready() const noexcept { return gate->open; }
    void await_suspend(std::coroutine_handle<> handle) const noexcept { gate->waiter = handle; }
    void await_resume() const noexcept { }
};

// One logged backend call with the answer it gets. The answer is a function and not a value, so
// that it can also throw, and it does so when the coroutine runs it, which is where the controller
// awaits the result.
template <typename T> struct Call {
    std::function<T()> answer;
    Gate gate;
    bool answered() const { return gate.open; }
    void reply(std::function<T()> with)
    {
        // The answer is stored first because release() resumes the waiting coroutine at once, and
        // the first thing that does is to run the answer. In the other order it would call an
        // empty function.
        answer = std::move(with);
        gate.release();
    }
};

struct ResolveCall : Call<ChatResolution> {
    QString input;
    bool forceComments = false;
};

struct PageCall : Call<ChatPage> {
    QString liveChatId;
    std::optional<QString> cursor;
};

// Wraps a value as an answer. Each run returns a copy, so the same answer can be given again and
// again.
template <typename T> std::function<T()> ok(T value)
{
    return [value] { return value; };
}

// Builds an answer that fails like a refused request. Nothing is thrown while the test prepares
// it; the exception leaves the fake's coroutine when the answer runs. The explicit return type is
// needed because the body has no return statement to deduce T from. The tests use status 0 for a
// request that got no answer.
template <typename T> std::function<T()> apiFailure(int status, const QString& message)
{
    return [=]() -> T { throw ApiException(status, message); };
}

// Fails with the exception of the JSON reader instead of an ApiException. The controller treats
// the two differently: while polling, a 500 ends the session at once, while an unreadable page is
// tried again after 5 seconds.
template <typename T> std::function<T()> malformed()
{
    return []() -> T { throw json::FormatError("answer of the wrong shape"); };
}

// A backend whose answers come from a queue, else from a rule, else are held until the test replies.
class FakeBackend : public ChatSessionBackend {
public:
    // Used up from the front, one answer a call, and before the rule is asked. A test can thus fix
    // the first few answers and leave the later ones to a rule.
    QList<std::function<ChatResolution()>> queuedResolves;
    QList<std::function<ChatPage()>> queuedPages;
    // Asked for each call once the queue is empty. It sees the call with its arguments filled in
    // and returns the answer to run, so it can decide by input or cursor.
    std::function<std::function<ChatResolution()>(const ResolveCall&)> resolveRule;
    std::function<std::function<ChatPage()>(const PageCall&)> pageRule;
    // Has no fallback, unlike the two answers above: it must be set before a test reaches
    // convertAmounts(), because calling an empty std::function throws std::bad_function_call.
    std::function<QList<ConversionResult>()> conversionAnswer;

    // Logs each call in the order made, whether answered or still held, so the list's size is the
    // number of requests. The pointers are shared with the suspended coroutines and with tests
    // that keep a held call to answer it later.
    QList<std::shared_ptr<ResolveCall>> resolves;
    QList<std::shared_ptr<PageCall>> pages;
    QList<QList<ConversionItem>> conversions;

    // Relies on the controller being destroyed already: a running one could answer a failure with
    // another request and so append to the list being walked. Calls answered from a queue or a
    // rule also pass the check below, since their gate was never opened, but releasing them
    // resumes nothing because no handle is waiting.
    ~FakeBackend() override
    {
        // Lets every held caller finish, so no coroutine frame outlives the test.
        for (const auto& call : resolves)
            if (!call->answered())
                call->reply(apiFailure<ChatResolution>(0, QStringLiteral("test over")));
        for (const auto& call : pages)
            if (!call->answered())
                call->reply(apiFailure<ChatPage>(0, QStringLiteral("test over")));
    }

    // Takes its arguments by value, since a coroutine that suspends may outlive what its caller
    // passed in; the frame then holds its own copies.
    QCoro::Task<ChatResolution> resolve(QString input, bool forceComments) override
    {
        auto call = std::make_shared<ResolveCall>();
        call->input = input;
        call->forceComments = forceComments;
        // Logged before an answer is chosen, so that heldResolve() finds the call while it is
        // suspended and the counts include it.
        resolves.append(call);
        if (!queuedResolves.isEmpty())
            call->answer = queuedResolves.takeFirst();
        else if (resolveRule)
            call->answer = resolveRule(*call);
        else
            co_await WaitAt { &call->gate };
        // Runs after the wait, if there was one. An exception from the answer becomes the task's
        // result and reaches the controller at its co_await, as a real failed request would.
        co_return call->answer();
    }

    // Chooses its answer as resolve() does: queue, then rule, then hold. A missing cursor asks for
    // the first page, and the tests check it to see whether the controller went on from the last
    // page or started over.
    QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString> cursor) override
    {
        auto call = std::make_shared<PageCall>();
        call->liveChatId = liveChatId;
        call->cursor = cursor;
        pages.append(call);
        if (!queuedPages.isEmpty())
            call->answer = queuedPages.takeFirst();
        else if (pageRule)
            call->answer = pageRule(*call);
        else
            co_await WaitAt { &call->gate };
        co_return call->answer();
    }

    // Never suspends: it logs the items and runs the answer at once. The items are logged first,
    // so a conversion that throws is counted too.
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem> items) override
    {
        conversions.append(items);
        co_return conversionAnswer();
    }

    // Gives the oldest call still waiting, or null if there is none. The gate alone does not tell,
    // because only reply() opens it and calls served by a queue or rule leave it closed; those are
    // recognised by having an answer. Tests therefore check the pointer or know that a call is
    // held before they use it.
    std::shared_ptr<PageCall> heldPage() const
    {
        for (const auto& call : pages)
            if (!call->answered() && !call->answer)
                return call;
        return {};
    }
    std::shared_ptr<ResolveCall> heldResolve() const
    {
        for (const auto& call : resolves)
            if (!call->answered() && !call->answer)
                return call;
        return {};
    }
};

// Logs what the controller hands over and finishes without suspending, so one entry stands for one
// call. The co_return is what makes each body a coroutine, although it has nothing to wait for.
class FakeAuthors : public ChatAuthorMemory {
public:
    QList<QList<QPair<QString, std::optional<QString>>>> avatarCalls;
    QList<QPair<QString, QStringList>> modCalls;

    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars) override
    {
        avatarCalls.append(avatars);
        co_return;
    }
    QCoro::Task<void> rememberMods(QString channelId, QStringList ids) override
    {
        modCalls.append({ channelId, ids });
        co_return;
    }
};

// One call to FakeDonations::record(), with the messages unwrapped to plain ones so that they can
// be compared by id.
struct RecordCall {
    QString channelId;
    QList<ChatMessage> events;
    std::optional<QString> title;
};

// Keeps what is recorded apart from what is stored: record() only logs, and cached() gives back
// only what a test put into the table. Merging stored and session donations is thus left to the
// controller and shows in its own list.
class FakeDonations : public DonationSink {
public:
    QList<RecordCall> records;
    QHash<QString, QList<ChatMessage>> stored;

    QCoro::Task<void> record(
        QString channelId, QList<SharedMessage> events, std::optional<QString> title) override
    {
        records.append({ channelId, SharedMessage::unwrap(events), title });
        co_return;
    }
    // A channel without an entry gives an empty list, because QHash::value() returns a default
    // value for an unknown key.
    QList<SharedMessage> cached(const QString& channelId) const override
    {
        return SharedMessage::wrap(stored.value(channelId));
    }
};

// The text is made from the id, so a test can foretell it: message "b" by Bob reads "text of b",
// which the export of flagged messages is compared with.
ChatMessage message(const QString& id, const QString& author = QStringLiteral("Ana"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = QStringLiteral("text of ") + id;
    return m;
}

// A paid message, in pounds unless told otherwise. The currency is optional so that a test can
// build one whose amount has no known currency.
ChatMessage superChat(const QString& id, const QString& amount = QStringLiteral("£5.00"),
    const std::optional<QString>& currency = QStringLiteral("GBP"))
{
    ChatMessage m = message(id);
    m.eventKind = ChatEventKind::superChat;
    m.paidAmount = amount;
    m.paidCurrency = currency;
    return m;
}

// Makes `count` messages with ids running on from `from`: numbered(900, 300) gives m900 to m1199.
QList<ChatMessage> numbered(int from, int count, const QString& prefix = QStringLiteral("m"))
{
    QList<ChatMessage> list;
    for (int i = from; i < from + count; ++i)
        list.append(message(prefix + QString::number(i)));
    return list;
}

// The cursor decides what the controller does next. With one, a live chat is polled again after
// the interval; passing nullopt makes a live chat resolve again at once and ends the paging of
// comments.
ChatPage page(const QList<ChatMessage>& messages,
    const std::optional<QString>& cursor = QStringLiteral("next"), int intervalMs = 3000,
    bool quotaExceeded = false)
{
    ChatPage p;
    p.messages = messages;
    p.nextCursor = cursor;
    p.pollingInterval = std::chrono::milliseconds(intervalMs);
    p.quotaExceeded = quotaExceeded;
    return p;
}

// Leaves the mode as ChatResolution sets it, which the controller takes as a live chat. Donations
// and moderators are remembered under the channel id, so a test that wants neither passes an empty
// one.
ChatResolution liveChat(const QString& chatId = QStringLiteral("chat-1"),
    const std::optional<QString>& channelId = QStringLiteral("UC-one"))
{
    ChatResolution r;
    r.liveChatId = chatId;
    r.videoId = QStringLiteral("vid-1");
    r.title = QStringLiteral("Stream title");
    r.channelTitle = QStringLiteral("Channel title");
    r.channelId = channelId;
    return r;
}

// Differs from liveChat() only in its mode, which sends the controller through the comment pages
// in one go instead of polling by the clock.
ChatResolution commentStream(const QString& chatId = QStringLiteral("comments-1"))
{
    ChatResolution r = liveChat(chatId);
    r.mode = QStringLiteral("comments");
    return r;
}

QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList list;
    for (const ChatMessage& m : messages)
        list.append(m.id);
    return list;
}

// One line per event, every field the JSON form has.
QStringList records(const QList<ChatMessage>& messages)
{
    QStringList lines;
    for (const ChatMessage& m : messages)
        lines.append(json::dumpString(m.toJson()));
    return lines;
}

// A long busy live chat: `pages` pages of 40 new messages, about one in four a donation of some kind from
// 30 supporters (who change their names and pictures half-way), each page also carrying the previous
// page's last 8 messages again, and every tenth page a donation of 30 pages before (long gone from the
// feed) again with another text.
ChatMessage longSessionMessage(int index, bool again = false)
{
    // 7 and 30 have no common factor, so any 30 indexes in a row cover each of the 30 supporters
    // once, in a mixed order: index 1 is viewer 7, index 2 viewer 14, index 5 viewer 5.
    const int who = (index * 7) % 30;
    // Index 2000 opens page 50, counting from 0. From there viewers divisible by 3 have a new name
    // and those divisible by 4 a new picture; 0, 12 and 24 have both. The channel id stays the
    // same, so one supporter appears with several sets of details.
    const bool later = index >= 2000;
    ChatMessage m;
    // Padded to five digits, so index 7 becomes m00007 and sorting the ids as text gives the order
    // of the indexes.
    m.id = QStringLiteral("m%1").arg(index, 5, 10, QLatin1Char('0'));
    m.authorName = QStringLiteral("Viewer %1%2").arg(who).arg(later && who % 3 == 0 ? " (renamed)" : "");
    m.authorChannelId = QStringLiteral("UC-viewer-%1").arg(who);
    m.authorPhotoUrl = QStringLiteral("https://img/%1%2").arg(who).arg(later && who % 4 == 0 ? "-new" : "");
    // A repeat differs from the first sending only in its text, which shows in the comparison if a
    // later copy replaces the one first seen.
    m.text = again ? QStringLiteral("sent again") : QStringLiteral("text %1").arg(index);
    // Messages are 250 ms apart, so time rises with the index: index 4 comes one second after
    // index 0. They are also later than the donations the long test stores beforehand.
    m.publishedAt = Timestamp::fromMillis(1'700'000'000'000 + qint64(index) * 250);
    static const char* const currencies[] = { "GBP", "USD", "EUR" };
    // Four of each twelve indexes are events: two Super Chats, one sticker and one membership. The
    // 6000 messages of 150 pages therefore hold 2000 events.
    switch (index % 12) {
    case 1:
    case 6:
        m.eventKind = ChatEventKind::superChat;
        // Because 12 is divisible by 3, case 1 always leaves 1 and case 6 always leaves 0 when
        // divided by 3, so the first is paid in USD with a dollar sign and the second in GBP with
        // a pound sign. Index 1 gives "$2.00", tier 2, a value of 1.58 and the text "£1.58".
        m.paidAmount = QStringLiteral("%1%2.00").arg(index % 3 == 0 ? "£" : "$").arg(1 + index % 9);
        m.paidCurrency = QString::fromLatin1(currencies[index % 3]);
        m.paidTier = 1 + index % 7;
        m.paidGbpValue = 0.79 * (1 + index % 9);
        m.paidAmountGbp = QStringLiteral("£%1").arg(*m.paidGbpValue, 0, 'f', 2);
        break;
    case 9:
        // Gets no pound value, unlike the Super Chats, so the session mixes converted and
        // unconverted payments and the totals have to cope with both.
        m.eventKind = ChatEventKind::superSticker;
        m.paidAmount = QStringLiteral("¥500");
        m.paidCurrency = QStringLiteral("JPY");
        break;
    case 4:
        m.eventKind = ChatEventKind::membership;
        // Indexes that reach this case leave either 4 or 16 when divided by 24, so milestones and
        // gifts take turns.
        m.membershipType = index % 24 == 4 ? MembershipType::milestone : MembershipType::gift;
        m.memberLevelName = QStringLiteral("Gold");
        m.memberMonths = 2 + index % 30;
        m.giftCount = 1 + index % 5;
        m.giftLevelName = QStringLiteral("Gold");
        break;
    default:
        break;
    }
    return m;
}

// Builds the pages in the order they will be served. Page p brings the new indexes from 40p to 40p
// + 39, and their first sending always comes before a repeat, so "first seen" always means the
// original text.
QList<ChatPage> longSessionPages(int pages)
{
    QList<ChatPage> out;
    for (int p = 0; p < pages; ++p) {
        QList<ChatMessage> messages;
        // Starts 8 messages early to repeat the end of the page before: page 1 holds 32 to 79,
        // page 0 has nothing to repeat. Only even pages send those repeats with another text; odd
        // pages send them unchanged, so both kinds of repeat occur.
        for (int i = std::max(0, p * 40 - 8); i < p * 40 + 40; ++i)
            messages.append(longSessionMessage(i, i < p * 40 && p % 2 == 0));
        // Applies to pages 39, 49 and so on up to 149. On page 39 the search starts at index 360,
        // an ordinary message, and stops at 361, a Super Chat. By then the feed holds only the
        // newest 1000 messages, from about index 560 on, so the feed alone no longer knows this id
        // and the donations have to.
        if (p % 10 == 9 && p >= 30) {
            int old = (p - 30) * 40;
            while (!longSessionMessage(old).isHighlightEvent())
                ++old;
            // Put in the middle of the page, after the 8 repeats and 12 new messages, so that it
            // is surrounded by messages that have to be added as usual.
            messages.insert(20, longSessionMessage(old, true));
        }
        // The interval of one second matches the clock steps of the long test, so each step
        // fetches one page.
        out.append(page(messages, QStringLiteral("c%1").arg(p), 1000));
    }
    return out;
}

// One controller with its fakes; the controller goes first, then the backend lets held calls finish.
struct Rig {
    // The controller is given the clock and the fakes by reference, so they are declared before it
    // and live longer. Each test makes its own Rig and shares no state with the others.
    ManualClock clock;
    FakeBackend backend;
    FakeAuthors authors;
    FakeDonations donationStore;
    std::unique_ptr<ChatController> controller;
    QList<ChatStatus> notes; // the status at each notification

    // Without donations the controller gets a null sink, and donationStore is left unused. The
    // connection is made after construction, so `notes` holds only what the test's own calls
    // cause.
    explicit Rig(bool withDonations = true)
    {
        controller = std::make_unique<ChatController>(
            backend, authors, withDonations ? &donationStore : nullptr, clock);
        QObject::connect(
            controller.get(), &ChatController::changed, [this] { notes.append(controller->status()); });
    }
    // Members are destroyed in reverse order, which would end `notes` before the controller whose
    // signal appends to it. Resetting the controller here removes it while everything it uses
    // still exists, and before the backend's destructor resumes held calls.
    ~Rig() { controller.reset(); }

    ChatController& c() { return *controller; }
    // Counts requests made, including held ones, so a test can tell that a fetch has started
    // before it is answered.
    int fetches() const { return int(backend.pages.size()); }
    int resolveCount() const { return int(backend.resolves.size()); }

    // Connects to a live chat whose first page is `first`.
    void goLive(const ChatPage& first, const ChatResolution& resolution = liveChat())
    {
        // Both answers are queued before connect(), which then runs through the resolve and the
        // first page before it returns. They go to the end of the queues, so an answer left over
        // from earlier would be used first. The spaces around the input show that the controller
        // trims it.
        backend.queuedResolves.append(ok(resolution));
        backend.queuedPages.append(ok(first));
        c().connect(QStringLiteral("  vid-1  "));
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data only fills the table
// for the slot of the same name, which then runs once for each row and reads it with QFETCH.
class TstChatController : public QObject {
    Q_OBJECT

private slots:
    // ---- connect -----------------------------------------------------------------------------------

    void connectGoesLiveAndPollsAtTheServersInterval()
    {
        // Follows one session from the input to its second page. The list of notifications matters
        // as much as the final status: connecting comes first, and live is announced twice
        // although the status changes to it once.
        Rig rig;
        rig.goLive(
            page({ message(QStringLiteral("a")), message(QStringLiteral("b")) }, QStringLiteral("c1"), 2500));

        QCOMPARE(rig.backend.resolves.first()->input, QStringLiteral("vid-1"));
        QCOMPARE(rig.backend.resolves.first()->forceComments, false);
        QCOMPARE(rig.c().lastInput(), QStringLiteral("vid-1"));
        QCOMPARE(rig.c().status(), ChatStatus::live);
        QCOMPARE(
            rig.notes, (QList<ChatStatus> { ChatStatus::connecting, ChatStatus::live, ChatStatus::live }));
        QCOMPARE(rig.backend.pages.first()->liveChatId, QStringLiteral("chat-1"));
        QCOMPARE(rig.backend.pages.first()->cursor, std::nullopt);
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "a", "b" }));
        QCOMPARE(rig.c().cursor(), QStringLiteral("c1"));

        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("c")) }, QStringLiteral("c2"))));
        // Checks both sides of the limit: nothing is fetched 2499 ms after the first page, and one
        // millisecond later the poll goes out with the cursor that page gave. The wait thus comes
        // from the page, not from a fixed value.
        rig.clock.advance(2499ms);
        QCOMPARE(rig.fetches(), 1);
        rig.clock.advance(1ms);
        QCOMPARE(rig.fetches(), 2);
        QCOMPARE(rig.backend.pages.last()->cursor, QStringLiteral("c1"));
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "a", "b", "c" }));
    }

    void connectFailures_data()
    {
        // A 429 becomes a status of its own without an error text, and a 404 gets a text written
        // for the user. Other failed requests pass their message on unchanged, and an answer that
        // cannot be read has its message put after "Could not connect: ".
        QTest::addColumn<std::function<ChatResolution()>>("answer");
        QTest::addColumn<ChatStatus>("status");
        QTest::addColumn<std::optional<QString>>("error");

        QTest::newRow("429") << apiFailure<ChatResolution>(429, "Quota used up") << ChatStatus::quotaExceeded
                             << std::optional<QString>();
        QTest::newRow("404") << apiFailure<ChatResolution>(404, "Not found") << ChatStatus::error
                             << std::optional<QString>("That video is not currently live (no active chat).");
        QTest::newRow("403") << apiFailure<ChatResolution>(403, "Forbidden here") << ChatStatus::error
                             << std::optional<QString>("Forbidden here");
        QTest::newRow("500") << apiFailure<ChatResolution>(500, "Server trouble") << ChatStatus::error
                             << std::optional<QString>("Server trouble");
        QTest::newRow("no answer") << apiFailure<ChatResolution>(0, "No connection") << ChatStatus::error
                                   << std::optional<QString>("No connection");
        QTest::newRow("wrong shape") << malformed<ChatResolution>() << ChatStatus::error
                                     << std::optional<QString>(
                                            "Could not connect: answer of the wrong shape");
    }

    void connectFailures()
    {
        QFETCH(std::function<ChatResolution()>, answer);
        QFETCH(ChatStatus, status);
        QFETCH(std::optional<QString>, error);

        Rig rig;
        // Starts from a running session, so the failure has something to leave behind: a feed, a
        // resolution, a flag and a waiting poll.
        rig.goLive(page({ message(QStringLiteral("old")) }));
        const ChatMessage flaggedOne = rig.c().allMessages().first();
        rig.c().toggleFlag(flaggedOne);
        rig.notes.clear();

        rig.backend.queuedResolves.append(answer);
        rig.c().connect(QStringLiteral("other"));

        QCOMPARE(rig.c().status(), status);
        QCOMPARE(rig.c().error(), error);
        QCOMPARE(rig.notes, (QList<ChatStatus> { ChatStatus::connecting, status }));
        // The feed of the earlier session is gone; its resolution and the flags stay.
        QVERIFY(rig.c().allMessages().isEmpty());
        QCOMPARE(rig.c().resolution()->liveChatId, QStringLiteral("chat-1"));
        QVERIFY(rig.c().isFlagged(QStringLiteral("old")));
        // The poll of the first session is cancelled too. A timer left behind would fetch from the
        // old chat after the failed connect.
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void connectWithCommentsFlagAndRetryKeepIt()
    {
        // The comments flag is sent with the request, but the answer decides: this resolution is a
        // live chat, so the controller polls it although comments were asked for.
        Rig rig;
        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.backend.queuedPages.append(apiFailure<ChatPage>(429, "Daily quota reached"));
        rig.c().connect(QStringLiteral("vid-1"), true);
        // A 429 while polling a live chat ends it as an error, unlike everywhere else.
        QCOMPARE(rig.c().status(), ChatStatus::error);
        QCOMPARE(rig.c().error(), QStringLiteral("Daily quota reached"));

        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("a")) })));
        // retry() repeats both the input and the comments flag of the last connect, and the
        // successful attempt clears the earlier error text.
        rig.c().retry();
        QCOMPARE(rig.resolveCount(), 2);
        QCOMPARE(rig.backend.resolves.last()->input, QStringLiteral("vid-1"));
        QCOMPARE(rig.backend.resolves.last()->forceComments, true);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        QCOMPARE(rig.c().error(), std::nullopt);
    }

    // ---- polling -----------------------------------------------------------------------------------

    void pollFailures_data()
    {
        // Rows for the second page of a live chat. Failed requests end the session with their
        // message, the quota flag ends it without one, and only an unreadable page keeps it going.
        // A 404 has a test of its own, because it reconnects.
        QTest::addColumn<std::function<ChatPage()>>("answer");
        QTest::addColumn<ChatStatus>("status");
        QTest::addColumn<std::optional<QString>>("error");
        QTest::addColumn<bool>("pollsAgainIn5s");

        QTest::newRow("429") << apiFailure<ChatPage>(429, "Quota") << ChatStatus::error
                             << std::optional<QString>("Quota") << false;
        QTest::newRow("403") << apiFailure<ChatPage>(403, "Forbidden") << ChatStatus::error
                             << std::optional<QString>("Forbidden") << false;
        QTest::newRow("500") << apiFailure<ChatPage>(500, "Broken") << ChatStatus::error
                             << std::optional<QString>("Broken") << false;
        QTest::newRow("no answer") << apiFailure<ChatPage>(0, "Timed out") << ChatStatus::error
                                   << std::optional<QString>("Timed out") << false;
        QTest::newRow("wrong shape") << malformed<ChatPage>() << ChatStatus::live << std::optional<QString>()
                                     << true;
        QTest::newRow("quota flag") << ok(page({}, QStringLiteral("c2"), 3000, true))
                                    << ChatStatus::quotaExceeded << std::optional<QString>() << false;
    }

    void pollFailures()
    {
        QFETCH(std::function<ChatPage()>, answer);
        QFETCH(ChatStatus, status);
        QFETCH(std::optional<QString>, error);
        QFETCH(bool, pollsAgainIn5s);

        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1")));
        rig.backend.queuedPages.append(answer);
        rig.clock.advance(3000ms);
        QCOMPARE(rig.fetches(), 2);
        QCOMPARE(rig.c().status(), status);
        QCOMPARE(rig.c().error(), error);
        // Still one resolve: none of these failures makes the controller look the stream up again.
        QCOMPARE(rig.resolveCount(), 1);

        // Set only after the failing poll, and needed even where no poll should follow: a wrong
        // extra fetch would now be answered and show in the count and the status.
        rig.backend.pageRule = [](const PageCall&) { return ok(page({})); };
        // An unreadable page is tried again after 5 seconds, not after the 3 seconds the last good
        // page asked for, and with the same cursor c1, so no messages are skipped.
        rig.clock.advance(4999ms);
        QCOMPARE(rig.fetches(), 2);
        rig.clock.advance(1ms);
        QCOMPARE(rig.fetches(), pollsAgainIn5s ? 3 : 2);
        if (pollsAgainIn5s)
            QCOMPARE(rig.backend.pages.last()->cursor, QStringLiteral("c1"));
        QCOMPARE(ids(rig.c().allMessages()), QStringList { "a" });
    }

    void pollNotFoundReconnectsAtOnce()
    {
        // A 404 while polling means the chat is gone but the stream may have another. The new
        // resolve happens within the same clock step, without a wait.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1")));
        rig.backend.queuedPages.append(apiFailure<ChatPage>(404, "Gone"));
        rig.backend.queuedResolves.append(ok(liveChat(QStringLiteral("chat-2"))));
        rig.clock.advance(3000ms);

        QCOMPARE(rig.resolveCount(), 2);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        QCOMPARE(rig.c().resolution()->liveChatId, QStringLiteral("chat-2"));
        QCOMPARE(rig.c().cursor(), std::nullopt);
        rig.backend.queuedPages.append(ok(page({})));
        // The new chat is polled 2 seconds after it was resolved and without a cursor, since the
        // cursor c1 belongs to the old chat. The three fetches are the first page, the 404 and
        // this one.
        rig.clock.advance(2000ms);
        QCOMPARE(rig.fetches(), 3);
        QCOMPARE(rig.backend.pages.last()->liveChatId, QStringLiteral("chat-2"));
        QCOMPARE(rig.backend.pages.last()->cursor, std::nullopt);
    }

    void pageOfKnownIdsNotifiesNothing()
    {
        Rig rig;
        const QList<ChatMessage> first { message(QStringLiteral("a")), superChat(QStringLiteral("paid")) };
        // The picture causes an avatar call, and the moderator mark together with the channel id
        // causes a moderator call. Each fake is thus called once for the first page, and a second
        // call for the repeated page would show in the counts.
        QList<ChatMessage> withPhoto = first;
        withPhoto[0].authorPhotoUrl = QStringLiteral("https://img/ana");
        withPhoto[0].authorIsModerator = true;
        withPhoto[0].authorChannelId = QStringLiteral("UC-mod");
        rig.goLive(page(withPhoto, QStringLiteral("c1")));
        QCOMPARE(rig.authors.avatarCalls.size(), 1);
        QCOMPARE(rig.authors.modCalls.size(), 1);
        QCOMPARE(rig.donationStore.records.size(), 1);
        const int notesBefore = int(rig.notes.size());

        rig.backend.queuedPages.append(ok(page(withPhoto, QStringLiteral("c2"))));
        rig.clock.advance(3000ms);

        QCOMPARE(rig.notes.size(), notesBefore);
        QCOMPARE(rig.authors.avatarCalls.size(), 1);
        QCOMPARE(rig.authors.modCalls.size(), 1);
        // The store is given the session's events on every page; it keeps only the ones it lacks.
        QCOMPARE(rig.donationStore.records.size(), 2);
        QCOMPARE(ids(rig.donationStore.records.last().events), QStringList { "paid" });
        // The cursor moves on even though the page brought nothing new. Otherwise each later poll
        // would ask for the same page again.
        QCOMPARE(rig.c().cursor(), QStringLiteral("c2"));
        rig.backend.queuedPages.append(ok(page({})));
        rig.clock.advance(3000ms);
        QCOMPARE(rig.fetches(), 3);
        QCOMPARE(rig.backend.pages.last()->cursor, QStringLiteral("c2"));
    }

    void sameIdTwiceInOnePageIsShownOnce()
    {
        // Repeats are dropped within a page as well as between pages, in the feed and in the
        // donations alike. The first copy keeps its place, so five messages give a, p, b.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")), superChat(QStringLiteral("p")),
            message(QStringLiteral("a")), superChat(QStringLiteral("p")), message(QStringLiteral("b")) }));
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "a", "p", "b" }));
        QCOMPARE(ids(rig.c().donations()), QStringList { "p" });
    }

    void shortIntervalWaitsOneSecond()
    {
        // The server asks for 200 ms, but the controller waits a full second. The rule repeats the
        // short interval, so later polls are held to the limit as well as the first.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1"), 200));
        rig.backend.pageRule = [](const PageCall&) { return ok(page({}, QStringLiteral("c1"), 200)); };
        rig.clock.advance(999ms);
        QCOMPARE(rig.fetches(), 1);
        rig.clock.advance(1ms);
        QCOMPARE(rig.fetches(), 2);
        rig.clock.advance(1000ms);
        QCOMPARE(rig.fetches(), 3);
    }

    void intervalIsHeldWithinOneSecondAndOneMinute_data()
    {
        // Kept as raw bytes so that numbers no integer type here could hold reach the JSON reader
        // unchanged. 2147483648 is one more than a signed 32-bit integer can hold and would turn
        // negative if cut down to one, and 1e30 is beyond 64 bits too.
        QTest::addColumn<QByteArray>("interval"); // as the server writes it
        QTest::addColumn<int>("waitMs");
        QTest::newRow("0") << QByteArray("0") << 1000;
        QTest::newRow("a day") << QByteArray("86400000") << 60000;
        QTest::newRow("2^31") << QByteArray("2147483648") << 60000;
        QTest::newRow("1e30") << QByteArray("1e30") << 60000;
        QTest::newRow("below zero, beyond any count") << QByteArray("-1e30") << 1000;
    }

    void intervalIsHeldWithinOneSecondAndOneMinute()
    {
        QFETCH(QByteArray, interval);
        QFETCH(int, waitMs);
        // Read through fromJson() and not built with page(), because the reading of the number is
        // part of what is tested. The rule below refers to this page, which is declared before the
        // rig and so outlives it.
        const ChatPage read = ChatPage::fromJson(json::parse(
            R"({"messages":[{"id":"a"}],"nextCursor":"c1","pollingIntervalMillis":)" + interval + "}"));
        Rig rig;
        rig.goLive(read);
        rig.backend.pageRule = [&read](const PageCall&) { return ok(read); };
        // Two polls are timed to the millisecond, so the limits are shown to hold for the interval
        // of a first page and of a later one.
        for (int poll = 2; poll <= 3; ++poll) {
            rig.clock.advance(std::chrono::milliseconds(waitMs - 1));
            QCOMPARE(rig.fetches(), poll - 1);
            rig.clock.advance(1ms);
            QCOMPARE(rig.fetches(), poll);
            QCOMPARE(rig.c().status(), ChatStatus::live);
        }
    }

    void unreadablePagesInARowEndTheSession()
    {
        // Three unreadable pages in a row end a session. Fetches 2 and 3 fail and fetch 4
        // succeeds, which sets the count back; fetches 5 and 6 fail and leave the chat live, and
        // fetch 7 is the third in a row. Counting all failures together would have ended it at
        // fetch 5.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1")));
        // Two unreadable pages, then a good one: the count starts again.
        rig.backend.queuedPages = { malformed<ChatPage>(), malformed<ChatPage>(),
            ok(page({ message(QStringLiteral("b")) }, QStringLiteral("c2"))), malformed<ChatPage>(),
            malformed<ChatPage>(), malformed<ChatPage>() };
        rig.clock.advance(3000ms);
        rig.clock.advance(5000ms);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        rig.clock.advance(5000ms);
        QCOMPARE(rig.fetches(), 4);
        QCOMPARE(rig.c().cursor(), QStringLiteral("c2"));
        rig.clock.advance(3000ms);
        rig.clock.advance(5000ms);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        QCOMPARE(rig.c().error(), std::nullopt);
        rig.clock.advance(5000ms);

        QCOMPARE(rig.fetches(), 7);
        QCOMPARE(rig.c().status(), ChatStatus::error);
        QCOMPARE(
            rig.c().error(), QStringLiteral("Could not read the chat’s messages: answer of the wrong shape"));
        QCOMPARE(rig.notes.last(), ChatStatus::error);
        // Nothing is left to fire after the error, while the messages from before it stay
        // readable.
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "a", "b" }));
    }

    void feedKeepsNewestThousandAndForgetsTrimmedIds()
    {
        Rig rig;
        // 900 and then 300 messages make 1200, so the oldest 200 leave and the feed runs from m200
        // to m1199. The Super Chat at m10 is among those that leave, which shows that donations
        // are kept apart from the feed.
        QList<ChatMessage> first = numbered(0, 900);
        first[10] = superChat(QStringLiteral("m10"));
        rig.goLive(page(first, QStringLiteral("c1")));
        QCOMPARE(rig.c().allMessages().size(), 900);

        rig.backend.queuedPages.append(ok(page(numbered(900, 300), QStringLiteral("c2"))));
        rig.clock.advance(3000ms);
        const QList<ChatMessage> feed = rig.c().allMessages();
        QCOMPARE(feed.size(), 1000);
        QCOMPARE(feed.first().id, QStringLiteral("m200"));
        QCOMPARE(feed.last().id, QStringLiteral("m1199"));
        // The trimmed Super Chat is still one of the session's donations.
        QCOMPARE(ids(rig.c().donations()), QStringList { "m10" });

        // A trimmed message that comes again is new again; one still in the feed is not.
        rig.backend.queuedPages.append(
            ok(page({ message(QStringLiteral("m5")), message(QStringLiteral("m500")) })));
        // m5 has left the feed, so it is added at the end as if new and pushes out m200; m500 is
        // still there and is dropped as a repeat. Known ids are thus forgotten together with their
        // messages, and do not pile up over a long session.
        rig.clock.advance(3000ms);
        const QList<ChatMessage> after = rig.c().allMessages();
        QCOMPARE(after.size(), 1000);
        QCOMPARE(after.last().id, QStringLiteral("m5"));
        QCOMPARE(after.first().id, QStringLiteral("m201"));
        QCOMPARE(ids(after).count(QStringLiteral("m500")), 1);
    }

    void handedOutFeedDoesNotChangeUnderTheReader()
    {
        Rig rig;
        rig.goLive(page(numbered(0, 3), QStringLiteral("c1")));
        // The list given out has to keep its three messages when the next page arrives, so a view
        // can go through it without watching for changes.
        const QList<ChatMessage> held = rig.c().allMessages();
        rig.backend.queuedPages.append(ok(page(numbered(3, 2))));
        rig.clock.advance(3000ms);
        QCOMPARE(ids(held), (QStringList { "m0", "m1", "m2" }));
        QCOMPARE(rig.c().allMessages().size(), 5);
    }

    // ---- reconnect ---------------------------------------------------------------------------------

    void reconnectOutcomes_data()
    {
        // A reconnect judges failures differently from a first connect. A 404 means the stream has
        // ended, not an error, and a 403, a 500, no answer or an unreadable answer keep the status
        // live and lead to another attempt after 4 seconds. Only a 429 gives the same status in
        // both.
        QTest::addColumn<std::function<ChatResolution()>>("answer");
        QTest::addColumn<ChatStatus>("status");
        QTest::addColumn<int>("nextPollMs"); // 0: no poll follows
        QTest::addColumn<int>("nextResolveMs"); // 0: no attempt follows

        QTest::newRow("resolved") << ok(liveChat(QStringLiteral("chat-2"))) << ChatStatus::live << 2000 << 0;
        QTest::newRow("404") << apiFailure<ChatResolution>(404, "Gone") << ChatStatus::ended << 0 << 0;
        QTest::newRow("429") << apiFailure<ChatResolution>(429, "Quota") << ChatStatus::quotaExceeded << 0
                             << 0;
        QTest::newRow("403") << apiFailure<ChatResolution>(403, "No") << ChatStatus::live << 0 << 4000;
        QTest::newRow("500") << apiFailure<ChatResolution>(500, "Broken") << ChatStatus::live << 0 << 4000;
        QTest::newRow("no answer") << apiFailure<ChatResolution>(0, "Offline") << ChatStatus::live << 0
                                   << 4000;
        QTest::newRow("wrong shape") << malformed<ChatResolution>() << ChatStatus::live << 0 << 4000;
    }

    void reconnectOutcomes()
    {
        QFETCH(std::function<ChatResolution()>, answer);
        QFETCH(ChatStatus, status);
        QFETCH(int, nextPollMs);
        QFETCH(int, nextResolveMs);

        Rig rig;
        // The first answer serves connect(), the second the reconnect that the page without a
        // cursor sets off inside the same call. Both have to be queued before connect().
        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.backend.queuedResolves.append(answer);
        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("a")) }, std::nullopt)));
        rig.c().connect(QStringLiteral("vid-1"));

        // A page without a cursor re-resolves at once.
        QCOMPARE(rig.resolveCount(), 2);
        QCOMPARE(rig.c().status(), status);
        QCOMPARE(ids(rig.c().allMessages()), QStringList { "a" });

        rig.backend.pageRule = [](const PageCall&) { return ok(page({}, QStringLiteral("more"))); };
        rig.backend.resolveRule = [](const ResolveCall&) { return apiFailure<ChatResolution>(404, "Gone"); };
        // At most one of the two waits is above zero in each row. Where both are zero the clock
        // runs a full minute instead, to show that neither a poll nor another attempt follows.
        const int wait = std::max(nextPollMs, nextResolveMs);
        if (wait > 0) {
            rig.clock.advance(std::chrono::milliseconds(wait - 1));
            QCOMPARE(rig.fetches(), 1);
            QCOMPARE(rig.resolveCount(), 2);
            rig.clock.advance(1ms);
        } else {
            rig.clock.advance(60s);
        }
        QCOMPARE(rig.fetches(), nextPollMs ? 2 : 1);
        QCOMPARE(rig.resolveCount(), nextResolveMs ? 3 : 2);
        if (nextPollMs) {
            QCOMPARE(rig.backend.pages.last()->liveChatId, QStringLiteral("chat-2"));
            QCOMPARE(rig.backend.pages.last()->cursor, std::nullopt);
        }
    }

    void reconnectGivesUpAfterThreeAttemptsSinceLastResolve()
    {
        // Resolve 1 belongs to connect. Attempt 2 fails at once, 3 fails after 4 seconds and 4
        // succeeds after 8. Resolve 5 then fails when the next page runs dry, and 6 and 7 follow 4
        // seconds apart. The count starts again at a successful resolve; otherwise the session
        // would have ended before resolve 7.
        Rig rig;
        // Two failures, a success, a page that runs dry again, then three more failures.
        rig.backend.queuedResolves = { ok(liveChat()), apiFailure<ChatResolution>(0, "Offline"),
            apiFailure<ChatResolution>(500, "Broken"), ok(liveChat()),
            apiFailure<ChatResolution>(0, "Offline"), apiFailure<ChatResolution>(0, "Offline"),
            apiFailure<ChatResolution>(0, "Offline") };
        rig.backend.pageRule
            = [](const PageCall&) { return ok(page({ message(QStringLiteral("a")) }, std::nullopt)); };
        rig.c().connect(QStringLiteral("vid-1"));
        QCOMPARE(rig.resolveCount(), 2);

        rig.clock.advance(4000ms); // second attempt fails
        QCOMPARE(rig.resolveCount(), 3);
        rig.clock.advance(4000ms); // third attempt succeeds: a poll in 2 s
        QCOMPARE(rig.resolveCount(), 4);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        rig.clock.advance(2000ms); // the page runs dry: attempt 1 of 3 again
        QCOMPARE(rig.fetches(), 2);
        QCOMPARE(rig.resolveCount(), 5);
        // One step covers two attempts, since the timer armed by the first falls due within the
        // same 8 seconds.
        rig.clock.advance(8000ms);
        QCOMPARE(rig.resolveCount(), 7);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        rig.clock.advance(4000ms); // the fourth call ends the session without resolving
        QCOMPARE(rig.resolveCount(), 7);
        QCOMPARE(rig.c().status(), ChatStatus::ended);
        QCOMPARE(rig.notes.last(), ChatStatus::ended);
        QCOMPARE(ids(rig.c().allMessages()), QStringList { "a" });
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void streamThatTurnsIntoCommentsEnds()
    {
        // No second resolve is queued, so the reconnect is held and the test can answer it by
        // hand. When a stream comes back as comments the live session ends: it keeps its messages
        // and its old resolution and does not load the comments by itself.
        Rig rig;
        rig.goLive(
            page({ message(QStringLiteral("a")), superChat(QStringLiteral("p")) }, std::nullopt), liveChat());
        // goLive's page has no cursor: the reconnect is already waiting for its resolve.
        QCOMPARE(rig.resolveCount(), 2);
        rig.backend.heldResolve()->reply(ok(commentStream()));

        QCOMPARE(rig.c().status(), ChatStatus::ended);
        QCOMPARE(rig.notes.last(), ChatStatus::ended);
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "a", "p" }));
        QCOMPARE(rig.c().resolution()->liveChatId, QStringLiteral("chat-1"));
        QCOMPARE(rig.clock.pendingTimers(), 0);
        // With rules in place, a request made by mistake would be answered and counted during the
        // next minute, instead of staying held.
        rig.backend.resolveRule = [](const ResolveCall&) { return ok(commentStream()); };
        rig.backend.pageRule = [](const PageCall&) { return ok(page({}, std::nullopt)); };
        rig.clock.advance(60s);
        QCOMPARE(rig.fetches(), 1);
        QCOMPARE(rig.resolveCount(), 2);
    }

    // ---- pause and resume --------------------------------------------------------------------------

    void pauseWhileConnectingArmsNoPollUntilResume()
    {
        // Nothing is queued, so connect() stops at its resolve and the pause arrives while the
        // controller is waiting. The pause does not cancel the connect: the first page is still
        // fetched and shown, but no timer is armed after it.
        Rig rig;
        rig.c().connect(QStringLiteral("vid-1"));
        rig.c().pause();
        QVERIFY(rig.c().paused());
        QCOMPARE(rig.c().status(), ChatStatus::connecting);

        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("a")) }, QStringLiteral("c1"))));
        rig.backend.heldResolve()->reply(ok(liveChat()));
        QCOMPARE(rig.fetches(), 1);
        QCOMPARE(ids(rig.c().allMessages()), QStringList { "a" });
        QCOMPARE(rig.clock.pendingTimers(), 0);
        rig.clock.advance(60s);
        QCOMPARE(rig.fetches(), 1);

        rig.backend.pageRule = [](const PageCall&) { return ok(page({}, QStringLiteral("c2"))); };
        // Resuming fetches at once with the cursor of the page loaded during the pause, and from
        // then on the interval applies again.
        rig.c().resume();
        QVERIFY(!rig.c().paused());
        QCOMPARE(rig.fetches(), 2);
        QCOMPARE(rig.backend.pages.last()->cursor, QStringLiteral("c1"));
        rig.clock.advance(3000ms);
        QCOMPARE(rig.fetches(), 3);
    }

    void pauseStopsPollingAndResumePollsAtOnce()
    {
        // A pause leaves the status live and stops only the polling. A second pause changes
        // nothing and so notifies nobody.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1")));
        rig.notes.clear();
        rig.c().pause();
        rig.c().pause();
        QCOMPARE(rig.notes.size(), 1);
        QCOMPARE(rig.c().status(), ChatStatus::live);
        rig.backend.pageRule = [](const PageCall&) { return ok(page({}, QStringLiteral("c2"))); };
        rig.clock.advance(60s);
        QCOMPARE(rig.fetches(), 1);

        rig.c().resume();
        QCOMPARE(rig.fetches(), 2);
        rig.clock.advance(3000ms);
        QCOMPARE(rig.fetches(), 3);
    }

    void resumeAfterTheSessionEndedConnectsAgain()
    {
        // After an error there is no session to go on with, so resume() connects again. Unlike
        // retry() it does not pass the comments flag on: the first connect asked for comments, the
        // second does not.
        Rig rig;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.backend.queuedPages.append(apiFailure<ChatPage>(500, "Broken"));
        rig.c().connect(QStringLiteral("vid-1"), true);
        QCOMPARE(rig.c().status(), ChatStatus::error);
        rig.c().pause();
        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.backend.queuedPages.append(ok(page({})));
        rig.c().resume();
        QCOMPARE(rig.resolveCount(), 2);
        QCOMPARE(rig.backend.resolves.last()->forceComments, false);
        QCOMPARE(rig.c().status(), ChatStatus::live);
    }

    // ---- comments ----------------------------------------------------------------------------------

    void commentsArePagedThroughOnce()
    {
        // Comments need no clock: each page is fetched as soon as the one before has been added,
        // so connect() returns with everything loaded. The cursors run from none to p2 to p3, and
        // the page without a next cursor ends the run. Page two repeats c1, which is shown once.
        Rig rig;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.backend.pageRule = [](const PageCall& call) {
            ChatMessage moderator = message(QStringLiteral("mod"));
            moderator.authorIsModerator = true;
            moderator.authorChannelId = QStringLiteral("UC-mod");
            moderator.authorPhotoUrl = QStringLiteral("https://img/mod");
            if (!call.cursor)
                return ok(page({ message(QStringLiteral("c1")), superChat(QStringLiteral("c2")) },
                    QStringLiteral("p2")));
            if (call.cursor == QStringLiteral("p2"))
                return ok(page({ moderator, message(QStringLiteral("c1")) }, QStringLiteral("p3")));
            return ok(page({ message(QStringLiteral("c3")) }, std::nullopt));
        };
        rig.c().connect(QStringLiteral("vid-1"), true);

        QCOMPARE(rig.backend.resolves.first()->forceComments, true);
        QCOMPARE(rig.c().status(), ChatStatus::vodComments);
        QCOMPARE(rig.fetches(), 3);
        QCOMPARE(rig.backend.pages.first()->liveChatId, QStringLiteral("comments-1"));
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "c1", "c2", "mod", "c3" }));
        QCOMPARE(rig.c().cursor(), std::nullopt);
        QVERIFY(!rig.c().loadingComments());
        // Comments record no donations and no moderators, but do remember avatars.
        QVERIFY(rig.donationStore.records.isEmpty());
        QVERIFY(rig.c().donations().isEmpty());
        QVERIFY(rig.authors.modCalls.isEmpty());
        // Only the moderator's message has a picture, so the three pages lead to a single avatar
        // call.
        QCOMPARE(rig.authors.avatarCalls.size(), 1);
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QCOMPARE(rig.notes.first(), ChatStatus::connecting);
        QCOMPARE(rig.notes.last(), ChatStatus::vodComments);
    }

    void commentsFirstPageFailures_data()
    {
        // Failures of the first comments page. A 403 is explained as comments being turned off,
        // while a 404 or an unreadable page leaves the session in vodComments with an empty list.
        // In the last row the page offers cursor p2, but the quota flag ends the run and that
        // cursor is not kept.
        QTest::addColumn<std::function<ChatPage()>>("answer");
        QTest::addColumn<ChatStatus>("status");
        QTest::addColumn<std::optional<QString>>("error");

        QTest::newRow("403") << apiFailure<ChatPage>(403, "Forbidden") << ChatStatus::error
                             << std::optional<QString>("Comments are turned off for this video.");
        QTest::newRow("429") << apiFailure<ChatPage>(429, "Quota") << ChatStatus::quotaExceeded
                             << std::optional<QString>();
        QTest::newRow("500") << apiFailure<ChatPage>(500, "Broken") << ChatStatus::error
                             << std::optional<QString>("Broken");
        QTest::newRow("no answer") << apiFailure<ChatPage>(0, "Offline") << ChatStatus::error
                                   << std::optional<QString>("Offline");
        QTest::newRow("404 ignored") << apiFailure<ChatPage>(404, "Gone") << ChatStatus::vodComments
                                     << std::optional<QString>();
        QTest::newRow("wrong shape ignored")
            << malformed<ChatPage>() << ChatStatus::vodComments << std::optional<QString>();
        QTest::newRow("quota flag") << ok(
            page({ message(QStringLiteral("a")) }, QStringLiteral("p2"), 3000, true))
                                    << ChatStatus::quotaExceeded << std::optional<QString>();
    }

    void commentsFirstPageFailures()
    {
        QFETCH(std::function<ChatPage()>, answer);
        QFETCH(ChatStatus, status);
        QFETCH(std::optional<QString>, error);

        Rig rig;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.backend.queuedPages.append(answer);
        // If the run went on after the failed page, this rule would answer it, and the fetch count
        // would show two.
        rig.backend.pageRule = [](const PageCall&) { return ok(page({ message(QStringLiteral("late")) })); };
        rig.c().connect(QStringLiteral("vid-1"), true);

        // Each ends the run after one page: no cursor yet, or no longer vodComments.
        QCOMPARE(rig.fetches(), 1);
        QCOMPARE(rig.c().status(), status);
        QCOMPARE(rig.c().error(), error);
        QCOMPARE(rig.c().cursor(), std::nullopt);
        QVERIFY(!rig.c().loadingComments());
    }

    void commentsNotFoundMidwayRefetchesUpToThePageLimit()
    {
        // Page n carries comment cn and points to page n + 1, so cursor p4 gives c4 and p5. Page 5
        // always fails with a 404, which leaves the cursor as it is, and the same page is asked
        // for until kMaxCommentPages fetches have been made. The limit is what ends the loop.
        Rig rig;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.backend.pageRule = [](const PageCall& call) {
            const int n = call.cursor ? call.cursor->mid(1).toInt() : 1;
            if (n == 5)
                return apiFailure<ChatPage>(404, "Gone");
            return ok(page({ message(QStringLiteral("c%1").arg(n)) }, QStringLiteral("p%1").arg(n + 1)));
        };
        rig.c().connect(QStringLiteral("vid-1"), true);

        QCOMPARE(rig.fetches(), ChatController::kMaxCommentPages);
        QCOMPARE(rig.backend.pages.last()->cursor, QStringLiteral("p5"));
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "c1", "c2", "c3", "c4" }));
        QCOMPARE(rig.c().status(), ChatStatus::vodComments);
        QCOMPARE(rig.c().cursor(), QStringLiteral("p5")); // more can still be loaded
    }

    void refreshCommentsGoesOnOrStartsOver()
    {
        // The rule holds a reference to `round`, so the test can let the first page grow between
        // two loads: it gives c0 and c1 at first, and c0 to c2 later.
        Rig rig;
        int round = 0;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.backend.pageRule = [&round](const PageCall& call) {
            if (!call.cursor)
                return ok(page(round == 0 ? numbered(0, 2, "c") : numbered(0, 3, "c"), QStringLiteral("p2")));
            return ok(page({ message(QStringLiteral("tail")) }, std::nullopt));
        };
        rig.c().connect(QStringLiteral("vid-1"), true);
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "c0", "c1", "tail" }));

        // Everything was loaded: the refresh starts from the first page and adds only what is new, at the
        // end.
        round = 1;
        // The first load ended without a cursor, so the refresh starts over: fetches 3 and 4 bring
        // the first page and the tail again. Only c2 is new, and it goes to the end, after "tail",
        // instead of into its place on the page.
        rig.c().refreshComments();
        QCOMPARE(rig.fetches(), 4);
        QCOMPARE(rig.backend.pages.at(2)->cursor, std::nullopt);
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "c0", "c1", "tail", "c2" }));

        // While a page loads, a refresh does nothing.
        rig.backend.pageRule = nullptr;
        // With the rule removed and the queue empty, this fetch is held, which keeps the
        // controller in its loading state for the second refresh.
        rig.c().refreshComments();
        QCOMPARE(rig.fetches(), 5);
        QVERIFY(rig.c().loadingComments());
        rig.c().refreshComments();
        QCOMPARE(rig.fetches(), 5);
        rig.backend.heldPage()->reply(ok(page({}, std::nullopt)));
        QVERIFY(!rig.c().loadingComments());
    }

    // ---- sessions never mix ------------------------------------------------------------------------

    void lateAnswerOfAnEarlierSessionIsDropped_data()
    {
        // Three ways to leave a session while its page is still on the way, each with the status
        // that has to stand after the late answer.
        QTest::addColumn<QString>("interruption");
        QTest::addColumn<ChatStatus>("status");
        QTest::newRow("connect") << "connect" << ChatStatus::connecting;
        QTest::newRow("loadReplay") << "loadReplay" << ChatStatus::replayImport;
        QTest::newRow("clearSession") << "clearSession" << ChatStatus::idle;
    }

    void lateAnswerOfAnEarlierSessionIsDropped()
    {
        QFETCH(QString, interruption);
        QFETCH(ChatStatus, status);

        Rig rig;
        // Only the resolve is queued, so the first page of the old session is held. The test keeps
        // the call and answers it after the session has been replaced.
        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.c().connect(QStringLiteral("old"));
        const auto oldPage = rig.backend.heldPage();
        QVERIFY(oldPage);

        if (interruption == "connect")
            rig.c().connect(QStringLiteral("new")); // its resolve stays held
        else if (interruption == "loadReplay")
            rig.c().loadReplay({ message(QStringLiteral("r1")) }, QStringLiteral("Replay"));
        else
            rig.c().clearSession();
        const QStringList feedBefore = ids(rig.c().allMessages());
        const int notesBefore = int(rig.notes.size());

        // The old page arrives without a cursor: it would add messages, record a donation and reconnect.
        oldPage->reply(
            ok(page({ message(QStringLiteral("x")), superChat(QStringLiteral("px")) }, std::nullopt)));

        QCOMPARE(rig.c().status(), status);
        QCOMPARE(ids(rig.c().allMessages()), feedBefore);
        QVERIFY(rig.c().donations().isEmpty());
        QVERIFY(rig.donationStore.records.isEmpty());
        QCOMPARE(rig.notes.size(), notesBefore);
        // The second resolve in the "connect" row is the one that the new connect made itself; the
        // late page adds none in any row.
        QCOMPARE(rig.resolveCount(), interruption == "connect" ? 2 : 1);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void lateResolveOfAnEarlierSessionIsDropped()
    {
        // Both resolves are held, and the older one is answered first. It may not set the
        // resolution, change the status or fetch a page, since it belongs to a session that the
        // second connect replaced.
        Rig rig;
        rig.c().connect(QStringLiteral("first"));
        rig.c().connect(QStringLiteral("second"));
        QCOMPARE(rig.resolveCount(), 2);

        rig.backend.resolves.first()->reply(ok(liveChat(QStringLiteral("chat-first"))));
        QCOMPARE(rig.c().status(), ChatStatus::connecting);
        QCOMPARE(rig.c().resolution(), std::nullopt);
        QCOMPARE(rig.fetches(), 0);

        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("a")) })));
        rig.backend.resolves.last()->reply(ok(liveChat(QStringLiteral("chat-second"))));
        QCOMPARE(rig.c().status(), ChatStatus::live);
        QCOMPARE(rig.c().resolution()->liveChatId, QStringLiteral("chat-second"));
        QCOMPARE(rig.backend.pages.last()->liveChatId, QStringLiteral("chat-second"));
    }

    void lateCommentsPageDoesNotLeaveTheNewSessionLoading()
    {
        // The old session is still loading when the new one starts and finishes. The loading state
        // has to follow the new session, and the late page may neither add its message nor leave
        // its cursor p2 behind, which would make the new comments look unfinished.
        Rig rig;
        rig.backend.queuedResolves.append(ok(commentStream()));
        rig.c().connect(QStringLiteral("vid-1"), true);
        QVERIFY(rig.c().loadingComments());
        const auto oldPage = rig.backend.heldPage();

        rig.backend.queuedResolves.append(ok(commentStream(QStringLiteral("comments-2"))));
        rig.backend.queuedPages.append(ok(page({ message(QStringLiteral("new")) }, std::nullopt)));
        rig.c().connect(QStringLiteral("vid-2"), true);
        QVERIFY(!rig.c().loadingComments());
        oldPage->reply(ok(page({ message(QStringLiteral("old")) }, QStringLiteral("p2"))));

        QCOMPARE(ids(rig.c().allMessages()), QStringList { "new" });
        QCOMPARE(rig.c().cursor(), std::nullopt);
        QCOMPARE(rig.fetches(), 2);
    }

    void disconnectGoesIdleSilently()
    {
        // Unlike clearSession(), a disconnect keeps the feed and sends no notification, so a
        // caller that wants the display to change has to see to it.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }));
        rig.notes.clear();
        rig.c().disconnect();
        QCOMPARE(rig.c().status(), ChatStatus::idle);
        QVERIFY(rig.notes.isEmpty());
        QCOMPARE(rig.clock.pendingTimers(), 0);
        QCOMPARE(ids(rig.c().allMessages()), QStringList { "a" });
    }

    void disposeEndsTimersAndNotifications()
    {
        // The second page is in flight when the controller is disposed of. Its answer still
        // resumes the waiting coroutine, which then may not notify or arm the next poll.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("a")) }, QStringLiteral("c1")));
        rig.clock.advance(3000ms);
        const auto inFlight = rig.backend.heldPage();
        QVERIFY(inFlight);
        rig.notes.clear();
        rig.c().dispose();
        inFlight->reply(ok(page({ message(QStringLiteral("b")) }, QStringLiteral("c2"))));

        QVERIFY(rig.notes.isEmpty());
        QCOMPARE(rig.clock.pendingTimers(), 0);
        rig.clock.advance(60s);
        QCOMPARE(rig.fetches(), 2);
    }

    // ---- replays -----------------------------------------------------------------------------------

    void loadReplayKeepsTheNewestThousand()
    {
        // A live session comes first, paused and with a flag, to show what a replay clears and
        // what it leaves: the flag stays, while the pause, the resolution and the last input go.
        Rig rig;
        rig.goLive(page({ message(QStringLiteral("live")) }));
        rig.c().toggleFlag(rig.c().allMessages().first());
        rig.c().pause();
        const int recordsBefore = int(rig.donationStore.records.size());
        rig.authors.avatarCalls.clear();

        QList<ChatMessage> replay = numbered(0, 3000);
        replay[2999].authorPhotoUrl = QStringLiteral("https://img/ana");
        replay[5] = superChat(QStringLiteral("m5"));
        replay[2500].authorIsModerator = true;
        replay[2500].authorChannelId = QStringLiteral("UC-mod");
        // The repeated id has to be dropped before the newest 1000 are counted. Counting it would
        // make the feed start at m2001 instead of m2000.
        replay.append(message(QStringLiteral("m2999")));
        rig.notes.clear();
        rig.c().loadReplay(replay, QStringLiteral("Saved stream"));

        const QList<ChatMessage> feed = rig.c().allMessages();
        QCOMPARE(feed.size(), 1000);
        QCOMPARE(feed.first().id, QStringLiteral("m2000"));
        QCOMPARE(feed.last().id, QStringLiteral("m2999"));
        QCOMPARE(rig.c().status(), ChatStatus::replayImport);
        QCOMPARE(rig.c().replayLabel(), QStringLiteral("Saved stream"));
        QCOMPARE(rig.c().resolution(), std::nullopt);
        QCOMPARE(rig.c().lastInput(), std::nullopt);
        QVERIFY(!rig.c().paused());
        QVERIFY(rig.c().isFlagged(QStringLiteral("live")));
        QCOMPARE(rig.notes, QList<ChatStatus> { ChatStatus::replayImport });
        // m5 lies outside the kept thousand but is still listed as a donation of the replay.
        // Imported donations are not sent to the store, nor imported moderators to the author
        // memory; only pictures are remembered.
        QCOMPARE(ids(rig.c().donations()), QStringList { "m5" });
        QCOMPARE(rig.donationStore.records.size(), recordsBefore);
        QVERIFY(rig.authors.modCalls.isEmpty());
        QCOMPARE(rig.authors.avatarCalls.size(), 1);
        QCOMPARE(rig.clock.pendingTimers(), 0);
    }

    void convertImportedAmounts()
    {
        // Seven messages of which three are to be converted: dollars, euros and yen, at positions
        // 1, 3 and 6. Pounds need no conversion, one message has no currency, one amount is not a
        // number and one event is a membership.
        Rig rig;
        ChatMessage dollars
            = superChat(QStringLiteral("usd"), QStringLiteral("$5.00"), QStringLiteral("USD"));
        ChatMessage euros
            = superChat(QStringLiteral("eur"), QStringLiteral("1.234,50 €"), QStringLiteral("EUR"));
        euros.eventKind = ChatEventKind::superSticker;
        euros.paidAmountGbp = QStringLiteral("old");
        ChatMessage yen = superChat(QStringLiteral("jpy"), QStringLiteral("¥1,500"), QStringLiteral("JPY"));
        ChatMessage pounds = superChat(QStringLiteral("gbp"));
        ChatMessage noCurrency = superChat(QStringLiteral("none"), QStringLiteral("$5"), std::nullopt);
        ChatMessage unreadable
            = superChat(QStringLiteral("bad"), QStringLiteral("lots"), QStringLiteral("USD"));
        ChatMessage member = superChat(QStringLiteral("member"), QStringLiteral("$5"), QStringLiteral("USD"));
        member.eventKind = ChatEventKind::membership;
        const QList<ChatMessage> input { pounds, dollars, noCurrency, euros, unreadable, member, yen };

        // Two results for three items, matched by position among the picked ones. The second has a
        // value but no text, so the euro message takes 1050.0 and keeps its old text "old".
        rig.backend.conversionAnswer = [] {
            return QList<ConversionResult> { { QStringLiteral("£3.95"), 3.95 }, { std::nullopt, 1050.0 } };
        };
        const QList<ChatMessage> out = QCoro::waitFor(rig.c().convertImportedAmounts(input));

        QCOMPARE(rig.backend.conversions.size(), 1);
        const QList<ConversionItem> items = rig.backend.conversions.first();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).amount, 5.0);
        QCOMPARE(items.at(0).currency, QStringLiteral("USD"));
        // "1.234,50 €" is read as 1234.5 and "¥1,500" as 1500, so a comma can be a decimal sign or
        // group the thousands, depending on the digits around it.
        QCOMPARE(items.at(1).amount, 1234.5);
        QCOMPARE(items.at(2).amount, 1500.0);
        QCOMPARE(ids(out), ids(input));
        QCOMPARE(out.at(1).paidGbpValue, 3.95);
        QCOMPARE(out.at(1).paidAmountGbp, QStringLiteral("£3.95"));
        QCOMPARE(out.at(3).paidGbpValue, 1050.0);
        QCOMPARE(out.at(3).paidAmountGbp, QStringLiteral("old"));
        // Fewer results than items: the last picked message stays as it was.
        QCOMPARE(out.at(6).paidGbpValue, std::nullopt);
        QCOMPARE(out.at(0).paidGbpValue, std::nullopt);

        // A failed conversion does not reach the caller: the messages come back without new
        // values, and the import can go on.
        rig.backend.conversionAnswer = []() -> QList<ConversionResult> { throw ApiException(500, "Broken"); };
        const QList<ChatMessage> unchanged = QCoro::waitFor(rig.c().convertImportedAmounts(input));
        QCOMPARE(unchanged.at(1).paidGbpValue, std::nullopt);

        const QList<ChatMessage> poundsOnly
            = QCoro::waitFor(rig.c().convertImportedAmounts({ pounds, message("t") }));
        // Still two: with nothing to convert the backend is not asked at all.
        QCOMPARE(rig.backend.conversions.size(), 2);
        QCOMPARE(ids(poundsOnly), (QStringList { "gbp", "t" }));
    }

    // ---- donations, authors, moderators ------------------------------------------------------------

    void donationsPutStoredEventsFirst()
    {
        // The channel has d1 and d2 stored, and the session brings d3 and then d2. Stored events
        // come first in their own order, the session's copy of d2 takes the place of the stored
        // one, and d3 follows, so two and two make three.
        Rig rig;
        ChatMessage storedTwo = superChat(QStringLiteral("d2"));
        storedTwo.text = QStringLiteral("as stored");
        rig.donationStore.stored.insert(
            QStringLiteral("UC-one"), { superChat(QStringLiteral("d1")), storedTwo });
        ChatResolution resolution = liveChat();
        resolution.title.reset();
        ChatMessage sessionTwo = superChat(QStringLiteral("d2"));
        sessionTwo.text = QStringLiteral("as seen now");
        rig.goLive(page({ superChat(QStringLiteral("d3")), sessionTwo, message(QStringLiteral("plain")) }),
            resolution);

        const QList<ChatMessage> all = rig.c().donations();
        QCOMPARE(ids(all), (QStringList { "d1", "d2", "d3" }));
        QCOMPARE(all.at(1).text, QStringLiteral("as seen now"));
        QCOMPARE(rig.c().donationCount(), 3);
        QCOMPARE(rig.donationStore.records.size(), 1);
        QCOMPARE(rig.donationStore.records.first().channelId, QStringLiteral("UC-one"));
        // The video title was removed from the resolution, so the channel title is recorded in its
        // place.
        QCOMPARE(rig.donationStore.records.first().title, QStringLiteral("Channel title"));
        QCOMPARE(ids(rig.donationStore.records.first().events), (QStringList { "d3", "d2" }));
    }

    // A long session through the real donation store ends with every donation of the session once, as
    // first seen, after the channel's stored ones (an id stored before takes the session's record): in the
    // list the sheet shows and its count, in the store's memory and summary, and in the stored entries, as
    // a plain walk over the pages makes them.
    void longSessionKeepsEveryDonationOnce_data()
    {
        QTest::addColumn<bool>("withStore");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in, the channel's earlier donations stored") << true << true;
        QTest::newRow("signed out") << true << false;
        QTest::newRow("no store") << false << false;
    }
    void longSessionKeepsEveryDonationOnce()
    {
        QFETCH(bool, withStore);
        QFETCH(bool, signedIn);
        const QString uid = QStringLiteral("user-1");
        const QString channel = QStringLiteral("UC-one");
        // Each of these three works on the one before, and all are declared ahead of the rig, so
        // the controller is gone before the store it writes to.
        testing::MemoryFirestore database;
        DonationRepository repository(database);
        DonationStore store(repository);

        // Stored by an earlier run, the last one seen again on the session's first page.
        QList<ChatMessage> stored;
        if (signedIn) {
            ChatMessage old = superChat(QStringLiteral("a-old-1"));
            old.publishedAt = Timestamp::fromMillis(1'600'000'000'000);
            stored.append(old);
            // The same variable is changed and appended again; the list holds copies, so the first
            // entry keeps its own id and kind.
            old.id = QStringLiteral("a-old-2");
            old.eventKind = ChatEventKind::membership;
            old.paidAmount.reset();
            old.publishedAt = Timestamp::fromMillis(1'600'000'001'000);
            stored.append(old);
            // Index 1 is a Super Chat and the first event of page 0, so the session meets it at
            // once. The changed text tells the stored copy from the session's.
            ChatMessage again = longSessionMessage(1);
            again.text = QStringLiteral("as stored");
            again.publishedAt = Timestamp::fromMillis(1'600'000'002'000);
            stored.append(again);
            DonationChannelSummary summary;
            summary.channelId = channel;
            QVERIFY(!testing::failureOf(repository.writeBatch(uid, summary, stored)));
            QVERIFY(!testing::failureOf(store.loadForUser(uid)));
        }

        const QList<ChatPage> pages = longSessionPages(150);
        Rig rig(false);
        // Takes the place of the controller built by the rig, which was given no sink. The new one
        // is not connected to `notes`, so this test cannot count notifications.
        rig.controller = std::make_unique<ChatController>(
            rig.backend, rig.authors, withStore ? &store : nullptr, rig.clock);
        qsizetype pageIndex = 0;
        // Serves the prepared pages in order and then empty ones with a cursor, so the chat stays
        // live and does not start to reconnect.
        rig.backend.pageRule = [&](const PageCall&) {
            return ok(
                pageIndex < pages.size() ? pages.at(pageIndex++) : page({}, QStringLiteral("end"), 1000));
        };
        rig.backend.queuedResolves.append(ok(liveChat()));
        rig.c().connect(QStringLiteral("vid-1"));
        // connect() has already fetched the first page; each step of one second fetches one more.
        while (pageIndex < pages.size())
            rig.clock.advance(1000ms);
        QCOMPARE(rig.c().status(), ChatStatus::live);

        // A plain model of the result. The stored events come first, and `positions` tells where
        // each id stands. The first sight of an event in the session replaces its stored copy in
        // place or is appended; later sights are skipped through `seen`. Signed in, m00001 stays
        // at position 2 but takes the session's text.
        QList<ChatMessage> expected = stored;
        QHash<QString, qsizetype> positions;
        for (qsizetype i = 0; i < expected.size(); ++i)
            positions.insert(expected.at(i).id, i);
        QSet<QString> seen;
        for (const ChatPage& p : pages) {
            for (const ChatMessage& m : p.messages) {
                if (!m.isHighlightEvent() || seen.contains(m.id))
                    continue;
                seen.insert(m.id);
                if (positions.contains(m.id)) {
                    expected[positions.value(m.id)] = m;
                } else {
                    positions.insert(m.id, expected.size());
                    expected.append(m);
                }
            }
        }
        // Guards the test itself. Super Chats and stickers alone would give exactly 1500 in 6000
        // messages, so passing this also needs memberships to count as events; together there are
        // 2000.
        QVERIFY(seen.size() > 1500);

        const QList<ChatMessage> shown = rig.c().donations();
        QCOMPARE(records(shown), records(expected));
        QCOMPARE(rig.c().donationCount(), expected.size());
        // A supporter's name, channel and picture are held once for all of their donations.
        const ChatMessage& last = shown.constLast();
        // Searches backwards from the donation before the last for one with the same channel, name
        // and picture. All three have to match, because a renamed supporter or a new picture makes
        // a separate set of details.
        const auto earlier = std::find_if(shown.crbegin() + 1, shown.crend(), [&](const ChatMessage& m) {
            return m.authorChannelId == last.authorChannelId && m.authorName == last.authorName
                && m.authorPhotoUrl == last.authorPhotoUrl;
        });
        QVERIFY(earlier != shown.crend());
        // Compares the addresses of the character data, not the text: equal addresses show that
        // both messages use one buffer, which keeps thousands of donations small in memory.
        QCOMPARE(earlier->authorName.constData(), last.authorName.constData());
        QVERIFY(earlier->authorChannelId.shares(last.authorChannelId));
        QVERIFY(earlier->authorPhotoUrl.shares(last.authorPhotoUrl));

        if (!withStore)
            return;
        QCOMPARE(records(SharedMessage::unwrap(store.cached(channel))), records(expected));
        const DonationsReport report = DonationsReport::fromMessages(expected);
        QCOMPARE(store.channels().size(), 1);
        const DonationChannelSummary summary = store.channels().constFirst();
        QCOMPARE(summary.donationCount, report.paidCount);
        QCOMPARE(summary.membershipCount, report.membershipCount);
        QVERIFY(summary.grandTotalGbp == report.totalPaidGbp);
        QCOMPARE(summary.hasUnconverted, report.hasUnconverted);
        // The last expected event is also the latest one, since the times rise with the index and
        // the stored events lie before them all.
        QCOMPARE(summary.lastAt, expected.constLast().publishedAt.millis());
        if (!signedIn)
            return;

        // Each entry written once, the stored ones kept as they were.
        const QString entries = QStringLiteral("crvDonations/%1/channels/%2/entries/").arg(uid, channel);
        QStringList storedIds;
        for (auto it = database.documents.cbegin(); it != database.documents.cend(); ++it)
            if (it.key().startsWith(entries))
                storedIds.append(it.key().mid(entries.size()));
        QStringList expectedIds;
        for (const ChatMessage& m : expected)
            expectedIds.append(m.id);
        // The stored ids are collected in the order of the database's keys, while the expected
        // ones are in order of appearance, so they are sorted before the comparison.
        expectedIds.sort();
        QCOMPARE(storedIds, expectedIds);
        // Memory and database differ on purpose here: the session's copy is shown in the list, but
        // the entry written earlier is not overwritten.
        const Json storedAgain = database.documents.value(entries + longSessionMessage(1).id);
        QCOMPARE(QString::fromStdString(storedAgain.value("text", "")), QStringLiteral("as stored"));
        const qsizetype commits = database.log.filter(QStringLiteral("commit")).size();
        // Each page brings 40 new messages and so at least twelve new events, which are written in
        // one commit. Repeated events cause no commit of their own.
        QCOMPARE(commits, qsizetype(1 + pages.size())); // the seeding, then one a page
        const DonationChannelSummary written = DonationChannelSummary::fromJson(
            database.documents.value(QStringLiteral("crvDonations/%1/channels/%2").arg(uid, channel)));
        QCOMPARE(written, summary);
    }

    void withoutChannelOrStoreOnlySessionDonations()
    {
        // Here the channel id is present but holds an empty QString(), and it counts as no
        // channel: nothing is recorded, and the list has only the session's own donation.
        Rig noChannel;
        noChannel.donationStore.stored.insert(QStringLiteral(""), { superChat(QStringLiteral("d1")) });
        noChannel.goLive(
            page({ superChat(QStringLiteral("d2")) }), liveChat(QStringLiteral("chat-1"), QString()));
        QCOMPARE(ids(noChannel.c().donations()), QStringList { "d2" });
        QCOMPARE(noChannel.c().donationCount(), 1);
        QVERIFY(noChannel.donationStore.records.isEmpty());

        // With a null store the controller still collects the donations of its own session.
        Rig noStore(false);
        noStore.goLive(page({ superChat(QStringLiteral("d2")) }));
        QCOMPARE(ids(noStore.c().donations()), QStringList { "d2" });
        QCOMPARE(noStore.c().donationCount(), 1);
    }

    void avatarsAndModeratorsOfNewPages()
    {
        Rig rig;
        auto withPhoto = [](QString id, QString author, std::optional<QString> photo) {
            ChatMessage m = message(id, author);
            m.authorPhotoUrl = photo;
            return m;
        };
        // The moderator writes twice under different ids, and Ana writes twice with different
        // pictures. Each author is handed over once for the page, in order of first appearance and
        // with the latest picture, so Ana comes second with a2. Bob has no picture and is left
        // out.
        ChatMessage mod1 = withPhoto("1", "Mod", QStringLiteral("https://img/mod"));
        mod1.authorIsModerator = true;
        mod1.authorChannelId = QStringLiteral("UC-mod");
        ChatMessage mod1Again = mod1;
        mod1Again.id = QStringLiteral("2");
        ChatMessage noChannelMod = withPhoto("3", "Other", QStringLiteral(""));
        noChannelMod.authorIsModerator = true;
        noChannelMod.authorChannelId = QStringLiteral("");
        rig.goLive(page({ mod1, withPhoto("4", "Ana", QStringLiteral("https://img/a1")), mod1Again,
            noChannelMod, withPhoto("5", "Bob", std::nullopt),
            withPhoto("6", "Ana", QStringLiteral("https://img/a2")) }));

        QCOMPARE(rig.authors.modCalls.size(), 1);
        QCOMPARE(rig.authors.modCalls.first().first, QStringLiteral("UC-one"));
        QCOMPARE(rig.authors.modCalls.first().second, QStringList { "UC-mod" });
        QCOMPARE(rig.authors.avatarCalls.size(), 1);
        const auto avatars = rig.authors.avatarCalls.first();
        QCOMPARE(avatars.size(), 2);
        QCOMPARE(avatars.at(0).first, QStringLiteral("Mod"));
        QCOMPARE(avatars.at(1).first, QStringLiteral("Ana"));
        QCOMPARE(avatars.at(1).second, QStringLiteral("https://img/a2"));

        // Moderators are remembered per channel, so without a channel id there is nothing to file
        // them under and no call is made.
        Rig noChannel;
        noChannel.goLive(page({ mod1 }), liveChat(QStringLiteral("chat-1"), std::nullopt));
        QVERIFY(noChannel.authors.modCalls.isEmpty());
    }

    // ---- flags, replies, following -------------------------------------------------------------------

    void flagsToggleAndSurviveANewSession()
    {
        // Flags are set before any session exists, so the controller keeps the message it is given
        // and does not look it up in the feed. The text follows the order of flagging, Bob before
        // Ana, with one line a message.
        Rig rig;
        ChatMessage a = message(QStringLiteral("a"), QStringLiteral("Ana"));
        ChatMessage b = message(QStringLiteral("b"), QStringLiteral("Bob"));
        rig.c().toggleFlag(b);
        rig.c().toggleFlag(a);
        QCOMPARE(rig.c().flaggedAsText(), QStringLiteral("Bob: text of b\nAna: text of a"));
        rig.c().toggleFlag(b);
        QVERIFY(!rig.c().isFlagged(QStringLiteral("b")));
        QCOMPARE(ids(rig.c().flaggedMessages()), QStringList { "a" });
        QCOMPARE(rig.notes.size(), 3);

        rig.goLive(page({}));
        QVERIFY(rig.c().isFlagged(QStringLiteral("a")));
        rig.c().clearFlagged();
        QVERIFY(rig.c().flaggedMessages().isEmpty());
        QCOMPARE(rig.c().flaggedAsText(), QString());
    }

    void optimisticReplyGoesAfterTheThread()
    {
        // The thread is p1 with its replies r1 and r2, followed by p2. The user's own reply goes
        // after the last reply of its parent, at position 3, and not at the end of the feed.
        Rig rig;
        ChatMessage r1 = message(QStringLiteral("r1"));
        r1.parentId = QStringLiteral("p1");
        ChatMessage r2 = message(QStringLiteral("r2"));
        r2.parentId = QStringLiteral("p1");
        rig.c().loadReplay(
            { message(QStringLiteral("p1")), r1, r2, message(QStringLiteral("p2")) }, "Comments");
        rig.notes.clear();

        rig.c().insertOptimisticReply(QStringLiteral("Me"), QStringLiteral("https://img/me"),
            QStringLiteral("mine"), QStringLiteral("Ana"), QStringLiteral("p1"), QStringLiteral("Thanks!"));
        QCOMPARE(ids(rig.c().allMessages()), (QStringList { "p1", "r1", "r2", "mine", "p2" }));
        const ChatMessage reply = rig.c().allMessages().at(3);
        QCOMPARE(reply.authorName, QStringLiteral("Me"));
        QCOMPARE(reply.parentAuthorName, QStringLiteral("Ana"));
        QCOMPARE(reply.parentId, QStringLiteral("p1"));
        QCOMPARE(reply.text, QStringLiteral("Thanks!"));
        // The time comes from the injected clock, in UTC, so it can be compared exactly.
        QCOMPARE(reply.publishedAt, rig.clock.now().toUtc());
        QCOMPARE(reply.eventKind, ChatEventKind::text);
        QCOMPARE(rig.notes.size(), 1);

        // An id already in the feed is ignored without a notification, so inserting the same reply
        // twice does no more than inserting it once.
        rig.c().insertOptimisticReply("Me", std::nullopt, "mine", "Ana", "p1", "again");
        QCOMPARE(rig.c().allMessages().size(), 5);
        QCOMPARE(rig.notes.size(), 1);

        // No message in the feed belongs to the parent "elsewhere", so the reply goes to the end
        // instead of being lost.
        rig.c().insertOptimisticReply("Me", std::nullopt, "orphan", "Zed", "elsewhere", "hi");
        QCOMPARE(rig.c().allMessages().last().id, QStringLiteral("orphan"));
    }

    void followToggleIgnoresLetterCase()
    {
        // Following another author replaces the first, since the filter holds one name. Naming the
        // followed one again, in whatever letter case, stops the following: "bOB" matches "Bob"
        // and clears the filter.
        Rig rig;
        rig.c().toggleFollowedAuthor(QStringLiteral("Ana"));
        QCOMPARE(rig.c().filter().author, QStringLiteral("Ana"));
        rig.c().toggleFollowedAuthor(QStringLiteral("Bob"));
        QCOMPARE(rig.c().filter().author, QStringLiteral("Bob"));
        rig.c().toggleFollowedAuthor(QStringLiteral("bOB"));
        QCOMPARE(rig.c().filter().author, std::nullopt);
        QCOMPARE(rig.notes.size(), 3);

        // A followed author stays followed across a cleared session.
        rig.c().toggleFollowedAuthor(QStringLiteral("Ana"));
        rig.c().clearSession();
        QCOMPARE(rig.c().filter().author, QStringLiteral("Ana"));
    }

    void clearSessionEmptiesEverything()
    {
        // Clearing goes further than a new connect or a replay, which keep the flags. It also
        // lifts the pause, and the whole change is announced once.
        Rig rig;
        rig.goLive(page({ superChat(QStringLiteral("p")) }));
        rig.c().toggleFlag(rig.c().allMessages().first());
        rig.c().pause();
        rig.notes.clear();
        rig.c().clearSession();

        QCOMPARE(rig.c().status(), ChatStatus::idle);
        QVERIFY(rig.c().allMessages().isEmpty());
        QVERIFY(rig.c().donations().isEmpty());
        QVERIFY(rig.c().flaggedMessages().isEmpty());
        QCOMPARE(rig.c().resolution(), std::nullopt);
        QCOMPARE(rig.c().lastInput(), std::nullopt);
        QVERIFY(!rig.c().paused());
        QCOMPARE(rig.notes, QList<ChatStatus> { ChatStatus::idle });
        // The last input is gone, so retry() has nothing to repeat; the one resolve counted is
        // that of goLive().
        rig.c().retry();
        QCOMPARE(rig.resolveCount(), 1);
    }
};

// Runs the tests with a QCoreApplication and no windowing system, which still gives
// QCoro::waitFor() an event loop. The moc file is included below because the class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstChatController)
#include "tst_chat_controller.moc"
