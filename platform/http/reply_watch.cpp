#include "platform/http/reply_watch.h"

namespace corvalis::http::detail {

ReplyWatch::ReplyWatch(QNetworkReply* reply, std::optional<std::chrono::milliseconds> connectTimeout,
    std::optional<std::chrono::milliseconds> receiveTimeout)
    : QObject(reply)
    , reply_(reply)
{
    connectTimer_.setSingleShot(true);
    receiveTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { abort(AbortReason::ConnectTimeout); });
    connect(&receiveTimer_, &QTimer::timeout, this, [this] { abort(AbortReason::ReceiveTimeout); });
    if (receiveTimeout) {
        hasReceiveTimeout_ = true;
        receiveTimer_.setInterval(*receiveTimeout);
    }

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

    if (connectTimeout)
        connectTimer_.start(*connectTimeout);
}

void ReplyWatch::abort(AbortReason reason)
{
    if (stopped_ || reply_->isFinished())
        return;
    if (reason_ == AbortReason::None)
        reason_ = reason;
    connectTimer_.stop();
    receiveTimer_.stop();
    reply_->abort();
}

void ReplyWatch::stop()
{
    stopped_ = true;
    connectTimer_.stop();
    receiveTimer_.stop();
    disconnect(reply_, nullptr, this, nullptr);
}

void ReplyWatch::requestWentOut()
{
    if (sent_ || stopped_)
        return;
    sent_ = true;
    connectTimer_.stop();
    if (hasReceiveTimeout_)
        receiveTimer_.start();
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
    if (hasReceiveTimeout_)
        receiveTimer_.start();
}

} // namespace corvalis::http::detail
