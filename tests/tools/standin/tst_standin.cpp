// The stand-in services against the app's own clients: every answer shape they send is read by the app's
// readers, a live chat polled on the driven clock arrives whole, writes are honoured, and each fault reaches
// the client's failure text.

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/youtube/youtube_read_exception.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/core/api/api_client.h"
#include "app/core/auth/desktop_oauth_chooser.h"
#include "platform/time/manual_clock.h"
#include "tests/tools/standin/standin_rig.h"
#include "tools/standin/standin.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace corvalis;
using namespace corvalis::standin;
using namespace corvalis::standin::testrig;
using namespace std::chrono_literals;

namespace {

class RepositoryBackend : public ChatSessionBackend {
public:
    explicit RepositoryBackend(ChatRepository& repository)
        : repository_(repository)
    {
    }
    QCoro::Task<ChatResolution> resolve(QString input, bool forceComments) override
    {
        return repository_.resolve(std::move(input), forceComments);
    }
    QCoro::Task<ChatPage> fetchMessages(QString liveChatId, std::optional<QString> cursor) override
    {
        return repository_.fetchMessages(std::move(liveChatId), std::move(cursor));
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem> items) override
    {
        return repository_.convertAmounts(std::move(items));
    }

private:
    ChatRepository& repository_;
};

// An author memory that stores nothing. Both coroutines finish at once, so the controller never
// waits on storage.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// Reads a message's running number from the part of its id after the last dot: an id ending in
// ".190" gives 190. toLongLong() gives 0 when that part is not a number, so such an id would pass
// for the very first message.
qint64 indexOf(const QString& id) { return id.section(QLatin1Char('.'), -1).toLongLong(); }

} // namespace

class TestStandIn : public QObject {
    Q_OBJECT
private slots:
    void resolveAnswersEveryShape_data();
    void resolveAnswersEveryShape();
    void chatPagesHoldEveryMessageKind();
    void liveChatPolledForTwoMinutesArrivesWhole();
    void streamThatEndsResolvesToComments();
    void commentPagesAreThreadsWithReplies();
    void channelLookupsAndConversion();
    void quotaIsSpentPerCallAndCanBeExhausted();
    void malformedRequestsAreRefused_data();
    void malformedRequestsAreRefused();
    void backendFaultsReachTheClientsText_data();
    void backendFaultsReachTheClientsText();
    void youtubeReadsAndWritesAreHonoured();
    void youtubeFaultsReachTheClientsText_data();
    void youtubeFaultsReachTheClientsText();
    void oauthConsentAndTokenExchange();
    void administratorEndpointsNeedASignedInAdministrator();
    void replayIsOnlyReadFromTheRunFolder();
    void watchPageServesThePlayer_data();
    void watchPageServesThePlayer();
};

void TestStandIn::resolveAnswersEveryShape_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("forceComments");
    QTest::addColumn<int>("status"); // 0: resolves
    // Says whether the result is a comment section rather than a live chat. Rows that expect a
    // failure return before it is looked at.
    QTest::addColumn<bool>("comments");
    QTest::newRow("any id is live") << "abcdefghijk" << false << 0 << false;
    QTest::newRow("a watch address") << "https://www.youtube.com/watch?v=abcdefghijk&t=3" << false << 0
                                     << false;
    QTest::newRow("a short link") << "https://youtu.be/abcdefghijk" << false << 0 << false;
    // The same id as in the first row, which is live there: the flag alone turns the result into
    // comments.
    QTest::newRow("comments on demand") << "abcdefghijk" << true << 0 << true;
    QTest::newRow("the ended demo") << "demo-vod-01" << false << 0 << true;
    QTest::newRow("the off-air demo") << "demo-offair" << false << 404 << false;
    // This id resolves only when a replay file is configured, and the rig sets none by default.
    // replayIsOnlyReadFromTheRunFolder covers the other case.
    QTest::newRow("no replay given") << "demo-replay" << false << 404 << false;
    QTest::newRow("not a video") << "hello there" << false << 404 << false;
}

void TestStandIn::resolveAnswersEveryShape()
{
    QFETCH(QString, input);
    QFETCH(bool, forceComments);
    QFETCH(int, status);
    QFETCH(bool, comments);
    Rig rig;
    QVERIFY(rig.started);
    const auto outcome = await(rig.repository->resolve(input, forceComments));
    // A refused call comes back from await() as a value with its HTTP status, so the failing rows
    // are checked here and leave before the optional value is dereferenced.
    if (status != 0) {
        QVERIFY(outcome.failed);
        QCOMPARE(outcome.status, status);
        QVERIFY(!outcome.error.isEmpty());
        return;
    }
    QVERIFY2(!outcome.failed, qPrintable(outcome.error));
    QCOMPARE(outcome.value->isComments(), comments);
    QCOMPARE(outcome.value->videoId.size(), 11);
    QVERIFY(outcome.value->channelId && outcome.value->channelId->startsWith(QLatin1String("UC")));
    // The id holds a "/", so only a client that encodes it as one path segment reaches the chat.
    QVERIFY(outcome.value->liveChatId.contains(QLatin1Char('/')));
    const auto page = await(rig.repository->fetchMessages(outcome.value->liveChatId));
    QVERIFY2(!page.failed, qPrintable(page.error));
}

