#include "app/core/auth/redirect_listener.h"

#include "platform/time/clock.h"

#include <QPointer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace corvalis::auth {

RedirectListener::RedirectListener(QString expectedState, QObject* parent)
    : QObject(parent)
    , expectedState_(std::move(expectedState))
    , server_(
          [](const LoopbackHttpRequest& request) {
              LoopbackHttpResponse response;
              response.body = answerPage(QUrlQuery(request.url).hasQueryItem(QStringLiteral("error")));
              return response;
          },
          this)
{
    connect(&server_, &LoopbackHttpServer::requestAnswered, this, [this](const LoopbackHttpRequest& request) {
        const QUrlQuery query(request.url);
        const bool hasError = query.hasQueryItem(QStringLiteral("error"));
        const bool stateMatches = query.hasQueryItem(QStringLiteral("state"))
            && query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == expectedState_;
        std::optional<QString> code;
        if (!hasError && stateMatches && query.hasQueryItem(QStringLiteral("code")))
            code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        decide(std::move(code));
    });
}

bool RedirectListener::listen(quint16 port) { return server_.listen(port); }

quint16 RedirectListener::port() const { return server_.port(); }

void RedirectListener::close() { server_.close(); }

QByteArray RedirectListener::answerPage(bool cancelled)
{
    const QString heading = cancelled ? QStringLiteral("Sign-in cancelled.")
                                      : QStringLiteral("Signed in — you can close this tab.");
    return QStringLiteral(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Corvalis</title></head>"
        "<body style=\"font-family: system-ui, -apple-system, 'Segoe UI', Roboto, sans-serif; "
        "text-align: center; margin: 40px;\"><h2>%1</h2><p>Return to Corvalis.</p></body></html>\n")
        .arg(heading)
        .toUtf8();
}

void RedirectListener::decide(std::optional<QString> code)
{
    if (decided_)
        return;
    decided_ = true;
    code_ = std::move(code);
    emit decided();
}

QCoro::Task<std::optional<QString>> RedirectListener::waitForCode(
    std::chrono::milliseconds wait, Clock& clock)
{
    QPointer self(this);
    if (!decided_) {
        const auto timer = clock.createTimer();
        connect(timer.get(), &ClockTimer::timeout, this, [this] { decide(std::nullopt); });
        timer->start(wait, false);
        co_await qCoro(this, &RedirectListener::decided);
        if (!self)
            co_return std::nullopt;
    }
    co_return std::optional<QString>(code_);
}

} // namespace corvalis::auth

#include "moc_redirect_listener.cpp"
