/*
 * Turns requests arriving at a loopback HTTP server into one sign-in outcome that a coroutine can
 * await. Each request goes through classify() twice: once to build the browser's page, and again
 * on requestAnswered, where it may settle the outcome. The redirect, the timeout and cancel() all
 * meet in decide(), which keeps the first result in decided_ and code_ and ignores later ones.
 */
#include "app/core/auth/redirect_listener.h"

#include "platform/time/clock.h"

#include <QPointer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace corvalis::auth {

// The server's callback reads expectedState_, which is declared before server_, so it is ready
// first and destroyed last. As a member, server_ is also gone before the QObject base deletes its
// children.
RedirectListener::RedirectListener(QString expectedState, Clock& clock, QObject* parent)
    : QObject(parent)
    , expectedState_(std::move(expectedState))
    , clock_(clock)
    , server_([this](const LoopbackHttpRequest& request) { return answer(request); }, clock, this)
{
    connect(&server_, &LoopbackHttpServer::requestAnswered, this, [this](const LoopbackHttpRequest& request) {
        const Classified found = classify(request);
        switch (found.kind) {
        case Kind::NotOurs:
        case Kind::WrongState:
            return;
        case Kind::Code:
            decide(found.code);
            return;
        // Both end the wait without a code; only the browser's page tells them apart.
        case Kind::Cancelled:
        case Kind::NoCode:
            decide(std::nullopt);
            return;
        }
    });
}

bool RedirectListener::listen(quint16 port) { return server_.listen(port); }

quint16 RedirectListener::port() const { return server_.port(); }

void RedirectListener::close() { server_.close(); }

RedirectListener::Classified RedirectListener::classify(const LoopbackHttpRequest& request) const
{
    // The redirect address has no path, so the browser asks for "/".
    const QString path = request.url.path();
    // An address without a trailing slash has an empty path, so that counts as "/" too, while
    // "/favicon.ico" stops here.
    if (request.method != "GET" || (path != QLatin1String("/") && !path.isEmpty()))
        return {};
    const QUrlQuery query(request.url);
    if (!query.hasQueryItem(QStringLiteral("state")))
        return {};
    // The state is compared before "error" is looked at, so an error carrying another state cannot
    // end the wait.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != expectedState_)
        return { Kind::WrongState, {} };
    if (query.hasQueryItem(QStringLiteral("error")))
        return { Kind::Cancelled, {} };
    // Decoding turns "4%2Fab" into "4/ab". A missing code and an empty one both come back empty
    // and become NoCode.
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        return { Kind::NoCode, {} };
    return { Kind::Code, code };
}

LoopbackHttpResponse RedirectListener::answer(const LoopbackHttpRequest& request) const
{
    LoopbackHttpResponse response;
    switch (classify(request).kind) {
    case Kind::NotOurs:
        response.status = 404;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "Not found\n";
        break;
    case Kind::WrongState:
        response.status = 404;
        response.body = answerPage(Page::NotCompleted);
        break;
    case Kind::Code:
        response.body = answerPage(Page::SignedIn);
        break;
    case Kind::Cancelled:
        response.body = answerPage(Page::Cancelled);
        break;
    case Kind::NoCode:
        response.body = answerPage(Page::NotCompleted);
        break;
    }
    return response;
}

QByteArray RedirectListener::answerPage(Page page)
{
    QString heading;
    switch (page) {
    case Page::SignedIn:
        heading = QStringLiteral("Signed in — you can close this tab.");
        break;
    case Page::Cancelled:
        heading = QStringLiteral("Sign-in cancelled.");
        break;
    case Page::NotCompleted:
        heading = QStringLiteral("Sign-in not completed.");
        break;
    }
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
    // Set before the signal, because a slot may resume waitForCode() at once, and that reads
    // code_.
    decided_ = true;
    code_ = std::move(code);
    emit decided();
}

QCoro::Task<std::optional<QString>> RedirectListener::waitForCode(std::chrono::milliseconds wait)
{
    QPointer self(this);
    // A redirect that came before this call is returned without waiting, since its signal has
    // already passed.
    if (!decided_) {
        const auto timer = clock_.createTimer();
        connect(timer.get(), &ClockTimer::timeout, this, [this] { decide(std::nullopt); });
        timer->start(wait, false);
        co_await qCoro(this, &RedirectListener::decided);
        // The listener may be destroyed while the coroutine is suspended, so code_ is read only if
        // it still exists.
        if (!self)
            co_return std::nullopt;
    }
    co_return std::optional<QString>(code_);
}

} // namespace corvalis::auth

#include "moc_redirect_listener.cpp"