void TestStandIn::chatPagesHoldEveryMessageKind()
{
    // The high rate makes the sample large: each 2 s step of the clock below adds 100 messages.
    Rig rig([](StandInOptions& o) { o.messagesPerSecond = 50; });
    const auto chat = await(rig.repository->resolve(QStringLiteral("kindsKinds1")));
    QVERIFY(chat.value);
    // A call without a cursor returns the recent backlog. Only its cursor is used here; the
    // messages that are counted come from the pages after it.
    auto page = await(rig.repository->fetchMessages(chat.value->liveChatId));
    QVERIFY(page.value);
    QList<ChatMessage> all;
    std::optional<QString> cursor = page.value->nextCursor;
    // Sixteen seconds at 50 a second: eight blocks of a hundred.
    for (int step = 0; step < 8; ++step) {
        // Messages come due by the rig's clock, so without this step the next page would have
        // nothing new. Each page must be asked for with the cursor of the page before it, or
        // messages would repeat.
        rig.clock.advance(2s);
        page = await(rig.repository->fetchMessages(chat.value->liveChatId, cursor));
        QVERIFY2(page.value, qPrintable(page.error));
        all += page.value->messages;
        cursor = page.value->nextCursor;
    }
    QSet<qint64> tiers;
    QSet<QString> currencies;
    QSet<int> memberships;
    bool owner = false, moderator = false, member = false, question = false, mention = false, sticker = false;
    for (const ChatMessage& m : all) {
        // The flags only ever go from false to true, so one matching message anywhere in the
        // sample is enough for each.
        owner |= m.authorIsOwner;
        moderator |= m.authorIsModerator;
        member |= m.authorIsMember;
        question |= m.text.endsWith(QLatin1Char('?'));
        mention |= m.text.startsWith(QLatin1Char('@'));
        sticker |= m.eventKind == ChatEventKind::superSticker;
        if (m.eventKind == ChatEventKind::superChat || m.eventKind == ChatEventKind::superSticker) {
            // These fields are optional in ChatMessage, and both kinds of paid message must fill
            // all of them. The check also guards the two dereferences that follow, since a failed
            // QVERIFY returns from the test.
            QVERIFY(m.paidTier && m.paidGbpValue && m.paidAmount && m.paidCurrency && m.paidAmountGbp);
            tiers.insert(*m.paidTier);
            currencies.insert(*m.paidCurrency);
        }
        if (m.eventKind == ChatEventKind::membership)
            memberships.insert(int(m.membershipType));
        // Each membership type carries its own extra data: a gift its count, a received gift the
        // giver's channel, and a milestone its months. The types are tested apart because a field
        // of one need not be set on another.
        if (m.membershipType == MembershipType::gift)
            QVERIFY(m.giftCount && *m.giftCount > 0);
        if (m.membershipType == MembershipType::giftReceived)
            QVERIFY(m.gifterChannelId);
        if (m.membershipType == MembershipType::milestone)
            QVERIFY(m.memberMonths);
    }
    QVERIFY(owner && moderator && member && question && mention && sticker);
    // Comparing whole sets works in both directions: a tier from 1 to 7 that never appeared fails
    // the test, and so does a number outside that range.
    QCOMPARE(tiers, (QSet<qint64> { 1, 2, 3, 4, 5, 6, 7 }));
    QVERIFY(currencies.size() >= 5);
    QCOMPARE(memberships,
        (QSet<int> { int(MembershipType::newMember), int(MembershipType::gift),
            int(MembershipType::giftReceived), int(MembershipType::milestone) }));
}

void TestStandIn::liveChatPolledForTwoMinutesArrivesWhole()
{
    Rig rig([](StandInOptions& o) { o.messagesPerSecond = 7; });
    RepositoryBackend backend(*rig.repository);
    NoAuthorMemory authors;
    ChatController controller(backend, authors, nullptr, rig.clock);
    bool connected = false;
    // The controller and the flag are passed as parameters, not captured. The lambda object dies
    // at the end of this statement, and a coroutine's captures would die with it, while parameters
    // are kept in the coroutine's own frame until it finishes.
    [](ChatController& c, bool* done) -> QCoro::Task<void> {
        co_await c.connect(QStringLiteral("twoMinutes1"));
        *done = true;
    }(controller, &connected);
    QVERIFY(QTest::qWaitFor([&] { return connected; }, 20000));
    QCOMPARE(controller.status(), ChatStatus::live);

    // Two minutes on the stand-in's clock, one poll interval at a time: each step lets the controller's
    // timer fire, then waits for its poll to come back and arm the next one.
    for (int elapsed = 0; elapsed < 120'000; elapsed += 2000) {
        // Sixty steps of 2 s. Advancing again before the poll has come back would let the clock
        // run ahead of a request still in flight, so the wait below belongs to each step.
        rig.clock.advance(2s);
        QVERIFY(QTest::qWaitFor([&] { return rig.clock.pendingTimers() > 0; }, 20000));
    }
    QCOMPARE(controller.status(), ChatStatus::live);
    const QList<ChatMessage> feed = controller.allMessages();
    // A set drops duplicates, so equal sizes mean that no message was delivered twice where two
    // pages meet.
    QSet<QString> ids;
    for (const ChatMessage& m : feed)
        ids.insert(m.id);
    QCOMPARE(ids.size(), feed.size());
    // The first page showed the last 20 of the half minute before; from there on nothing is missing.
    for (qsizetype i = 1; i < feed.size(); ++i)
        QCOMPARE(indexOf(feed[i].id), indexOf(feed[i - 1].id) + 1);
    // 7 a second for 30 s before the first page and 120 s after it.
    QCOMPARE(indexOf(feed.front().id), 7 * 30 - 20);
    // Numbers start at 0, so the 30 s before the first page hold 0 to 209, and a backlog of 20
    // opens the feed at 190. After 150 s in all the last number is 1049. With no gaps that makes
    // 860 messages: 20 from the backlog and 840 from the two minutes.
    QCOMPARE(indexOf(feed.back().id), 7 * 150 - 1);
}

void TestStandIn::streamThatEndsResolvesToComments()
{
    Rig rig([](StandInOptions& o) {
        // The chat already holds 30 s of messages when it is first resolved, so a stream with 60 s
        // to go covers 90 s. At 2 a second that is 180 messages, numbered 0 to 179, and 179 is the
        // last number checked below.
        o.streamSeconds = 60;
        o.messagesPerSecond = 2;
    });
    RepositoryBackend backend(*rig.repository);
    NoAuthorMemory authors;
    ChatController controller(backend, authors, nullptr, rig.clock);
    bool connected = false;
    [](ChatController& c, bool* done) -> QCoro::Task<void> {
        co_await c.connect(QStringLiteral("endsSoon001"));
        *done = true;
    }(controller, &connected);
    QVERIFY(QTest::qWaitFor([&] { return connected; }, 20000));
    // Stops as soon as the controller leaves the live state. The limit of 90 s allows 30 s beyond
    // the stream's end, so a chat that never ends fails the status check below instead of looping
    // on.
    for (int elapsed = 0; elapsed < 90'000 && controller.status() == ChatStatus::live; elapsed += 2000) {
        rig.clock.advance(2s);
        // Either outcome ends the wait. Once the chat has ended no further poll need be armed, and
        // waiting for a timer alone could then run into the 20 s limit.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.clock.pendingTimers() > 0 || controller.status() != ChatStatus::live; }, 20000));
    }
    QCOMPARE(controller.status(), ChatStatus::ended);
    // The feed is kept, up to the stream's last message.
    QCOMPARE(indexOf(controller.allMessages().back().id), 2 * 90 - 1);
    // The controller keeps its feed, but the same id asked for afresh is now an ended video and
    // leads to its comments.
    const auto again = await(rig.repository->resolve(QStringLiteral("endsSoon001")));
    QVERIFY(again.value && again.value->isComments());
}

