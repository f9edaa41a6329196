/*
 * Exercises the HTTP client against servers on the local machine, covering outcomes, time-outs,
 * addresses, redirects, hooks, cancellation, downloads, size limits and compressed answers. Most
 * tests script an answer, send a request and then check both the result and what the server
 * recorded. Requests that must be watched while they run are started through collect(), which
 * fills an optional once they end. Several time-out tests use a clock moved by hand, and they must
 * wait until the request has reached the awaited stage before moving it. The small servers below
 * supply slow, huge or unreachable answers.
 */
#include "platform/http/http_client.h"

#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace corvalis::http;
using corvalis::testing::FakeHttpServer;
using corvalis::testing::RefusingPort;
using corvalis::testing::ScriptedResponse;
using namespace std::chrono_literals;

namespace {

using Kind = HttpError::Kind;

// Runs the event loop until the answer is there. That matters because the small servers in this
// file work in the same thread and could not reply while the test was simply blocked.
HttpResult sendNow(HttpClient& client, HttpRequest request)
{
    return QCoro::waitFor(client.send(std::move(request)));
}

// Lets a test go on while a request runs: the coroutine starts at once, and callers may drop the
// task it returns because it carries on by itself. `out` stays empty until the request ends and
// must outlive it.
QCoro::Task<void> collect(QCoro::Task<HttpResult> task, std::optional<HttpResult>* out)
{
    *out = co_await std::move(task);
}

// The request is still unanswered 1 ms before `left` has passed on the clock and fails with a time-out of
// `phase` at `left`. A failed check ends the calling test through QTest::currentTestFailed().
void expectTimeoutAt(corvalis::ManualClock& clock, const std::optional<HttpResult>& result,
    std::chrono::milliseconds left, HttpError::TimeoutPhase phase)
{
    // For 200 ms the clock first goes to 199 and then to 200, which pins the time-out to the exact
    // millisecond without any real waiting.
    clock.advance(left - std::chrono::milliseconds(1));
    // Gives a time-out that fired too early the chance to arrive, so that the next check can
    // notice it.
    QCoreApplication::processEvents();
    QVERIFY(!result);
    clock.advance(std::chrono::milliseconds(1));
    QTRY_VERIFY(result.has_value());
    QVERIFY(!result->ok());
    QCOMPARE(result->error->kind, Kind::Timeout);
    QCOMPARE(result->error->timeoutPhase, phase);
}

// With no segments given, the request goes to the client's base address itself.
HttpRequest get(QStringList segments = {})
{
    HttpRequest request;
    request.pathSegments = std::move(segments);
    return request;
}

// The path of a request target split and decoded the way a server routes it.
QStringList serverPathSegments(const QByteArray& target)
{
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    QStringList segments;
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "/chat/a%2Fb"
    // gives an empty text, "chat" and "a/b".
    for (const QByteArray& part : path.split('/'))
        segments.append(QUrl::fromPercentEncoding(part));
    return segments;
}

// Query strings and form bodies decoded as servers do, where "+" means a space.
QList<QPair<QString, QString>> formDecode(const QByteArray& encoded)
{
    QList<QPair<QString, QString>> fields;
    if (encoded.isEmpty())
        return fields;
    for (QByteArray part : encoded.split('&')) {
        // This must come before the percent-decoding, or a real plus would turn into a space as
        // well. "a%2Bb+c" comes out as "a+b c".
        part.replace('+', ' ');
        const qsizetype eq = part.indexOf('=');
        fields.append(
            { QUrl::fromPercentEncoding(part.left(eq)), QUrl::fromPercentEncoding(part.mid(eq + 1)) });
    }
    return fields;
}

QByteArray queryOf(const QByteArray& target)
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

// A listener whose accept queue is full: the kernel drops further connection attempts, so a connect to it
// hangs the way a connect to an unreachable host does, without leaving the machine.
class FullBacklogServer {
public:
    // Succeeds when a connection attempt hangs, which shows that the queue is full. If all 16
    // attempts connect, the queue could not be filled and the result is false.
    bool start()
    {
        server_.setListenBacklogSize(0);
        if (!server_.listen(QHostAddress::LocalHost, 0))
            return false;
        // Otherwise the server would take connections off the queue as they arrive, and it would
        // not stay full.
        server_.pauseAccepting();
        for (int i = 0; i < 16; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, server_.serverPort());
            const bool connected = socket->waitForConnected(300);
            // The socket is kept even if it did not connect: closing the ones that did would give
            // up the places that make the queue full.
            fillers_.push_back(std::move(socket));
            if (!connected)
                return true;
        }
        return false;
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server_.serverPort())); }

private:
    QTcpServer server_;
    std::vector<std::unique_ptr<QTcpSocket>> fillers_;
};

// Answers every request with a body sent in chunks, one chunk per interval, so that tests can watch a
// slow transfer.
class TrickleServer : public QObject {
public:
    // `sendLength` decides whether the head announces the size. Without it the client learns the
    // end of the body from the closed connection.
    TrickleServer(int chunks, QByteArray chunk, std::chrono::milliseconds interval, bool sendLength)
        : chunks_(chunks)
        , chunk_(std::move(chunk))
        , interval_(interval)
        , sendLength_(sendLength)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/file.bin").arg(server_.serverPort()));
    }
    // What a client should have received once the last chunk has gone out.
    QByteArray body() const { return chunk_.repeated(chunks_); }
    // Counts requests whose head has arrived completely, so a test can wait on it to know that the
    // server has begun to answer.
    int requests = 0;

private:
    void serve(QTcpSocket* socket)
    {
        // The timer made below is a child of the socket, so it goes with it when the client hangs
        // up halfway through the body.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A request head may arrive in several pieces. The buffer is shared with the handler,
        // which keeps it alive after this function has returned.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Waits for the blank line that ends the head. The property keeps data arriving later
            // from starting a second timer and a second answer on the same connection.
            if (!buffer->contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            ++requests;
            QByteArray head
                = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
            if (sendLength_)
                head += "Content-Length: " + QByteArray::number(chunk_.size() * chunks_) + "\r\n";
            socket->write(head + "\r\n");
            auto* timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            // The first chunk also waits one interval: eight chunks 100 ms apart leave at about
            // 100, 200 and so on up to 800 ms after the head.
            connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent] {
                socket->write(chunk_);
                if (++*sent == chunks_) {
                    timer->stop();
                    // Closing follows the last chunk; Qt still sends what is waiting in the socket
                    // before it hangs up.
                    socket->disconnectFromHost();
                }
            });
            timer->start(interval_);
        });
    }

    QTcpServer server_;
    int chunks_;
    QByteArray chunk_;
    std::chrono::milliseconds interval_;
    bool sendLength_;
};

