#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>

class QTcpSocket;

namespace corvalis {
class Clock;
}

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
//
// Any program on the machine can connect, so nothing it does may hold the server: a connection has
// kRequestDeadline (on the given clock) to send its whole request and, once answered, kAnswerDeadline to
// read the answer; at most kMaxConnections wait for their request at once, and a new one beyond that
// closes the one that has waited longest.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<LoopbackHttpResponse(const LoopbackHttpRequest&)>;

    // A browser sends its request as soon as it is connected; a few seconds leave room for a busy machine.
    static constexpr std::chrono::milliseconds kRequestDeadline { 5000 };
    static constexpr std::chrono::milliseconds kAnswerDeadline { 10000 };
    // A browser opens a handful of connections to one host at most.
    static constexpr int kMaxConnections = 16;

    // The clock keeps the connections' deadlines and must outlive the server's connections.
    LoopbackHttpServer(Handler handler, Clock& clock, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // 127.0.0.1 only; port 0 picks a free one. False with serverError() set when the socket cannot be bound.
    bool listen(quint16 port);
    quint16 port() const;
    bool isListening() const;
    QAbstractSocket::SocketError serverError() const;
    QString errorString() const;
    // Connections that have not sent their whole request yet.
    int waitingConnections() const { return int(waiting_.size()); }

    // Stops listening and drops every connection that has not been answered yet. Answers already written
    // are still delivered.
    void close();

signals:
    // After the answer to a well-formed request was written.
    void requestAnswered(const corvalis::auth::LoopbackHttpRequest& request);

private:
    void onConnection();
    void onReadyRead(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    // Aborts the socket when the clock reaches the deadline, unless it is gone by then.
    void closeAfter(QTcpSocket* socket, std::chrono::milliseconds deadline);

    Handler handler_;
    Clock& clock_;
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> pending_; // what each waiting connection sent so far
    QList<QTcpSocket*> waiting_; // the same connections, longest waiting first
};

} // namespace corvalis::auth
