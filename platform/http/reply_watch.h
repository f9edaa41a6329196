#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

namespace corvalis::http::detail {

// Watches one reply while it runs: keeps its connect and receive time-outs and remembers why it was
// aborted, so that the finished reply can be told apart from a plain cancellation. It lives as a child of
// the reply.
class ReplyWatch : public QObject {
public:
    enum class AbortReason { None, ConnectTimeout, ReceiveTimeout, Cancelled, RedirectRefused };

    ReplyWatch(QNetworkReply* reply, std::optional<std::chrono::milliseconds> connectTimeout,
        std::optional<std::chrono::milliseconds> receiveTimeout);

    QNetworkReply* reply() const { return reply_; }
    AbortReason abortReason() const { return reason_; }

    // Aborts a reply that is still running; the first reason given is the one kept.
    void abort(AbortReason reason);
    // Stops the timers and drops this watch's connections to the reply, once the reply has finished.
    void stop();

private:
    void requestWentOut();
    void answerActivity();

    QNetworkReply* reply_;
    QTimer connectTimer_;
    QTimer receiveTimer_;
    bool hasReceiveTimeout_ = false;
    bool sent_ = false;
    bool stopped_ = false;
    AbortReason reason_ = AbortReason::None;
};

} // namespace corvalis::http::detail
