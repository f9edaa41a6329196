/*
 * Drives the YouTube read and write services over real HTTP against a local scripted server, then
 * checks both what they sent and what they returned. A test first queues answers or installs a
 * handler, then builds a service from options(), runs its coroutine through run(), and compares
 * the resulting Outcome and the recorded requests with the expected ones. Errors travel as
 * exceptions inside the coroutine; capture() turns them into plain values so that a failing call
 * can be compared like a successful one. The server, the token on offer and the log of requested
 * scopes are shared members that init() sets afresh, so answers and changes to the token have to
 * be in place before the task starts.
 */
#include "app/chat/youtube/youtube_read_exception.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "app/chat/youtube/youtube_transport_error.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

#include <QCoroTask>

#include <chrono>
#include <type_traits>
#include <variant>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::RecordedRequest;
using corvalis::testing::ScriptedResponse;

namespace {

// Tells which catch clause in capture() took the exception. None is the starting value and stays
// when nothing was thrown, so a test can check for success and for the kind of error with one
// comparison.
enum class Failure { None, Read, Write, Transport, Format, Other };

// A task's outcome as a value: QCoro::waitFor never returns from a task that throws.
template <typename T> struct Outcome {
    // Holds the result only when the task finished normally. A void task stores std::monostate
    // here, because std::optional<void> is not a valid type; that way "has a value" means success
    // for both kinds of task.
    std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
    Failure failure = Failure::None;
    QString message;
};

// Takes the task by value so that the coroutine frame owns it until it has finished. QCoro tasks
// start running when they are created, and an exception thrown early is kept in the task and comes
// out at the co_await below, inside the try block.
template <typename T> QCoro::Task<Outcome<T>> capture(QCoro::Task<T> task)
{
    Outcome<T> outcome;
    try {
        // The result of awaiting a void task cannot be assigned to anything, so the two cases need
        // separate code chosen at compile time.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            outcome.value = std::monostate {};
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (const YoutubeReadException& e) {
        // The services' own exceptions carry their wording in message(), which is the text the
        // failure tables compare letter for letter.
        outcome.failure = Failure::Read;
        outcome.message = e.message();
    } catch (const YoutubeWriteException& e) {
        outcome.failure = Failure::Write;
        outcome.message = e.message();
    } catch (const YoutubeTransportError& e) {
        outcome.failure = Failure::Transport;
        outcome.message = QString::fromUtf8(e.what());
    } catch (const FormatError& e) {
        outcome.failure = Failure::Format;
        outcome.message = QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        // This clause has to stay last: the first matching clause wins, so placed higher it would
        // take any type derived from std::exception and report Other in place of the exact kind.
        // Here it catches, for example, the std::runtime_error from the failing token source.
        outcome.failure = Failure::Other;
        outcome.message = QString::fromUtf8(e.what());
    }
    co_return outcome;
}

// Blocks the test until the task is done while waitFor() runs an event loop, so socket and timer
// events of this thread are still handled. A task that never finishes would hang here, which is
// why the silent-server test waits by other means.
template <typename T> Outcome<T> run(QCoro::Task<T> task) { return QCoro::waitFor(capture(std::move(task))); }

// One arg(n) call fills all three %1 markers, since QString::arg() replaces each occurrence of the
// lowest-numbered marker. For n = 7 the item has id "sub-7", title "Channel 7" and channel id
// "UC7", so a test can tell from the channel id which item it got.
QByteArray subscriptionItem(int n)
{
    return QStringLiteral("{\"id\":\"sub-%1\",\"snippet\":{\"title\":\"Channel "
                          "%1\",\"resourceId\":{\"kind\":\"youtube#channel\",\"channelId\":\"UC%1\"}}}")
        .arg(n)
        .toUtf8();
}

// Builds a page for the half-open range from..from+count: (50, 50) gives UC50 to UC99. The token
// is pasted into the JSON without escaping, so pass only tokens free of quotes and backslashes.
QByteArray subscriptionsPage(int from, int count, const QByteArray& nextPageToken = {})
{
    QByteArrayList items;
    for (int n = from; n < from + count; ++n)
        items.append(subscriptionItem(n));
    QByteArray body = "{\"items\":[" + items.join(',') + "]";
    // An empty token leaves the key out altogether, which is one of the forms that marks the last
    // page.
    if (!nextPageToken.isEmpty())
        body += ",\"nextPageToken\":\"" + nextPageToken + "\"";
    return body + "}";
}

QString pageTokenOf(const RecordedRequest& request)
{
    // Decodes percent escapes fully, so "p2%26x%3D1" comes back as "p2&x=1". A request without the
    // parameter gives an empty string, which the handlers below take as the sign of the first
    // page.
    return request.query.queryItemValue(QStringLiteral("pageToken"), QUrl::FullyDecoded);
}

// The write operations with fixed arguments, so table rows can name them.
QCoro::Task<void> runWrite(YoutubeWriteService& service, const QString& operation)
{
    // The text mixes curly quotes, a dash and an emoji so that the expected body in
    // writeRequests_data() also proves UTF-8 encoding, including a character outside the 16-bit
    // range.
    if (operation == QLatin1String("postMessage"))
        return service.postMessage(QStringLiteral("chat-1"), QStringLiteral("Hello “all” — 👋"));
    if (operation == QLatin1String("deleteMessage"))
        return service.deleteMessage(QStringLiteral("msg-1"));
    // Called without a duration, banUser() is expected to send a permanent ban; the same call with
    // 300 below is expected to send a temporary one of 300 seconds.
    if (operation == QLatin1String("ban"))
        return service.banUser(QStringLiteral("UCauthor"), QStringLiteral("chat-1"));
    if (operation == QLatin1String("timeout"))
        return service.banUser(QStringLiteral("UCauthor"), QStringLiteral("chat-1"), 300);
    if (operation == QLatin1String("like"))
        return service.rateVideo(QStringLiteral("like"), QStringLiteral("vid-1"));
    // Taking back a like is not a separate endpoint: it is a rating of "none" on the same call.
    if (operation == QLatin1String("unlike"))
        return service.rateVideo(QStringLiteral("none"), QStringLiteral("vid-1"));
    if (operation == QLatin1String("subscribe"))
        return service.subscribe(QStringLiteral("UCchannel"));
    if (operation == QLatin1String("unsubscribe"))
        return service.unsubscribe(QStringLiteral("sub-1"));
    // postCommentReply() yields the new comment's id, so its task has another type than the other
    // writes. The wrapper awaits it and drops the id to fit Task<void>.
    if (operation == QLatin1String("postCommentReply")) {
        // The service comes in as a parameter and not as a capture. Parameters are kept in the
        // coroutine frame, whereas captures would stay in the temporary lambda object, which is
        // gone as soon as this return statement ends while the coroutine may still be waiting.
        return [](YoutubeWriteService& s) -> QCoro::Task<void> {
            co_await s.postCommentReply(QStringLiteral("comment-1"), QStringLiteral("Thanks!"));
        }(service);
    }
    // qFatal() does not return, so no task has to be made up here. A misspelt operation in a table
    // row stops the whole run at once.
    qFatal("unknown operation");
}

} // namespace

// QTest finds the tests through the meta-object and calls each private slot as one test. A slot
// named like a test plus "_data" supplies its rows; the test is then called once per row and reads
// the columns with QFETCH or QTEST. Helpers therefore sit in the plain private section, where they
// are not taken for tests.
class TestYoutube : public QObject {
    Q_OBJECT

private:
    // Usable only between init() and cleanup(). The test object is its parent, but cleanup()
    // deletes it earlier.
    FakeHttpServer* server_ = nullptr;
    // What the token callback hands out; nullopt plays the part of a permission that was not
    // granted.
    std::optional<QString> token_;
    // Gains one entry per call of the token callback, each entry being the list of scopes asked
    // for. Comparing the whole list checks the number of asks as well as their content.
    QList<QStringList> scopesAsked_;

