#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace corvalis::testing {

// A TCP relay on 127.0.0.1 in front of a server, that can cut every connection and turn new ones away (the
// network gone) and counts what goes through: HTTP/1.1 requests (the REST calls) and HTTP/2 connections
// (gRPC channels).
class TcpProxy : public QObject {
    Q_OBJECT
public:
    TcpProxy(QString targetHost, quint16 targetPort, QObject* parent = nullptr);
    ~TcpProxy() override;

    bool listen();
    // host:port of the relay.
    QString hostPort() const;

    // Drops every open connection and refuses new ones until restore().
    void cut();
    void restore();

    int http1Requests() const { return http1Requests_; }
    int http2Connections() const { return http2Connections_; }
    void resetCounts();

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray early; // from the client before the server connection is up
        QByteArray head; // the first bytes, until the protocol is known
        QByteArray tail; // the last bytes of HTTP/1.1 data, for a request line split between reads
        enum class Kind { Unknown, Http1, Http2 } kind = Kind::Unknown;
    };

    void accept();
    void fromClient(Link* link);
    void closeLink(Link* link, bool abort = false);

    QString targetHost_;
    quint16 targetPort_;
    QTcpServer server_;
    QList<Link*> links_;
    bool refusing_ = false;
    int http1Requests_ = 0;
    int http2Connections_ = 0;
};

} // namespace corvalis::testing