void TestStandIn::commentPagesAreThreadsWithReplies()
{
    Rig rig;
    const auto video = await(rig.repository->resolve(QStringLiteral("demo-vod-01")));
    QVERIFY(video.value && video.value->isComments());
    std::optional<QString> cursor;
    int pages = 0, replies = 0, liked = 0;
    QSet<QString> topLevel;
    // The first round sends no cursor, and the loop goes on until a page gives none back. The cap
    // of 100 pages turns a cursor chain that never ends into a failure of the !cursor check.
    do {
        const auto page = await(rig.repository->fetchMessages(video.value->liveChatId, cursor));
        QVERIFY2(page.value, qPrintable(page.error));
        for (const ChatMessage& m : page.value->messages) {
            // topLevel is kept across pages, so a reply may come on a later page than the comment
            // it answers, but never before it.
            if (m.parentId) {
                QVERIFY(topLevel.contains(*m.parentId)); // a reply follows its thread's top comment
                ++replies;
            } else {
                topLevel.insert(m.id);
            }
            // Adds one for each message that carries a like count at all, even a count of 0.
            liked += m.likeCount.has_value();
        }
        cursor = page.value->nextCursor;
        ++pages;
    } while (cursor && pages < 100);
    QVERIFY(!cursor);
    // At least two pages are needed for the cursor to have been used with comments.
    QVERIFY(pages >= 2);
    QVERIFY(replies > 0 && liked > 0);
}

void TestStandIn::channelLookupsAndConversion()
{
    Rig rig;
    // The first catalogue channel is live; its handle, id and address all find it.
    auto first = await(rig.repository->fetchChannelVideos(QStringLiteral("@northwindgaming")));
    QVERIFY2(first.value, qPrintable(first.error));
    QVERIFY(first.value->nextPageToken);
    QCOMPARE(first.value->videos.front().liveStatus, LiveStatus::live);
    // The first page is counted here and the loop adds the later ones, so that the sum can be
    // compared with the channel's own video count.
    int count = first.value->videos.size();
    std::optional<QString> token = first.value->nextPageToken;
    bool pastLive = false;
    // Walks the remaining pages with each page's token until one comes without. An actual end time
    // marks a video as a broadcast that is over, and one such video among these pages is enough.
    while (token) {
        const auto page
            = await(rig.repository->fetchChannelVideos(QStringLiteral("@northwindgaming"), token));
        QVERIFY2(page.value, qPrintable(page.error));
        count += page.value->videos.size();
        for (const DiscoverVideo& v : page.value->videos)
            pastLive |= v.actualEndTime.has_value();
        token = page.value->nextPageToken;
    }
    QVERIFY(count > 100); // a year of videos
    QVERIFY(pastLive);

    const auto info = await(rig.repository->fetchChannelInfo(QStringLiteral("@northwindgaming")));
    QVERIFY2(info.value && info.value->title && info.value->subscriberCount && info.value->videoCount,
        qPrintable(info.error));
    // The count in the channel's details must equal the number of videos met by paging, so this
    // fails if a page drops or repeats one.
    QCOMPARE(*info.value->videoCount, count);

    const auto live = await(rig.repository->findLiveVideoForChannel(QStringLiteral("@northwindgaming")));
    QVERIFY2(live.value, qPrintable(live.error));
    // The live search returns a video id. Resolving it ties the two endpoints together: what the
    // search calls live must also open as a live chat and not as comments.
    const auto resolved = await(rig.repository->resolve(*live.value));
    QVERIFY(resolved.value && !resolved.value->isComments());
    const auto notLive
        = await(rig.repository->findLiveVideoForChannel(QStringLiteral("@copperkettlekitchen")));
    // This channel and the unknown handle below both give 404, the first because it has nothing
    // live. A call that succeeded would leave status at -1, so the comparison also proves the
    // failure.
    QCOMPARE(notLive.status, 404);
    const auto unknown = await(rig.repository->fetchChannelVideos(QStringLiteral("@nobody-here")));
    QCOMPARE(unknown.status, 404);

    const auto converted = await(rig.repository->convertAmounts({ { 10.0, QStringLiteral("USD") },
        { 1000.0, QStringLiteral("JPY") }, { 5.0, QStringLiteral("XYZ") } }));
    QVERIFY2(converted.value, qPrintable(converted.error));
    // Results line up with the items sent, one for one. The unknown currency XYZ does not fail the
    // call or drop out of the list: it keeps third place with both values empty.
    QCOMPARE(converted.value->size(), 3);
    QCOMPARE(converted.value->at(0).gbpValue, std::optional<double>(7.9));
    QCOMPARE(converted.value->at(0).gbpDisplay, std::optional<QString>(QStringLiteral("£7.90")));
    QVERIFY(!converted.value->at(2).gbpValue && !converted.value->at(2).gbpDisplay);
}

