#include "platform/http/reply_watch.h"

#include "platform/time/clock.h"

namespace corvalis::http::detail {

ReplyWatch::ReplyWatch(QNetworkReply* reply, Clock& clock, WatchLimits limits)
    : QObject(reply)
    , reply_(reply)
    , limits_(limits)
    , connectTimer_(clock.createTimer())
    , receiveTimer_(clock.createTimer())
    , totalTimer_(clock.createTimer())
{
    connect(connectTimer_.get(), &ClockTimer::timeout, this, [this] { abort(AbortReason::ConnectTimeout); });
    connect(receiveTimer_.get(), &ClockTimer::timeout, this, [this] { abort(AbortReason::ReceiveTimeout); });
    connect(totalTimer_.get(), &ClockTimer::timeout, this, [this] { abort(AbortReason::TotalTimeout); });

    // QNetworkReply has no "connected" signal. The request has gone out once the transport says so, or
    // once any upload or answer bytes have moved; each of these ends the connect phase.
    connect(reply, &QNetworkReply::requestSent, this, &ReplyWatch::requestWentOut);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0)
            requestWentOut();
    });
    connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::answerActivity);
    connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::answerActivity);
    connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatch::answerActivity);

    if (limits_.connectTimeout)
        connectTimer_->start(*limits_.connectTimeout);
    // The receive time-out bounds silence only: a server that sends one byte now and then would otherwise
    // hold the request for ever.
    if (limits_.totalTimeout)
        totalTimer_->start(*limits_.totalTimeout);
}

ReplyWatch::~ReplyWatch() = default;

void ReplyWatch::stopTimers()
{
    connectTimer_->stop();
    receiveTimer_->stop();
    totalTimer_->stop();
}

void ReplyWatch::abort(AbortReason reason)
{
    if (stopped_ || reply_->isFinished())
        return;
    if (reason_ == AbortReason::None)
        reason_ = reason;
    stopTimers();
    reply_->abort();
}

void ReplyWatch::stop()
{
    stopped_ = true;
    stopTimers();
    disconnect(reply_, nullptr, this, nullptr);
}

void ReplyWatch::requestWentOut()
{
    if (sent_ || stopped_)
        return;
    sent_ = true;
    connectTimer_->stop();
    if (limits_.receiveTimeout)
        receiveTimer_->start(*limits_.receiveTimeout);
}

void ReplyWatch::answerActivity()
{
    if (stopped_)
        return;
    // Answer bytes also prove that the request went out.
    if (!sent_) {
        requestWentOut();
        return;
    }
    if (limits_.receiveTimeout)
        receiveTimer_->start(*limits_.receiveTimeout);
}

} // namespace corvalis::http::detail
