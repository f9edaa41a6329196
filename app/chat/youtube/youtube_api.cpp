/*
 * Sends authorised requests to the YouTube Data API and hands back whatever answer arrives. A
 * caller first gets an access token for its scopes, then passes it to each send. A refusal by the
 * server comes back as an ordinary answer, so the caller has to check the status and can then look
 * for the server's own wording in the body.
 */
#include "app/chat/youtube/youtube_api.h"

#include "app/chat/youtube/youtube_transport_error.h"

#include "corvalis/build_settings.h"
#include "platform/json/json.h"

namespace corvalis {

QUrl YoutubeApiOptions::defaultBaseUrl()
{
    const std::string_view base = build::kYoutubeApiBaseUrl;
    return QUrl(QString::fromUtf8(base.data(), qsizetype(base.size())));
}

// options_ is declared before http_ and so is initialised first. The client's settings are read
// from the member because the parameter has already been moved from.
YoutubeApi::YoutubeApi(YoutubeApiOptions options)
    : options_(std::move(options))
    , http_(http::HttpClientOptions { .baseUrl = options_.baseUrl,
          .connectTimeout = options_.connectTimeout,
          .receiveTimeout = options_.receiveTimeout,
          .totalTimeout = options_.totalTimeout,
          .clock = options_.clock })
{
}

QCoro::Task<std::optional<QString>> YoutubeApi::token(QStringList scopes)
{
    if (!options_.tokenForScopes)
        co_return std::nullopt;
    co_return co_await options_.tokenForScopes(std::move(scopes));
}

QCoro::Task<YoutubeAnswer> YoutubeApi::send(
    http::Method method, QStringList path, YoutubeQuery query, std::optional<Json> body, QString accessToken)
{
    http::HttpRequest request;
    request.method = method;
    request.pathSegments = QStringList { QStringLiteral("youtube"), QStringLiteral("v3") } + path;
    request.query = std::move(query);
    request.jsonBody = std::move(body);
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());

    const http::HttpResult result = co_await http_.send(std::move(request));
    if (result.ok())
        co_return YoutubeAnswer { result.response.status, result.response.body };
    // The client reports an unsuccessful status as an error, but the server did answer: a 403
    // becomes an answer with status 403 and its body. The remaining kinds carry no answer and are
    // thrown.
    if (result.error->kind == http::HttpError::Kind::Status)
        co_return YoutubeAnswer { result.error->status, result.error->body };
    throw YoutubeTransportError(*result.error);
}

std::optional<QString> YoutubeApi::extractError(const QByteArray& body)
{
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    const auto error = decoded->find("error");
    if (error == decoded->end() || !error->is_object())
        return std::nullopt;
    const auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    QString text = json::toQString(*message);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace corvalis