    YoutubeApiOptions options()
    {
        YoutubeApiOptions options;
        // Read the address only after the server has started to listen, as init() sees to; the
        // port is part of it.
        options.baseUrl = server_->baseUrl();
        // Captures this and not a copy of the token, so a test may reset token_ before or after
        // building the options. The coroutine never suspends: it runs to its end within the call,
        // so it does not rely on the lambda object staying alive afterwards.
        options.tokenForScopes = [this](QStringList scopes) -> QCoro::Task<std::optional<QString>> {
            scopesAsked_.append(scopes);
            co_return token_;
        };
        return options;
    }

    // A port nobody listens on: the connection is refused.
    YoutubeApiOptions unreachable()
    {
        // The local variable hides the method of the same name, hence the explicit this->.
        YoutubeApiOptions options = this->options();
        FakeHttpServer closed;
        // QVERIFY expands to a bare return on failure, which does not compile in a function that
        // returns a value, so it is wrapped in a void lambda. The short-lived server only serves
        // to obtain a port number that was free a moment ago; it is destroyed when this function
        // returns.
        [&] { QVERIFY(closed.listen()); }();
        options.baseUrl = closed.baseUrl();
        return options;
    }

private slots:
    // QTest runs this before each test and, for tests with a table, before each row. Request
    // counts and scope logs therefore start from zero every time, which the exact counts below
    // depend on.
    void init()
    {
        server_ = new FakeHttpServer(this);
        QVERIFY(server_->listen());
        // The reads and writes are expected to send this very text after "Bearer " in the
        // Authorization header.
        token_ = QStringLiteral("ya29.token");
        scopesAsked_.clear();
    }

    void cleanup()
    {
        // Runs after a failed test too. Deleting here closes the port after each row; left to the
        // parent, one server per row would stay open until the whole run ends.
        delete server_;
        server_ = nullptr;
    }

    void builtForTheConfiguredApi()
    {
        QVERIFY(YoutubeApiOptions::defaultBaseUrl().isValid());
        // QUrl::isValid() also accepts relative addresses without a scheme, so validity alone
        // would not show that this is a full base address.
        QVERIFY(!YoutubeApiOptions::defaultBaseUrl().scheme().isEmpty());
    }

    // ---- reads ------------------------------------------------------------------------------------

    void myChannelRequest()
    {
        // Offers two thumbnail sizes so that the choice shows: "h.jpg" from the high entry is
        // expected, not "d.jpg" from the default one.
        server_->enqueue(ScriptedResponse::json(200,
            R"({"items":[{"id":"UCme","snippet":{"title":"Me","customUrl":"@me",)"
            R"("thumbnails":{"default":{"url":"d.jpg"},"high":{"url":"h.jpg"}}}}]})"));
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchMyChannel());
        QCOMPARE(outcome.failure, Failure::None);
        // There are two layers of optional. The outer one is set when the call did not throw, the
        // inner one when the account has a channel; both must hold before the double dereference
        // below.
        QVERIFY(outcome.value && *outcome.value);
        const MyChannel channel = **outcome.value;
        QCOMPARE(channel.channelId, QStringLiteral("UCme"));
        QCOMPARE(channel.title, QStringLiteral("Me"));
        QCOMPARE(channel.handle, std::optional<QString>(QStringLiteral("@me")));
        QCOMPARE(channel.thumbnailUrl, std::optional<QString>(QStringLiteral("h.jpg")));

