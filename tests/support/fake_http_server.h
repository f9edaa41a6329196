#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <deque>
#include <functional>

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
// one is set, else the queued answers in order, else 404.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool listen(); // on a free port
    quint16 port() const;
    QUrl baseUrl() const;

    void enqueue(ScriptedResponse response);
    void setHandler(Handler handler);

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
};

} // namespace corvalis::testing