void TestStandIn::quotaIsSpentPerCallAndCanBeExhausted()
{
    Rig rig;
    const auto before = await(rig.repository->fetchQuota());
    QVERIFY2(before.value, qPrintable(before.error));
    QCOMPARE(before.value->total, 30000);
    QCOMPARE(before.value->keys, 3);
    QVERIFY(before.value->resetsAt);
    // The three calls between the two quota readings are the ones being priced. Another call added
    // here would change the expected sum.
    const auto chat = await(rig.repository->resolve(QStringLiteral("abcdefghijk")));
    QVERIFY(chat.value);
    QVERIFY(await(rig.repository->fetchMessages(chat.value->liveChatId)).value);
    QVERIFY(await(rig.repository->findLiveVideoForChannel(QStringLiteral("@northwindgaming"))).value);
    // The difference must be exactly 106, which also shows that reading the quota costs nothing: a
    // charge for this second reading would make it 107.
    const auto after = await(rig.repository->fetchQuota());
    // A resolve, a page of live chat and a live search.
    QCOMPARE(after.value->used - before.value->used, 1 + 5 + 100);
    QCOMPARE(after.value->remaining, after.value->total - after.value->used);

    rig.standin->setQuotaExceeded(true);
    // The same exhausted quota shows in two ways. A resolve fails with 429, while a page of
    // messages is a successful answer with a flag, no messages and the caller's cursor returned
    // unchanged, so that polling can pick up from the same place later.
    const auto refused = await(rig.repository->resolve(QStringLiteral("abcdefghijk")));
    QCOMPARE(refused.status, 429);
    const auto page = await(rig.repository->fetchMessages(chat.value->liveChatId, QStringLiteral("c1")));
    QVERIFY(page.value && page.value->quotaExceeded && page.value->messages.isEmpty());
    QCOMPARE(page.value->nextCursor, std::optional<QString>(QStringLiteral("c1")));
    // The quota endpoint still answers when nothing is left, so a client can learn that the
    // remainder is 0.
    const auto spent = await(rig.repository->fetchQuota());
    QCOMPARE(spent.value->remaining, 0);
}

void TestStandIn::malformedRequestsAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    // CHAT and RAWCHAT are filled in by the test with the id of a chat resolved on that row's own
    // rig, encoded and as it is.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("header");
    QTest::newRow("a bare plus in the query")
        << QByteArray("GET") << "/chat/resolve?video=a+b" << QByteArray() << QByteArray();
    QTest::newRow("an unknown parameter")
        << QByteArray("GET") << "/chat/resolve?video=abcdefghijk&x=1" << QByteArray() << QByteArray();
    QTest::newRow("a parameter twice")
        << QByteArray("GET") << "/chat/resolve?video=a&video=b" << QByteArray() << QByteArray();
    QTest::newRow("no video") << QByteArray("GET") << "/chat/resolve" << QByteArray() << QByteArray();
    QTest::newRow("an empty cursor") << QByteArray("GET") << "/chat/CHAT/messages?after=" << QByteArray()
                                     << QByteArray();
    QTest::newRow("a cursor never given")
        << QByteArray("GET") << "/chat/CHAT/messages?after=c999999" << QByteArray() << QByteArray();
    QTest::newRow("an unencoded chat id")
        << QByteArray("GET") << "/chat/RAWCHAT/messages" << QByteArray() << QByteArray();
    QTest::newRow("an empty key header")
        << QByteArray("GET") << "/chat/quota" << QByteArray() << QByteArray("X-YouTube-Api-Key: ");
    QTest::newRow("a token that is no token")
        << QByteArray("GET") << "/chat/quota" << QByteArray() << QByteArray("Authorization: Bearer nonsense");
    QTest::newRow("since without milliseconds")
        << QByteArray("GET") << "/channel/video-stats?channel=%40northwindgaming&since=2026-01-01T00:00:00Z"
        << QByteArray() << QByteArray();
    QTest::newRow("convert without items")
        << QByteArray("POST") << "/chat/convert" << QByteArray(R"({"list":[]})") << QByteArray();
    QTest::newRow("convert with a text amount")
        << QByteArray("POST") << "/chat/convert"
        << QByteArray(R"({"items":[{"amount":"5","currency":"USD"}]})") << QByteArray();
}

void TestStandIn::malformedRequestsAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, header);
    Rig rig;
    const auto chat = await(rig.repository->resolve(QStringLiteral("abcdefghijk")));
    QVERIFY(chat.value);
    QString path = target;
    // RAWCHAT has to be replaced first because it contains CHAT. The other way round,
    // "/chat/RAWCHAT/messages" would become "/chat/RAW" followed by the encoded id. The match is
    // case-sensitive, so the lower-case "/chat/" of the route is left alone.
    path.replace(QLatin1String("RAWCHAT"), chat.value->liveChatId);
    path.replace(QLatin1String("CHAT"), QString::fromLatin1(QUrl::toPercentEncoding(chat.value->liveChatId)));
    QList<QPair<QByteArray, QByteArray>> headers { { "Content-Type", "application/json" } };
    // Splits at the first colon: "Authorization: Bearer nonsense" becomes the name "Authorization"
    // and the value "Bearer nonsense", with the space after the colon trimmed off.
    if (!header.isEmpty())
        headers.append(
            qMakePair(header.left(header.indexOf(':')), header.mid(header.indexOf(':') + 1).trimmed()));
    // The address is joined as bytes and parsed as already encoded, so that escapes such as %40
    // and the bare "+" arrive as the row wrote them.
    const auto [status, answer] = rig.raw(
        method, QUrl::fromEncoded(rig.standin->backendUrl().toEncoded() + path.toUtf8()), body, headers);
    // The unencoded id splits into more segments than any route has.
    QCOMPARE(status, QTest::currentDataTag() == QLatin1String("an unencoded chat id") ? 404 : 400);
    // A refusal must be JSON with a message in it, and this holds for the 404 as well as for the
    // 400s.
    const auto decoded = json::tryParse(answer);
    QVERIFY(decoded && !json::stringOr(*decoded, "message").isEmpty());
}

void TestStandIn::backendFaultsReachTheClientsText_data()
{
    QTest::addColumn<QString>("fault");
    // The status as the client reports it. 0 stands for a failure in which no HTTP status arrived,
    // as with a dropped connection or a timeout; -1 would mean that the error was not one of the
    // API client's own.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text"); // empty: any non-empty text
    QTest::newRow("401") << "401" << 401 << "";
    QTest::newRow("403") << "403" << 403 << "";
    QTest::newRow("404") << "404" << 404 << "";
    QTest::newRow("429") << "429" << 429 << "";
    QTest::newRow("500") << "500" << 500 << "";
    QTest::newRow("an HTML page") << "html" << 500 << "";
    QTest::newRow("a dropped connection") << "drop" << 0 << "";
    QTest::newRow("no answer at all")
        << "silent" << 0 << "The request timed out. For a busy channel try a shorter window.";
}

