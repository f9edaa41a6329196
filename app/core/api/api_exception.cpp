#include "app/core/api/api_exception.h"

#include "platform/http/http_client.h"
#include "platform/json/json.h"

namespace corvalis {

ApiException::ApiException(int statusCode, const QString& message)
    : UserFacingError(message)
    , statusCode_(statusCode)
{
}

QString ApiException::toString() const
{
    return QStringLiteral("ApiException(%1): %2").arg(statusCode_).arg(message());
}

namespace {

// The text form of the body's "message" when the body is a JSON object that carries one.
std::optional<QString> backendMessage(const QByteArray& body)
{
    const auto decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const auto it = decoded->find("message");
    if (it == decoded->end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return json::toQString(*it);
    return json::dumpString(*it);
}

} // namespace

ApiException ApiException::fromHttpError(const http::HttpError& error)
{
    using Kind = http::HttpError::Kind;
    switch (error.kind) {
    case Kind::Timeout:
        // An answer that had begun and would not end (one dripping for ever, say) did not time out the way
        // this text means: the advice would send the person the wrong way.
        if (error.answerBegan && !error.description.isEmpty())
            return ApiException(0, error.description);
        return ApiException(
            0, QStringLiteral("The request timed out. For a busy channel try a shorter window."));
    case Kind::Connection:
        return ApiException(
            0, QStringLiteral("Couldn’t reach the server — check your connection and try again."));
    case Kind::Transport:
    case Kind::Cancelled:
        return ApiException(
            0, error.description.isEmpty() ? QStringLiteral("Network error.") : error.description);
    case Kind::Status:
        break;
    }
    if (auto message = backendMessage(error.body))
        return ApiException(error.status, *message);
    return ApiException(
        error.status, error.description.isEmpty() ? QStringLiteral("Unknown error") : error.description);
}

} // namespace corvalis
