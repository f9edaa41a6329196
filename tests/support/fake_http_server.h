#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>

namespace corvalis {
class Clock;
}

namespace corvalis::testing {

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as sent: encoded path and query
    QString path; // decoded
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name (case-insensitive), or an empty array.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

struct ScriptedResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay { 0 };
    bool dropConnection = false; // close the socket without answering
    bool neverAnswer = false; // keep the connection open and silent

    static ScriptedResponse json(int status, const QByteArray& body);
    static ScriptedResponse text(
        int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
};

// An HTTP/1.1 server on 127.0.0.1 that records every request and answers from a script: a handler when
// one is set, else the queued answers in order, else 404. A connection that opens as HTTP/2 is closed.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(quint16 port = 0); // on a free port unless one is given
    QString errorString() const { return server_.errorString(); }
    quint16 port() const;
    QUrl baseUrl() const;

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);
    // Answer delays run on this clock's timers (real time when none is set); it must outlive the server.
    void setClock(Clock* clock) { clock_ = clock; }
    // Whether every request is kept in requests(); a long-running server turns this off.
    void setRecording(bool on) { recording_ = on; }

    // A request whose head or body is larger than this is refused by closing the connection.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;
    static constexpr qsizetype kMaxBodyBytes = 8 * 1024 * 1024;

    const QList<RecordedRequest>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }

signals:
    void requestReceived(const corvalis::testing::RecordedRequest& request);

private:
    void onConnection();
    void answer(QTcpSocket* socket, const RecordedRequest& request);

    QTcpServer server_;
    std::deque<ScriptedResponse> queue_;
    Handler handler_;
    QList<RecordedRequest> requests_;
    Clock* clock_ = nullptr;
    bool recording_ = true;
};

// A loopback port on which nothing listens for as long as this lives, so a connection to it is refused.
// The port stays bound meanwhile: a port that was merely found free and let go again could be given to a
// server of a test running alongside, which would then answer.
class RefusingPort {
public:
    RefusingPort() { socket_.bind(QHostAddress::LocalHost, 0); }
    quint16 port() const { return socket_.localPort(); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

private:
    QTcpSocket socket_;
};

} // namespace corvalis::testing