void TestStandIn::backendFaultsReachTheClientsText()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, text);
    Rig rig;
    // A client apart from the rig's, since the short timeout is an option given at construction.
    // It has to run out in real time: nothing advances the rig's clock while the silent server is
    // waited for.
    ApiClientOptions options;
    options.baseUrl = rig.standin->backendUrl();
    options.receiveTimeout = 300ms; // a silent server is given up on quickly
    ApiClient client(options);
    ChatRepository repository(client);
    QString error;
    // For every request until cleared: the network layer sends a request again once when the connection
    // drops before an answer.
    QVERIFY(rig.standin->faults().set(QStringLiteral("resolve"), fault, &error));
    const auto failed = await(repository.resolve(QStringLiteral("abcdefghijk")));
    rig.standin->faults().clear(QStringLiteral("resolve"));
    QVERIFY(failed.failed);
    QCOMPARE(failed.status, status);
    QVERIFY(!failed.error.isEmpty());
    // Guards the row that answers with an HTML page: its markup must not end up in the text a
    // person reads.
    QVERIFY(!failed.error.contains(QLatin1String("<html")));
    if (!text.isEmpty())
        QCOMPARE(failed.error, text);
    // Switched off, the endpoint answers again.
    QVERIFY(await(repository.resolve(QStringLiteral("abcdefghijk"))).value);

    // A delay holds the answer until the stand-in's clock has moved on.
    QVERIFY(rig.standin->faults().set(QStringLiteral("quota"), QStringLiteral("delay:5000*1"), &error));
    bool done = false;
    Outcome<QuotaStatus> delayed;
    // This client keeps the default timeout. The 300 ms limit of the first one could run out while
    // the answer is being held back.
    ApiClientOptions patient;
    patient.baseUrl = rig.standin->backendUrl();
    ApiClient patientClient(patient);
    ChatRepository patientRepository(patientClient);
    // capture() is called directly because await() would not return until the answer came, and the
    // answer waits for a clock that this function still has to move. The call stays in flight and
    // writes its result into the two locals.
    capture(patientRepository.fetchQuota(), &delayed, &done);
    QTest::qWait(50);
    QVERIFY(!done);
    rig.clock.advance(5s);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 20000));
    QVERIFY(delayed.value);
}

void TestStandIn::youtubeReadsAndWritesAreHonoured()
{
    Rig rig;
    // Each service gets a token of its own, but both are issued to the same address, so what one
    // writes the other reads back.
    YoutubeReadService read(rig.youtube());
    YoutubeWriteService write(rig.youtube());
    const auto me = await(read.fetchMyChannel());
    // There are two layers of optional: the outer one says that the call succeeded, the inner one
    // that the account has a channel. Both must be set before the title is read.
    QVERIFY2(me.value && *me.value, qPrintable(me.error));
    QCOMPARE((*me.value)->title, QStringLiteral("Viewer"));
    QVERIFY((*me.value)->thumbnailUrl);

    auto subs = await(read.fetchSubscriptions());
    QVERIFY2(subs.value, qPrintable(subs.error));
    QCOMPARE(subs.value->size(), 65); // two pages of 50
    // Comparing each neighbouring pair shows that the joined list is sorted by title without
    // regard to case, across the page boundary too.
    for (qsizetype i = 1; i < subs.value->size(); ++i)
        QVERIFY(subs.value->at(i - 1).title.compare(subs.value->at(i).title, Qt::CaseInsensitive) <= 0);

    // Subscribing twice counts as done; unsubscribing removes it from the list.
    // A channel the viewer has not subscribed to yet.
    const auto info = await(rig.repository->fetchChannelVideos(QStringLiteral("@bluefernscience")));
    QVERIFY2(info.value, qPrintable(info.error));
    QVERIFY(info.value->videos.size() > 0);
    // The list of videos is used only to find one of the channel's videos; resolving that video
    // gives the channel id needed to subscribe.
    const auto resolution = await(rig.repository->resolve(info.value->videos.back().videoId));
    QVERIFY(resolution.value && resolution.value->channelId);
    const QString target = *resolution.value->channelId;
    QVERIFY(!await(write.subscribe(target)).failed);
    // The second call must succeed without adding anything: the list grows from 65 to 66 and not
    // to 67.
    QVERIFY(!await(write.subscribe(target)).failed);
    subs = await(read.fetchSubscriptions());
    QCOMPARE(subs.value->size(), 66);
    // Unsubscribing takes the subscription's id and not the channel's, so the new entry is looked
    // up in the list to get it.
    const auto added = std::find_if(subs.value->begin(), subs.value->end(),
        [&](const SubscribedChannel& c) { return c.channelId == target; });
    QVERIFY(added != subs.value->end() && added->subscriptionId);
    QVERIFY(!await(write.unsubscribe(*added->subscriptionId)).failed);
    // Using the same subscription id again fails, and the client gives its own wording for that.
    QCOMPARE(await(write.unsubscribe(*added->subscriptionId)).error,
        QStringLiteral("You’re not subscribed to that channel."));

    // A posted message appears in the chat; a deleted one is no longer served; a ban stops the author.
    const auto chat = await(rig.repository->resolve(QStringLiteral("writesWrite")));
    QVERIFY(chat.value);
    auto page = await(rig.repository->fetchMessages(chat.value->liveChatId));
    QVERIFY(page.value);
    // A copy, because page is assigned again below and a reference into it would then dangle.
    const ChatMessage victim = page.value->messages.front();
    QVERIFY(!await(write.postMessage(chat.value->liveChatId, QStringLiteral("hello from the test"))).failed);
    QVERIFY(!await(write.deleteMessage(victim.id)).failed);
    QVERIFY(victim.authorChannelId);
    QVERIFY(!await(write.banUser(*victim.authorChannelId, chat.value->liveChatId, 300)).failed);
    // The clock has not moved since the first page, so no generated message has come due. The
    // posted message is all that can follow that cursor, hence exactly one.
    page = await(rig.repository->fetchMessages(chat.value->liveChatId, page.value->nextCursor));
    QVERIFY(page.value);
    QCOMPARE(page.value->messages.size(), 1);
    QCOMPARE(page.value->messages.front().text, QStringLiteral("hello from the test"));
    QCOMPARE(page.value->messages.front().authorName, QStringLiteral("Viewer"));
    // Without a cursor the backlog is served again, and the deleted message must be gone from it.
    // Following the old cursor could not show this, since the message lies before it.
    const auto backlog = await(rig.repository->fetchMessages(chat.value->liveChatId));
    for (const ChatMessage& m : backlog.value->messages)
        QVERIFY(m.id != victim.id);
    // Sixty seconds bring new generated messages, and none of them may be by the banned author.
    rig.clock.advance(60s);
    page = await(rig.repository->fetchMessages(chat.value->liveChatId, page.value->nextCursor));
    for (const ChatMessage& m : page.value->messages)
        QVERIFY(m.authorChannelId != victim.authorChannelId);
    QVERIFY(!await(write.rateVideo(QStringLiteral("like"), QStringLiteral("writesWrite"))).failed);

    // A reply joins its thread.
    const auto vod = await(rig.repository->resolve(QStringLiteral("demo-vod-01")));
    const auto comments = await(rig.repository->fetchMessages(vod.value->liveChatId));
    const ChatMessage top = comments.value->messages.front();
    const auto reply = await(write.postCommentReply(top.id, QStringLiteral("thanks!")));
    QVERIFY2(reply.value && !reply.value->isEmpty(), qPrintable(reply.error));
    const auto again = await(rig.repository->fetchMessages(vod.value->liveChatId));
    // The reply must come back under the id that the write returned and with the top comment as
    // its parent. parentId is optional, and an empty one never equals an id.
    const bool found = std::any_of(again.value->messages.begin(), again.value->messages.end(),
        [&](const ChatMessage& m) { return m.id == *reply.value && m.parentId == top.id; });
    QVERIFY(found);

    // Read once, after the last call, for both checks below. The quota adds up to 455: 1 for the
    // channel, 2 for two pages of subscriptions, 100 for two subscribes, 2 for the list again, 100
    // for two unsubscribes, 200 for post, delete, ban and rating, and 50 for the reply.
    const Json state = rig.standin->state();
    QStringList kinds;
    for (const Json& w : state["writes"])
        kinds.append(json::toQString(w["kind"]));
    // Lists the writes that changed something, in call order. The repeated subscribe and the
    // failed unsubscribe are absent although both cost quota, and the ban made with a duration is
    // recorded as "timeout".
    QCOMPARE(kinds,
        (QStringList {
            "subscribe", "unsubscribe", "postMessage", "deleteMessage", "timeout", "rate", "reply" }));
    // Each write is 50 units, each read 1, as the video service counts them.
    QCOMPARE(state["youtubeQuotaUsed"].get<qint64>(), 1 + 2 + 50 * 2 + 2 + 50 * 2 + 50 * 4 + 50);
}

