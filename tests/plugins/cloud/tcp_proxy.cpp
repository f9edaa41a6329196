/*
 * Relays bytes unchanged between each accepted client and its own connection to the target, while
 * watching the client's side to count requests. Both sockets of a pair live in a heap-allocated
 * link that stays in one list until it is closed. Everything is driven by Qt signals, so the
 * thread's event loop must run for data to flow.
 */
#include "tests/plugins/cloud/tcp_proxy.h"

namespace corvalis::testing {

namespace {
const QByteArray kHttp2Preface = "PRI * HTTP/2.0";
const QByteArray kHttp1RequestLineEnd = " HTTP/1.1\r\n";
} // namespace

TcpProxy::TcpProxy(QString targetHost, quint16 targetPort, QObject* parent)
    : QObject(parent)
    , targetHost_(std::move(targetHost))
    , targetPort_(targetPort)
{
    connect(&server_, &QTcpServer::newConnection, this, &TcpProxy::accept);
}

TcpProxy::~TcpProxy()
{
    // Iterates over a copy because closeLink removes entries from links_.
    const QList<Link*> links = links_;
    for (Link* link : links)
        closeLink(link, true);
}

// Port 0 lets the system pick a free port, so hostPort() is meaningful only after this succeeds.
bool TcpProxy::listen() { return server_.listen(QHostAddress::LocalHost, 0); }

QString TcpProxy::hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(server_.serverPort()); }

void TcpProxy::resetCounts()
{
    // Open links keep their detected protocol, so an HTTP/2 connection made before the reset is
    // not counted again.
    http1Requests_ = 0;
    http2Connections_ = 0;
}

void TcpProxy::cut()
{
    // The listener stays open: new connections are still taken, then aborted in accept(). The port
    // therefore survives until restore().
    refusing_ = true;
    const QList<Link*> links = links_;
    for (Link* link : links)
        closeLink(link, true);
}

void TcpProxy::restore() { refusing_ = false; }

void TcpProxy::accept()
{
    // One signal may stand for several pending connections, hence the loop.
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        if (refusing_) {
            client->abort();
            client->deleteLater();
            continue;
        }
        auto* link = new Link;
        links_.append(link);
        link->client = client;
        link->server = new QTcpSocket(this);
        connect(link->server, &QTcpSocket::connected, this, [link] {
            link->server->write(link->early);
            link->early.clear();
        });
        connect(link->server, &QTcpSocket::readyRead, this, [link] {
            if (link->client)
                link->client->write(link->server->readAll());
        });
        connect(client, &QTcpSocket::readyRead, this, [this, link] { fromClient(link); });
        connect(client, &QTcpSocket::disconnected, this, [this, link] { closeLink(link); });
        connect(link->server, &QTcpSocket::disconnected, this, [this, link] { closeLink(link); });
        // A failed connection attempt never emits disconnected, so this is what closes the link
        // then.
        connect(link->server, &QTcpSocket::errorOccurred, this, [this, link] { closeLink(link); });
        link->server->connectToHost(targetHost_, targetPort_);
    }
}

void TcpProxy::fromClient(Link* link)
{
    const QByteArray data = link->client->readAll();
    if (link->kind == Link::Kind::Unknown) {
        link->head += data;
        // The protocol is decided once 14 bytes are in, however many reads that takes; meanwhile
        // the data is still forwarded below.
        if (link->head.size() >= kHttp2Preface.size()) {
            link->kind = link->head.startsWith(kHttp2Preface) ? Link::Kind::Http2 : Link::Kind::Http1;
            if (link->kind == Link::Kind::Http2)
                ++http2Connections_;
            else
                link->tail.clear();
        }
    }
    if (link->kind == Link::Kind::Http1) {
        const QByteArray seen = link->tail + (link->head.isEmpty() ? data : link->head);
        link->head.clear();
        http1Requests_ += int(seen.count(kHttp1RequestLineEnd));
        // Keeps 10 bytes, one fewer than the 11-byte marker. If a read ends in " HTTP/1.1\r" and
        // the next starts with "\n", the joined text counts once, yet a complete marker can never
        // be counted twice.
        link->tail = seen.right(kHttp1RequestLineEnd.size() - 1);
    } else if (link->kind == Link::Kind::Http2) {
        link->head.clear();
    }
    if (link->server && link->server->state() == QAbstractSocket::ConnectedState)
        link->server->write(data);
    else
        link->early += data;
}

void TcpProxy::closeLink(Link* link, bool abort)
{
    // Being in the list means the link is still alive; a second call for the same link stops here.
    if (!links_.removeOne(link))
        return;
    for (QTcpSocket* socket : { link->client.data(), link->server.data() }) {
        // Must precede the closing below, whose disconnected signals would otherwise re-enter this
        // method for the same link.
        if (socket)
            socket->disconnect(this);
    }
    // Unless cut, what the server sent before it closed still reaches the client.
    if (!abort && link->server && link->client && link->server->bytesAvailable() > 0)
        link->client->write(link->server->readAll());
    for (QTcpSocket* socket : { link->client.data(), link->server.data() }) {
        if (!socket)
            continue;
        if (abort)
            socket->abort();
        else
            socket->disconnectFromHost();
        // Deferred because this method may be running inside a signal of that very socket.
        socket->deleteLater();
    }
    delete link;
}

} // namespace corvalis::testing

#include "moc_tcp_proxy.cpp"
