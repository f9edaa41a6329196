/*
 * Tests the chat repository in two ways: by HTTP calls to a fake server, and by feeding JSON text
 * straight to the readers of its answer types. A call test queues scripted answers, awaits the
 * repository call through run(), then checks what the server recorded and what was read from the
 * answer. A reader test takes its rows from the _data slot of the same name, and readError() tells
 * it whether the text was accepted. Both helpers turn a thrown error into text and give an empty
 * string on success. Answers must be queued before the calls that use them, in the order of those
 * calls.
 */
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

#include <QCoroTask>

#include <functional>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// Runs a call and keeps what it threw as text, so a failing call cannot hang the test.
template <typename T> QCoro::Task<QString> run(QCoro::Task<T> task, std::optional<T>* out = nullptr)
{
    // The task is held by value in this coroutine's frame, so it lives until the await ends. The
    // pointer in out must stay valid just as long; the tests pass a local that outlives waitFor().
    try {
        T value = co_await std::move(task);
        // Filled on success alone: after a caught error *out stays empty, so callers check the
        // returned text before they dereference it.
        if (out)
            *out = std::move(value);
    } catch (const ApiException& error) {
        // The prefix records which exception type arrived, so a test can tell a refused request
        // from an answer that could not be read. Other exception types are not caught here and
        // leave through the await.
        co_return QStringLiteral("ApiException ") + error.message();
    } catch (const json::FormatError& error) {
        co_return QStringLiteral("FormatError ") + QString::fromUtf8(error.what());
    }
    co_return QString();
}