void TestStandIn::youtubeFaultsReachTheClientsText_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("text");
    QTest::newRow("post refused") << "yt-post-message"
                                  << "403"
                                  << "You can’t post to this chat (it may be members-only, in slow mode, or "
                                     "you’re not permitted to chat here).";
    QTest::newRow("post after expiry")
        << "yt-post-message"
        << "401"
        << "Your YouTube session expired — try replying again to re-authorise.";
    QTest::newRow("moderation refused")
        << "yt-delete-message"
        << "403"
        << "You can’t delete this message — you must be the owner or a moderator of this live stream.";
    QTest::newRow("like refused") << "yt-rate"
                                  << "403"
                                  << "You don’t have permission to rate this video.";
    // An HTML body holds no error message the client could show, so its text falls back on the
    // action and the status code.
    QTest::newRow("like on an HTML page") << "yt-rate"
                                          << "html:502"
                                          << "Could not like the video (HTTP 502).";
    QTest::newRow("subscribe fails") << "yt-subscribe"
                                     << "500"
                                     << "Backend Error";
    QTest::newRow("unsubscribe unknown") << "yt-unsubscribe"
                                         << "404"
                                         << "You’re not subscribed to that channel.";
}

void TestStandIn::youtubeFaultsReachTheClientsText()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, fault);
    QFETCH(QString, text);
    Rig rig;
    YoutubeWriteService write(rig.youtube());
    QString error;
    QVERIFY(rig.standin->faults().set(endpoint, fault, &error));
    // These calls return no value, and await() turns that into Outcome<bool>, so one variable can
    // take the result of whichever call the row picks.
    Outcome<bool> outcome;
    // Each endpoint name must be paired with the call that reaches it. The last branch takes every
    // name not listed, so a row for a new endpoint needs a branch here or it would run
    // unsubscribe. The made-up ids do no harm because the fault answers in place of the endpoint.
    if (endpoint == QLatin1String("yt-post-message"))
        outcome = await(write.postMessage(QStringLiteral("any"), QStringLiteral("hi")));
    else if (endpoint == QLatin1String("yt-delete-message"))
        outcome = await(write.deleteMessage(QStringLiteral("any")));
    else if (endpoint == QLatin1String("yt-rate"))
        outcome = await(write.rateVideo(QStringLiteral("like"), QStringLiteral("abcdefghijk")));
    else if (endpoint == QLatin1String("yt-subscribe"))
        outcome = await(write.subscribe(QStringLiteral("UCany")));
    else
        outcome = await(write.unsubscribe(QStringLiteral("sub-any")));
    QVERIFY(outcome.failed);
    QCOMPARE(outcome.error, text);
    // A fault in place of the answer means the write never happened.
    QVERIFY(rig.standin->state()["writes"].empty());
}

