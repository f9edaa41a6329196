#pragma once

// HttpClient: the one HTTP client of the app, over the shared QNetworkAccessManager, for JSON APIs and
// for file downloads.
//
// Time-outs (both give HttpError::Kind::Timeout, told apart by HttpError::timeoutPhase):
// - connect time-out: runs from the moment the request is handed to the network layer until the request
//   has gone out (name lookup, TCP connect, TLS handshake and writing the request). A server that never
//   accepts the connection runs into it.
// - receive time-out: starts once the request has gone out and is the longest silence allowed from then on,
//   before the first bytes of the answer and between later chunks of it. It is reset by every chunk, so a
//   long but steady download is never cut off; a server that accepts and then says nothing runs into it.
// Without a value there is no limit for that phase. HttpRequest::receiveTimeout replaces the client's
// receive time-out for one request.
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

namespace corvalis::http {

struct HttpClientOptions {
    QUrl baseUrl = {};
    std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt; // none = no limit
    std::optional<std::chrono::milliseconds> receiveTimeout = std::nullopt; // none = no limit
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
