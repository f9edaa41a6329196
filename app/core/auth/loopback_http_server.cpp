/*
 * Accepts loopback connections, gathers each request until it is whole, and answers it once
 * through the handler. onConnection registers a socket in pending_ and waiting_, which must hold
 * the same sockets, and onReadyRead adds bytes until parseRequest gives a verdict. The socket then
 * leaves both collections, gets its answer and lives on its own until it disconnects. drop and
 * close therefore reach only unanswered connections, and closeAfter sets the time limit for both
 * stages.
 */
#include "app/core/auth/loopback_http_server.h"

#include "platform/time/clock.h"

#include <QPointer>
#include <QTcpSocket>

namespace corvalis::auth {

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qsizetype kMaxBodyBytes = 64 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Status";
    }
}

enum class ParseState { NeedMore, Complete, TooLarge, Malformed };

// Run again from the start of the buffer whenever bytes arrive, and out is written only on
// Complete.
ParseState parseRequest(const QByteArray& buffer, LoopbackHttpRequest& out)
{
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    // Caps a header whose end has not come: 65,536 bytes still wait for more, 65,537 are refused.
    if (headerEnd < 0)
        return buffer.size() > kMaxHeaderBytes ? ParseState::TooLarge : ParseState::NeedMore;
    if (headerEnd > kMaxHeaderBytes)
        return ParseState::TooLarge;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() < 2)
        return ParseState::Malformed;
    LoopbackHttpRequest request;
    request.method = requestLine.value(0);
    request.url = QUrl::fromEncoded(requestLine.value(1));
    if (!request.url.isValid())
        return ParseState::Malformed;
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            length = value.toLongLong(&ok);
            if (!ok || length < 0)
                return ParseState::Malformed;
        }
        request.headers.append({ name, value });
    }
    // Judged by the declared length, so an oversized body is refused before it has arrived.
    if (length > kMaxBodyBytes)
        return ParseState::TooLarge;
    const qsizetype bodyStart = headerEnd + 4;
    // With headerEnd at 100 the body starts at 104, so a Content-Length of 20 needs 124 bytes;
    // bytes past that are ignored.
    if (buffer.size() - bodyStart < length)
        return ParseState::NeedMore;
    request.body = buffer.mid(bodyStart, length);
    out = std::move(request);
    return ParseState::Complete;
}

void writeResponse(QTcpSocket* socket, const LoopbackHttpResponse& response)
{
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    socket->flush();
}

} // namespace

QByteArray LoopbackHttpRequest::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, Clock& clock, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
    , clock_(clock)
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
}

LoopbackHttpServer::~LoopbackHttpServer() { close(); }

bool LoopbackHttpServer::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

quint16 LoopbackHttpServer::port() const { return server_.serverPort(); }

bool LoopbackHttpServer::isListening() const { return server_.isListening(); }

QAbstractSocket::SocketError LoopbackHttpServer::serverError() const { return server_.serverError(); }

QString LoopbackHttpServer::errorString() const { return server_.errorString(); }

void LoopbackHttpServer::close()
{
    server_.close();
    const QList<QTcpSocket*> sockets = std::exchange(waiting_, {});
    pending_.clear();
    for (QTcpSocket* socket : sockets) {
        // Comes before abort(), which emits disconnected at once and would otherwise run this
        // server's handler for it.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpServer::drop(QTcpSocket* socket)
{
    // Does nothing for a socket that was answered or has already gone.
    if (!pending_.remove(socket))
        return;
    waiting_.removeOne(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LoopbackHttpServer::closeAfter(QTcpSocket* socket, std::chrono::milliseconds deadline)
{
    // The timer belongs to the socket, so it goes with it, also once the server is gone.
    ClockTimer* timer = clock_.createTimer().release();
    timer->setParent(socket);
    // The socket is the context, so the call ends with it; the server is watched separately
    // because answered sockets can outlive it.
    connect(timer, &ClockTimer::timeout, socket, [socket, server = QPointer(this)] {
        // Still pending means the request never became whole, so the lists need tidying too;
        // otherwise the answer's limit has passed and aborting is enough.
        if (server && server->pending_.contains(socket)) {
            server->drop(socket);
            return;
        }
        socket->abort();
    });
    timer->start(deadline);
}

void LoopbackHttpServer::onConnection()
{
    // One signal may stand for several connections, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // With 16 waiting, the oldest goes first, which leaves 15 and makes room for the new one.
        if (waiting_.size() >= kMaxConnections)
            drop(waiting_.first());
        // Sockets are not children of the server: an answer already written must still reach the browser
        // after the listener is closed, so each socket deletes itself once it is disconnected.
        socket->setParent(nullptr);
        pending_.insert(socket, {});
        waiting_.append(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending_.remove(socket);
            waiting_.removeOne(socket);
        });
        closeAfter(socket, kRequestDeadline);
        // Bytes that arrived before readyRead was connected may bring no further signal, so they
        // are read now.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void LoopbackHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto it = pending_.find(socket);
    if (it == pending_.end())
        return;
    it.value() += socket->readAll();
    LoopbackHttpRequest request;
    const ParseState state = parseRequest(it.value(), request);
    if (state == ParseState::NeedMore)
        return;
    // Taken off the lists before the handler runs, so close() called from now on spares this
    // socket and its answer.
    pending_.erase(it);
    waiting_.removeOne(socket);
    // Ends further reading and the list upkeep; the socket's own link from disconnected to
    // deleteLater has another receiver and stays.
    socket->disconnect(this);
    // The request deadline's timer is replaced by the answer's.
    qDeleteAll(socket->findChildren<ClockTimer*>(Qt::FindDirectChildrenOnly));
    LoopbackHttpResponse response;
    if (state == ParseState::Complete) {
        response = handler_(request);
    } else {
        response.status = state == ParseState::TooLarge ? 413 : 400;
        response.contentType = "text/plain; charset=utf-8";
    }
    writeResponse(socket, response);
    // A peer that never reads its answer must not keep the socket forever.
    closeAfter(socket, kAnswerDeadline);
    // Closes only after the written bytes are sent, and the disconnected signal then deletes the
    // socket.
    socket->disconnectFromHost();
    // Last: a listener may close or delete this server when it learns of the request.
    if (state == ParseState::Complete)
        emit requestAnswered(request);
}

} // namespace corvalis::auth

#include "moc_loopback_http_server.cpp"
