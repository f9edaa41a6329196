#include "platform/http/http_client.h"

#include "platform/files/private_files.h"
#include "platform/http/body_inflater.h"
#include "platform/http/reply_watch.h"
#include "platform/time/clock.h"

#include <QCoroNetworkReply>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>

namespace corvalis::http {

using detail::BodyInflater;
using detail::ReplyWatch;
using Kind = HttpError::Kind;

struct HttpClient::Shared {
    HttpClientOptions options;
    QList<RequestHook> requestHooks;
    QList<ErrorHook> errorHooks;
    // False once the client is gone: requests still under way then end as cancelled and run no more hooks,
    // whose captures may have gone with the client's owner.
    bool alive = true;
    QList<QPointer<ReplyWatch>> inFlight;
};

namespace {

constexpr std::chrono::milliseconds kCancelPollInterval { 50 };
// As many redirects in a row as browsers follow.
constexpr int kMaxRedirects = 20;
constexpr qint64 kReadBufferBytes = 1024 * 1024;

struct DownloadSink {
    QString filePath;
    HttpClient::ProgressCallback progress;
    std::shared_ptr<std::atomic_bool> cancel;

    bool cancelled() const { return cancel && cancel->load(); }
};

HttpError makeError(Kind kind, QString description)
{
    HttpError error;
    error.kind = kind;
    error.description = std::move(description);
    return error;
}

HttpResult failed(HttpError error)
{
    HttpResult result;
    result.error = std::move(error);
    return result;
}

HttpResult tooLargeResult()
{
    HttpError error = makeError(Kind::Transport, QStringLiteral("The answer was too large."));
    error.answerTooLarge = true;
    return failed(std::move(error));
}

HttpError undecodable(const QString& problem)
{
    return makeError(Kind::Transport, QStringLiteral("Decompression failed: %1.").arg(problem));
}

HttpError tooManyRedirects()
{
    return makeError(Kind::Transport, QStringLiteral("The server redirected the request too many times."));
}

HttpResult cancelledResult()
{
    return failed(makeError(Kind::Cancelled, QStringLiteral("The request was cancelled.")));
}

// A segment made of dots only would be taken as "this folder" or "the parent folder" by the server, and
// percent-encoding cannot prevent that (an encoded dot is the same as a dot).
bool isDotSegment(const QString& segment)
{
    return segment == QLatin1String(".") || segment == QLatin1String("..");
}

QUrl buildUrl(const HttpClientOptions& options, const HttpRequest& request)
{
    QUrl url;
    if (request.absoluteUrl.isValid()) {
        url = request.absoluteUrl;
    } else {
        url = options.baseUrl;
        if (!request.pathSegments.isEmpty()) {
            QString path = url.path(QUrl::FullyEncoded);
            while (path.endsWith(QLatin1Char('/')))
                path.chop(1);
            for (const QString& segment : request.pathSegments) {
                if (isDotSegment(segment))
                    return {};
                path += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
            }
            url.setPath(path, QUrl::TolerantMode);
        }
    }
    if (!request.query.isEmpty()) {
        // Every key and value is fully percent-encoded, "+" and "&" included; QUrlQuery would leave "+",
        // which servers read as a space.
        QString query = url.query(QUrl::FullyEncoded);
        for (const auto& [key, value] : request.query) {
            if (!query.isEmpty())
                query += QLatin1Char('&');
            query += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        }
        url.setQuery(query, QUrl::TolerantMode);
    }
    return url;
}

QByteArray formEncode(const FormFields& fields)
{
    QByteArray out;
    for (const auto& [key, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QNetworkReply* startReply(const QUrl& url, const HttpRequest& request)
{
    QNetworkRequest networkRequest(url);
    // Each client is stateless, as its callers expect: nothing is kept from one answer for the next.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Redirects are followed by perform(), not by Qt: Qt would repeat every header, tokens included, to
    // whatever site a redirect names, and when asked to check each redirect first, Qt 6.4 gives up on the
    // third in a row with a status of 100.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    std::optional<QByteArray> body;
    QByteArray contentType;
    if (request.jsonBody) {
        const std::string text
            = request.jsonBody->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        body = QByteArray::fromStdString(text);
        contentType = "application/json";
    } else if (request.formBody) {
        body = formEncode(*request.formBody);
        contentType = "application/x-www-form-urlencoded";
    }
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    // Naming the encodings here keeps Qt from inflating the answer itself: perform() does (BodyInflater).
    if (!request.hasHeader("Accept-Encoding"))
        networkRequest.setRawHeader("Accept-Encoding", "gzip, deflate");
    if (body && !request.hasHeader("Content-Type"))
        networkRequest.setRawHeader("Content-Type", contentType);

    QNetworkAccessManager& manager = sharedNetworkAccessManager();
    switch (request.method) {
    case Method::Get:
        return manager.get(networkRequest);
    case Method::Post:
        return manager.post(networkRequest, body.value_or(QByteArray()));
    case Method::Patch:
        return manager.sendCustomRequest(networkRequest, "PATCH", body.value_or(QByteArray()));
    case Method::Delete:
        return body ? manager.sendCustomRequest(networkRequest, "DELETE", *body)
                    : manager.deleteResource(networkRequest);
    }
    Q_UNREACHABLE();
}

bool isCredentialHeader(const QByteArray& name)
{
    return name.compare("Authorization", Qt::CaseInsensitive) == 0
        || name.compare("Proxy-Authorization", Qt::CaseInsensitive) == 0
        || name.compare("Cookie", Qt::CaseInsensitive) == 0 || name.toLower().endsWith("-key")
        || name.toLower().endsWith("-token");
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    const auto portOf
        = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && portOf(a) == portOf(b);
}

// Why a redirect from `from` to `target` is not followed, if it is not: it would leave http(s), or lower
// https to http.
std::optional<QString> redirectRefusal(const QUrl& from, const QUrl& target)
{
    const QString scheme = target.scheme();
    if (!target.isValid() || target.host().isEmpty()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return QStringLiteral("The server redirected the request to another site, which was not followed.");
    if (from.scheme() == QLatin1String("https") && scheme != QLatin1String("https"))
        return QStringLiteral(
            "The server redirected the request to an address that is not secure, which was not followed.");
    return std::nullopt;
}

// Makes `hop` the request a redirect with `status` asks for, as browsers do: a POST answered with 301 or
// 302, and anything answered with 303, is asked for again as a GET without its body; 307 and 308 repeat
// the request as it was. Credentials are meant for the site they were given to and stay behind when the
// redirect leads elsewhere.
void followRedirect(HttpRequest& hop, const QUrl& from, const QUrl& target, int status)
{
    const auto dropHeaders = [&hop](const auto& which) {
        hop.headers.removeIf([&which](const auto& header) { return which(header.first); });
    };
    if (status == 303 || ((status == 301 || status == 302) && hop.method == Method::Post)) {
        hop.method = Method::Get;
        hop.jsonBody.reset();
        hop.formBody.reset();
        dropHeaders([](const QByteArray& name) {
            return name.compare("Content-Type", Qt::CaseInsensitive) == 0
                || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        });
    }
    if (!sameOrigin(from, target))
        dropHeaders(isCredentialHeader);
}

bool isStatusError(QNetworkReply::NetworkError code)
{
    return (code >= QNetworkReply::ContentAccessDenied && code <= QNetworkReply::UnknownContentError)
        || code == QNetworkReply::ProtocolInvalidOperationError
        || (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError);
}

bool isConnectionError(QNetworkReply::NetworkError code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: // what an unreachable network comes out as
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

std::optional<int> statusOf(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// An answer that sends the request elsewhere; any other 3xx status is an answer of its own.
bool isFollowedRedirect(const QNetworkReply* reply)
{
    const auto status = statusOf(reply);
    return status && (*status == 301 || *status == 302 || *status == 303 || *status == 307 || *status == 308)
        && reply->hasRawHeader("Location");
}

bool answeredWithSuccess(const QNetworkReply* reply)
{
    const auto status = statusOf(reply);
    return status && isSuccess(*status);
}

// Qt's own texts for failed statuses carry the whole address, whose query may hold an API key; this one
// names the status only.
QString statusDescription(int status, const QNetworkReply* reply)
{
    const QString reason
        = QString::fromLatin1(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    if (reason.isEmpty())
        return QStringLiteral("Server replied with HTTP status %1").arg(status);
    return QStringLiteral("Server replied: %1 (HTTP %2)").arg(reason).arg(status);
}

QString transportDescription(const QNetworkReply* reply)
{
    QString text = reply->errorString();
    const QUrl url = reply->url();
    const QString bare
        = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
    for (const QString& form : { url.toString(), url.toDisplayString(), url.toString(QUrl::FullyEncoded) })
        text.replace(form, bare);
    return text;
}

// What is left of the body; an aborted reply has been closed and holds nothing.
QByteArray readRest(QNetworkReply* reply) { return reply->isOpen() ? reply->readAll() : QByteArray(); }

// The outcome of a finished reply. body is what was left to read (the whole body for send()).
HttpResult interpret(
    QNetworkReply* reply, const ReplyWatch& watch, QByteArray body, const QString& decodeProblem)
{
    HttpResult result;
    const auto status = statusOf(reply);
    if (status) {
        result.response.status = *status;
        result.response.headers = reply->rawHeaderPairs();
    }

    switch (watch.abortReason()) {
    case ReplyWatch::AbortReason::ConnectTimeout: {
        HttpError error = makeError(Kind::Timeout, QStringLiteral("The connection timed out."));
        error.timeoutPhase = HttpError::TimeoutPhase::Connect;
        return failed(std::move(error));
    }
    case ReplyWatch::AbortReason::ReceiveTimeout: {
        HttpError error = makeError(Kind::Timeout, QStringLiteral("The server did not answer in time."));
        error.timeoutPhase = HttpError::TimeoutPhase::Receive;
        result.error = std::move(error);
        return result;
    }
    case ReplyWatch::AbortReason::TotalTimeout: {
        HttpError error = makeError(Kind::Timeout, QStringLiteral("The answer took too long to arrive."));
        error.timeoutPhase = HttpError::TimeoutPhase::Total;
        error.answerBegan = status.has_value();
        result.error = std::move(error);
        return result;
    }
    case ReplyWatch::AbortReason::TooLarge:
        result.error = tooLargeResult().error;
        return result;
    case ReplyWatch::AbortReason::Cancelled:
    case ReplyWatch::AbortReason::WriteFailed:
        return cancelledResult();
    case ReplyWatch::AbortReason::Undecodable:
        result.error = undecodable(decodeProblem);
        return result;
    case ReplyWatch::AbortReason::None:
        break;
    }

    const QNetworkReply::NetworkError code = reply->error();
    if (status && isSuccess(*status) && code == QNetworkReply::NoError) {
        result.response.body = std::move(body);
        return result;
    }
    // A success status with an error after it (a body that could not be decompressed, say) is a broken
    // transfer, not a failed status: it falls through to the transport failures below.
    if (status && !isSuccess(*status) && (code == QNetworkReply::NoError || isStatusError(code))) {
        HttpError error = makeError(Kind::Status, statusDescription(*status, reply));
        error.status = *status;
        error.body = body;
        result.response.body = std::move(body);
        result.error = std::move(error);
        return result;
    }
    if (code == QNetworkReply::OperationCanceledError) {
        result.error = makeError(Kind::Cancelled, QStringLiteral("The request was cancelled."));
        return result;
    }
    if (code == QNetworkReply::TimeoutError) {
        HttpError error = makeError(Kind::Timeout, transportDescription(reply));
        error.timeoutPhase = HttpError::TimeoutPhase::Connect;
        result.error = std::move(error);
        return result;
    }
    result.error = makeError(
        isConnectionError(code) ? Kind::Connection : Kind::Transport, transportDescription(reply));
    return result;
}

// Hands a failure to the error hooks of a client that still exists.
HttpResult report(const HttpClient::Shared& shared, const QList<HttpClient::ErrorHook>& hooks,
    const HttpRequest& request, HttpResult result)
{
    if (result.ok() || !shared.alive)
        return result;
    for (const auto& hook : hooks) {
        try {
            hook(request, *result.error);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[http] error hook failed:" << e.what();
        } catch (...) {
            qWarning().noquote() << "[http] error hook failed";
        }
    }
    return result;
}

// Runs one request from start to finish. It holds the client's shared state, never the client itself, so it
// runs safely to its end when the client is destroyed meanwhile.
QCoro::Task<HttpResult> perform(
    std::shared_ptr<HttpClient::Shared> shared, HttpRequest request, std::optional<DownloadSink> sink)
{
    // Copies: a hook added meanwhile does not change this request, and the hooks' closures live as long as
    // the coroutines they start.
    const QList<HttpClient::RequestHook> requestHooks = shared->requestHooks;
    const QList<HttpClient::ErrorHook> errorHooks = shared->errorHooks;

    for (const auto& hook : requestHooks) {
        std::optional<QString> hookFailure;
        try {
            co_await hook(request);
        } catch (const std::exception& e) {
            hookFailure = QString::fromUtf8(e.what());
        } catch (...) {
            hookFailure = QStringLiteral("The request could not be prepared.");
        }
        if (!shared->alive)
            co_return cancelledResult();
        if (hookFailure)
            co_return report(*shared, errorHooks, request, failed(makeError(Kind::Transport, *hookFailure)));
    }

    if (sink && sink->cancelled())
        co_return report(*shared, errorHooks, request, cancelledResult());

    const QUrl url = buildUrl(shared->options, request);
    if (!url.isValid() || url.scheme().isEmpty()) {
        co_return report(*shared, errorHooks, request,
            failed(makeError(Kind::Transport, QStringLiteral("The request address is not valid."))));
    }

    std::unique_ptr<QSaveFile> file;
    if (sink) {
        file = std::make_unique<QSaveFile>(sink->filePath);
        if (!file->open(QIODevice::WriteOnly))
            co_return report(
                *shared, errorHooks, request, failed(makeError(Kind::Transport, file->errorString())));
        // Downloads are for this user only, from the first byte on.
        file->setPermissions(files::kPrivateFile);
    }

    // A body kept in memory always has a limit unless the client and the request both lift it; a body
    // streamed to a file has the request's own limit only, and the error body of a download, which is kept
    // in memory, the client's: a download's limit is sized for a file, not for memory.
    const std::optional<qint64> memoryLimit
        = request.maxAnswerBytes && !sink ? request.maxAnswerBytes : shared->options.maxAnswerBytes;
    const std::optional<qint64> fileLimit = request.maxAnswerBytes;

    Clock& clock = shared->options.clock ? *shared->options.clock : Clock::system();
    // The total time-out bounds the whole chain of redirects; the connect and receive time-outs bound each
    // request of it.
    const detail::WatchLimits hopLimits { shared->options.connectTimeout,
        request.receiveTimeout ? request.receiveTimeout : shared->options.receiveTimeout, std::nullopt };
    const std::optional<std::chrono::milliseconds> totalTimeout
        = request.totalTimeout ? request.totalTimeout : shared->options.totalTimeout;
    QPointer<ReplyWatch> current;
    std::unique_ptr<ClockTimer> totalTimer;
    if (totalTimeout) {
        totalTimer = clock.createTimer();
        QObject::connect(totalTimer.get(), &ClockTimer::timeout, totalTimer.get(), [&current] {
            if (current)
                current->abort(ReplyWatch::AbortReason::TotalTimeout);
        });
        totalTimer->start(*totalTimeout);
    }

    QByteArray body;
    qint64 written = 0;
    // A compressed body is inflated as it comes, unless the caller asked for it as it is.
    const bool inflates = !request.hasHeader("Accept-Encoding");
    std::unique_ptr<BodyInflater> inflater;
    QString decodeProblem;
    QString writeError;

    HttpRequest hop = request;
    QUrl hopUrl = url;
    QList<QUrl> visited { url };
    QNetworkReply* reply = nullptr;
    ReplyWatch* watch = nullptr;
    const auto toFile
        = [&reply, streams = sink.has_value()] { return streams && answeredWithSuccess(reply); };
    // The body as it is meant to be read: `chunk` inflated in place when it came compressed.
    const auto inflate = [&](QByteArray& chunk) {
        if (!inflater)
            return BodyInflater::Outcome::Ok;
        QByteArray out;
        const std::optional<qint64> limit = toFile() ? fileLimit : memoryLimit;
        const BodyInflater::Outcome outcome = inflater->feed(chunk, out, limit);
        if (outcome == BodyInflater::Outcome::Damaged)
            decodeProblem = inflater->problem();
        chunk = std::move(out);
        return outcome;
    };
    for (;;) {
        reply = startReply(hopUrl, hop);
        // Qt stops reading from the socket while this much is waiting, so an answer arriving faster than it
        // is read never piles up in memory.
        reply->setReadBufferSize(kReadBufferBytes);
        watch = new ReplyWatch(reply, clock, hopLimits);
        current = watch;
        shared->inFlight.append(watch);

        // The body of a redirect is never the answer; it still counts against the limit, so that a redirect
        // cannot stream without end.
        qint64 redirectBytes = 0;
        // The announced length is checked before a byte of the body is read.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, [&, reply, watch] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            const std::optional<qint64> limit = toFile() ? fileLimit : memoryLimit;
            if (limit && length.isValid() && length.toLongLong() > *limit) {
                watch->abort(ReplyWatch::AbortReason::TooLarge);
                return;
            }
            if (!inflates || isFollowedRedirect(reply) || !body.isEmpty() || written > 0)
                return;
            inflater.reset();
            const QByteArray encoding = reply->rawHeader("Content-Encoding");
            const auto format = BodyInflater::formatOf(encoding);
            if (!format) {
                decodeProblem
                    = QStringLiteral("the answer is encoded as “%1”, which this program cannot read")
                          .arg(QString::fromLatin1(encoding.trimmed().left(40)));
                watch->abort(ReplyWatch::AbortReason::Undecodable);
            } else if (*format) {
                inflater = std::make_unique<BodyInflater>(**format);
            }
        });
        // Every chunk is taken as it comes: the body of a successful download goes to the file, any other
        // body into memory, each counted against its limit.
        QObject::connect(reply, &QNetworkReply::readyRead, watch, [&, reply, watch] {
            if (watch->abortReason() != ReplyWatch::AbortReason::None)
                return;
            QByteArray chunk = reply->readAll();
            if (isFollowedRedirect(reply)) {
                redirectBytes += chunk.size();
                if (memoryLimit && redirectBytes > *memoryLimit)
                    watch->abort(ReplyWatch::AbortReason::TooLarge);
                return;
            }
            switch (inflate(chunk)) {
            case BodyInflater::Outcome::Ok:
                break;
            case BodyInflater::Outcome::TooLarge:
                body.clear();
                watch->abort(ReplyWatch::AbortReason::TooLarge);
                return;
            case BodyInflater::Outcome::Damaged:
                watch->abort(ReplyWatch::AbortReason::Undecodable);
                return;
            }
            if (toFile()) {
                written += chunk.size();
                if (fileLimit && written > *fileLimit) {
                    watch->abort(ReplyWatch::AbortReason::TooLarge);
                    return;
                }
                if (file->write(chunk) != chunk.size()) {
                    writeError = file->errorString();
                    watch->abort(ReplyWatch::AbortReason::WriteFailed);
                }
                return;
            }
            if (memoryLimit && body.size() + chunk.size() > *memoryLimit) {
                body.clear();
                watch->abort(ReplyWatch::AbortReason::TooLarge);
                return;
            }
            body += chunk;
        });

        if (sink && sink->progress) {
            QObject::connect(reply, &QNetworkReply::downloadProgress, watch,
                [reply, progress = sink->progress](qint64 received, qint64 total) {
                    if (!answeredWithSuccess(reply))
                        return;
                    // Qt reports the received size as the total once a body of unknown length is complete;
                    // callers are told "unknown" throughout instead.
                    const bool lengthKnown = reply->header(QNetworkRequest::ContentLengthHeader).isValid();
                    progress(received, lengthKnown && total >= 0 ? total : -1);
                });
        }
        if (sink && sink->cancel) {
            auto* poll = new QTimer(watch);
            QObject::connect(poll, &QTimer::timeout, watch, [watch, cancel = sink->cancel] {
                if (cancel->load())
                    watch->abort(ReplyWatch::AbortReason::Cancelled);
            });
            poll->start(kCancelPollInterval);
        }

        co_await reply;

        watch->stop();
        shared->inFlight.removeAll(watch);
        reply->deleteLater();

        if (!shared->alive)
            co_return cancelledResult();
        if (watch->abortReason() != ReplyWatch::AbortReason::None || reply->error() != QNetworkReply::NoError
            || !isFollowedRedirect(reply))
            break;

        const QUrl target = hopUrl.resolved(QUrl::fromEncoded(reply->rawHeader("Location").trimmed()))
                                .adjusted(QUrl::RemoveFragment);
        // An address asked for before is a loop, which would never end.
        if (visited.contains(target) || visited.size() > kMaxRedirects)
            co_return report(*shared, errorHooks, request, failed(tooManyRedirects()));
        if (const auto refusal = redirectRefusal(hopUrl, target))
            co_return report(*shared, errorHooks, request, failed(makeError(Kind::Transport, *refusal)));
        followRedirect(hop, hopUrl, target, *statusOf(reply));
        visited.append(target);
        hopUrl = target;
    }
    totalTimer.reset();

    if (!writeError.isEmpty())
        co_return report(*shared, errorHooks, request, failed(makeError(Kind::Transport, writeError)));

    // What arrived after the last chunk was taken, and whether the compressed data was complete.
    QByteArray rest = readRest(reply);
    if (watch->abortReason() == ReplyWatch::AbortReason::None && inflater) {
        BodyInflater::Outcome outcome = inflate(rest);
        if (outcome == BodyInflater::Outcome::Ok && reply->error() == QNetworkReply::NoError) {
            outcome = inflater->finish();
            decodeProblem = inflater->problem();
        }
        if (outcome == BodyInflater::Outcome::TooLarge)
            co_return report(*shared, errorHooks, request, tooLargeResult());
        if (outcome == BodyInflater::Outcome::Damaged)
            co_return report(*shared, errorHooks, request, failed(undecodable(decodeProblem)));
    }
    const bool aborted = watch->abortReason() != ReplyWatch::AbortReason::None;
    if (!aborted && toFile()) {
        written += rest.size();
        if (fileLimit && written > *fileLimit)
            co_return report(*shared, errorHooks, request, tooLargeResult());
        if (file->write(rest) != rest.size())
            co_return report(
                *shared, errorHooks, request, failed(makeError(Kind::Transport, file->errorString())));
    } else if (!aborted) {
        if (memoryLimit && body.size() + rest.size() > *memoryLimit)
            co_return report(*shared, errorHooks, request, tooLargeResult());
        body += rest;
    }

    HttpResult result
        = interpret(reply, *watch, sink && toFile() ? QByteArray() : std::move(body), decodeProblem);
    if (!result.ok() || !sink)
        co_return report(*shared, errorHooks, request, std::move(result));
    if (!file->commit())
        co_return report(
            *shared, errorHooks, request, failed(makeError(Kind::Transport, file->errorString())));
    co_return result;
}

} // namespace

HttpClient::HttpClient(HttpClientOptions options)
    : shared_(std::make_shared<Shared>())
{
    shared_->options = std::move(options);
}

HttpClient::~HttpClient()
{
    shared_->alive = false;
    // The abort is queued: callers that resume with the cancellation must not run inside this destructor,
    // where their own objects may be half destroyed.
    for (const QPointer<ReplyWatch>& watch : std::exchange(shared_->inFlight, {})) {
        if (watch)
            QMetaObject::invokeMethod(
                watch.data(), [w = watch.data()] { w->abort(ReplyWatch::AbortReason::Cancelled); },
                Qt::QueuedConnection);
    }
}

const HttpClientOptions& HttpClient::options() const { return shared_->options; }

void HttpClient::addRequestHook(RequestHook hook) { shared_->requestHooks.append(std::move(hook)); }

void HttpClient::addErrorHook(ErrorHook hook) { shared_->errorHooks.append(std::move(hook)); }

QCoro::Task<HttpResult> HttpClient::send(HttpRequest request)
{
    return perform(shared_, std::move(request), std::nullopt);
}

QCoro::Task<HttpResult> HttpClient::download(HttpRequest request, QString filePath, ProgressCallback progress,
    std::shared_ptr<std::atomic_bool> cancel)
{
    return perform(shared_, std::move(request),
        DownloadSink { std::move(filePath), std::move(progress), std::move(cancel) });
}

QUrl HttpClient::urlFor(const HttpRequest& request) const { return buildUrl(shared_->options, request); }

} // namespace corvalis::http
