#pragma once

#include "app/core/api/api_exception.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include <QCoroTask>

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis {

class Clock;

// Query parameters in order; each value reaches the server as exactly one encoded value.
using ApiQuery = QList<QPair<QString, QString>>;

// Limits of one request that differ from the client's. A call that may legitimately stay silent longer
// (the channel video statistics, 90 s) raises the receive time-out; unless the total time-out is given as
// well, that call then has the longer silence plus the client's total time-out (90 s + 60 s).
struct ApiCallOptions {
    std::optional<std::chrono::milliseconds> receiveTimeout;
    std::optional<std::chrono::milliseconds> totalTimeout;
};

struct ApiClientOptions {
    QUrl baseUrl; // paths are appended to it
    std::chrono::milliseconds connectTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds receiveTimeout { std::chrono::seconds(15) };
    // However steadily an answer arrives, the whole request ends after this long.
    std::chrono::milliseconds totalTimeout { std::chrono::seconds(60) };
    // The largest answer accepted; a longer one fails before it is decoded.
    qint64 maxAnswerBytes = http::kDefaultMaxAnswerBytes;
    Clock* clock = nullptr; // keeps the time-outs; the system clock when null
    // The signed-in user's current ID token, renewed by its source when it has expired; none while signed
    // out. Asked once per request, when the request is sent.
    std::function<QCoro::Task<std::optional<QString>>()> idToken;

    // The backend address from the build settings and the ID token of the cloud user (none without the
    // authentication plug-in).
    static ApiClientOptions fromBuildSettings(cloud::CloudAuth* auth);
};

// The one client of the maker's backend API (JSON over HTTPS). Every request carries the signed-in user's
// ID token and, when set, the user's own YouTube API key; every failure is an ApiException. The key and the
// token are never logged, and the token is never kept.
class ApiClient {
public:
    explicit ApiClient(ApiClientOptions options);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    // Empty means no key. Applies from the next request on; requests under way keep their headers.
    QString ownApiKey() const;
    void setOwnApiKey(QString key);

    // GET base + path. `path` holds the segments, each one of them encoded as one path segment, so an
    // identifier can never add segments or a query. `call` replaces the client's time-outs for this
    // request. The answer body is decoded as JSON (an empty body is null, other text a JSON string).
    // Throws ApiException.
    QCoro::Task<Json> getJson(QStringList path, ApiQuery query = {}, ApiCallOptions call = {});
    // POST of `body` as JSON. Throws ApiException.
    QCoro::Task<Json> postJson(QStringList path, Json body);

    // The same, with the decoded answer passed through `parse`; an exception of `parse` reaches the caller
    // unchanged.
    template <typename Parse>
    auto get(QStringList path, Parse parse, ApiQuery query = {}, ApiCallOptions call = {})
        -> QCoro::Task<std::invoke_result_t<Parse&, const Json&>>
    {
        const Json body = co_await getJson(std::move(path), std::move(query), call);
        co_return parse(body);
    }

    // The same, with the answer decoded and passed through `parse` on a worker thread, whatever its size:
    // for answers that come often and large enough to be felt on the screen (a busy chat's pages). `parse`
    // must be a pure function of the value; its exception reaches the caller unchanged.
    template <typename Parse>
    auto getOffThread(QStringList path, Parse parse, ApiQuery query = {}, ApiCallOptions call = {})
        -> QCoro::Task<std::invoke_result_t<Parse&, const Json&>>
    {
        using Value = std::invoke_result_t<Parse&, const Json&>;
        QByteArray body = co_await getBody(std::move(path), std::move(query), call);
        std::function<std::shared_ptr<void>()> work
            = [body = std::move(body), parse]() -> std::shared_ptr<void> {
            return std::make_shared<Value>(parse(decodeBody(body)));
        };
        const std::shared_ptr<void> value = co_await onWorker(std::move(work));
        co_return std::move(*std::static_pointer_cast<Value>(value));
    }

    template <typename Parse>
    auto post(QStringList path, Json body, Parse parse)
        -> QCoro::Task<std::invoke_result_t<Parse&, const Json&>>
    {
        const Json answer = co_await postJson(std::move(path), std::move(body));
        co_return parse(answer);
    }

private:
    struct State;
    static QCoro::Task<Json> send(std::shared_ptr<State> state, http::Method method, QStringList path,
        ApiQuery query, std::optional<Json> body, ApiCallOptions call);
    // The undecoded answer of a GET. Throws ApiException.
    QCoro::Task<QByteArray> getBody(QStringList path, ApiQuery query, ApiCallOptions call);
    static QCoro::Task<QByteArray> sendForBody(std::shared_ptr<State> state, http::Method method,
        QStringList path, ApiQuery query, std::optional<Json> body, ApiCallOptions call);
    // An empty body is null, text that is not JSON a JSON string.
    static Json decodeBody(const QByteArray& body);
    // Runs `work` on a worker thread and hands back its value, or rethrows its exception here.
    static QCoro::Task<std::shared_ptr<void>> onWorker(std::function<std::shared_ptr<void>()> work);

    // Shared with the requests under way, so that they finish even when the client goes first.
    std::shared_ptr<State> state_;
};

} // namespace corvalis
