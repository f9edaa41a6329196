#pragma once

#include <QNetworkReply>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace corvalis {
class Clock;
class ClockTimer;
} // namespace corvalis

namespace corvalis::http::detail {

struct WatchLimits {
    std::optional<std::chrono::milliseconds> connectTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<std::chrono::milliseconds> totalTimeout;
};

// Watches one reply while it runs: keeps its connect, receive and total time-outs (on the given clock) and
// remembers why it was aborted, so that the finished reply can be told apart from a plain cancellation. It
// lives as a child of the reply.
class ReplyWatch : public QObject {
public:
    enum class AbortReason {
        None,
        ConnectTimeout,
        ReceiveTimeout,
        TotalTimeout,
        TooLarge,
        Cancelled,
        RedirectRefused,
        TooManyRedirects,
        Undecodable, // the body could not be inflated
        WriteFailed,
    };

    ReplyWatch(QNetworkReply* reply, Clock& clock, WatchLimits limits);
    ~ReplyWatch() override;

    QNetworkReply* reply() const { return reply_; }
    AbortReason abortReason() const { return reason_; }

    // Aborts a reply that is still running; the first reason given is the one kept.
    void abort(AbortReason reason);
    // Stops the timers and drops this watch's connections to the reply, once the reply has finished.
    void stop();

private:
    void requestWentOut();
    void answerActivity();
    void stopTimers();

    QNetworkReply* reply_;
    WatchLimits limits_;
    std::unique_ptr<ClockTimer> connectTimer_;
    std::unique_ptr<ClockTimer> receiveTimer_;
    std::unique_ptr<ClockTimer> totalTimer_;
    bool sent_ = false;
    bool stopped_ = false;
    AbortReason reason_ = AbortReason::None;
};

} // namespace corvalis::http::detail
