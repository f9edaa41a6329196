#pragma once

// HttpClient: the one HTTP client of the app, over the shared QNetworkAccessManager, for JSON APIs and
// for file downloads.
//
// Time-outs (each gives HttpError::Kind::Timeout, told apart by HttpError::timeoutPhase), kept on the
// client's clock:
// - connect time-out: runs from the moment the request is handed to the network layer until the request
//   has gone out (name lookup, TCP connect, TLS handshake and writing the request). A server that never
//   accepts the connection runs into it.
// - receive time-out: starts once the request has gone out and is the longest silence allowed from then on,
//   before the first bytes of the answer and between later chunks of it. It is reset by every chunk, so a
//   long but steady download is never cut off; a server that accepts and then says nothing runs into it.
// - total time-out: the longest the whole exchange may take, from the moment the request is handed to the
//   network layer to the answer's last byte, however steadily the bytes arrive. A server that drips its
//   answer runs into it.
// Without a value there is no limit for that phase. The HttpRequest fields of the same names replace the
// client's values for one request.
//
// Answer limits: send() keeps at most maxAnswerBytes of a body (after decompression). An answer whose
// Content-Length already says more is refused before its body is read; one that turns out longer is cut off
// at the limit. Either fails with Kind::Transport, answerTooLarge and "The answer was too large.".
// download() writes to disk and applies only a limit that the request itself sets (an error body, which is
// kept in memory, has the client's limit). A body that cannot be decompressed fails with Kind::Transport,
// never as a success.
//
// Failures never throw: send() and download() always complete with an HttpResult. An answer with a status
// outside 200-299 is a failure of Kind::Status that carries the status and the body.
//
// Lifetime: the client may be destroyed while requests are under way. Those requests are aborted and their
// callers resume with Kind::Cancelled; no hook runs after the client is gone. Request headers are never
// logged.

#include "platform/http/http_types.h"
#include "platform/http/network_access.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis {
class Clock;
}

namespace corvalis::http {

// The most bytes of an answer that send() keeps unless the client or the request says otherwise.
inline constexpr qint64 kDefaultMaxAnswerBytes = qint64(16) * 1024 * 1024;

struct HttpClientOptions {
    QUrl baseUrl = {};
    std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt; // none = no limit
    std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt; // none = no limit
    std::optional<std::chrono::milliseconds> totalTimeout = std::nullopt; // none = no limit
    std::optional<qint64> maxAnswerBytes = kDefaultMaxAnswerBytes; // none = no limit
    Clock* clock = nullptr; // keeps the time-outs; the system clock when null
};

class HttpClient {
public:
    // Runs before every request, in the order added, and may wait (for an ID token, say) and change the
    // request. A hook that captures its owner must itself check that the owner still exists after it waits.
    // A hook that throws fails the request with Kind::Transport and the exception's text.
    using RequestHook = std::function<QCoro::Task<void>(HttpRequest&)>;
    // Sees every failed request (after the request hooks ran) with its error, in the order added.
    using ErrorHook = std::function<void(const HttpRequest&, const HttpError&)>;
    // (bytes received, total bytes or -1 when the server sent no length)
    using ProgressCallback = std::function<void(qint64, qint64)>;

    explicit HttpClient(HttpClientOptions options = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    const HttpClientOptions& options() const;

    void addRequestHook(RequestHook hook);
    void addErrorHook(ErrorHook hook);

    // Sends the request and waits for the whole answer.
    QCoro::Task<HttpResult> send(HttpRequest request);

    // Streams the answer's body into the file at filePath. The file is written through QSaveFile: it appears
    // (replacing an earlier file of that name) only when the whole body arrived with a status in 200-299; a
    // failed or cancelled download leaves no file and an earlier file untouched. The result's response has
    // an empty body on success. progress is called with each report while a 2xx answer arrives. Setting
    // *cancel to true aborts the download with Kind::Cancelled.
    QCoro::Task<HttpResult> download(HttpRequest request, QString filePath, ProgressCallback progress = {},
        std::shared_ptr<std::atomic_bool> cancel = {});

    // The address the request goes to: absoluteUrl when valid, else the base address with the path segments
    // appended, plus the encoded query.
    QUrl urlFor(const HttpRequest& request) const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace corvalis::http
