/*
 * Checks ApiClient over real local sockets: what a call returns, how it fails, which headers it
 * sends and when it gives up. A test scripts answers on a local server, builds a client through
 * optionsFor and runs the call through attempt, which turns a thrown exception into a value that
 * can be compared. QCoro::waitFor spins the event loop until the task ends, so the server and the
 * client make progress on the same thread. The identity callback reads fields of the test object,
 * so a test changes who is signed in by setting them between calls. Scripted answers have to be
 * queued before the request that uses them.
 */
#include "app/core/api/api_client.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QCoroTask>
#include <QCoroTimer>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// What a failed call looked like. The status tells the cases apart: an HTTP code such as 404 when
// the server refused, 0 when an ApiException carries no HTTP status, and -1 when something other
// than an ApiException was thrown, in which case the text is in `other` and `message` stays empty.
struct Failure {
    int statusCode = -1;
    QString message;
    QString other; // an exception that is not an ApiException
};

// Holds the outcome of a call as a value, so that a test can inspect a failure after waitFor
// instead of wrapping each call in try and catch. The task is taken by value because it has to
// live in this coroutine's frame while it is awaited. Handlers are tried in order, so the
// ApiException one stands first to keep the status code.
QCoro::Task<std::variant<Json, Failure>> attempt(QCoro::Task<Json> task)
{
    try {
        co_return co_await std::move(task);
    } catch (const ApiException& error) {
        co_return Failure { error.statusCode(), error.message(), {} };
    } catch (const std::exception& error) {
        co_return Failure { -1, {}, QString::fromUtf8(error.what()) };
    }
}

// A global, because qInstallMessageHandler takes a plain function pointer and captureLog therefore
// has no object to write to. It keeps its lines between tests, so a test clears it before use.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext&, const QString& message) { g_log.append(message); }

} // namespace

class TstApiClient : public QObject {
    Q_OBJECT

    ApiClientOptions optionsFor(const QUrl& base)
    {
        ApiClientOptions options;
        options.baseUrl = base;
        // Captures the test object, not a token, so each call reads the identity as it is at that
        // moment.
        options.idToken = [this]() -> QCoro::Task<std::optional<QString>> { return currentToken(); };
        return options;
    }

    QCoro::Task<std::optional<QString>> currentToken()
    {
        // Counted before the wait and before the possible throw, so failed attempts count too.
        ++tokenRequests_;
        // The wait also makes the callback truly suspend. `tokenFails_` and `token_` are read
        // after it, so a change made during these 5 ms still takes effect.
        co_await QCoro::sleepFor(5ms); // the SDK may have to renew it first
        if (tokenFails_)
            throw std::runtime_error("The token service could not be reached.");
        co_return std::optional<QString>(token_); // a copy: QCoro 0.8 moves from a co_returned lvalue
    }

    // Empty means signed out, in which case no Authorization header is expected.
    std::optional<QString> token_;
    bool tokenFails_ = false;
    int tokenRequests_ = 0;

private slots:
    // Qt Test runs this before every test function and every data row, all on the same object.
    // Without it a token or a failing identity would leak into the next test.
    void init()
    {
        token_.reset();
        tokenFails_ = false;
        tokenRequests_ = 0;
    }