// Answers every request with a fixed head and then a body of `bodyBytes` bytes (the `prefix`, then the fill
// character), written only as fast as the client reads it, so a test sees how much the client took before
// it stopped.
class StreamServer : public QObject {
public:
    StreamServer(QByteArray head, qint64 bodyBytes, QByteArray prefix = {})
        : head_(std::move(head))
        , bodyBytes_(bodyBytes)
        , prefix_(std::move(prefix))
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(server_.serverPort())); }

    // Counts bytes handed to the socket, which can be more than the client has read. It is never
    // set back, so one object can serve its body once; a second request would find nothing left to
    // send.
    qint64 bodySent = 0;
    bool closedByClient = false;

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A connection that ends before the whole body was handed over was ended from the other
        // side, because pump() hangs up only after the last byte.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (bodySent < bodyBytes_)
                closedByClient = true;
        });
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            // The given head has no line end of its own, so its last line and the blank line after
            // it are closed here.
            socket->write(head_ + "\r\n\r\n");
            pump(socket);
        });
        // This drives the rest of the body: when the system takes bytes from the socket, there is
        // room for more. Once the client stops reading, the signal stops coming and so does the
        // sending.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { pump(socket); });
    }

    void pump(QTcpSocket* socket)
    {
        constexpr qint64 piece = 256 * 1024;
        // Refills while less than one piece is waiting. With pieces of 256 KiB, less than 512 KiB
        // sits in the socket's own buffer, so bodySent stays close to what has really left.
        while (socket->state() == QAbstractSocket::ConnectedState && bodySent < bodyBytes_
            && socket->bytesToWrite() < piece) {
            QByteArray chunk;
            // The prefix is sent first, cut into pieces if it is long. For the compressed answers
            // it is the entire body, so no fill follows.
            if (bodySent < prefix_.size())
                chunk = prefix_.mid(bodySent, piece);
            else
                chunk = QByteArray(int(std::min(piece, bodyBytes_ - bodySent)), 'x');
            socket->write(chunk);
            bodySent += chunk.size();
        }
        // Waits until the buffer is empty as well, so the connection closes after the last bytes
        // have been passed on.
        if (bodySent >= bodyBytes_ && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray head_;
    qint64 bodyBytes_;
    QByteArray prefix_;
};

// A zlib stream of `bytes`, as an answer with "Content-Encoding: deflate" carries it.
QByteArray deflated(const QByteArray& bytes) { return qCompress(bytes, 9).mid(4); }

// The bare deflate stream inside it, which some servers send under the same name.
QByteArray bareDeflated(const QByteArray& bytes)
{
    const QByteArray wrapped = deflated(bytes);
    // A zlib stream has a two-byte header and a four-byte checksum around the deflate data. Of 100
    // bytes, the 94 starting at offset 2 remain.
    return wrapped.mid(2, wrapped.size() - 6);
}

// The checksum that ends a gzip stream, worked out bit by bit without a table. The text
// "123456789" gives 0xCBF43926, the usual check value for this CRC.
quint32 crc32Of(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Puts the lowest byte first, whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
QByteArray littleEndian(quint32 value)
{
    QByteArray out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[i] = char((value >> (8 * i)) & 0xFF);
    return out;
}

// Builds a gzip file in memory: a ten-byte header, the bare deflate stream, then the checksum and
// the length of the unpacked bytes. The header's length is passed explicitly because it contains
// zero bytes, which would otherwise end the text early.
QByteArray gzipped(const QByteArray& bytes)
{
    return QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + bareDeflated(bytes)
        + littleEndian(crc32Of(bytes)) + littleEndian(quint32(bytes.size()));
}

} // namespace

class TstHttpClient : public QObject {
    Q_OBJECT

private slots:
    // Gives each test function, and each row of its data, a new server and client, so that queued
    // answers, hooks and recorded requests do not carry over. The two durations are the connect
    // and the receive time-out.
    void init()
    {
        server_ = std::make_unique<FakeHttpServer>();
        QVERIFY(server_->listen());
        client_ = std::make_unique<HttpClient>(HttpClientOptions { server_->baseUrl(), 2s, 2s });
    }

    void cleanup()
    {
        // The client goes first, so its connections are let go while the server is still there.
        client_.reset();
        server_.reset();
        // Replies a client let go of are deleted from the event loop, which a test may end without.
        QTest::qWait(100);
    }

    void statusOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");

        QTest::newRow("200") << 200 << QByteArray(R"({"a":1})") << true;
        QTest::newRow("204 empty") << 204 << QByteArray() << true;
        QTest::newRow("404 json message") << 404 << QByteArray(R"({"message":"not live"})") << false;
        // The message is a number here and not a text, so a client that looks into error bodies
        // must cope with a wrong type.
        QTest::newRow("429") << 429 << QByteArray(R"({"message":42})") << false;
        QTest::newRow("500 html") << 500 << QByteArray("<html>oops</html>") << false;
        QTest::newRow("401 no body") << 401 << QByteArray() << false;
    }

    void statusOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        server_->enqueue(ScriptedResponse::json(status, body));

        HttpRequest request = get({ QStringLiteral("chat"), QStringLiteral("quota") });
        // The key travels in the address on purpose: the check at the end makes sure that it does
        // not turn up in an error's description.
        request.query = { { QStringLiteral("key"), QStringLiteral("secret-key") } };
        const HttpResult result = sendNow(*client_, request);

        QCOMPARE(result.ok(), ok);
        // The response is filled in for failures too, so callers can read status, body and headers
        // either way.
        QCOMPARE(result.response.status, status);
        QCOMPARE(result.response.body, body);
        QCOMPARE(result.response.header("content-type"), QByteArray("application/json"));
        if (!ok) {
            QCOMPARE(result.error->kind, Kind::Status);
            QCOMPARE(result.error->status, status);
            QCOMPARE(result.error->body, body);
            QVERIFY(result.error->description.contains(QString::number(status)));
            QVERIFY2(!result.error->description.contains(QStringLiteral("secret-key")),
                qPrintable(result.error->description));
        }
    }

    void transportFailures()
    {
        // Nothing listens on the port: the connection is refused.
        const RefusingPort closed;
        HttpClient refused(HttpClientOptions { closed.url() });
        HttpResult result = sendNow(refused, get({ QStringLiteral("x") }));
        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Connection);
        // No answer arrived, so there is no status to report and the field stays 0.
        QCOMPARE(result.error->status, 0);

        // The server closes the connection without answering.
        server_->setHandler([](const auto&) {
            ScriptedResponse response;
            response.dropConnection = true;
            return response;
        });
        result = sendNow(*client_, get({ QStringLiteral("x") }));
        QVERIFY(!result.ok());
        // The connection was made and then lost, which counts as a transport failure, unlike the
        // refused connection above.
        QCOMPARE(result.error->kind, Kind::Transport);
        QVERIFY(!result.error->description.isEmpty());

        // An address that cannot be sent at all.
        HttpRequest bad;
        bad.absoluteUrl = QUrl(QStringLiteral("nosuchscheme://host/x"));
        result = sendNow(*client_, bad);
        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Transport);
    }

    void receiveTimeout()
    {
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server_->enqueue(silent);
        corvalis::ManualClock clock;
        HttpClient client(HttpClientOptions {
            server_->baseUrl(), 5s, 200ms, std::nullopt, kDefaultMaxAnswerBytes, &clock });

        std::optional<HttpResult> result;
        collect(client.send(get({ QStringLiteral("slow") })), &result);
        // The clock stands still until it is moved, so waiting here in real time uses up none of
        // the 200 ms.
        QTRY_COMPARE(server_->requests().size(), 1);
        // The silence is counted from the moment the request went out.
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(200)));
        expectTimeoutAt(clock, result, 200ms, HttpError::TimeoutPhase::Receive);
        if (QTest::currentTestFailed())
            return;
        // A request that timed out is not sent a second time.
        QCOMPARE(server_->requests().size(), 1);
    }

    void connectTimeout()
    {
        FullBacklogServer unreachable;
        QVERIFY2(unreachable.start(), "could not fill the accept queue");
        corvalis::ManualClock clock;
        // The connect time-out is 200 ms and the receive time-out 5 s, so a failure at 200 ms can
        // come only from the connect phase.
        HttpClient client(
            HttpClientOptions { unreachable.url(), 200ms, 5s, std::nullopt, kDefaultMaxAnswerBytes, &clock });

        std::optional<HttpResult> result;
        collect(client.send(get({ QStringLiteral("x") })), &result);
        // Waits until the client has set its deadline. Moving the clock earlier would let the 200
        // ms count from a later moment, and the exact check would fail.
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(200)));
        expectTimeoutAt(clock, result, 200ms, HttpError::TimeoutPhase::Connect);
        if (QTest::currentTestFailed())
            return;
    }

    void perRequestReceiveTimeout()
    {
        // The client's short receive time-out would cut this answer off; the request's longer one lets it in.
        ScriptedResponse late = ScriptedResponse::json(200, "{}");
        // The delay lies between the client's 200 ms and the request's 3 s, so the answer gets
        // through only if the request's own value is used.
        late.delay = 500ms;
        server_->enqueue(late);
        HttpClient client(HttpClientOptions { server_->baseUrl(), 5s, 200ms });
        HttpRequest request = get({ QStringLiteral("channel"), QStringLiteral("video-stats") });
        request.receiveTimeout = 3s;
        QVERIFY(sendNow(client, request).ok());

        // And a shorter one applies the other way round.
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server_->enqueue(silent);
        corvalis::ManualClock clock;
        HttpClient patient(
            HttpClientOptions { server_->baseUrl(), 5s, 30s, std::nullopt, kDefaultMaxAnswerBytes, &clock });
        // Now the request is stricter than the client, whose own limit is 30 s; a deadline 200 ms
        // ahead shows which of the two was taken.
        request.receiveTimeout = 200ms;
        std::optional<HttpResult> result;
        collect(patient.send(request), &result);
        QTRY_COMPARE(clock.nextDue(), std::optional(clock.now().addMillis(200)));
        clock.advance(200ms);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error->timeoutPhase, HttpError::TimeoutPhase::Receive);
    }

    void receiveTimeoutIsSilenceNotTotalTime()
    {
        // Eight chunks 100 ms apart take far longer than the 300 ms allowed between two of them.
        TrickleServer trickle(8, QByteArray(1000, 'x'), 100ms, true);
        QVERIFY(trickle.listen());
        // The base address may be empty because the request brings an absolute one.
        HttpClient client(HttpClientOptions { QUrl(), 2s, 300ms });
        HttpRequest request;
        request.absoluteUrl = trickle.url();
        const HttpResult result = sendNow(client, request);
        QVERIFY2(result.ok(), qPrintable(result.error ? result.error->description : QString()));
        QCOMPARE(result.response.body, trickle.body());
    }

    // Each row is a single value full of characters that mean something in an address. It must
    // reach the server as that same value, without adding a segment or a parameter.
    void identifiersStayOneValue_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("ampersand and equals") << QStringLiteral("a&b=c");
        QTest::newRow("slash") << QStringLiteral("UC/../admin");
        QTest::newRow("question mark") << QStringLiteral("what?x=1");
        QTest::newRow("hash") << QStringLiteral("#frag");
        // The value already looks encoded. It must arrive as "100%25"; decoding it once too often
        // or leaving its percent sign as it is would give "100%".
        QTest::newRow("percent") << QStringLiteral("100%25");
        QTest::newRow("plus") << QStringLiteral("1+1");
        QTest::newRow("space") << QStringLiteral("two words");
        QTest::newRow("non-ASCII") << QStringLiteral("Łódź “é” 😀");
        QTest::newRow("address") << QStringLiteral("https://www.example.com/watch?v=abc&t=1s");
    }

    void identifiersStayOneValue()
    {
        QFETCH(QString, id);
        server_->enqueue(ScriptedResponse::json(200, "{}"));
        HttpRequest request = get({ QStringLiteral("chat"), id, QStringLiteral("messages") });
        // The value is used both as a parameter's content and as its name, since both have to be
        // encoded.
        request.query = { { QStringLiteral("video"), id }, { id, QStringLiteral("v") },
            { QStringLiteral("after"), QStringLiteral("c") } };
        QVERIFY(sendNow(*client_, request).ok());

        QCOMPARE(server_->requests().size(), 1);
        const QByteArray target = server_->requests().first().target;
        // The path starts with a slash, so the split yields an empty text before "chat".
        QCOMPARE(serverPathSegments(target),
            (QStringList { QString(), QStringLiteral("chat"), id, QStringLiteral("messages") }));
        // The list is compared in order, so parameters must also arrive in the order in which they
        // were added.
        const QList<QPair<QString, QString>> expected { { QStringLiteral("video"), id },
            { id, QStringLiteral("v") }, { QStringLiteral("after"), QStringLiteral("c") } };
        QCOMPARE(formDecode(queryOf(target)), expected);
    }

    void addressForms()
    {
        // A base address with a path keeps it; a trailing slash does not double.
        HttpClient withPath(
            HttpClientOptions { QUrl(QStringLiteral("https://api.example.com/youtube/v3/")) });
        HttpRequest request = get({ QStringLiteral("liveChat"), QStringLiteral("messages") });
        request.query = { { QStringLiteral("part"), QStringLiteral("snippet") } };
        QCOMPARE(withPath.urlFor(request).toString(QUrl::FullyEncoded),
            QStringLiteral("https://api.example.com/youtube/v3/liveChat/messages?part=snippet"));

        // An absolute address replaces base and segments and keeps its own query.
        request.absoluteUrl = QUrl(QStringLiteral("https://accounts.example.com/token?key=a%2Bb"));
        // In what is added, the space becomes %20 and the plus %2B, so a server that reads "+" as
        // a space still gets the right text. The %2B already in the address must not be encoded
        // again.
        request.query = { { QStringLiteral("scope"), QStringLiteral("a b+c") } };
        QCOMPARE(withPath.urlFor(request).toString(QUrl::FullyEncoded),
            QStringLiteral("https://accounts.example.com/token?key=a%2Bb&scope=a%20b%2Bc"));

        // A segment of dots would climb the server's path: such a request is refused before it leaves.
        for (const QString& dots : { QStringLiteral(".."), QStringLiteral(".") }) {
            const HttpRequest climbing = get({ QStringLiteral("chat"), dots, QStringLiteral("admin") });
            // The refusal shows as an invalid address, which send() then reports as a transport
            // failure.
            QVERIFY(!client_->urlFor(climbing).isValid());
            const HttpResult result = sendNow(*client_, climbing);
            QCOMPARE(result.error->kind, Kind::Transport);
        }
        QCOMPARE(server_->requests().size(), 0);
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("sameSite");
        QTest::addColumn<bool>("delivered");
        QTest::newRow("plain, other site") << QByteArray("Accept") << false << true;
        QTest::newRow("token, same site") << QByteArray("Authorization") << true << true;
        QTest::newRow("token, other site") << QByteArray("Authorization") << false << false;
        QTest::newRow("API key, other site") << QByteArray("X-YouTube-Api-Key") << false << false;
    }

    // A redirect is followed; credentials go only to the site they were given to.
    void redirects()
    {
        QFETCH(QByteArray, header);
        QFETCH(bool, sameSite);
        QFETCH(bool, delivered);
        // Plays the other site, where the credentials must not arrive.
        FakeHttpServer other;
        QVERIFY(other.listen());
        FakeHttpServer& landing = sameSite ? *server_ : other;
        // Serves both cases: on the same site it redirects "/start" and answers "/landed", on the
        // other site only "/landed" is asked for.
        landing.setHandler([](const auto& request) {
            if (request.path == QLatin1String("/start")) {
                ScriptedResponse moved = ScriptedResponse::text(302, "");
                moved.headers.append({ QByteArray("Location"), QByteArray("/landed") });
                return moved;
            }
            return ScriptedResponse::json(200, R"({"landed":true})");
        });
        if (!sameSite) {
            // The handler refers to `other`, a local of this function, so no request may reach
            // server_ after the test has returned.
            server_->setHandler([&other](const auto&) {
                ScriptedResponse moved = ScriptedResponse::text(302, "");
                // The whole address is needed here; the bare path "/landed" would lead back to
                // server_.
                moved.headers.append({ QByteArray("Location"), other.baseUrl().toEncoded() + "/landed" });
                return moved;
            });
        }

        HttpRequest request = get({ QStringLiteral("start") });
        request.setHeader(header, "secret");
        const HttpResult result = sendNow(*client_, request);

        QVERIFY(result.ok());
        QCOMPARE(result.response.body, QByteArray(R"({"landed":true})"));
        // On the same site the server has recorded "/start" as well, so the request that landed is
        // searched for by its path.
        const auto landed = std::find_if(landing.requests().cbegin(), landing.requests().cend(),
            [](const auto& recorded) { return recorded.path == QLatin1String("/landed"); });
        QVERIFY(landed != landing.requests().cend());
        // A header that was held back is expected to read as empty.
        QCOMPARE(landed->header(header), delivered ? QByteArray("secret") : QByteArray());
    }

    void redirectChains_data()
    {
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("loops"); // the last redirect leads back to the first address
        QTest::addColumn<bool>("followed");
        QTest::newRow("3") << 3 << false << true;
        QTest::newRow("5") << 5 << false << true;
        QTest::newRow("20") << 20 << false << true;
        // One more than the client follows: 20 redirects are accepted and the 21st is refused.
        QTest::newRow("21") << 21 << false << false;
        QTest::newRow("3, then back to the start") << 3 << true << false;
    }

    void redirectChains()
    {
        QFETCH(int, redirects);
        QFETCH(bool, loops);
        QFETCH(bool, followed);
        server_->setHandler([redirects, loops](const auto& request) {
            // Takes the number out of the path: "/r7" gives 7.
            const int hop = request.path.mid(2).toInt();
            if (hop < redirects || loops) {
                ScriptedResponse moved = ScriptedResponse::text(302, "moved");
                // Leads one step on, or back to the start once the last step is reached. With 3
                // and a loop the path is r0, r1, r2, r3 and r0 again.
                moved.headers.append(
                    { QByteArray("Location"), hop < redirects ? "/r" + QByteArray::number(hop + 1) : "/r0" });
                return moved;
            }
            return ScriptedResponse::json(200, R"({"hop":)" + QByteArray::number(hop) + "}");
        });

        const HttpResult result = sendNow(*client_, get({ QStringLiteral("r0") }));

        if (followed) {
            QVERIFY(result.ok());
            QCOMPARE(result.response.body, R"({"hop":)" + QByteArray::number(redirects) + "}");
            // The first request comes on top of the redirects, so 3 of them make 4 requests.
            QCOMPARE(server_->requests().size(), redirects + 1);
        } else {
            QVERIFY(!result.ok());
            QCOMPARE(result.error->kind, Kind::Transport);
            QCOMPARE(result.error->description,
                QStringLiteral("The server redirected the request too many times."));
            // With 21 redirects the client sends the first request and 20 more, 21 in all. In the
            // loop it stops after 4, since r3 points to an address already visited, which is not
            // asked for again.
            QCOMPARE(server_->requests().size(), std::min(redirects + 1, 21));
        }
    }

    void redirectMethods_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Method>("method");
        QTest::addColumn<QByteArray>("landingMethod");
        QTest::addColumn<bool>("bodyKept");
        QTest::newRow("301 POST") << 301 << Method::Post << QByteArray("GET") << false;
        QTest::newRow("302 POST") << 302 << Method::Post << QByteArray("GET") << false;
        QTest::newRow("303 POST") << 303 << Method::Post << QByteArray("GET") << false;
        QTest::newRow("303 PATCH") << 303 << Method::Patch << QByteArray("GET") << false;
        // 307 and 308 keep method and body, unlike the rows above, where the request turns into a
        // GET without a body.
        QTest::newRow("307 POST") << 307 << Method::Post << QByteArray("POST") << true;
        QTest::newRow("308 PATCH") << 308 << Method::Patch << QByteArray("PATCH") << true;
        // Only a POST becomes a GET after 301 or 302; a deletion never turns into a read.
        QTest::newRow("301 DELETE") << 301 << Method::Delete << QByteArray("DELETE") << true;
    }

    void redirectMethods()
    {
        QFETCH(int, status);
        QFETCH(Method, method);
        QFETCH(QByteArray, landingMethod);
        QFETCH(bool, bodyKept);
        server_->setHandler([status](const auto& request) {
            if (request.path == QLatin1String("/landed"))
                return ScriptedResponse::json(200, "{}");
            ScriptedResponse moved = ScriptedResponse::text(status, "");
            moved.headers.append({ QByteArray("Location"), QByteArray("/landed") });
            return moved;
        });
        // The same JSON body is sent in each row, even with DELETE, so the landing request shows
        // whether it was kept or dropped.
        HttpRequest request = get({ QStringLiteral("start") });
        request.method = method;
        request.jsonBody = nlohmann::ordered_json { { "text", "hello" } };

        QVERIFY(sendNow(*client_, request).ok());

        QCOMPARE(server_->requests().size(), 2);
        const auto& landed = server_->requests().at(1);
        QCOMPARE(landed.path, QStringLiteral("/landed"));
        QCOMPARE(landed.method, landingMethod);
        QCOMPARE(landed.body, bodyKept ? QByteArray(R"({"text":"hello"})") : QByteArray());
        // The content type must go together with the body; a GET without a body must not carry it
        // along.
        QCOMPARE(landed.hasHeader("Content-Type"), bodyKept);
    }

    // Nothing but http and https is followed (https to http is refused the same way, not testable here).
    void redirectOutOfHttpIsRefused()
    {
        ScriptedResponse moved = ScriptedResponse::text(302, "");
        // The target is a local file. Following it would let a server choose what the program
        // reads from the user's disk.
        moved.headers.append({ QByteArray("Location"), QByteArray("file:///etc/passwd") });
        server_->enqueue(moved);

        const HttpResult result = sendNow(*client_, get({ QStringLiteral("start") }));

        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Transport);
        QCOMPARE(result.error->description,
            QStringLiteral("The server redirected the request to another site, which was not followed."));
    }

    // The total time-out bounds the whole chain, not each request of it.
    void redirectChainHasOneDeadline()
    {
        corvalis::ManualClock clock;
        FakeHttpServer slow;
        QVERIFY(slow.listen());
        // Server and client share one clock, so the delays of the answers and the client's
        // deadline run on the same time.
        slow.setClock(&clock);
        slow.setHandler([](const auto& request) {
            ScriptedResponse moved = ScriptedResponse::text(302, "");
            // The address grows by one letter with each step (/r, /rx, /rxx), so that the check
            // for repeated addresses does not end the chain first.
            moved.headers.append({ QByteArray("Location"), request.path.toUtf8() + "x" });
            moved.delay = 4s;
            return moved;
        });
        HttpClientOptions options;
        options.baseUrl = slow.baseUrl();
        options.totalTimeout = 10s;
        options.clock = &clock;
        HttpClient client(options);

        std::optional<HttpResult> result;
        collect(client.send(get({ QStringLiteral("r") })), &result);
        for (int hop = 1; hop <= 3; ++hop) {
            // The clock moves only after the next request has arrived. Two steps of 4 s use up 8
            // of the 10 s, which leaves 2 s for the third request, whose answer would be due after
            // 12.
            QTRY_COMPARE(slow.requests().size(), hop);
            if (hop < 3)
                clock.advance(4s);
        }
        expectTimeoutAt(clock, result, 2'000ms, HttpError::TimeoutPhase::Total);
        if (QTest::currentTestFailed())
            return;
    }

    void methodsAndBodies_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<QString>("bodyKind");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");

        const QByteArray json = R"({"snippet":{"liveChatId":"c&1","type":"textMessageEvent","a":1.5}})";
        // The expected encoding of "a+b/c=d&e f": plus, slash, equals sign and ampersand are
        // escaped, and the space becomes %20 and not a plus.
        const QByteArray form = "grant_type=refresh_token&refresh_token=a%2Bb%2Fc%3Dd%26e%20f";
        QTest::newRow("GET") << int(Method::Get) << "none" << QByteArray("GET") << QByteArray()
                             << QByteArray();
        QTest::newRow("POST json") << int(Method::Post) << "json" << QByteArray("POST") << json
                                   << QByteArray("application/json");
        QTest::newRow("POST form") << int(Method::Post) << "form" << QByteArray("POST") << form
                                   << QByteArray("application/x-www-form-urlencoded");
        QTest::newRow("POST empty") << int(Method::Post) << "none" << QByteArray("POST") << QByteArray()
                                    << QByteArray();
        QTest::newRow("PATCH json") << int(Method::Patch) << "json" << QByteArray("PATCH") << json
                                    << QByteArray("application/json");
        QTest::newRow("DELETE") << int(Method::Delete) << "none" << QByteArray("DELETE") << QByteArray()
                                << QByteArray();
        QTest::newRow("DELETE json") << int(Method::Delete) << "json" << QByteArray("DELETE") << json
                                     << QByteArray("application/json");
    }

    void methodsAndBodies()
    {
        QFETCH(int, method);
        QFETCH(QString, bodyKind);
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);

        server_->enqueue(ScriptedResponse::json(200, "{}"));
        HttpRequest request = get({ QStringLiteral("r") });
        request.method = Method(method);
        if (bodyKind == QLatin1String("json")) {
            // Keys are deliberately out of alphabetical order: the order given must be kept.
            nlohmann::ordered_json snippet;
            snippet["liveChatId"] = "c&1";
            snippet["type"] = "textMessageEvent";
            snippet["a"] = 1.5;
            request.jsonBody = nlohmann::ordered_json { { "snippet", snippet } };
        } else if (bodyKind == QLatin1String("form")) {
            request.formBody = FormFields { { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
                { QStringLiteral("refresh_token"), QStringLiteral("a+b/c=d&e f") } };
        }
        QVERIFY(sendNow(*client_, request).ok());

        QCOMPARE(server_->requests().size(), 1);
        const auto& recorded = server_->requests().first();
        QCOMPARE(recorded.method, verb);
        QCOMPARE(recorded.body, body);
        QCOMPARE(recorded.header("Content-Type"), contentType);
        // A POST announces its length even when it has no body, as "0". For the other methods the
        // header is checked only if there is a body.
        if (verb == "POST" || !body.isEmpty())
            QCOMPARE(recorded.header("Content-Length"), QByteArray::number(body.size()));
        if (bodyKind == QLatin1String("form")) {
            // Decodes the second field again, to show that the escaped text comes back as it was
            // given.
            QCOMPARE(formDecode(recorded.body).value(1).second, QStringLiteral("a+b/c=d&e f"));
        }
    }

    void requestHooksRunInOrderAndMayWait()
    {
        server_->enqueue(ScriptedResponse::json(200, "{}"));
        // A hook changes the request in place and may suspend; the request must not go out before
        // it has finished. These lambdas capture nothing, so no captured value can be gone when
        // they resume.
        client_->addRequestHook([](HttpRequest& request) -> QCoro::Task<void> {
            co_await QCoro::sleepFor(50ms); // as when the ID token is renewed first
            request.setHeader("Authorization", "Bearer token-1");
        });
        client_->addRequestHook([](HttpRequest& request) -> QCoro::Task<void> {
            // Sees what the first hook did.
            request.setHeader("X-Seen", request.header("authorization"));
            // Written in lower case on purpose: it must replace the first hook's header and not
            // add a second one.
            request.setHeader("authorization", "Bearer token-2");
            co_return;
        });
        HttpRequest request = get({ QStringLiteral("x") });
        request.setHeader("X-YouTube-Api-Key", "old");
        request.setHeader("x-youtube-api-key", "new");
        QVERIFY(sendNow(*client_, request).ok());

        const auto& recorded = server_->requests().first();
        QCOMPARE(recorded.header("Authorization"), QByteArray("Bearer token-2"));
        QCOMPARE(recorded.header("X-Seen"), QByteArray("Bearer token-1"));
        QCOMPARE(recorded.header("X-YouTube-Api-Key"), QByteArray("new"));
        // Counts the header lines themselves, because looking a header up by name would not show
        // that it was sent twice.
        int apiKeys = 0;
        for (const auto& header : recorded.headers)
            apiKeys += header.first.compare("x-youtube-api-key", Qt::CaseInsensitive) == 0 ? 1 : 0;
        QCOMPARE(apiKeys, 1);
    }

    void errorHooksSeeEveryFailure()
    {
        QList<Kind> seen;
        QList<QByteArray> seenAuth;
        client_->addRequestHook([](HttpRequest& request) -> QCoro::Task<void> {
            request.setHeader("Authorization", "Bearer t");
            co_return;
        });
        // The hook keeps references to this function's lists. That works because the requests
        // below have ended before the lists go away.
        client_->addErrorHook([&](const HttpRequest& request, const HttpError& error) {
            seen.append(error.kind);
            // The error hook sees the request as the request hooks left it, including the header
            // added there.
            seenAuth.append(request.header("Authorization"));
        });

        server_->enqueue(ScriptedResponse::json(200, "{}"));
        QVERIFY(sendNow(*client_, get({ QStringLiteral("ok") })).ok());
        server_->enqueue(ScriptedResponse::json(404, "{}"));
        sendNow(*client_, get({ QStringLiteral("missing") }));
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server_->enqueue(silent);
        HttpRequest slow = get({ QStringLiteral("slow") });
        // Shorter than the client's 2 s, so that this real wait stays brief.
        slow.receiveTimeout = 100ms;
        sendNow(*client_, slow);

        // Two entries for three requests: the successful one is not reported, and the others come
        // in the order they failed.
        QCOMPARE(seen, (QList<Kind> { Kind::Status, Kind::Timeout }));
        QCOMPARE(seenAuth, (QList<QByteArray> { "Bearer t", "Bearer t" }));
    }

    void failingHookFailsTheRequest()
    {
        QList<QString> seen;
        client_->addRequestHook([](HttpRequest&) -> QCoro::Task<void> {
            // Suspending first means that the exception is thrown after send() has already
            // returned to its caller, so it must travel through the coroutine and not the call.
            co_await QCoro::sleepFor(10ms);
            throw std::runtime_error("no ID token");
        });
        client_->addErrorHook(
            [&](const HttpRequest&, const HttpError& error) { seen.append(error.description); });
        const HttpResult result = sendNow(*client_, get({ QStringLiteral("x") }));
        QCOMPARE(result.error->kind, Kind::Transport);
        // The exception's own text becomes the description, for the caller and the error hook
        // alike.
        QCOMPARE(result.error->description, QStringLiteral("no ID token"));
        QCOMPARE(seen, QList<QString> { QStringLiteral("no ID token") });
        // A failing hook stops the request before anything is sent.
        QCOMPARE(server_->requests().size(), 0);
    }

    void clientDestroyedWhileRequestRuns()
    {
        ScriptedResponse silent;
        silent.neverAnswer = true;
        server_->enqueue(silent);
        int hookCalls = 0;
        client_->addErrorHook([&](const HttpRequest&, const HttpError&) { ++hookCalls; });

        std::optional<HttpResult> result;
        collect(client_->send(get({ QStringLiteral("pending") })), &result);
        QTRY_COMPARE(server_->requests().size(), 1);
        // cleanup() resets the pointer again, which does nothing once it is empty.
        client_.reset();
        QVERIFY(!result); // the caller does not resume inside the destructor

        // The answer comes later from the event loop, when the client no longer exists, so
        // resuming must not depend on it.
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error->kind, Kind::Cancelled);
        // The end of the client is not reported as a failure, so its error hooks stay silent.
        QCOMPARE(hookCalls, 0);
    }

    void clientDestroyedWhileHookWaits()
    {
        client_->addRequestHook([](HttpRequest&) -> QCoro::Task<void> { co_await QCoro::sleepFor(100ms); });
        std::optional<HttpResult> result;
        collect(client_->send(get({ QStringLiteral("x") })), &result);
        // The hook is still asleep at this point and the request has not been sent, so the client
        // disappears between two steps of its own work.
        client_.reset();
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error->kind, Kind::Cancelled);
        // Leaves a little time for a stray request to reach the server before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(server_->requests().size(), 0);
    }

    void downloadWritesFileWithProgress()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("setup.exe"));
        {
            // A finished download must replace this file completely. The inner block closes it
            // first, so its contents are on disk before the download starts.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old installer");
        }
        QByteArray payload(300 * 1024, '\0');
        // Stepping by 7 runs through all 256 byte values before it repeats, zeros and line ends
        // included, so a body handled as text would not match. Index 37 gives 259, which is stored
        // as 3.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char(i * 7);
        server_->enqueue(ScriptedResponse::text(200, payload, "application/octet-stream"));

        QList<QPair<qint64, qint64>> reports;
        HttpRequest request = get({ QStringLiteral("setup.exe") });
        const HttpResult result
            = QCoro::waitFor(client_->download(request, path, [&](qint64 received, qint64 total) {
                  reports.append({ received, total });
              }));

        QVERIFY2(result.ok(), qPrintable(result.error ? result.error->description : QString()));
        QCOMPARE(result.response.status, 200);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), payload);
        QVERIFY(!reports.isEmpty());
        // The last report shows the whole size on both sides, 307200 of 307200 bytes.
        QCOMPARE(reports.last(), (QPair<qint64, qint64> { payload.size(), payload.size() }));
        // Two reports may give the same number, but none may go back.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i].first >= reports[i - 1].first);
        // Nothing but the finished file may remain, so a temporary file left behind would show up
        // here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("setup.exe") });
    }

    void downloadWithoutLengthReportsUnknownTotal()
    {
        TrickleServer trickle(3, QByteArray(2000, 'y'), 20ms, false);
        QVERIFY(trickle.listen());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("f.bin"));
        QList<qint64> totals;
        HttpRequest request;
        request.absoluteUrl = trickle.url();
        const HttpResult result = QCoro::waitFor(
            client_->download(request, path, [&](qint64, qint64 total) { totals.append(total); }));
        QVERIFY(result.ok());
        QVERIFY(!totals.isEmpty());
        // Without a length in the head the total is unknown in each report and is given as -1, not
        // as 0 or as the bytes received so far.
        for (qint64 total : totals)
            QCOMPARE(total, qint64(-1));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), trickle.body());
    }

    void failedDownloadLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("fresh.exe"));
        server_->enqueue(ScriptedResponse::text(404, "no such release"));
        bool progressed = false;
        HttpResult result = QCoro::waitFor(client_->download(
            get({ QStringLiteral("x") }), fresh, [&](qint64, qint64) { progressed = true; }));
        QCOMPARE(result.error->kind, Kind::Status);
        QCOMPARE(result.error->status, 404);
        // The body of a failed answer goes into the error and not into the file, so the caller can
        // show what the server said.
        QCOMPARE(result.error->body, QByteArray("no such release"));
        // Progress is about the file; the bytes of an error answer are not reported.
        QVERIFY(!progressed);
        QVERIFY(!QFile::exists(fresh));

        // An earlier file of that name survives a failed download untouched.
        const QString kept = dir.filePath(QStringLiteral("kept.exe"));
        {
            QFile old(kept);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("previous");
        }
        server_->enqueue(ScriptedResponse::text(500, "broken"));
        result = QCoro::waitFor(client_->download(get({ QStringLiteral("x") }), kept));
        QCOMPARE(result.error->kind, Kind::Status);
        QFile file(kept);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("previous"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("kept.exe") });

        // A folder that does not exist fails before anything is sent.
        result = QCoro::waitFor(
            client_->download(get({ QStringLiteral("x") }), dir.filePath(QStringLiteral("no/such/f"))));
        QCOMPARE(result.error->kind, Kind::Transport);
        // The two requests are the 404 and the 500 above; the third download added none.
        QCOMPARE(server_->requests().size(), 2);
    }

    void downloadCancelled()
    {
        // The whole body would take about 3 s (100 chunks, 30 ms apart), so ending in under 2 s
        // shows that the download was really broken off.
        TrickleServer trickle(100, QByteArray(1000, 'z'), 30ms, true);
        QVERIFY(trickle.listen());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("big.exe"));
        // Shared between the test and the download; setting it asks the download to stop.
        auto cancel = std::make_shared<std::atomic_bool>(false);
        HttpRequest request;
        request.absoluteUrl = trickle.url();
        QElapsedTimer clock;
        clock.start();
        const HttpResult result = QCoro::waitFor(client_->download(
            request, path,
            [&](qint64 received, qint64) {
                // A report of zero bytes does not cancel, so the download is stopped after it has
                // begun to receive data.
                if (received > 0)
                    cancel->store(true);
            },
            cancel));
        QCOMPARE(result.error->kind, Kind::Cancelled);
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());

        // Cancelled before it starts: nothing is sent.
        const HttpResult early = QCoro::waitFor(client_->download(request, path, {}, cancel));
        // The flag is still set from the first download, which is what makes this one end at once.
        QCOMPARE(early.error->kind, Kind::Cancelled);
        QCOMPARE(trickle.requests, 1);
    }

    void answerLimits_data()
    {
        constexpr qint64 MiB = 1024 * 1024;
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<qint64>("requestLimit"); // 0: the client's 16 MiB
        QTest::addColumn<bool>("refused");

        // The last line end is left out because StreamServer adds it, so rows can append further
        // headers.
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close";
        const QByteArray length64 = ok + "\r\nContent-Length: " + QByteArray::number(64 * MiB);
        QTest::newRow("64 MiB announced") << length64 << 64 * MiB << QByteArray() << qint64(0) << true;
        QTest::newRow("64 MiB without a length") << ok << 64 * MiB << QByteArray() << qint64(0) << true;
        // The limit itself is still allowed; only an answer that goes beyond it is refused.
        QTest::newRow("exactly 16 MiB")
            << QByteArray(ok + "\r\nContent-Length: " + QByteArray::number(16 * MiB)) << 16 * MiB
            << QByteArray() << qint64(0) << false;
        QTest::newRow("a lower limit for this request") << ok << 2 * MiB << QByteArray() << 1 * MiB << true;
        QTest::newRow("a higher limit for this request")
            << ok << 20 * MiB << QByteArray() << 32 * MiB << false;
        // Error bodies are read into memory like others, so the client's limit must hold for them
        // too.
        QTest::newRow("an error body counts too")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nConnection: close") << 64 * MiB
            << QByteArray() << qint64(0) << true;
        // A small compressed answer that inflates past the limit is measured as it is decompressed.
        const QByteArray bomb = deflated(QByteArray(8 * MiB, '\0'));
        // Here bodyBytes is the packed size and the prefix the whole body. It unpacks to 8 MiB
        // against a limit of 1 MiB, although far fewer bytes cross the wire.
        QTest::newRow("inflates past the limit") << QByteArray(
            ok + "\r\nContent-Encoding: deflate\r\nContent-Length: " + QByteArray::number(bomb.size()))
                                                 << qint64(bomb.size()) << bomb << 1 * MiB << true;
        // Inflating a thousandfold: Qt's own guard against such answers must not speak first, with a
        // failure that says nothing of why.
        const QByteArray thousandfold = deflated(QByteArray(200 * MiB, '\0'));
        QTest::newRow("inflates a thousandfold past the limit") << QByteArray(ok
            + "\r\nContent-Encoding: deflate\r\nContent-Length: " + QByteArray::number(thousandfold.size()))
                                                                << qint64(thousandfold.size()) << thousandfold
                                                                << qint64(0) << true;
        // The same body as above, 200 MiB once unpacked, now under a limit of 256 MiB: a high
        // ratio alone is no reason to refuse an answer.
        QTest::newRow("inflates a thousandfold within the limit") << QByteArray(ok
            + "\r\nContent-Encoding: deflate\r\nContent-Length: " + QByteArray::number(thousandfold.size()))
                                                                  << qint64(thousandfold.size())
                                                                  << thousandfold << 256 * MiB << false;
    }

    void answerLimits()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, bodyBytes);
        QFETCH(QByteArray, prefix);
        QFETCH(qint64, requestLimit);
        QFETCH(bool, refused);
        StreamServer server(head, bodyBytes, prefix);
        QVERIFY(server.listen());
        HttpClient client(HttpClientOptions { QUrl(), 5s, 5s });
        HttpRequest request;
        request.absoluteUrl = server.url();
        // Zero leaves the request's field unset, so the client's own limit applies.
        if (requestLimit > 0)
            request.maxAnswerBytes = requestLimit;

        const HttpResult result = sendNow(client, request);

        if (!refused) {
            QVERIFY2(result.ok(), qPrintable(result.error ? result.error->description : QString()));
            // For packed bodies bodyBytes is the size on the wire, which the unpacked answer does
            // not match.
            if (!head.contains("Content-Encoding"))
                QCOMPARE(result.response.body.size(), bodyBytes);
            return;
        }
        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Transport);
        // The flag lets callers tell this case from other transport failures without comparing
        // texts.
        QVERIFY(result.error->answerTooLarge);
        QCOMPARE(result.error->description, QStringLiteral("The answer was too large."));
        // What had been read before the limit is thrown away, so no caller can take half an answer
        // for a whole one.
        QVERIFY(result.response.body.isEmpty());
        QVERIFY(result.error->body.isEmpty());
        // The client stopped reading at the limit: well under the whole answer ever left the server, so
        // no more than the limit and the sockets' buffers was ever held.
        constexpr qint64 huge = 64 * 1024 * 1024;
        if (bodyBytes == huge) {
            // The server hears of the closed connection only through the event loop, a moment
            // after the client has its result.
            QTRY_VERIFY(server.closedByClient);
            // Five eighths of 64 MiB is 40 MiB: the limit of 16 MiB and 24 MiB to spare for the
            // buffers of both sockets.
            QVERIFY2(server.bodySent < huge * 5 / 8, qPrintable(QString::number(server.bodySent)));
        }
    }

    void downloadsHaveOnlyTheirOwnLimit()
    {
        constexpr qint64 MiB = 1024 * 1024;
        const QByteArray head
            = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close";
        // 20 MiB is more than the 16 MiB allowed for an ordinary answer, so success shows that
        // this limit does not apply to downloads.
        StreamServer server(head, 20 * MiB);
        QVERIFY(server.listen());
        QTemporaryDir dir;
        HttpRequest request;
        request.absoluteUrl = server.url();
        const QString path = dir.filePath(QStringLiteral("setup.exe"));
        HttpResult result = QCoro::waitFor(client_->download(request, path));
        QVERIFY2(result.ok(), qPrintable(result.error ? result.error->description : QString()));
        QCOMPARE(QFileInfo(path).size(), 20 * MiB);
#ifdef Q_OS_UNIX
        // A download is this user's alone.
        QCOMPARE(QFileInfo(path).permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOwner),
            QFile::Permissions());
