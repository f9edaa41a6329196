#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace corvalis::auth {

struct LoopbackHttpRequest {
    QByteArray method;
    QUrl url; // path and query as the browser sent them
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& name) const;
};

struct LoopbackHttpResponse {
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A minimal HTTP/1.1 server bound to the IPv4 loopback address only, for the browser's redirect after
// sign-in. Every request is answered by the handler and the connection is closed after the answer; there is
// no keep-alive. Requests with headers or a body above 64 KiB are refused.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LoopbackHttpResponse(const LoopbackHttpRequest&)>;

    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // 127.0.0.1 only; port 0 picks a free one. False with serverError() set when the socket cannot be bound.
    bool listen(quint16 port);
    quint16 port() const;
    bool isListening() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;

    // Stops listening and drops every connection that has not been answered yet. Answers already written
    // are still delivered.
    void close();

signals:
    // After the answer to a well-formed request was written.
    void requestAnswered(const corvalis::auth::LoopbackHttpRequest& request);

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);

    Handler handler_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace corvalis::auth
