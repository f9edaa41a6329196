#include "app/core/api/api_client.h"

#include "corvalis/build_settings.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>

namespace corvalis {

struct ApiClient::State {
    explicit State(ApiClientOptions options)
        : options(std::move(options))
        , http(http::HttpClientOptions { this->options.baseUrl, this->options.connectTimeout,
              this->options.receiveTimeout, this->options.totalTimeout, this->options.maxAnswerBytes,
              this->options.clock })
    {
    }

    ApiClientOptions options;
    http::HttpClient http;
    QString ownApiKey;
};

namespace {

QCoro::Task<std::optional<QString>> currentIdToken(cloud::CloudAuth* auth)
{
    if (!auth || !auth->currentUser())
        co_return std::nullopt;
    co_return co_await auth->idToken();
}

// Decoding an answer of several megabytes takes long enough to stall the screens, so a large one is decoded
// on a worker thread and only the finished value comes back to this one.
constexpr qsizetype kDecodeOnWorkerBytes = 512 * 1024;

} // namespace

Json ApiClient::decodeBody(const QByteArray& body)
{
    if (body.trimmed().isEmpty())
        return nullptr;
    // Read as a browser's reader would, so that one damaged text in a page of chat costs that text only.
    if (auto decoded = json::tryParseTolerant(body))
        return std::move(*decoded);
    return json::fromQString(QString::fromUtf8(body));
}

QCoro::Task<std::shared_ptr<void>> ApiClient::onWorker(std::function<std::shared_ptr<void>()> work)
{
    // Handed back behind a pointer: the future gives copies of its results, and copying a decoded tree
    // would cost this thread about as much as decoding it. A failure comes back as a value, so it is
    // rethrown here whatever the future does with exceptions.
    struct Outcome {
        std::shared_ptr<void> value;
        std::exception_ptr failure;
    };
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome>>>();
    QFuture<std::shared_ptr<Outcome>> future = promise->future();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->value = work();
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        promise->start();
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    const std::shared_ptr<Outcome> outcome = co_await future;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return outcome->value;
}

ApiClientOptions ApiClientOptions::fromBuildSettings(cloud::CloudAuth* auth)
{
    ApiClientOptions options;
    options.baseUrl
        = QUrl(QString::fromUtf8(build::kBackendBaseUrl.data(), qsizetype(build::kBackendBaseUrl.size())));
    options.idToken = [auth] { return currentIdToken(auth); };
    return options;
}

ApiClient::ApiClient(ApiClientOptions options)
    : state_(std::make_shared<State>(std::move(options)))
{
}

ApiClient::~ApiClient() = default;

QString ApiClient::ownApiKey() const { return state_->ownApiKey; }

void ApiClient::setOwnApiKey(QString key) { state_->ownApiKey = std::move(key); }

QCoro::Task<Json> ApiClient::getJson(QStringList path, ApiQuery query, ApiCallOptions call)
{
    return send(state_, http::Method::Get, std::move(path), std::move(query), std::nullopt, call);
}

QCoro::Task<Json> ApiClient::postJson(QStringList path, Json body)
{
    return send(state_, http::Method::Post, std::move(path), {}, std::move(body), {});
}

QCoro::Task<QByteArray> ApiClient::getBody(QStringList path, ApiQuery query, ApiCallOptions call)
{
    return sendForBody(state_, http::Method::Get, std::move(path), std::move(query), std::nullopt, call);
}

QCoro::Task<Json> ApiClient::send(std::shared_ptr<State> state, http::Method method, QStringList path,
    ApiQuery query, std::optional<Json> body, ApiCallOptions call)
{
    QByteArray answer = co_await sendForBody(
        std::move(state), method, std::move(path), std::move(query), std::move(body), call);
    if (answer.size() < kDecodeOnWorkerBytes)
        co_return decodeBody(answer);
    std::function<std::shared_ptr<void>()> work = [answer = std::move(answer)]() -> std::shared_ptr<void> {
        return std::make_shared<Json>(decodeBody(answer));
    };
    const std::shared_ptr<void> decoded = co_await onWorker(std::move(work));
    co_return std::move(*std::static_pointer_cast<Json>(decoded));
}

QCoro::Task<QByteArray> ApiClient::sendForBody(std::shared_ptr<State> state, http::Method method,
    QStringList path, ApiQuery query, std::optional<Json> body, ApiCallOptions call)
{
    http::HttpRequest request;
    request.method = method;
    request.pathSegments = std::move(path);
    request.query = std::move(query);
    request.jsonBody = std::move(body);
    request.receiveTimeout = call.receiveTimeout;
    request.totalTimeout = call.totalTimeout;
    // A call allowed a longer silence keeps the usual time for the transfer after it.
    if (call.receiveTimeout && !call.totalTimeout && *call.receiveTimeout > state->options.receiveTimeout)
        request.totalTimeout = *call.receiveTimeout + state->options.totalTimeout;
    request.setHeader("Accept", "application/json");

    // The identity and the key are taken when the request goes out, not when it was made.
    std::optional<QString> idToken;
    if (state->options.idToken) {
        try {
            idToken = co_await state->options.idToken();
        } catch (const std::exception& error) {
            const QString text = QString::fromUtf8(error.what());
            throw ApiException(0, text.isEmpty() ? QStringLiteral("Network error.") : text);
        }
    }
    if (idToken)
        request.setHeader("Authorization", "Bearer " + idToken->toUtf8());
    if (!state->ownApiKey.isEmpty())
        request.setHeader("X-YouTube-Api-Key", state->ownApiKey.toUtf8());

    const http::HttpResult result = co_await state->http.send(std::move(request));
    if (result.error)
        throw ApiException::fromHttpError(*result.error);
    co_return result.response.body;
}

} // namespace corvalis