        QCOMPARE(server_->requests().size(), 1);
        const RecordedRequest& request = server_->requests().front();
        QCOMPARE(request.method, QByteArray("GET"));
        // The target is compared byte for byte, so a changed order of the query parameters fails
        // here as well.
        QCOMPARE(request.target, QByteArray("/youtube/v3/channels?part=snippet&mine=true"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ya29.token"));
        QCOMPARE(request.body, QByteArray());
        // Exactly one ask with exactly one scope: reading is expected to get by with the read-only
        // permission and not to ask for the wider one that writes use.
        QCOMPARE(scopesAsked_,
            QList<QStringList> { { QStringLiteral("https://www.googleapis.com/auth/youtube.readonly") } });
    }

    void myChannelAnswer_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("channelId");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("handle"); // "-" for none
        QTest::addColumn<QString>("thumbnail"); // "-" for none

        // In this row and the next two there is no channel, which is a normal answer and not an
        // error. The remaining columns are only fillers, as the test returns before comparing
        // them.
        QTest::newRow("no items: no channel")
            << QByteArray("{\"kind\":\"youtube#channelListResponse\"}") << false << ""
            << ""
            << ""
            << "";
        QTest::newRow("empty items") << QByteArray(R"({"items":[]})") << false << ""
                                     << ""
                                     << ""
                                     << "";
        // Valid JSON of another type than an object counts as "no channel", while an "items" of
        // the wrong type is a format error in readAnswersOfTheWrongShape_data().
        QTest::newRow("body not an object") << QByteArray("[1,2]") << false << ""
                                            << ""
                                            << ""
                                            << "";
        QTest::newRow("bare item") << QByteArray(R"({"items":[{}]})") << true << ""
                                   << "My channel"
                                   << "-"
                                   << "-";
        QTest::newRow("no title") << QByteArray(R"({"items":[{"id":"UC1","snippet":{"customUrl":"@x"}}]})")
                                  << true << "UC1"
                                  << "My channel"
                                  << "@x"
                                  << "-";
        // The sizes are tried in the order high, medium, default, and an empty url counts as
        // absent: high is "" here, so "m.jpg" wins although default is filled too.
        QTest::newRow("empty high url, medium used")
            << QByteArray(R"({"items":[{"id":"UC1","snippet":{"title":"T","thumbnails":)"
                          R"({"high":{"url":""},"medium":{"url":"m.jpg"},"default":{"url":"d.jpg"}}}}]})")
            << true << "UC1"
            << "T"
            << "-"
            << "m.jpg";
        // Thumbnails are read leniently, unlike titles: high is a string instead of an object and
        // medium has a number as url, so both are passed over and "d.jpg" is used without an
        // error.
        QTest::newRow("odd thumbnail entries skipped")
            << QByteArray(R"({"items":[{"id":"UC1","snippet":{"title":"T","thumbnails":)"
                          R"({"high":"h.jpg","medium":{"url":5},"default":{"url":"d.jpg"}}}}]})")
            << true << "UC1"
            << "T"
            << "-"
            << "d.jpg";
        QTest::newRow("thumbnails not an object")
            << QByteArray(R"({"items":[{"id":"UC1","snippet":{"title":"T","thumbnails":["x"]}}]})") << true
            << "UC1"
            << "T"
            << "-"
            << "-";
        QTest::newRow("only the first item counts")
            << QByteArray(R"({"items":[{"id":"UC1","snippet":{"title":"A"}},{"id":"UC2"}]})") << true << "UC1"
            << "A"
            << "-"
            << "-";
    }