// Whether a reader accepts the text; the error text when it does not.
QString readError(const std::function<void(const Json&)>& reader, const QByteArray& text)
{
    // Parsing sits inside the try as well, so a FormatError from json::parse counts as a refusal
    // just like one from the reader.
    try {
        reader(json::parse(text));
    } catch (const json::FormatError& error) {
        // An empty result means accepted, so an error whose own text is empty is reported as
        // "failed" to keep the two apart.
        return QString::fromUtf8(error.what()).isEmpty() ? QStringLiteral("failed")
                                                         : QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, init() before each test function
// and again before each data row, and a _data slot to supply the rows of its namesake.
class TstChatRepository : public QObject {
    Q_OBJECT

    FakeHttpServer server_;
    std::unique_ptr<ApiClient> api_;
    // Built from *api_ and declared after it, so it is destroyed first, while the client still
    // exists.
    std::unique_ptr<ChatRepository> repo_;

    // Needs a recorded request: init() empties the list, so use this after a call has been
    // awaited.
    const RecordedRequest& last() const { return server_.requests().last(); }

private slots:
    void initTestCase() { QVERIFY(server_.listen()); }

    void init()
    {
        // Requests recorded by the previous test or row are dropped, so last() cannot report one
        // of them.
        server_.clearRequests();
        ApiClientOptions options;
        // Read here, after initTestCase() has made the server listen.
        options.baseUrl = server_.baseUrl();
        api_ = std::make_unique<ApiClient>(options);
        repo_ = std::make_unique<ChatRepository>(*api_);
    }

    void resolveSendsModeOnlyWhenForced()
    {
        // The input carries its own ?, = and &. Sent unencoded, "&t=1s" would become a second
        // query item, and the comparison of the whole item list below would fail.
        const QString input = QStringLiteral("https://www.youtube.com/watch?v=abc&t=1s");
        server_.enqueue(ScriptedResponse::json(200, R"({"liveChatId":"lc1","videoId":"abc"})"));
        server_.enqueue(ScriptedResponse::json(200, R"({"liveChatId":"cm1","mode":"comments"})"));

        std::optional<ChatResolution> live;
        // An empty text proves that live was filled. A failed QCOMPARE leaves the function, so the
        // dereferences below are reached with a value present.
        QCOMPARE(QCoro::waitFor(run(repo_->resolve(input), &live)), QString());
        QCOMPARE(last().path, QStringLiteral("/chat/resolve"));
        QCOMPARE(last().query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { QStringLiteral("video"), input } }));
        // The first answer names no mode, so "live" here is the reader's default.
        QVERIFY(!live->isComments());
        QCOMPARE(live->mode, QStringLiteral("live"));

        std::optional<ChatResolution> comments;
        // The second argument forces comments mode, and the expected list grows by exactly one
        // item, placed after video.
        QCOMPARE(QCoro::waitFor(run(repo_->resolve(input, true), &comments)), QString());
        QCOMPARE(last().query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { QStringLiteral("video"), input },
                { QStringLiteral("mode"), QStringLiteral("comments") } }));
        QVERIFY(comments->isComments());
    }

    void fetchMessagesSendsTheCursorOnlyWhenGiven()
    {
        // One answer per call. An empty object is a valid page, so the calls succeed and the test
        // can look at the requests alone.
        server_.enqueue(ScriptedResponse::json(200, "{}"));
        server_.enqueue(ScriptedResponse::json(200, "{}"));
        QCOMPARE(
            QCoro::waitFor(run(repo_->fetchMessages(QStringLiteral("Cg0KC2FiYw"), std::nullopt))), QString());
        QCOMPARE(last().target, QByteArray("/chat/Cg0KC2FiYw/messages"));
        // Without a cursor the after key must be missing altogether, not sent with an empty value.
        QVERIFY(last().query.isEmpty());

        QCOMPARE(QCoro::waitFor(
                     run(repo_->fetchMessages(QStringLiteral("Cg0KC2FiYw"), QStringLiteral("tok+1/2")))),
            QString());
        // The cursor contains + and /, and must come out of the decoded query unchanged.
        QCOMPARE(last().query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { QStringLiteral("after"), QStringLiteral("tok+1/2") } }));
    }

    void chatIdStaysOnePathSegment()
    {
        server_.enqueue(ScriptedResponse::json(200, "{}"));
        QCOMPARE(
            QCoro::waitFor(run(repo_->fetchMessages(QStringLiteral("../admin/users?x=1#"), std::nullopt))),
            QString());
        // The decoded path shows the id complete, between /chat/ and /messages.
        QCOMPARE(last().path, QStringLiteral("/chat/../admin/users?x=1#/messages"));
        // The raw target shows how it stays whole: / is sent as %2F, ? as %3F, = as %3D and # as
        // %23. A bare / would add path segments, a bare ? would start a query, and a bare # would
        // start a fragment and cut off /messages.
        QVERIFY(last().target.startsWith("/chat/..%2Fadmin%2Fusers%3Fx%3D1%23/messages"));
        QVERIFY(last().query.isEmpty());
    }

    void channelRequests()
    {
        // One body serves all four calls: the first three are checked for their request and for
        // not failing, and the last one also for the videoId it returns.
        for (int i = 0; i < 4; ++i)
            server_.enqueue(ScriptedResponse::json(200, R"({"videoId":"live1"})"));
        // The space and the & need encoding; a bare & would end the value at "@Some Channel" and
        // start another item named co.
        const QString channel = QStringLiteral("@Some Channel&co");
        QCOMPARE(QCoro::waitFor(run(repo_->fetchChannelVideos(channel))), QString());
        QCOMPARE(last().path, QStringLiteral("/channel/videos"));
        QCOMPARE(last().query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { "channel", channel } }));
        QCOMPARE(
            QCoro::waitFor(run(repo_->fetchChannelVideos(channel, QStringLiteral("page 2")))), QString());
        QCOMPARE(last().query.queryItems(QUrl::FullyDecoded),
            (QList<QPair<QString, QString>> { { "channel", channel }, { "pageToken", "page 2" } }));
        QCOMPARE(QCoro::waitFor(run(repo_->fetchChannelInfo(channel))), QString());
        QCOMPARE(last().path, QStringLiteral("/channel/info"));
        std::optional<QString> videoId;
        QCOMPARE(QCoro::waitFor(run(repo_->findLiveVideoForChannel(channel), &videoId)), QString());
        QCOMPARE(last().path, QStringLiteral("/channel/live"));
        QCOMPARE(last().query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded), channel);
        QCOMPARE(*videoId, QStringLiteral("live1"));
    }

    void quotaAndFailuresPassThrough()
    {
        // The three answers are used in order: one for the quota call, then a 404 and a wrongly
        // typed videoId for the two channel calls.
        server_.enqueue(
            ScriptedResponse::json(200, R"({"used":5000,"total":10000,"resetsAt":"2024-05-01T07:00:00Z"})"));
        server_.enqueue(ScriptedResponse::json(404, R"({"message":"Not live"})"));
        server_.enqueue(ScriptedResponse::json(200, R"({"videoId":7})"));
        std::optional<QuotaStatus> quota;
        QCOMPARE(QCoro::waitFor(run(repo_->fetchQuota(), &quota)), QString());
        QCOMPARE(last().path, QStringLiteral("/chat/quota"));
        // 5000 used of 10000 gives 0.5.
        QCOMPARE(quota->fractionUsed(), 0.5);
        QCOMPARE(quota->resetsAt, Timestamp::parseIso(u"2024-05-01T07:00:00Z"));
        // The message in the 404 body becomes the text of the ApiException.
        QCOMPARE(QCoro::waitFor(run(repo_->findLiveVideoForChannel(QStringLiteral("UCx")))),
            QStringLiteral("ApiException Not live"));
        // Status 200 is not enough: videoId is the number 7, so reading it throws. Just the prefix
        // is compared, which leaves the error's wording free to change.
        QVERIFY(QCoro::waitFor(run(repo_->findLiveVideoForChannel(QStringLiteral("UCx"))))
                    .startsWith(QLatin1String("FormatError")));
    }

    void convertAmountsPostsItemsInOrder()
    {
        server_.enqueue(ScriptedResponse::json(
            200, R"({"results":[{"gbpValue":4,"gbpDisplay":"£4.00"},{"gbpValue":null,"gbpDisplay":null}]})"));
        std::optional<QList<ConversionResult>> results;
        QCOMPARE(QCoro::waitFor(run(
                     repo_->convertAmounts({ { 5.0, "USD" }, { 1500, "JPY" }, { 2.5, "EUR" } }), &results)),
            QString());
        QCOMPARE(last().method, QByteArray("POST"));
        QCOMPARE(last().path, QStringLiteral("/chat/convert"));
        // Compared byte for byte, so key order and number format count too: the integer 1500 is
        // held as a real and is written as 1500.0.
        QCOMPARE(last().body,
            QByteArray(
                R"({"items":[{"amount":5.0,"currency":"USD"},{"amount":1500.0,"currency":"JPY"},{"amount":2.5,"currency":"EUR"}]})"));
        // Three items, two results: the third item stays unconverted.
        QCOMPARE(results->size(), 2);
        QCOMPARE(results->at(0).gbpValue, 4.0);
        QCOMPARE(results->at(0).gbpDisplay, QStringLiteral("£4.00"));
        // JSON null for either key is read as an absent value, not as 0 or as a failure.
        QVERIFY(!results->at(1).gbpValue && !results->at(1).gbpDisplay);
    }

    void aDamagedMessageCostsItselfOnly_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        // How many of the 41 messages sent are expected in the page: 41 if the damaged one is
        // kept, 40 if it is left out.
        QTest::addColumn<int>("shown");
        // The name expected after decoding. In the first row the bytes are C3 28 FF: C3 opens a
        // two-byte sequence, but 28 is a plain "(" and cannot continue it, so C3 becomes U+FFFD,
        // "(" stays, and FF, which is never valid in UTF-8, becomes a second U+FFFD.
        QTest::addColumn<QString>("authorName");
        // Read as a browser's reader would: the damaged text becomes U+FFFD, the number too large is absent.
        QTest::newRow("raw bytes that are no UTF-8 in a name")
            << QByteArray("{\"id\":\"bad\",\"authorName\":\"Ann\xC3\x28\xFF\"}") << 41
            << QStringLiteral(u"Ann\uFFFD(\uFFFD");
        QTest::newRow("a lone surrogate")
            << QByteArray(R"({"id":"bad","authorName":"Bo\ud800"})") << 41 << QStringLiteral(u"Bo\uFFFD");
        // 1e400 is beyond the range of a double, which ends near 1.8e308. The message is kept and
        // its likeCount is left absent.
        QTest::newRow("a count beyond any number")
            << QByteArray(R"({"id":"bad","authorName":"Cy","likeCount":1e400})") << 41
            << QStringLiteral("Cy");
        // The id is required, so this message is dropped; the name column is not compared for this
        // row.
        QTest::newRow("a message without an id") << QByteArray(R"({"authorName":"Di"})") << 40 << QString();
    }

    void aDamagedMessageCostsItselfOnly()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(int, shown);
        QFETCH(QString, authorName);
        // The body is joined from raw bytes because the damaged text must reach the client exactly
        // as written, and a JSON writer could refuse or repair it.
        QByteArray body = R"({"nextCursor":"next","messages":[)";
        for (int i = 0; i < 41; ++i) {
            if (i > 0)
                body += ',';
            // The damaged message takes index 20, in place of m20, with 20 good messages on either
            // side.
            body += i == 20 ? damaged
                            : QByteArray(R"({"id":"m)" + QByteArray::number(i) + R"(","text":"hi"})");
        }
        body += "]}";
        server_.enqueue(ScriptedResponse::json(200, body));

        std::optional<ChatPage> page;
        QCOMPARE(QCoro::waitFor(run(repo_->fetchMessages(QStringLiteral("chat"), std::nullopt), &page)),
            QString());
        QCOMPARE(page->messages.size(), shown);
        // Kept and skipped messages must add up to the 41 sent, so this is 0 or 1.
        QCOMPARE(page->skippedMessages, 41 - shown);
        QCOMPARE(page->nextCursor, QStringLiteral("next"));
        // The first and last ids show that reading went on past the damaged message to the end of
        // the list.
        QCOMPARE(page->messages.first().id, QStringLiteral("m0"));
        QCOMPARE(page->messages.last().id, QStringLiteral("m40"));
        // If the damaged message was dropped, index 20 holds m21, so these checks apply to the
        // kept case alone.
        if (shown == 41) {
            QCOMPARE(page->messages[20].id, QStringLiteral("bad"));
            QCOMPARE(page->messages[20].authorName, authorName);
            // True for each kept row: two of them send no likeCount, and the third sends 1e400.
            QVERIFY(!page->messages[20].likeCount);
        }
    }

    void resolutionReader_data()
    {
        // In these rows liveChatId is the one required key. Other keys may be missing, but a title
        // of the wrong type fails the whole answer.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        // This column and the next are not compared in rows that expect a failure, so their empty
        // texts there are placeholders.
        QTest::addColumn<QString>("videoId");
        QTest::addColumn<QString>("mode");
        QTest::newRow("minimal") << QByteArray(R"({"liveChatId":"lc"})") << false << ""
                                 << "live";
        QTest::newRow("full") << QByteArray(
            R"({"liveChatId":"lc","videoId":"v","title":"T","channelTitle":"C","channelId":"UC1","mode":"comments"})")
                              << false << "v"
                              << "comments";
        QTest::newRow("no liveChatId") << QByteArray(R"({"videoId":"v"})") << true << ""
                                       << "";
        QTest::newRow("liveChatId not text") << QByteArray(R"({"liveChatId":5})") << true << ""
                                             << "";
        QTest::newRow("title not text") << QByteArray(R"({"liveChatId":"lc","title":1})") << true << ""
                                        << "";
        QTest::newRow("answer not an object") << QByteArray(R"(["lc"])") << true << ""
                                              << "";
    }

    void resolutionReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QString, videoId);
        QFETCH(QString, mode);
        ChatResolution read;
        // The lambda assigns after fromJson() returns, so a refused text leaves read at its
        // defaults.
        const QString error = readError([&read](const Json& j) { read = ChatResolution::fromJson(j); }, json);
        QCOMPARE(!error.isEmpty(), fails);
        if (!fails) {
            QCOMPARE(read.videoId, videoId);
            QCOMPARE(read.mode, mode);
        }
    }

    void pageReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("messages");
        QTest::addColumn<bool>("hasCursor");
        // Rows without pollingIntervalMillis expect the default of 3000 ms. A fractional value is
        // cut, not rounded: 1500.7 gives 1500.
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("quota");
        QTest::newRow("empty page: stream over") << QByteArray("{}") << false << 0 << false << 3000 << false;
        QTest::newRow("fractional interval")
            << QByteArray(R"({"pollingIntervalMillis":1500.7,"nextCursor":"c"})") << false << 0 << true
            << 1500 << false;
        // A null list is read as an empty one.
        QTest::newRow("messages null")
            << QByteArray(R"({"messages":null,"quotaExceeded":true})") << false << 0 << false << 3000 << true;
        // The reader does not merge equal ids: a, a, b stay three messages.
        QTest::newRow("duplicates kept") << QByteArray(R"({"messages":[{"id":"a"},{"id":"a"},{"id":"b"}]})")
                                         << false << 3 << false << 3000 << false;
        // A wrong type at page level fails the page, unlike a bad element inside the list. The
        // remaining columns of a failing row are not compared.
        QTest::newRow("messages not a list")
            << QByteArray(R"({"messages":{"id":"a"}})") << true << 0 << false << 0 << false;
        QTest::newRow("a message not an object is left out")
            << QByteArray(R"({"messages":[{"id":"a"},"b"]})") << false << 1 << false << 3000 << false;
        // Of four messages the second has no id and the third has a text likeCount, so a and d
        // remain. Compare the 1e400 case above: a number too large costs just the count, a value
        // of the wrong type costs the message.
        QTest::newRow("an unreadable message is left out, the rest kept")
            << QByteArray(
                   R"({"messages":[{"id":"a"},{"text":"no id"},{"id":"c","likeCount":"x"},{"id":"d"}]})")
            << false << 2 << false << 3000 << false;
        QTest::newRow("cursor not text")
            << QByteArray(R"({"nextCursor":1})") << true << 0 << false << 0 << false;
        QTest::newRow("quota flag not a bool")
            << QByteArray(R"({"quotaExceeded":"yes"})") << true << 0 << false << 0 << false;
    }

    void pageReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(int, messages);
        QFETCH(bool, hasCursor);
        QFETCH(int, intervalMs);
        QFETCH(bool, quota);
        ChatPage page;
        const QString error = readError([&page](const Json& j) { page = ChatPage::fromJson(j); }, json);
        QCOMPARE(!error.isEmpty(), fails);
        if (fails)
            return;
        QCOMPARE(page.messages.size(), messages);
        // The local json hides the namespace for ordinary use, but a name before :: is looked up
        // among namespaces and types alone, so json::parse(json) passes the fetched bytes to the
        // namespace's function.
        const Json decoded = json::parse(json);
        const Json* list = json::find(decoded, "messages");
        // The elements sent minus those read must equal the skipped count; for the row with four
        // messages that is 4 - 2 = 2. Without a messages key the first term is 0.
        QCOMPARE(page.skippedMessages, (list ? int(list->size()) : 0) - messages);
        QCOMPARE(page.nextCursor.has_value(), hasCursor);
        QCOMPARE(page.pollingInterval.count(), intervalMs);
        QCOMPARE(page.quotaExceeded, quota);
    }

    void quotaReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<bool>("hasReset");
        QTest::newRow("defaults") << QByteArray("{}") << 0.0 << false;
        // A total of 0 gives a fraction of 0 instead of a division by zero.
        QTest::newRow("total 0") << QByteArray(R"({"used":10,"total":0})") << 0.0 << false;
        // 12000 / 10000 would be 1.2; the fraction is capped at 1.
        QTest::newRow("used above total") << QByteArray(R"({"used":12000,"total":10000})") << 1.0 << false;
        // Each count is cut to an integer before the division: 2500 / 10000 is exactly 0.25, while
        // the untruncated values would give about 0.25009 and fail the comparison. Keys goes from
        // 3.7 to 3.
        QTest::newRow("reals truncated")
            << QByteArray(R"({"used":2500.9,"total":10000.2,"keys":3.7})") << 0.25 << false;
        // A reset time that is text but no date is treated as absent, and the rest of the quota is
        // still read.
        QTest::newRow("unreadable reset time") << QByteArray(R"({"resetsAt":"tomorrow"})") << 0.0 << false;
        QTest::newRow("reset time") << QByteArray(R"({"resetsAt":"2024-05-01T07:00:00.000Z"})") << 0.0
                                    << true;
    }

    void quotaReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(double, fraction);
        QFETCH(bool, hasReset);
        // Each row here expects success, so the reader is called directly, without readError().
        const QuotaStatus quota = QuotaStatus::fromJson(json::parse(json));
        QCOMPARE(quota.fractionUsed(), fraction);
        QCOMPARE(quota.resetsAt.has_value(), hasReset);
        // A plain search in the raw text, which matches just the row that sends a keys count.
        if (json.contains("keys"))
            QCOMPARE(quota.keys, 3);
    }

    void conversionReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        // The number of results doubles as the success flag, so there is no separate fails column.
        QTest::addColumn<int>("results"); // -1: fails
        QTest::newRow("results absent") << QByteArray("{}") << 0;
        QTest::newRow("results null") << QByteArray(R"({"results":null})") << 0;
        // A whole number is accepted where a real is expected.
        QTest::newRow("integer value") << QByteArray(R"({"results":[{"gbpValue":3}]})") << 1;
        QTest::newRow("display not text") << QByteArray(R"({"results":[{"gbpDisplay":3}]})") << -1;
        // One bad element fails the whole list, whereas a chat page leaves out a bad message and
        // keeps the others.
        QTest::newRow("element not an object") << QByteArray(R"({"results":[1]})") << -1;
        QTest::newRow("value not a number") << QByteArray(R"({"results":[{"gbpValue":"3"}]})") << -1;
    }

    void conversionReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(int, results);
        QList<ConversionResult> read;
        const QString error
            = readError([&read](const Json& j) { read = ConversionResult::listFromAnswer(j); }, json);
        // Both sides are booleans: no error text must go together with a count of 0 or more.
        QCOMPARE(error.isEmpty(), results >= 0);
        if (results >= 0)
            QCOMPARE(read.size(), results);
    }

    void videoReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("title");
        // Milliseconds since 1970. A published time that is missing, empty or no date falls back
        // to 0.
        QTest::addColumn<qint64>("publishedMs");
        // The LiveStatus value as an int, converted back for comparison in videoReader().
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("hasScheduled");
        QTest::newRow("no title") << QByteArray(R"({"videoId":"v"})") << false << "Untitled" << qint64(0)
                                  << int(LiveStatus::none) << false;
        QTest::newRow("empty published time") << QByteArray(R"({"videoId":"v","title":"T","publishedAt":""})")
                                              << false << "T" << qint64(0) << int(LiveStatus::none) << false;
        QTest::newRow("published time not a date")
            << QByteArray(R"({"videoId":"v","publishedAt":"yesterday"})") << false << "Untitled" << qint64(0)
            << int(LiveStatus::none) << false;
        // One second after the epoch, to set a time that was really read apart from the fallback
        // of 0.
        QTest::newRow("published time")
            << QByteArray(R"({"videoId":"v","publishedAt":"1970-01-01T00:00:01Z"})") << false << "Untitled"
            << qint64(1000) << int(LiveStatus::none) << false;
        QTest::newRow("live") << QByteArray(R"({"videoId":"v","liveStatus":"live"})") << false << "Untitled"
                              << qint64(0) << int(LiveStatus::live) << false;
        QTest::newRow("upcoming") << QByteArray(
            R"({"videoId":"v","liveStatus":"upcoming","scheduledStartTime":"2024-05-01T18:00:00Z"})")
                                  << false << "Untitled" << qint64(0) << int(LiveStatus::upcoming) << true;
        // The status text is matched by exact case; unknown text gives none instead of a failure.
        QTest::newRow("LIVE in capitals") << QByteArray(R"({"videoId":"v","liveStatus":"LIVE"})") << false
                                          << "Untitled" << qint64(0) << int(LiveStatus::none) << false;
        // The scheduled time has no epoch fallback: empty text leaves it absent.
        QTest::newRow("empty scheduled time")
            << QByteArray(R"({"videoId":"v","scheduledStartTime":""})") << false << "Untitled" << qint64(0)
            << int(LiveStatus::none) << false;
        QTest::newRow("channelId not text")
            << QByteArray(R"({"videoId":"v","channelId":3})") << true << "" << qint64(0) << 0 << false;
        QTest::newRow("liveStatus not text")
            << QByteArray(R"({"videoId":"v","liveStatus":true})") << true << "" << qint64(0) << 0 << false;
        // Text that is no date is tolerated, but a number in its place is a wrong type and fails
        // the video.
        QTest::newRow("publishedAt a number")
            << QByteArray(R"({"videoId":"v","publishedAt":0})") << true << "" << qint64(0) << 0 << false;
    }

    void videoReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QString, title);
        QFETCH(qint64, publishedMs);
        QFETCH(int, status);
        QFETCH(bool, hasScheduled);
        DiscoverVideo video;
        const QString error
            = readError([&video](const Json& j) { video = DiscoverVideo::fromJson(j); }, json);
        QCOMPARE(!error.isEmpty(), fails);
        if (fails)
            return;
        QCOMPARE(video.title, title);
        QCOMPARE(video.publishedAt.millis(), publishedMs);
        // Holds for the fallback time as well as for one that was read.
        QVERIFY(video.publishedAt.isUtc());
        QCOMPARE(int(video.liveStatus), status);
        QCOMPARE(video.scheduledStartTime.has_value(), hasScheduled);
    }

    void videosPageReader()
    {
        const ChannelVideosPage page = ChannelVideosPage::fromJson(json::parse(
            R"({"videos":[{"videoId":"a"},{"title":"no id"},{"videoId":""},{"videoId":"b"}],"nextPageToken":"n2"})"));
        // Of four entries, the one without a videoId and the one with an empty videoId are
        // dropped, leaving a and b in their order.
        QCOMPARE(page.videos.size(), 2);
        QCOMPARE(page.videos[0].videoId, QStringLiteral("a"));
        QCOMPARE(page.videos[1].videoId, QStringLiteral("b"));
        QCOMPARE(page.nextPageToken, QStringLiteral("n2"));
        QVERIFY(ChannelVideosPage::fromJson(json::parse("{}")).videos.isEmpty());
        // An entry that is not an object fails the whole page here, while ChatPage leaves such an
        // entry out.
        QVERIFY(!readError([](const Json& j) { ChannelVideosPage::fromJson(j); }, R"({"videos":["a"]})")
                     .isEmpty());
        // A single object in place of the list is refused, not taken as a list of one.
        QVERIFY(
            !readError([](const Json& j) { ChannelVideosPage::fromJson(j); }, R"({"videos":{"videoId":"a"}})")
                 .isEmpty());
    }

    void channelInfoReader_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<qint64>("subscribers"); // -1: absent
        QTest::newRow("fractional count")
            << QByteArray(R"({"title":"T","subscriberCount":1234.9})") << false << qint64(1234);
        QTest::newRow("missing count") << QByteArray(R"({"title":"T"})") << false << qint64(-1);
        // These keys are checked for their type even though the test compares none of their
        // values; the next two rows show that a wrong type in one of them fails the whole answer.
        QTest::newRow("checked keys of the right type")
            << QByteArray(R"({"channelId":"UC","handle":"@h","viewCount":5.5})") << false << qint64(-1);
        QTest::newRow("viewCount not a number") << QByteArray(R"({"viewCount":"5"})") << true << qint64(-1);
        QTest::newRow("handle not text") << QByteArray(R"({"handle":5})") << true << qint64(-1);
        QTest::newRow("count not a number")
            << QByteArray(R"({"subscriberCount":"1k"})") << true << qint64(-1);
    }

    void channelInfoReader()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(qint64, subscribers);
        ChannelInfo info;
        const QString error = readError([&info](const Json& j) { info = ChannelInfo::fromJson(j); }, json);
        QCOMPARE(!error.isEmpty(), fails);
        // An absent count is mapped to -1 to match the table, where no real count is negative.
        if (!fails)
            QCOMPARE(info.subscriberCount.value_or(-1), subscribers);
    }
};

// Supplies a main() with a QCoreApplication, enough for the event loop that waitFor() and the
// network code need, without a display. The .moc file is included last because a Q_OBJECT class
// defined in a .cpp needs its generated code in the same file, after the class.
QTEST_GUILESS_MAIN(TstChatRepository)
#include "tst_chat_repository.moc"