void TestStandIn::oauthConsentAndTokenExchange()
{
    Rig rig([](StandInOptions& o) { o.oauthClientId = QStringLiteral("local-client"); });
    // Plays the part of the person's browser: it fetches the consent page, submits the form and
    // follows the redirect back to the app.
    QNetworkAccessManager browser;
    QString untick; // a scope the person unticks on the consent page
    // Only starts the page request and returns. The rest happens in callbacks while await() pumps
    // events, since the sign-in must be free to go on once its browser has been opened.
    auto consent = [&](const QUrl& url, bool allow) {
        QNetworkReply* page = browser.get(QNetworkRequest(url));
        // page and allow are copied because they belong to a call of consent that is over when the
        // reply finishes. What is captured by reference lives in the test function itself.
        QObject::connect(page, &QNetworkReply::finished, &browser, [&, page, allow] {
            const QString html = QString::fromUtf8(page->readAll());
            page->deleteLater();
            // The hidden field ties the form to the authorisation request that led to this page.
            // If the pattern does not match, captured(1) is empty and the form goes out without a
            // usable value.
            const auto flow = QRegularExpression(QStringLiteral("name=\"flow\" value=\"([^\"]+)\""))
                                  .match(html)
                                  .captured(1);
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("flow"), flow);
            form.addQueryItem(QStringLiteral("email"), QStringLiteral("Demo.Viewer@example.com"));
            form.addQueryItem(QStringLiteral("name"), QStringLiteral("Demo Viewer"));
            for (const QString& scope : { kReadScope, kWriteScope }) {
                if (scope != untick)
                    form.addQueryItem(
                        QStringLiteral("scope"), QString::fromLatin1(QUrl::toPercentEncoding(scope)));
            }
            form.addQueryItem(
                QStringLiteral("action"), allow ? QStringLiteral("allow") : QStringLiteral("cancel"));
            QNetworkRequest post(
                QUrl(rig.standin->oauthUrl().toString() + QStringLiteral("/o/oauth2/v2/consent")));
            post.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
            // The redirect goes to the app's loopback listener, as a browser would follow it.
            QNetworkReply* decided = browser.post(post, form.query(QUrl::FullyEncoded).toLatin1());
            QObject::connect(decided, &QNetworkReply::finished, decided, &QObject::deleteLater);
        });
    };
    auto config = [&](bool allow) {
        auth::DesktopOAuthConfig c;
        c.clientId = QStringLiteral("local-client");
        c.clientSecret = QStringLiteral("ignored");
        c.authBaseUrl = rig.standin->oauthUrl();
        c.tokenBaseUrl = rig.standin->oauthUrl();
        // Each configuration takes a port that was free a moment ago and has been let go again, so
        // the app's listener can bind it.
        c.ports = { freePort() };
        c.openBrowser = [&, allow](const QUrl& url) {
            consent(url, allow);
            return true;
        };
        return c;
    };

    // Cancelling is not an error: the call succeeds and its inner optional is empty.
    auth::DesktopOAuthChooser cancelled(config(false));
    const auto none = await(cancelled.signInWithChooser());
    QVERIFY2(none.value && !*none.value, qPrintable(none.error));

    // Has to be set before the sign-in starts, since the consent callback reads the variable when
    // it builds the form. From here on the write scope is withheld.
    untick = kWriteScope;
    auth::DesktopOAuthChooser chooser(config(true));
    const auto tokens = await(chooser.signInWithChooser());
    QVERIFY2(tokens.value && *tokens.value, qPrintable(tokens.error));
    // A reference into tokens, which stays unchanged to the end of the test. The two stars pass
    // through the call's result and the optional tokens inside it.
    const auth::DesktopTokens& t = **tokens.value;
    QVERIFY(t.accessToken && t.refreshToken && t.idToken && t.expiresIn);
    // The ID token is one the local authentication emulator takes: unsigned, with the person's address.
    const auto claims = jwtPayload(t.idToken->toLatin1());
    QVERIFY(claims);
    QCOMPARE(json::stringOr(*claims, "email"), QStringLiteral("Demo.Viewer@example.com"));
    QCOMPARE(json::stringOr(*claims, "aud"), QStringLiteral("local-client"));

    // Built by hand around the token from the consent page. The rig's youtube() would issue a new
    // token with both scopes and hide the effect of the box left unticked.
    YoutubeApiOptions options;
    options.baseUrl = rig.standin->youtubeUrl();
    const QString access = *t.accessToken;
    options.tokenForScopes
        = [access](QStringList) -> QCoro::Task<std::optional<QString>> { co_return access; };
    YoutubeReadService read(options);
    YoutubeWriteService write(options);
    QVERIFY(await(read.fetchMyChannel()).value);
    // Without the write scope the data API refuses writes.
    QCOMPARE(await(write.rateVideo(QStringLiteral("like"), QStringLiteral("abcdefghijk"))).error,
        QStringLiteral("You don’t have permission to rate this video."));

    const auto refreshed = await(chooser.refreshAccessToken(*t.refreshToken));
    QVERIFY2(
        refreshed.value && *refreshed.value && (*refreshed.value)->accessToken, qPrintable(refreshed.error));
    // A refresh returns a new access token together with the same refresh token, so a caller can
    // store the result whole.
    QCOMPARE((*refreshed.value)->refreshToken, t.refreshToken);
    // An unknown refresh token gives an empty result, not a failed call. A caller can thus tell a
    // lost grant from a network error.
    const auto refused = await(chooser.refreshAccessToken(QStringLiteral("1//not-a-token")));
    QVERIFY(refused.value && !*refused.value);

    // The grant is kept in the run folder: a stand-in started later still refreshes it.
    StandInOptions later;
    later.runDir = rig.dir.path();
    ManualClock laterClock;
    StandIn second(later, laterClock);
    QString error;
    QVERIFY(second.start(&error));
    auth::DesktopOAuthConfig againConfig = config(true);
    againConfig.tokenBaseUrl = second.oauthUrl();
    auth::DesktopOAuthChooser again(againConfig);
    const auto kept = await(again.refreshAccessToken(*t.refreshToken));
    QVERIFY(kept.value && *kept.value);
}