#endif

        // A new server is needed because the first one has used up its body and would send nothing
        // more.
        StreamServer again(head, 20 * MiB);
        QVERIFY(again.listen());
        request.absoluteUrl = again.url();
        // A limit set on the request itself does hold for downloads: 20 MiB are offered and 4 MiB
        // allowed.
        request.maxAnswerBytes = 4 * MiB;
        const QString limited = dir.filePath(QStringLiteral("limited.exe"));
        result = QCoro::waitFor(client_->download(request, limited));
        QVERIFY(result.error && result.error->answerTooLarge);
        QVERIFY(!QFile::exists(limited));
    }

    void compressedAnswersAreInflated_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        // 26 bytes repeated 5000 times make 130000, and text this repetitive packs very small.
        const QByteArray text = QByteArray(R"({"message":"hello, hello"})").repeated(5000);
        QTest::newRow("gzip") << QByteArray("gzip") << gzipped(text);
        QTest::newRow("deflate, zlib's form") << QByteArray("deflate") << deflated(text);
        // The capital letter is deliberate: the name of an encoding must be recognised in any
        // case.
        QTest::newRow("deflate, the bare stream") << QByteArray("Deflate") << bareDeflated(text);
        QTest::newRow("none") << QByteArray("identity") << text;
    }

    void compressedAnswersAreInflated()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        ScriptedResponse answer = ScriptedResponse::text(200, body, "application/json");
        // The server sends the body as it is given, so the test does the packing and this header
        // only names it.
        answer.headers.append({ QByteArray("Content-Encoding"), encoding });
        server_->enqueue(answer);

        const HttpResult result = sendNow(*client_, get({ QStringLiteral("x") }));

        QVERIFY2(result.ok(), qPrintable(result.error->description));
        QCOMPARE(result.response.body, QByteArray(R"({"message":"hello, hello"})").repeated(5000));
        // The client announces just the two encodings it can unpack.
        QCOMPARE(server_->requests().last().header("Accept-Encoding"), QByteArray("gzip, deflate"));
    }

    void undecodableBodyIsNoSuccess_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("description");
        // Streams whose header is right and whose first block is of a type that does not exist.
        const QByteArray badBlocks = QByteArray(4000, '\xff');
        // In a byte of all ones, the lowest three bits announce a last block of type 3, which
        // deflate reserves, so unpacking fails at the first block.
        const QString badBlock = QStringLiteral("Decompression failed: invalid block type.");
        QTest::newRow("gzip") << QByteArray("gzip")
                              << QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + badBlocks
                              << badBlock;
        QTest::newRow("deflate") << QByteArray("deflate") << QByteArray("\x78\x9c", 2) + badBlocks
                                 << badBlock;
        const QByteArray whole = gzipped(QByteArray("a fine answer").repeated(100));
        // Half of the stream is missing, its checksum and length included. What could be unpacked
        // up to there must not pass for the answer.
        QTest::newRow("cut short") << QByteArray("gzip") << whole.left(whole.size() / 2)
                                   << QStringLiteral("Decompression failed: the compressed data ends early.");
        QTest::newRow("an encoding never asked for")
            << QByteArray("br") << QByteArray("\x0b\x02\x80hello\x03")
            << QStringLiteral("Decompression failed: the answer is encoded as “br”, which this program "
                              "cannot read.");
    }

    void undecodableBodyIsNoSuccess()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(QString, description);
        ScriptedResponse answer = ScriptedResponse::text(200, body, "application/json");
        answer.headers.append({ QByteArray("Content-Encoding"), encoding });
        server_->enqueue(answer);

        const HttpResult result = sendNow(*client_, get({ QStringLiteral("x") }));

        // The status is 200, yet the result is a failure, because the body could not be read.
        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Transport);
        QCOMPARE(result.error->description, description);
    }

    void redirectLoopsSaySo_data()
    {
        QTest::addColumn<bool>("endless"); // else back and forth between two addresses
        QTest::newRow("back and forth") << false;
        QTest::newRow("a new address every time") << true;
    }

    void redirectLoopsSaySo()
    {
        QFETCH(bool, endless);
        server_->setHandler([endless](const auto& request) {
            ScriptedResponse moved = ScriptedResponse::text(302, "");
            // The endless case makes /start, /startx, /startxx and so on, so no address repeats
            // and only the count can stop it. The other case goes from /start to /a and /b and
            // back to /a.
            const QByteArray next = endless           ? request.path.toUtf8() + "x"
                : request.path == QLatin1String("/a") ? QByteArray("/b")
                                                      : QByteArray("/a");
            moved.headers.append({ QByteArray("Location"), next });
            return moved;
        });
        const HttpResult result = sendNow(*client_, get({ QStringLiteral("start") }));
        QVERIFY(!result.ok());
        QCOMPARE(result.error->kind, Kind::Transport);
        QCOMPARE(
            result.error->description, QStringLiteral("The server redirected the request too many times."));
        // The first request and at most 20 redirects; going back and forth may end sooner, so this
        // is an upper bound.
        QVERIFY(server_->requests().size() <= 21);
    }

    void drippingAnswerIsCutAtTheDeadline()
    {
        // One byte every few milliseconds never leaves the connection silent, so only the total time-out
        // can end it; it runs on the client's clock.
        TrickleServer drip(100000, QByteArray("x"), 5ms, false);
        // At 5 ms apiece the hundred thousand bytes would take over eight minutes of real time, so
        // the body cannot end by itself during the test.
        QVERIFY(drip.listen());
        corvalis::ManualClock clock;
        HttpClientOptions options;
        options.totalTimeout = 60s;
        options.clock = &clock;
        HttpClient client(options);
        HttpRequest request;
        request.absoluteUrl = drip.url();

        std::optional<HttpResult> result;
        collect(client.send(request), &result);
        // The request must have reached the server before the clock is moved, so that the time-out
        // hits an answer already under way.
        QTRY_COMPARE(drip.requests, 1);
        expectTimeoutAt(clock, result, 60'000ms, HttpError::TimeoutPhase::Total);
        if (QTest::currentTestFailed())
            return;

        // The request's own deadline replaces the client's.
        request.totalTimeout = 5s;
        // The first result has to be cleared, or the wait below would succeed at once with the old
        // one.
        result.reset();
        collect(client.send(request), &result);
        QTRY_COMPARE(drip.requests, 2);
        // Five seconds are far less than the client's 60, so a time-out here can come only from
        // the request's own value.
        clock.advance(5s);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->error->timeoutPhase, HttpError::TimeoutPhase::Total);
    }

private:
    // Declared before the client, so that the client is also destroyed first if cleanup() has not
    // emptied them.
    std::unique_ptr<FakeHttpServer> server_;
    std::unique_ptr<HttpClient> client_;
};

QTEST_GUILESS_MAIN(TstHttpClient)
#include "tst_http_client.moc"
