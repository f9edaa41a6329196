#include "plugins/cloud_core/rest_transport.h"

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// A query of many stored documents (all donations of a long stream, say) can be large, so the cloud's
// answers get a wider limit than the API's; a total time-out keeps a dripping answer from holding a write
// or a listener's poll for ever.
constexpr qint64 kMaxCloudAnswerBytes = qint64(64) * 1024 * 1024;

RestTransport::RestTransport()
    : http_(http::HttpClientOptions { QUrl(), 10s, 30s, 120s, kMaxCloudAnswerBytes })
{
}

CloudError RestTransport::errorFrom(const http::HttpError& error)
{
    using Kind = http::HttpError::Kind;
    switch (error.kind) {
    case Kind::Status:
        return CloudError::fromRestAnswer(error.status, error.body);
    case Kind::Timeout:
        return CloudError(QString::fromLatin1(errc::kDeadlineExceeded),
            QStringLiteral("The cloud service did not answer in time."));
    case Kind::Connection:
        return CloudError(QString::fromLatin1(errc::kUnavailable),
            QStringLiteral("The cloud service could not be reached: %1").arg(error.description));
    case Kind::Cancelled:
        return CloudError(
            QString::fromLatin1(errc::kCancelled), QStringLiteral("The request was cancelled."));
    case Kind::Transport:
        break;
    }
    return CloudError(QString::fromLatin1(errc::kUnavailable),
        QStringLiteral("The request to the cloud service failed: %1").arg(error.description));
}

QCoro::Task<Json> RestTransport::send(Call call)
{
    http::HttpRequest request;
    request.method = call.method;
    request.absoluteUrl = call.url;
    request.headers = std::move(call.headers);
    request.jsonBody = std::move(call.json);
    request.formBody = std::move(call.form);
    // Nothing of `this` is touched after the wait: the transport may be gone by then.
    const http::HttpResult result = co_await http_.send(std::move(request));
    if (!result.ok())
        throw errorFrom(*result.error);
    const QByteArray& body = result.response.body;
    if (body.trimmed().isEmpty())
        co_return Json();
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        throw CloudError(QString::fromLatin1(errc::kInternal),
            QStringLiteral("The cloud service sent an answer that is not JSON."), result.response.status);
    co_return parsed;
}

QCoro::Task<std::optional<QString>> RestTransport::probe(QUrl url, std::chrono::milliseconds timeout)
{
    http::HttpRequest request;
    request.method = http::Method::Get;
    request.absoluteUrl = url;
    request.receiveTimeout = timeout;
    const http::HttpResult result = co_await http_.send(std::move(request));
    if (result.ok() || (result.error->kind == http::HttpError::Kind::Status && result.error->status > 0))
        co_return std::nullopt;
    co_return errorFrom(*result.error).message();
}

} // namespace corvalis::cloud::rest