void TestStandIn::administratorEndpointsNeedASignedInAdministrator()
{
    Rig rig([](StandInOptions& o) { o.adminEmails = { QStringLiteral("boss@example.com") }; });
    // The rig's client asks for its ID token through a callback that reads signedInAs, so
    // assigning that field changes who the next call is made for without building a new client.
    auto users = [&](std::optional<QString> token) {
        ApiQuery query;
        if (token)
            query.append({ QStringLiteral("pageToken"), *token });
        return rig.client->getJson({ QStringLiteral("admin"), QStringLiteral("users") }, query);
    };
    // The two refusals differ: 401 when no one is signed in, 403 when the person is known but not
    // on the administrators' list.
    QCOMPARE(await(users(std::nullopt)).status, 401);
    rig.signedInAs = QStringLiteral("someone@example.com");
    QCOMPARE(await(users(std::nullopt)).status, 403);
    rig.signedInAs = QStringLiteral("boss@example.com");
    int total = 0;
    std::optional<QString> token;
    // Follows the page tokens to the end and adds up the users, so that the sum can be held
    // against the total in the summary.
    do {
        const auto page = await(users(token));
        QVERIFY2(page.value, qPrintable(page.error));
        total += int((*page.value)["users"].size());
        token = json::optString(*page.value, "nextPageToken");
    } while (token);
    const auto summary = await(rig.client->getJson({ QStringLiteral("admin"), QStringLiteral("summary") }));
    QVERIFY(summary.value);
    QCOMPARE(json::intOr(*summary.value, "total"), total);
    const qint64 d1 = json::intOr(*summary.value, "active24h"), d7 = json::intOr(*summary.value, "active7d"),
                 d30 = json::intOr(*summary.value, "active30d");
    // Each period contains the shorter ones, so the counts can only grow. The strict signs ask for
    // more: someone active today, someone whose last visit falls in each longer period, and
    // someone not seen for over 30 days.
    QVERIFY(0 < d1 && d1 < d7 && d7 < d30 && d30 < total);
}

void TestStandIn::replayIsOnlyReadFromTheRunFolder()
{
    QTemporaryDir outside;
    QFile file(outside.filePath(QStringLiteral("chat.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"([{"message":"hi","author":{"name":"A"},"message_id":"m1","timestamp":1700000000000000}])");
    file.close();
    QTemporaryDir run;
    StandInOptions options;
    options.runDir = run.path();
    // An absolute path to a readable file outside the run folder. Since the file exists, the
    // refusal must come from where it lies, which the error text confirms.
    options.replayFile = file.fileName();
    ManualClock clock;
    StandIn refused(options, clock);
    QString error;
    QVERIFY(!refused.start(&error));
    QVERIFY(error.contains(QLatin1String("inside the run folder")));

    QVERIFY(QFile::copy(file.fileName(), run.filePath(QStringLiteral("chat.json"))));
    QFile more(run.filePath(QStringLiteral("chat.json")));
    QVERIFY(more.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The timestamps are in microseconds: they differ by 10,000,000, which is 10 s.
    more.write(
        R"([{"message":"first","author":{"name":"A"},"message_id":"m1","timestamp":1700000000000000},)"
        R"({"message":"ten seconds on","author":{"name":"B"},"message_id":"m2","timestamp":1700000010000000}])");
    // Closing writes out the buffered text, so it must come before the rig copies the file.
    more.close();
    Rig rig([&](StandInOptions& o) {
        QFile::copy(run.filePath(QStringLiteral("chat.json")), o.runDir + QStringLiteral("/chat.json"));
        o.replayFile = QStringLiteral("chat.json");
    });
    QVERIFY(rig.started);
    const auto chat = await(rig.repository->resolve(QStringLiteral("demo-replay")));
    QVERIFY2(chat.value, qPrintable(chat.error));
    auto page = await(rig.repository->fetchMessages(chat.value->liveChatId));
    // The replay starts at its first message, so only that one is due. Advancing by exactly 10 s
    // is enough to bring the second.
    QCOMPARE(page.value->messages.size(), 1);
    rig.clock.advance(10s);
    page = await(rig.repository->fetchMessages(chat.value->liveChatId, page.value->nextCursor));
    QCOMPARE(page.value->messages.size(), 1);
    QCOMPARE(page.value->messages.front().text, QStringLiteral("ten seconds on"));
}

// Called from the program's main(), which has already made the application object that the network
// classes and the event loop need. Returns 0 when all tests pass.
int runStandInTests(int argc, char** argv)
{
    TestStandIn tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_standin.moc"

void TestStandIn::watchPageServesThePlayer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("shows"); // in the page, when it is one
    QTest::newRow("a video") << QByteArray("GET") << "/watch?v=demo-live" << 200 << "demo-live";
    // %3Cb%3Ex is "<b>x" once decoded. The id is written into the page, so it must appear there in
    // escaped form and not as a tag.
    QTest::newRow("an id that is markup") << QByteArray("GET") << "/watch?v=%3Cb%3Ex" << 200 << "&lt;b&gt;x";
    QTest::newRow("no video") << QByteArray("GET") << "/watch" << 400 << "";
    // A second parameter is refused even though the id beside it is acceptable.
    QTest::newRow("another key") << QByteArray("GET") << "/watch?v=a&list=b" << 400 << "";
    QTest::newRow("written to") << QByteArray("POST") << "/watch?v=a" << 405 << "";
}

void TestStandIn::watchPageServesThePlayer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(int, status);
    QFETCH(QString, shows);
    Rig rig;
    const auto [answered, page]
        = rig.raw(method, QUrl::fromEncoded(rig.standin->mediaUrl().toEncoded() + target.toUtf8()));
    QCOMPARE(answered, status);
    if (status != 200)
        return;
    const QString html = QString::fromUtf8(page);
    QVERIFY(html.startsWith(QStringLiteral("<!doctype html>")));
    QVERIFY2(html.contains(shows), qPrintable(html));
    // Applied to each page served, not just the one with markup in its id, so the page's own HTML
    // cannot use this tag either.
    QVERIFY(!html.contains(QStringLiteral("<b>")));
    // Nothing of it comes from elsewhere: the local run has no internet.
    QVERIFY(!html.contains(QStringLiteral("http")));
}