    void myChannelAnswer()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        server_->enqueue(ScriptedResponse::json(200, body));
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchMyChannel());
        QCOMPARE(outcome.failure, Failure::None);
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->has_value(), found);
        // Has to come before the double dereference, since reading an empty optional is undefined
        // behaviour.
        if (!found)
            return;
        const MyChannel& channel = **outcome.value;
        // Maps a missing value to "-" so that table cells can be plain strings. This works as long
        // as no row expects a real "-" as handle or thumbnail.
        const auto orDash = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
        QTEST(channel.channelId, "channelId");
        QTEST(channel.title, "title");
        QTEST(orDash(channel.handle), "handle");
        QTEST(orDash(channel.thumbnailUrl), "thumbnail");
    }

    // A 200 that cannot be read is the reading error itself, not a refusal worded for the user.
    void readAnswersOfTheWrongShape_data()
    {
        QTest::addColumn<bool>("subscriptions");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("channel: not JSON") << false << QByteArray("<html>");
        // An absent "items" means no channel, but one that is present with the wrong type is an
        // error.
        QTest::newRow("channel: items not a list") << false << QByteArray(R"({"items":{}})");
        QTest::newRow("channel: item not an object") << false << QByteArray(R"({"items":["UC1"]})");
        QTest::newRow("channel: title not text")
            << false << QByteArray(R"({"items":[{"snippet":{"title":1}}]})");
        QTest::newRow("channel: snippet not an object")
            << false << QByteArray(R"({"items":[{"snippet":"s"}]})");
        // An empty body is not valid JSON, so it must not pass as an empty list of subscriptions.
        QTest::newRow("subscriptions: not JSON") << true << QByteArray("");
        QTest::newRow("subscriptions: item not an object") << true << QByteArray(R"({"items":[3]})");
        // The channel id is valid here because an entry without one is skipped; that leaves the
        // title as the only fault in the row.
        QTest::newRow("subscriptions: title not text")
            << true << QByteArray(R"({"items":[{"snippet":{"title":[],"resourceId":{"channelId":"UC1"}}}]})");
    }

    void readAnswersOfTheWrongShape()
    {
        QFETCH(bool, subscriptions);
        QFETCH(QByteArray, body);
        server_->enqueue(ScriptedResponse::json(200, body));
        YoutubeReadService service(options());
        // The two calls return different types, so each branch is reduced to its Failure before
        // the conditional expression joins them.
        const Failure failure = subscriptions ? run(service.fetchSubscriptions()).failure
                                              : run(service.fetchMyChannel()).failure;
        QCOMPARE(failure, Failure::Format);
    }

    void readFailures_data()
    {
        QTest::addColumn<bool>("subscriptions");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");

        // Shared by the rows where the server explains itself. When the body has error.message,
        // that text is expected in place of the general one with the status number.
        const QByteArray apiError = R"({"error":{"code":403,"message":"The request is not permitted."}})";
        // Status 0 and an empty body are fillers: without a token no request goes out, so the
        // answer is not used.
        QTest::newRow("channel: no token") << false << false << 0 << QByteArray()
                                           << "Permission to read your YouTube channel was not granted.";
        QTest::newRow("channel: 403 with message")
            << false << true << 403 << apiError << "The request is not permitted.";
        QTest::newRow("channel: 401 without body")
            << false << true << 401 << QByteArray() << "Failed to load your channel (HTTP 401).";
        QTest::newRow("channel: 500 html") << false << true << 500 << QByteArray("<html>oops</html>")
                                           << "Failed to load your channel (HTTP 500).";
        QTest::newRow("channel: error without message")
            << false << true << 400 << QByteArray(R"({"error":{"code":400}})")
            << "Failed to load your channel (HTTP 400).";
        // Success for a read means status 200 exactly, not the whole 2xx range; a 204 brings no
        // list or channel to read.
        QTest::newRow("channel: 204 is not 200")
            << false << true << 204 << QByteArray() << "Failed to load your channel (HTTP 204).";
        QTest::newRow("subscriptions: no token")
            << true << false << 0 << QByteArray() << "Permission to read your subscriptions was not granted.";
        QTest::newRow("subscriptions: first page 403 with message")
            << true << true << 403 << apiError << "The request is not permitted.";
        // Here "error" is a string and not an object, so there is no message to take. The general
        // text must appear, and the odd shape must not turn into a format error.
        QTest::newRow("subscriptions: first page 404")
            << true << true << 404 << QByteArray(R"({"error":"notFound"})")
            << "Failed to load subscriptions (HTTP 404).";
    }

    void readFailures()
    {
        QFETCH(bool, subscriptions);
        QFETCH(bool, hasToken);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        if (!hasToken)
            token_.reset();
        server_->enqueue(ScriptedResponse::json(status, body));
        YoutubeReadService service(options());
        // Both branches boil down to the same pair of failure and text, which lets one set of
        // checks serve two different result types.
        const auto [failure, text] = [&] {
            if (subscriptions) {
                const auto outcome = run(service.fetchSubscriptions());
                return std::pair(outcome.failure, outcome.message);
            }
            const auto outcome = run(service.fetchMyChannel());
            return std::pair(outcome.failure, outcome.message);
        }();
        QCOMPARE(failure, Failure::Read);
        QCOMPARE(text, message);
        // Without a token the service must stop before it touches the network. With one, the count
        // of 1 also shows that a refused first request is not repeated.
        QCOMPARE(server_->requests().size(), hasToken ? 1 : 0);
    }

    void subscriptionPages()
    {
        // Answers by page token and not by arrival order, so a token sent wrongly is noticed.
        // Unencoded, "p2&x=1" would arrive as the token "p2" plus a parameter x, match neither
        // page and get the 500.
        server_->setHandler([](const RecordedRequest& request) {
            const QString token = pageTokenOf(request);
            // Of these four entries two drop out, one with no channel id and one with an empty id.
            // The last lacks both an id and a title and is kept. Two from here and one from the
            // second page make the three expected channels.
            if (token.isEmpty())
                return ScriptedResponse::json(200,
                    R"({"nextPageToken":"p2&x=1","items":[)"
                    R"({"id":"s1","snippet":{"title":"Alpha","resourceId":{"channelId":"UCa"},)"
                    R"("thumbnails":{"medium":{"url":"a.jpg"}}}},)"
                    R"({"id":"s-skipped","snippet":{"title":"No channel","resourceId":{}}},)"
                    R"({"id":"s-skipped-2","snippet":{"title":"Empty channel","resourceId":{"channelId":""}}},)"
                    R"({"snippet":{"resourceId":{"channelId":"UCb"}}}]})");
            if (token == QLatin1String("p2&x=1"))
                return ScriptedResponse::json(200,
                    R"({"items":[{"id":"s3","snippet":{"title":"Gamma",)"
                    R"("resourceId":{"channelId":"UCc"}}}]})");
            return ScriptedResponse::json(500, "{}");
        });
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchSubscriptions());
        QCOMPARE(outcome.failure, Failure::None);
        const QList<SubscribedChannel> channels = *outcome.value;
        QCOMPARE(channels.size(), 3);
        // The extra parentheses keep the commas inside the braces from being read as separators of
        // macro arguments.
        QCOMPARE(channels[0],
            (SubscribedChannel { QStringLiteral("UCa"), QStringLiteral("Alpha"), QStringLiteral("a.jpg"),
                QStringLiteral("s1") }));
        // A missing title becomes "Unknown", while a missing thumbnail and subscription id stay
        // nullopt. The order of the list follows the server's order.
        QCOMPARE(channels[1],
            (SubscribedChannel {
                QStringLiteral("UCb"), QStringLiteral("Unknown"), std::nullopt, std::nullopt }));
        QCOMPARE(channels[2].channelId, QStringLiteral("UCc"));

        const auto& requests = server_->requests();
        QCOMPARE(requests.size(), 2);
        for (const auto& request : requests) {
            QCOMPARE(request.method, QByteArray("GET"));
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer ya29.token"));
        }
        QCOMPARE(requests[0].target,
            QByteArray("/youtube/v3/subscriptions?part=snippet&mine=true&maxResults=50&order=alphabetical"));
        // The page token is one encoded value: its "&" adds no parameter.
        QCOMPARE(requests[1].target,
            QByteArray("/youtube/v3/subscriptions?part=snippet&mine=true&maxResults=50&order=alphabetical"
                       "&pageToken=p2%26x%3D1"));
    }

    void subscriptionsStopAfterTwentyPages()
    {
        int page = 0;
        // Offers a next page without end, so only the service's own limit can stop the loop. The
        // counter is a local captured by reference; that holds because the requests arrive while
        // run() is still waiting in this function.
        server_->setHandler([&page](const RecordedRequest&) {
            // The first call gives entries 0 to 49 and the token "page1"; the twentieth gives 950
            // to 999 and "page20", a token that must not be followed.
            const int from = page * 50;
            ++page;
            return ScriptedResponse::json(
                200, subscriptionsPage(from, 50, "page" + QByteArray::number(page)));
        });
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchSubscriptions());
        QCOMPARE(outcome.failure, Failure::None);
        // 20 pages of 50 entries. Reaching the limit is a success with the entries read so far,
        // not an error.
        QCOMPARE(outcome.value->size(), 1000);
        QCOMPARE(outcome.value->front().channelId, QStringLiteral("UC0"));
        QCOMPARE(outcome.value->back().channelId, QStringLiteral("UC999"));
        QCOMPARE(server_->requests().size(), 20);
        // The first request carries no token, so the twentieth carries the one from the nineteenth
        // answer.
        QCOMPARE(pageTokenOf(server_->requests().back()), QStringLiteral("page19"));
    }

    void subscriptionsEndWithoutNextPage_data()
    {
        // Each row is a different way of saying there are no more pages. The last is valid JSON
        // holding just a string, which counts as an empty page without a token.
        QTest::addColumn<QByteArray>("lastPage");
        QTest::newRow("no token") << QByteArray(R"({"items":[]})");
        QTest::newRow("null token") << QByteArray(R"({"nextPageToken":null})");
        QTest::newRow("empty token") << QByteArray(R"({"nextPageToken":""})");
        QTest::newRow("body not an object") << QByteArray(R"("done")");
    }

    void subscriptionsEndWithoutNextPage()
    {
        QFETCH(QByteArray, lastPage);
        // Entries UC0 and UC1 plus a token, so that a second request must follow; the final page
        // then adds nothing.
        server_->enqueue(ScriptedResponse::json(200, subscriptionsPage(0, 2, "p2")));
        server_->enqueue(ScriptedResponse::json(200, lastPage));
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchSubscriptions());
        QCOMPARE(outcome.failure, Failure::None);
        QCOMPARE(outcome.value->size(), 2);
        // Two requests mean that the token was followed once and that none of the endings led to a
        // third.
        QCOMPARE(server_->requests().size(), 2);
    }

    void laterPageRefusalKeepsWhatWasRead()
    {
        server_->enqueue(ScriptedResponse::json(200, subscriptionsPage(0, 50, "p2")));
        server_->enqueue(ScriptedResponse::json(200, subscriptionsPage(50, 50, "p3")));
        // The refusal comes only after 100 entries have been read. They are returned as a success,
        // and the caller gets no sign that the list is incomplete.
        server_->enqueue(ScriptedResponse::json(500, R"({"error":{"message":"Backend Error"}})"));
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchSubscriptions());
        QCOMPARE(outcome.failure, Failure::None);
        QCOMPARE(outcome.value->size(), 100);
        QCOMPARE(outcome.value->back().channelId, QStringLiteral("UC99"));
        // Two good pages and one refused attempt: the refused page is not asked for again.
        QCOMPARE(server_->requests().size(), 3);
    }

    void laterPageRefusalWithNothingReadFails()
    {
        // The first page succeeds but is empty. What counts is whether any entry has been read,
        // not which page failed, so the 403 on the second page is reported with the server's own
        // text.
        server_->enqueue(ScriptedResponse::json(200, R"({"items":[],"nextPageToken":"p2"})"));
        server_->enqueue(ScriptedResponse::json(403, R"({"error":{"message":"Quota"}})"));
        YoutubeReadService service(options());
        const auto outcome = run(service.fetchSubscriptions());
        QCOMPARE(outcome.failure, Failure::Read);
        QCOMPARE(outcome.message, QStringLiteral("Quota"));
    }

    // Only a refusal keeps the partial list; an unreadable later page or a lost connection fails it all.
    void laterPageBreakageLosesThePartialList_data()
    {
        QTest::addColumn<bool>("drop");
        // Holds a Failure as a plain int, a type QTest can store in a column without further
        // registration; the test casts its result in the same way.
        QTest::addColumn<int>("expected");
        QTest::newRow("connection dropped") << true << int(Failure::Transport);
        QTest::newRow("page not JSON") << false << int(Failure::Format);
    }

    void laterPageBreakageLosesThePartialList()
    {
        QFETCH(bool, drop);
        QFETCH(int, expected);
        // Every attempt at page 2 breaks: the network layer retries a dropped connection once.
        server_->setHandler([drop](const RecordedRequest& request) {
            if (pageTokenOf(request).isEmpty())
                return ScriptedResponse::json(200, subscriptionsPage(0, 3, "p2"));
            ScriptedResponse broken = ScriptedResponse::json(200, "not json");
            broken.dropConnection = drop;
            return broken;
        });
        YoutubeReadService service(options());
        QCOMPARE(int(run(service.fetchSubscriptions()).failure), expected);
    }

    void readWithoutAnAnswer()
    {
        YoutubeReadService service(unreachable());
        const auto outcome = run(service.fetchMyChannel());
        QCOMPARE(outcome.failure, Failure::Transport);
        // Only the presence of a text is checked, not its wording.
        QVERIFY(!outcome.message.isEmpty());
    }

    void tokenSourceFailureReachesTheCaller()
    {
        YoutubeApiOptions failing = options();
        failing.tokenForScopes = [](QStringList) -> QCoro::Task<std::optional<QString>> {
            // Throwing in the callback stands for a token source that itself fails, as opposed to
            // one that answers "not granted" with nullopt. The co_return after it is never
            // reached, but it makes the lambda a coroutine; without it the exception would leave
            // the call directly and not through the awaited task.
            throw std::runtime_error("token endpoint unreachable");
            co_return std::nullopt;
        };
        YoutubeReadService service(failing);
        const auto outcome = run(service.fetchMyChannel());
        // The exception arrives with its own type and text. The service does not reword it as a
        // refused permission, and the empty request list shows that nothing was sent.
        QCOMPARE(outcome.failure, Failure::Other);
        QCOMPARE(outcome.message, QStringLiteral("token endpoint unreachable"));
        QVERIFY(server_->requests().isEmpty());
    }

    // ---- writes -----------------------------------------------------------------------------------

    void writeRequests_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("body");

        // Bodies are compared as raw bytes, so the order of the JSON keys and the absence of
        // spaces are part of what is expected.
        QTest::newRow("postMessage") << "postMessage" << QByteArray("POST")
                                     << QByteArray("/youtube/v3/liveChat/messages?part=snippet")
                                     << QStringLiteral(
                                            R"({"snippet":{"liveChatId":"chat-1","type":"textMessageEvent",)"
                                            R"("textMessageDetails":{"messageText":"Hello “all” — 👋"}}})")
                                            .toUtf8();
        QTest::newRow("postCommentReply")
            << "postCommentReply" << QByteArray("POST") << QByteArray("/youtube/v3/comments?part=snippet")
            << QByteArray(R"({"snippet":{"parentId":"comment-1","textOriginal":"Thanks!"}})");
        QTest::newRow("deleteMessage")
            << "deleteMessage" << QByteArray("DELETE") << QByteArray("/youtube/v3/liveChat/messages?id=msg-1")
            << QByteArray();
        // The permanent form has no duration field at all; the time-out row below differs only in
        // its type and in banDurationSeconds.
        QTest::newRow("permanent ban")
            << "ban" << QByteArray("POST") << QByteArray("/youtube/v3/liveChat/bans?part=snippet")
            << QByteArray(R"({"snippet":{"liveChatId":"chat-1","type":"permanent",)"
                          R"("bannedUserDetails":{"channelId":"UCauthor"}}})");
        QTest::newRow("time-out")
            << "timeout" << QByteArray("POST") << QByteArray("/youtube/v3/liveChat/bans?part=snippet")
            << QByteArray(R"({"snippet":{"liveChatId":"chat-1","type":"temporary","banDurationSeconds":300,)"
                          R"("bannedUserDetails":{"channelId":"UCauthor"}}})");
        // Ratings and deletions put all their arguments in the query and send an empty body.
        QTest::newRow("like") << "like" << QByteArray("POST")
                              << QByteArray("/youtube/v3/videos/rate?id=vid-1&rating=like") << QByteArray();
        QTest::newRow("unlike") << "unlike" << QByteArray("POST")
                                << QByteArray("/youtube/v3/videos/rate?id=vid-1&rating=none") << QByteArray();
        QTest::newRow("subscribe") << "subscribe" << QByteArray("POST")
                                   << QByteArray("/youtube/v3/subscriptions?part=snippet")
                                   << QByteArray("{\"snippet\":{\"resourceId\":{\"kind\":\"youtube#channel\","
                                                 "\"channelId\":\"UCchannel\"}}}");
        QTest::newRow("unsubscribe") << "unsubscribe" << QByteArray("DELETE")
                                     << QByteArray("/youtube/v3/subscriptions?id=sub-1") << QByteArray();
    }

    void writeRequests()
    {
        QFETCH(QString, operation);
        server_->enqueue(ScriptedResponse::json(200, R"({"id":"new"})"));
        YoutubeWriteService service(options());
        const auto outcome = run(runWrite(service, operation));
        QCOMPARE(outcome.failure, Failure::None);

        QCOMPARE(server_->requests().size(), 1);
        const RecordedRequest& request = server_->requests().front();
        QTEST(request.method, "method");
        QTEST(request.target, "target");
        QTEST(request.body, "body");
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer ya29.token"));
        // The content type is only required where there is content; the operations with an empty
        // body are not checked for it.
        if (!request.body.isEmpty())
            QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Writes ask once, for another scope than reads do. The same single scope is expected for
        // all the operations in the table.
        QCOMPARE(scopesAsked_,
            QList<QStringList> { { QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl") } });
    }

    // Identifiers are single query values: an "&" in one never adds or replaces a parameter.
    void identifiersAreEncoded_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("deleteMessage")
            << "deleteMessage" << QByteArray("/youtube/v3/liveChat/messages?id=m%26id%3Dother") << "id"
            << "m&id=other";
        // The video id tries to bring its own rating. Unencoded it would add a second "rating"
        // parameter; encoded as %26 and %3D it stays part of the id.
        QTest::newRow("rateVideo") << "rateVideo"
                                   << QByteArray(
                                          "/youtube/v3/videos/rate?id=v%26rating%3Ddislike&rating=like")
                                   << "id"
                                   << "v&rating=dislike";
        // Also holds a "#", which unencoded would begin the fragment of the address and cut off
        // the rest of the id.
        QTest::newRow("unsubscribe") << "unsubscribe"
                                     << QByteArray("/youtube/v3/subscriptions?id=s%26id%3Dx%23y") << "id"
                                     << "s&id=x#y";
    }

    void identifiersAreEncoded()
    {
        QFETCH(QString, operation);
        QFETCH(QString, key);
        QFETCH(QString, value);
        server_->enqueue(ScriptedResponse::json(204, ""));
        YoutubeWriteService service(options());
        // Chooses between calls and not via runWrite(), whose identifiers are fixed. Only the
        // chosen branch is evaluated, so a single request is sent.
        QCoro::Task<void> task = operation == QLatin1String("deleteMessage") ? service.deleteMessage(value)
            : operation == QLatin1String("rateVideo") ? service.rateVideo(QStringLiteral("like"), value)
                                                      : service.unsubscribe(value);
        QCOMPARE(run(std::move(task)).failure, Failure::None);
        QCOMPARE(server_->requests().size(), 1);
        const RecordedRequest& request = server_->requests().front();
        QTEST(request.target, "target");
        // Looks at the query from the server's side: the key must occur once only, and its decoded
        // value must equal the original identifier.
        QCOMPARE(request.query.allQueryItemValues(key, QUrl::FullyDecoded), QStringList { value });
    }

    void writeOutcomes_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message"); // empty: success

        // The code inside the body is 0 while the HTTP status varies from row to row, so the
        // expected texts can only come from the real status.
        const QByteArray api = R"({"error":{"code":0,"message":"API says no."}})";
        const QByteArray none = "<html>Server Error</html>";
        // Posting and replying share this wording for a 401; the other operations use the shorter
        // one below.
        const QString expiredReplying
            = QStringLiteral("Your YouTube session expired — try replying again to re-authorise.");
        const QString expired = QStringLiteral("Your YouTube session expired — try again to re-authorise.");

        QTest::newRow("post: no token")
            << "postMessage" << false << 0 << QByteArray() << "Sign-in / permission to post was not granted.";
        QTest::newRow("post: 400 message") << "postMessage" << true << 400 << api << "API says no.";
        QTest::newRow("post: 400 bare")
            << "postMessage" << true << 400 << none << "Failed to post (HTTP 400).";
        // For 401 and 403 the fixed text wins even though the server sent its own message. For the
        // 400 and 404 rows of posting, the server's message wins.
        QTest::newRow("post: 401") << "postMessage" << true << 401 << api << expiredReplying;
        QTest::newRow("post: 403") << "postMessage" << true << 403 << api
                                   << "You can’t post to this chat (it may be members-only, in slow mode, or "
                                      "you’re not permitted to "
                                      "chat here).";
        QTest::newRow("post: 404 message") << "postMessage" << true << 404 << api << "API says no.";
        QTest::newRow("post: 500 bare")
            << "postMessage" << true << 500 << none << "Failed to post (HTTP 500).";
        // An empty message counts as none; otherwise the user would be shown a blank error.
        QTest::newRow("post: empty message")
            << "postMessage" << true << 500 << QByteArray(R"({"error":{"message":""}})")
            << "Failed to post (HTTP 500).";
        // A 204 is a failure for posting but a success for deleting, liking and unsubscribing, so
        // each operation has its own idea of success.
        QTest::newRow("post: 204 is not 200")
            << "postMessage" << true << 204 << QByteArray() << "Failed to post (HTTP 204).";

        QTest::newRow("reply: no token") << "postCommentReply" << false << 0 << QByteArray()
                                         << "Sign-in / permission to reply was not granted.";
        QTest::newRow("reply: 400 message") << "postCommentReply" << true << 400 << api << "API says no.";
        // Replying has a special text for a 400 without explanation, unlike posting, which falls
        // back to the status number. The row above shows that a message from the server still
        // comes first.
        QTest::newRow("reply: 400 bare") << "postCommentReply" << true << 400 << none
                                         << "That reply was rejected (it may be empty or too long).";
        QTest::newRow("reply: 401") << "postCommentReply" << true << 401 << api << expiredReplying;
        QTest::newRow("reply: 403")
            << "postCommentReply" << true << 403 << api
            << "You can’t reply to this comment (comments may be turned off or restricted on this video).";
        QTest::newRow("reply: 404 bare")
            << "postCommentReply" << true << 404 << none << "Failed to reply (HTTP 404).";
        QTest::newRow("reply: 503 message") << "postCommentReply" << true << 503 << api << "API says no.";

        QTest::newRow("delete: no token")
            << "deleteMessage" << false << 0 << QByteArray() << "Permission was not granted.";
        QTest::newRow("delete: 200") << "deleteMessage" << true << 200 << QByteArray("{}") << "";
        QTest::newRow("delete: 204") << "deleteMessage" << true << 204 << QByteArray() << "";
        QTest::newRow("delete: 400 message") << "deleteMessage" << true << 400 << api << "API says no.";
        QTest::newRow("delete: 401") << "deleteMessage" << true << 401 << api << expired;
        QTest::newRow("delete: 403")
            << "deleteMessage" << true << 403 << api
            << "You can’t delete this message — you must be the owner or a moderator of this live stream.";
        QTest::newRow("delete: 404 bare")
            << "deleteMessage" << true << 404 << none << "Could not delete this message (HTTP 404).";

        QTest::newRow("ban: no token")
            << "ban" << false << 0 << QByteArray() << "Permission was not granted.";
        QTest::newRow("ban: 403")
            << "ban" << true << 403 << none
            << "You can’t ban this user — you must be the owner or a moderator of this live stream.";
        QTest::newRow("ban: 500 bare")
            << "ban" << true << 500 << none << "Could not ban this user (HTTP 500).";
        QTest::newRow("ban: 204 is not 200")
            << "ban" << true << 204 << QByteArray() << "Could not ban this user (HTTP 204).";
        // The wording follows the kind of ban: with a duration given, both the 403 and the general
        // text speak of a time-out, though the endpoint is the same.
        QTest::newRow("time-out: 403")
            << "timeout" << true << 403 << none
            << "You can’t time out this user — you must be the owner or a moderator of this live stream.";
        QTest::newRow("time-out: 401") << "timeout" << true << 401 << none << expired;
        QTest::newRow("time-out: 400 bare")
            << "timeout" << true << 400 << none << "Could not time out this user (HTTP 400).";

        QTest::newRow("like: no token")
            << "like" << false << 0 << QByteArray() << "Sign-in / permission to like was not granted.";
        QTest::newRow("like: 204") << "like" << true << 204 << QByteArray() << "";
        QTest::newRow("like: 400 message") << "like" << true << 400 << api << "API says no.";
        QTest::newRow("like: 401") << "like" << true << 401 << api << expired;
        QTest::newRow("like: 403") << "like" << true << 403 << api
                                   << "You don’t have permission to rate this video.";
        QTest::newRow("like: 404 bare")
            << "like" << true << 404 << none << "Could not like the video (HTTP 404).";

        QTest::newRow("subscribe: no token") << "subscribe" << false << 0 << QByteArray()
                                             << "Sign-in / permission to subscribe was not granted.";
        // Being subscribed already is what the caller wanted, so this 400 counts as success even
        // though the body has a message that would otherwise be shown.
        QTest::newRow("subscribe: duplicate")
            << "subscribe" << true << 400
            << QByteArray(R"({"error":{"errors":[{"reason":"subscriptionDuplicate"}],"message":"dup"}})")
            << "";
        QTest::newRow("subscribe: 400 message") << "subscribe" << true << 400 << api << "API says no.";
        QTest::newRow("subscribe: 400 bare")
            << "subscribe" << true << 400 << none << "Could not subscribe (HTTP 400).";
        // The same word on a 403 is no success: the duplicate rule applies together with status
        // 400 only.
        QTest::newRow("subscribe: duplicate word on 403")
            << "subscribe" << true << 403 << QByteArray("subscriptionDuplicate")
            << "You don’t have permission to subscribe.";
        QTest::newRow("subscribe: 401") << "subscribe" << true << 401 << api << expired;
        QTest::newRow("subscribe: 404 bare")
            << "subscribe" << true << 404 << none << "Could not subscribe (HTTP 404).";

        QTest::newRow("unsubscribe: no token")
            << "unsubscribe" << false << 0 << QByteArray() << "Permission was not granted.";
        QTest::newRow("unsubscribe: 204") << "unsubscribe" << true << 204 << QByteArray() << "";
        QTest::newRow("unsubscribe: 400 message") << "unsubscribe" << true << 400 << api << "API says no.";
        QTest::newRow("unsubscribe: 401") << "unsubscribe" << true << 401 << api << expired;
        // Unsubscribing has no special text for 403, in contrast to subscribing, and falls back to
        // the status number.
        QTest::newRow("unsubscribe: 403 bare")
            << "unsubscribe" << true << 403 << none << "Could not unsubscribe (HTTP 403).";
        // Here the fixed text for 404 wins over the server's message, unlike posting with the same
        // status and body.
        QTest::newRow("unsubscribe: 404")
            << "unsubscribe" << true << 404 << api << "You’re not subscribed to that channel.";
        QTest::newRow("unsubscribe: 500 message") << "unsubscribe" << true << 500 << api << "API says no.";
    }

    void writeOutcomes()
    {
        QFETCH(QString, operation);
        QFETCH(bool, hasToken);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        if (!hasToken)
            token_.reset();
        // Queued for rows without a token as well, where it simply stays unused.
        server_->enqueue(ScriptedResponse::text(status, body, "application/json"));
        YoutubeWriteService service(options());
        const auto outcome = run(runWrite(service, operation));
        // An empty text in the table stands for success, so there is no message to compare in that
        // case.
        if (message.isEmpty()) {
            QCOMPARE(outcome.failure, Failure::None);
        } else {
            QCOMPARE(outcome.failure, Failure::Write);
            QCOMPARE(outcome.message, message);
        }
        // A single request even for 401 and the 5xx rows: the service neither fetches a new token
        // nor sends the write again, which could post the same text twice.
        QCOMPARE(server_->requests().size(), hasToken ? 1 : 0);
    }

    void commentReplyId_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("id");
        // An empty id means the answer held none that could be read. It is not an error: the
        // status was 200, so the reply has been posted, and reporting a failure would invite the
        // user to send it again.
        QTest::newRow("id") << QByteArray("{\"kind\":\"youtube#comment\",\"id\":\"Ugx1\"}") << "Ugx1";
        QTest::newRow("no id") << QByteArray("{\"kind\":\"youtube#comment\"}") << "";
        QTest::newRow("id not text") << QByteArray(R"({"id":42})") << "";
        QTest::newRow("not JSON") << QByteArray("ok") << "";
        QTest::newRow("not an object") << QByteArray(R"(["Ugx1"])") << "";
    }

    void commentReplyId()
    {
        QFETCH(QByteArray, body);
        server_->enqueue(ScriptedResponse::json(200, body));
        YoutubeWriteService service(options());
        const auto outcome = run(service.postCommentReply(QStringLiteral("c"), QStringLiteral("t")));
        // Must hold before the value is dereferenced below; QCOMPARE leaves the function when it
        // fails.
        QCOMPARE(outcome.failure, Failure::None);
        QTEST(*outcome.value, "id");
    }

    void writeWithoutAnAnswer()
    {
        YoutubeWriteService service(unreachable());
        QCOMPARE(
            run(service.postMessage(QStringLiteral("c"), QStringLiteral("t"))).failure, Failure::Transport);
    }

    void silentServerEndsTheRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("neverSilentTooLong"); // lift the silence limit, leaving only the deadline
        // Milliseconds on the manual clock, not real waiting time: 15 000 is where the silence
        // limit strikes and 60 000 the overall deadline.
        QTest::addColumn<int>("endsAfterMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("post, no answer")
            << "postMessage" << false << 15'000 << "The server did not answer in time.";
        QTest::newRow("ban, no answer") << "ban" << false << 15'000 << "The server did not answer in time.";
        QTest::newRow("read, no answer") << "read" << false << 15'000 << "The server did not answer in time.";
        QTest::newRow("post, only the deadline")
            << "postMessage" << true << 60'000 << "The answer took too long to arrive.";
        QTest::newRow("ban, only the deadline")
            << "ban" << true << 60'000 << "The answer took too long to arrive.";
    }

    void silentServerEndsTheRequest()
    {
        QFETCH(QString, operation);
        QFETCH(bool, neverSilentTooLong);
        QFETCH(int, endsAfterMs);
        QFETCH(QString, message);
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server_->enqueue(silent);
        server_->enqueue(silent); // in case the network layer tries again
        // Declared before the services that get its address, and therefore destroyed after them.
        ManualClock clock;
        YoutubeApiOptions options = this->options();
        options.clock = &clock;
        // One hour lies far beyond the 60 000 ms deadline, so the silence limit cannot be the one
        // that ends the request.
        if (neverSilentTooLong)
            options.receiveTimeout = std::chrono::hours(1);
        YoutubeReadService reads(options);
        YoutubeWriteService writes(options);

        // Uses capture() without run(), because the test must move the clock while the request is
        // pending. The read is wrapped so that both branches are tasks of Outcome<void>; the
        // wrapper takes the service as a parameter for the same lifetime reason as in runWrite().
        auto pending = operation == QLatin1String("read")
            ? capture([](YoutubeReadService& s) -> QCoro::Task<void> { co_await s.fetchMyChannel(); }(reads))
            : capture(runWrite(writes, operation));
        QTRY_COMPARE(server_->requests().size(), 1);
        // The server holding the request is not yet the client knowing it went out: that word comes from the
        // network thread, and until it arrives the 10 s connect limit still runs.
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(endsAfterMs)));
        // Stops one millisecond short of the limit, for example at 14 999 of 15 000, to show that
        // the request does not end early.
        clock.advance(std::chrono::milliseconds(endsAfterMs - 1));
        // Lets queued events run, so that a timeout fired too soon would already have finished the
        // task by the next check.
        QCoreApplication::processEvents();
        QVERIFY(!pending.isReady());
        clock.advance(1ms);
        // The last millisecond reaches the limit exactly, but the end of the task may arrive
        // through further events, so the check is repeated until it holds.
        QTRY_VERIFY(pending.isReady());
        const Outcome<void> outcome = QCoro::waitFor(std::move(pending));
        QCOMPARE(outcome.failure, Failure::Transport);
        QCOMPARE(outcome.message, message);
    }

    // A screen may close while its write is under way; the write still completes.
    void writeOutlivesItsService()
    {
        server_->enqueue(ScriptedResponse::json(200, R"({"id":"Ugx9"})"));
        // The service lives only inside this lambda: the write starts within the call, and the
        // service is destroyed when the lambda returns, before the task is waited for. From then
        // on the coroutine must rely on its own copies and not on members of the service.
        QCoro::Task<QString> task = [&] {
            YoutubeWriteService service(options());
            return service.postCommentReply(QStringLiteral("c"), QStringLiteral("t"));
        }();
        const auto outcome = run(std::move(task));
        QCOMPARE(outcome.failure, Failure::None);
        // The id comes from an answer evaluated after the service was gone, which shows that the
        // task ran to its end and was not merely free of errors.
        QCOMPARE(*outcome.value, QStringLiteral("Ugx9"));
    }
};

// Creates a QCoreApplication, which supplies the event handling that the network code and
// waitFor() need, without requiring a display. The moc output is included below because the class
// with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestYoutube)
#include "tst_youtube.moc"