    void failuresBecomeApiExceptions_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("message"); // empty: the HTTP client's description
        // The body and content type are wrapped in QByteArray because a bare literal streamed into
        // a row is stored as a QString, which would not match those columns.
        QTest::newRow("404 with a JSON message")
            << 404 << QByteArray(R"({"message":"That channel is not live."})")
            << QByteArray("application/json") << "That channel is not live.";
        QTest::newRow("500 with an HTML body")
            << 500 << QByteArray("<html><body>Oops</body></html>") << QByteArray("text/html") << "";
        // The number is turned into text, so 42 arrives as the message "42" and is not treated as
        // missing.
        QTest::newRow("429 whose message is a number")
            << 429 << QByteArray(R"({"message":42})") << QByteArray("application/json") << "42";
        // A null message counts as none, and the neighbouring "error" field is not used in its
        // place.
        QTest::newRow("403 with a null message")
            << 403 << QByteArray(R"({"message":null,"error":"x"})") << QByteArray("application/json") << "";
        // The message sits inside a list element, not in a top-level object, so it is not picked
        // up.
        QTest::newRow("400 whose body is a list")
            << 400 << QByteArray(R"([{"message":"no"}])") << QByteArray("application/json") << "";
    }

    void failuresBecomeApiExceptions()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::text(status, body, contentType));
        ApiClient api(optionsFor(server.baseUrl()));

        const auto result
            = QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));

        const auto* failure = std::get_if<Failure>(&result);
        QVERIFY(failure);
        QCOMPARE(failure->statusCode, status);
        // The exact fallback wording is left open. For the 500 row it is enough that the text
        // contains "500" and is not the bare "Unknown error".
        if (message.isEmpty()) {
            QVERIFY(failure->message.contains(QString::number(status)));
            QVERIFY(failure->message != QLatin1String("Unknown error"));
        } else {
            QCOMPARE(failure->message, message);
        }
        // Pins the printed form, for example "ApiException(404): That channel is not live."
        QCOMPARE(ApiException(status, failure->message).toString(),
            QStringLiteral("ApiException(%1): %2").arg(status).arg(failure->message));
    }

    void noAnswer_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("no answer within the receive time-out")
            << "silent"
            << "The request timed out. For a busy channel try a shorter window.";
        QTest::newRow("connection refused")
            << "refused"
            << "Couldn’t reach the server — check your connection and try again.";
        // The empty message means that any text will do, as long as there is one.
        QTest::newRow("connection dropped") << "dropped"
                                            << "";
    }

    void noAnswer()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse response;
        // For the refused row both flags stay false. The scripted answers are then never used,
        // since that client is pointed at the closed port.
        response.neverAnswer = situation == QLatin1String("silent");
        response.dropConnection = situation == QLatin1String("dropped");
        server.enqueue(response);
        server.enqueue(response); // the network layer retries once after a dropped connection
        const RefusingPort closed;
        ApiClientOptions options
            = optionsFor(situation == QLatin1String("refused") ? closed.url() : server.baseUrl());
        // Real time, as no clock is set here. It keeps the silent row short.
        options.receiveTimeout = 300ms;
        ApiClient api(options);

        const auto result
            = QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));

        const auto* failure = std::get_if<Failure>(&result);
        QVERIFY(failure);
        // All three situations share status 0, so a caller can tell them apart by the message
        // alone.
        QCOMPARE(failure->statusCode, 0);
        if (message.isEmpty())
            QVERIFY(!failure->message.isEmpty());
        else
            QCOMPARE(failure->message, message);
    }

    void perCallReceiveTimeoutReplacesTheDefault()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse slow = ScriptedResponse::json(200, R"({"ok":true})");
        // Lies between the two limits under test: 600 ms is longer than the default of 300 ms and
        // shorter than the 2 s given for the first call.
        slow.delay = 600ms;
        server.enqueue(slow);
        server.enqueue(slow);
        ApiClientOptions options = optionsFor(server.baseUrl());
        options.receiveTimeout = 300ms;
        ApiClient api(options);

        // The last argument holds the receive time-out and then the total one. An empty optional
        // leaves the client's own value in force, so only the first is replaced here.
        const auto longer = QCoro::waitFor(attempt(api.getJson(
            { QStringLiteral("channel"), QStringLiteral("video-stats") }, {}, { 2s, std::nullopt })));
        QVERIFY(std::holds_alternative<Json>(longer));
        // The same slow answer without an override fails after 300 ms, which also shows that the 2
        // s did not stick to the client.
        const auto normal = QCoro::waitFor(
            attempt(api.getJson({ QStringLiteral("channel"), QStringLiteral("video-stats") })));
        QVERIFY(std::holds_alternative<Failure>(normal));
        QCOMPARE(std::get<Failure>(normal).statusCode, 0);
    }

    void deadlineEndsEveryRequest()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server.enqueue(silent);
        server.enqueue(silent);
        ManualClock clock;
        ApiClientOptions options = optionsFor(server.baseUrl());
        // Silence alone is never cut off here, so only the total time-out can end the request.
        options.receiveTimeout = std::chrono::hours(1);
        options.clock = &clock;
        ApiClient api(options);

        auto pending = attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") }));
        // Getting the token takes real time, so the event loop has to run until the request has
        // reached the server before the manual clock may move.
        QTRY_COMPARE(server.requests().size(), 1);
        // Once the client knows the request went out, only the deadline is left (the connect limit is
        // shorter).
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(60'000)));
        // Brackets the limit exactly: at 59,999 ms the call must still be pending, and one more
        // millisecond makes 60,000 and ends it. Events are processed in between so that a timer
        // fired too early would show.
        clock.advance(59'999ms);
        QCoreApplication::processEvents();
        QVERIFY(!pending.isReady());
        clock.advance(1ms);
        // Firing the timer does not finish the coroutine at once; the failure may need further
        // turns of the event loop to come through.
        QTRY_VERIFY(pending.isReady());
        const auto failure = std::get<Failure>(QCoro::waitFor(std::move(pending)));
        QCOMPARE(failure.statusCode, 0);
        QCOMPARE(failure.message,
            QStringLiteral("The request timed out. For a busy channel try a shorter window."));

        // A call may set its own.
        auto longer = attempt(api.getJson(
            { QStringLiteral("channel"), QStringLiteral("video-stats") }, {}, { std::nullopt, 120s }));
        QTRY_COMPARE(server.requests().size(), 2);
        // Half of the 120 s. The default of 60 s would end the call here, so still being pending
        // proves that the override counts.
        clock.advance(60s);
        QCoreApplication::processEvents();
        QVERIFY(!longer.isReady());
        clock.advance(60s);
        QTRY_VERIFY(longer.isReady());
        QCOMPARE(std::get<Failure>(QCoro::waitFor(std::move(longer))).statusCode, 0);
    }

    // Differs from a silent server in that the status line and headers do arrive. The deadline
    // then gets its own message, without the advice to try a shorter window.
    void anAnswerThatNeverEndsIsNoTimeOutOfTheServer()
    {
        // The head of an answer, then nothing of the body it announces.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The head promises 1000 bytes and one follows, so the reply stays open waiting
                // for the other 999.
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{");
            });
        });
        ManualClock clock;
        ApiClientOptions options
            = optionsFor(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())));
        options.receiveTimeout = std::chrono::hours(1);
        options.clock = &clock;
        ApiClient api(options);

        auto pending = attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") }));
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(60'000)));
        QTest::qWait(50); // for the head to reach the network layer; the time-out itself runs on `clock`
        clock.advance(60s);
        QTRY_VERIFY(pending.isReady());
        const auto failure = std::get<Failure>(QCoro::waitFor(std::move(pending)));
        // The 200 in the head was received, yet the failure reports 0 because the answer was never
        // complete.
        QCOMPARE(failure.statusCode, 0);
        QCOMPARE(failure.message, QStringLiteral("The answer took too long to arrive."));
    }

    void largeAnswersDecodeAlike_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("decoded"); // the decoded value as compact JSON
        // Large answers are decoded elsewhere than small ones; the value is the same.
        QByteArray list = "[";
        // Builds about 1.27 MB, with no comma before the first element. It is written without
        // spaces so that it equals its own compact dump and can serve as both input and expected
        // value.
        for (int i = 0; i < 40000; ++i)
            list
                += QByteArray(i ? "," : "") + "{\"id\":" + QByteArray::number(i) + ",\"t\":\"message text\"}";
        list += "]";
        QTest::newRow("a large list") << list << list;
        const QByteArray text(600 * 1024, 'x');
        // A body that does not parse is no error: it becomes a JSON string, hence the added
        // quotes, even though the answer is labelled as JSON.
        QTest::newRow("large text that is no JSON") << text << QByteArray("\"" + text + "\"");
    }

    void largeAnswersDecodeAlike()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, decoded);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(ScriptedResponse::json(200, body));
        ApiClient api(optionsFor(server.baseUrl()));
        const auto result = QCoro::waitFor(attempt(api.getJson({ QStringLiteral("x") })));
        QVERIFY(std::holds_alternative<Json>(result));
        QCOMPARE(QByteArray::fromStdString(json::dump(std::get<Json>(result))), decoded);
    }

    void oversizedAnswerIsRefused()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // One byte over 16 MiB, announced by its length.
        server.enqueue(ScriptedResponse::json(200, QByteArray(16 * 1024 * 1024 + 1, ' ')));
        ApiClient api(optionsFor(server.baseUrl()));

        const auto result
            = QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));

        const auto* failure = std::get_if<Failure>(&result);
        QVERIFY(failure);
        // Again 0, although the server answered 200: the size limit, not the server, ended the
        // request.
        QCOMPARE(failure->statusCode, 0);
        QCOMPARE(failure->message, QStringLiteral("The answer was too large."));
    }

    void answersAreDecoded_data()
    {
        QTest::addColumn<bool>("offThread");
        QTest::newRow("decoded and parsed here") << false;
        QTest::newRow("decoded and parsed on a worker") << true;
    }

    void answersAreDecoded()
    {
        QFETCH(bool, offThread);
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Three answers for three calls, used in this order: a valid object, text that is not
        // JSON, and an HTTP error.
        server.enqueue(ScriptedResponse::json(200, R"({"b":1,"a":[1.5,"x"]})"));
        server.enqueue(ScriptedResponse::text(200, "not json"));
        server.enqueue(ScriptedResponse::json(404, R"({"message":"No such chat."})"));
        ApiClient api(optionsFor(server.baseUrl()));

        // Stands in for a caller's parser: it throws unless the body is an object and otherwise
        // returns it unchanged.
        const auto object = [](const Json& body) -> Json {
            json::expectObject(body, "answer");
            return body;
        };
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame.
        // It is a named local so that it outlives the tasks it starts; calling a temporary would
        // leave them with dangling captures.
        auto parsed = [&api, offThread, object]() -> QCoro::Task<Json> {
            // Built before the co_await: g++ 12 rejects a QStringLiteral inside a co_await expression.
            const QStringList path { QStringLiteral("x") };
            if (offThread)
                co_return co_await api.getOffThread(path, object);
            co_return co_await api.get(path, object);
        };
        const auto first = QCoro::waitFor(attempt(parsed()));
        // "b" stays ahead of "a", so the comparison also proves that keys keep the order in which
        // they were received.
        QCOMPARE(json::dump(std::get<Json>(first)), std::string(R"({"b":1,"a":[1.5,"x"]})"));

        // A parser's own exception reaches the caller unchanged.
        const auto second = QCoro::waitFor(attempt(parsed()));
        const auto* failure = std::get_if<Failure>(&second);
        QVERIFY(failure);
        // The text "not json" was decoded to a string, which expectObject rejects. The -1 shows
        // that this did not get wrapped in an ApiException.
        QCOMPARE(failure->statusCode, -1);
        QVERIFY(!failure->other.isEmpty());

        // And a failed request is the same ApiException.
        const auto third = QCoro::waitFor(attempt(parsed()));
        failure = std::get_if<Failure>(&third);
        QVERIFY(failure);
        // The error body is itself an object that the parser would accept, so it is the status
        // that makes the call fail.
        QCOMPARE(failure->statusCode, 404);
        QCOMPARE(failure->message, QStringLiteral("No such chat."));
    }

    void headersFollowTheIdentityAndTheKey()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        for (int i = 0; i < 4; ++i)
            server.enqueue(ScriptedResponse::json(200, "{}"));
        ApiClient api(optionsFor(server.baseUrl()));
        g_log.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureLog);

        // Signed out, no key: neither header.
        QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));
        // Signed in with a key.
        token_ = QStringLiteral("id-token-1");
        api.setOwnApiKey(QStringLiteral("AIza-key-1"));
        QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));
        // Another key and a renewed token apply from the next request on.
        token_ = QStringLiteral("id-token-2");
        api.setOwnApiKey(QStringLiteral("AIza-key-2"));
        QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));
        // The key removed.
        api.setOwnApiKey(QString());
        QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));
        // Put back before the checks, because a failing QVERIFY or QCOMPARE returns from the
        // function at once and would leave the capturing handler installed.
        qInstallMessageHandler(previous);

        const auto& requests = server.requests();
        QCOMPARE(requests.size(), 4);
        QVERIFY(!requests[0].hasHeader("Authorization"));
        QVERIFY(!requests[0].hasHeader("X-YouTube-Api-Key"));
        QCOMPARE(requests[1].header("Authorization"), QByteArray("Bearer id-token-1"));
        QCOMPARE(requests[1].header("X-YouTube-Api-Key"), QByteArray("AIza-key-1"));
        QCOMPARE(requests[2].header("Authorization"), QByteArray("Bearer id-token-2"));
        QCOMPARE(requests[2].header("X-YouTube-Api-Key"), QByteArray("AIza-key-2"));
        // Removing the key takes away its own header only; the sign-in still applies.
        QCOMPARE(requests[3].header("Authorization"), QByteArray("Bearer id-token-2"));
        QVERIFY(!requests[3].hasHeader("X-YouTube-Api-Key"));
        // One identity call per request, including the signed-out one, so the client does not hold
        // on to an earlier token.
        QCOMPARE(tokenRequests_, 4);
        for (const QString& line : g_log)
            QVERIFY2(!line.contains(QLatin1String("AIza")) && !line.contains(QLatin1String("id-token")),
                qPrintable(line));
    }

    void keyChangeDuringARequestKeepsItsHeaders()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse slow = ScriptedResponse::json(200, "{}");
        slow.delay = 100ms;
        server.enqueue(slow);
        ApiClient api(optionsFor(server.baseUrl()));
        api.setOwnApiKey(QStringLiteral("first"));
        auto running = attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") }));
        // Makes sure that the key changes after the request was sent and, thanks to the 100 ms
        // delay, before its answer.
        QTRY_COMPARE(server.requests().size(), 1);
        api.setOwnApiKey(QStringLiteral("second"));
        QCoro::waitFor(std::move(running));
        QCOMPARE(server.requests()[0].header("X-YouTube-Api-Key"), QByteArray("first"));
    }

    void failingIdentityFailsTheRequest()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ApiClient api(optionsFor(server.baseUrl()));
        tokenFails_ = true;
        const auto result
            = QCoro::waitFor(attempt(api.getJson({ QStringLiteral("chat"), QStringLiteral("quota") })));
        const auto* failure = std::get_if<Failure>(&result);
        QVERIFY(failure);
        // The identity's runtime_error arrives as an ApiException with its text kept, unlike a
        // parser's exception, which passes through as it is.
        QCOMPARE(failure->statusCode, 0);
        QCOMPARE(failure->message, QStringLiteral("The token service could not be reached."));
        // The failure comes before anything is sent; the request does not go out as if signed out.
        QVERIFY(server.requests().isEmpty());
    }

    void clientGoneWhileARequestRuns()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        ScriptedResponse slow = ScriptedResponse::json(200, R"({"late":true})");
        slow.delay = 100ms;
        server.enqueue(slow);
        auto api = std::make_unique<ApiClient>(optionsFor(server.baseUrl()));
        auto running = attempt(api->getJson({ QStringLiteral("chat"), QStringLiteral("quota") }));
        // The event loop has not run since the call began, so the client is gone before the 5 ms
        // token wait ends. The rest of the request must therefore not rely on the client object
        // still existing.
        api.reset();
        const auto result = QCoro::waitFor(std::move(running));
        QVERIFY(std::holds_alternative<Json>(result));
    }
};

// Provides a QCoreApplication, which the timers and sockets need for their event loop, without
// requiring a display. The moc include below is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TstApiClient)
#include "tst_api_client.moc"
