/*
 * Serves scripted HTTP/1.1 answers on the loopback address and keeps the requests it receives.
 * Each connection gathers its bytes in a buffer of its own, from which parseRequest() takes whole
 * requests one by one; each is recorded, announced by a signal and passed to answer(). That picks
 * the response from the handler, the queue or a fixed 404, in this order, and sends it now or
 * after its delay. The queue is shared by all connections, so its answers go out in the order
 * requests are parsed.
 */
#include "tests/support/fake_http_server.h"

#include "platform/time/clock.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace corvalis::testing {

// Names match in any case and the first match wins. A missing header and one with an empty value
// both give an empty result; hasHeader() tells them apart.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

bool RecordedRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

ScriptedResponse ScriptedResponse::json(int status, const QByteArray& body)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", "application/json" } };
    response.body = body;
    return response;
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    ScriptedResponse response;
    response.status = status;
    response.headers = { { "Content-Type", contentType } };
    response.body = body;
    return response;
}

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
}

FakeHttpServer::~FakeHttpServer() = default;

// With port 0 the system picks a free port, which port() then reports; baseUrl() is therefore of
// use only after this has succeeded.
bool FakeHttpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

quint16 FakeHttpServer::port() const { return server_.serverPort(); }

QUrl FakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

void FakeHttpServer::enqueue(ScriptedResponse response) { queue_.push_back(std::move(response)); }

// While a handler is set, queued responses stay untouched.
void FakeHttpServer::setHandler(Handler handler) { handler_ = std::move(handler); }

namespace {

// needMore leaves the buffer as it was, so the next read parses again from its start; tooLarge
// makes the caller drop the connection.
enum class Parse { complete, needMore, tooLarge };

// Parses one complete request out of the buffer.
Parse parseRequest(QByteArray& buffer, RecordedRequest& out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Without this limit, a client that never sends the blank line would make the buffer grow
    // without end.
    if (headerEnd < 0)
        return buffer.size() > FakeHttpServer::kMaxHeadBytes ? Parse::tooLarge : Parse::needMore;
    if (headerEnd > FakeHttpServer::kMaxHeadBytes)
        return Parse::tooLarge;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({ key, value });
        // A value that is not a number converts to 0, meaning no body; if the header is repeated,
        // the last one counts.
        if (key.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    if (length < 0 || length > FakeHttpServer::kMaxBodyBytes)
        return Parse::tooLarge;
    if (buffer.size() < headerEnd + 4 + length)
        return Parse::needMore;
    request.body = buffer.mid(headerEnd + 4, length);
    // Removes just this request and keeps any bytes of the next. For "POST /a HTTP/1.1" with only
    // "Content-Length: 2" and body "{}", headerEnd is 16 + 2 + 17 = 35, so 35 + 4 + 2 = 41 bytes
    // go.
    buffer.remove(0, headerEnd + 4 + length);
    // The target usually holds just a path and query, so a scheme and host are put in front for
    // QUrl to split it: "/a%20b?x=1" gives the path "/a b" and x = 1.
    const QUrl url = QUrl::fromEncoded("http://fake" + request.target);
    request.path = url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(url);
    out = std::move(request);
    return Parse::complete;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

void FakeHttpServer::onConnection()
{
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Shared with the lambda, so the bytes of a partly received request survive from one
        // readyRead to the next.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // A client that opens with the HTTP/2 preface (a gRPC call) is turned away unrecorded, as a
            // server that speaks only HTTP/1.1 turns it away.
            if (buffer->startsWith("PRI * HTTP/2.0")) {
                buffer->clear();
                socket->abort();
                return;
            }
            RecordedRequest request;
            // One read may bring several requests, or only part of one; the loop runs until no
            // whole request is left.
            for (;;) {
                const Parse parsed = parseRequest(*buffer, request);
                if (parsed == Parse::tooLarge) {
                    buffer->clear();
                    socket->abort();
                    return;
                }
                if (parsed == Parse::needMore)
                    return;
                // Recorded before the signal, so a slot connected directly already finds the
                // request in the list. With recording off, the request is still announced and
                // answered.
                if (recording_)
                    requests_.append(request);
                emit requestReceived(request);
                answer(socket, request);
            }
        });
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const RecordedRequest& request)
{
    ScriptedResponse response;
    if (handler_) {
        response = handler_(request);
    } else if (!queue_.empty()) {
        response = std::move(queue_.front());
        queue_.pop_front();
    } else {
        response = ScriptedResponse::json(404, R"({"message":"no scripted answer"})");
    }
    // The socket stays open without a reply, so the client sees a server that hangs, unlike
    // dropConnection, which cuts it off.
    if (response.neverAnswer)
        return;
    // The answer may be sent late, when the socket is already deleted; the guarded pointer then
    // reads as null.
    QPointer<QTcpSocket> guard(socket);
    auto send = [guard, response] {
        if (!guard)
            return;
        if (response.dropConnection) {
            guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        for (const auto& [key, value] : response.headers)
            out += key + ": " + value + "\r\n";
        // Tells the client where the body ends, as the connection is not closed right after it.
        out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        out += "Connection: close\r\n\r\n";
        out += response.body;
        guard->write(out);
        // The client closes the connection once it has read the answer. Closing it from here at once
        // races the client: Qt's HTTP client that sees the close before it has noted its own request as
        // sent takes the connection for dead and sends the request again, so a test saw one request twice
        // under load. A client that keeps the connection is closed after a while.
        QTimer::singleShot(std::chrono::seconds(5), guard.data(), [guard] {
            if (guard)
                guard->disconnectFromHost();
        });
    };
    if (response.delay.count() <= 0) {
        send();
    } else if (clock_) {
        // With a clock set, the delay follows that clock's timer instead of Qt's own. Ownership
        // passes from the smart pointer to the socket.
        ClockTimer* timer = clock_->createTimer().release();
        timer->setParent(socket); // a socket that goes away takes its pending answer with it
        connect(timer, &ClockTimer::timeout, timer, [timer, send] {
            send();
            timer->deleteLater();
        });
        timer->start(response.delay);
    } else {
        // The socket is the timer's context, so deleting it cancels the pending answer here too.
        QTimer::singleShot(response.delay, socket, send);
    }
}

} // namespace corvalis::testing

#include "moc_fake_http_server.cpp"
