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
// Fewer than Qt's own 50, which would also be refused, but with a text that does not say why.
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
    // Qt would repeat every header, tokens included, to whatever site a redirect names; each redirect is
    // checked first (followRedirect).
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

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

// A redirect is followed unless it would lower https to http, or would carry credentials to a site other
// than the one they were meant for.
bool mayFollowRedirect(const QUrl& original, const QUrl& target, const HttpRequest& request)
{
    if (original.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
        return false;
    const auto portOf
        = [](const QUrl& url) { return url.port(url.scheme() == QLatin1String("https") ? 443 : 80); };
    const bool sameOrigin = original.scheme() == target.scheme()
        && original.host().compare(target.host(), Qt::CaseInsensitive) == 0
        && portOf(original) == portOf(target);
    if (sameOrigin)
        return true;
    return std::none_of(request.headers.cbegin(), request.headers.cend(),
        [](const auto& header) { return isCredentialHeader(header.first); });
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
    case ReplyWatch::AbortReason::RedirectRefused:
        result.error = makeError(Kind::Transport,
            QStringLiteral("The server redirected the request to another site, which was not followed."));
        return result;
    case ReplyWatch::AbortReason::TooManyRedirects:
        result.error = tooManyRedirects();
        return result;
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
    if (code == QNetworkReply::TooManyRedirectsError) {
        result.error = tooManyRedirects();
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

    QNetworkReply* reply = startReply(url, request);
    // Qt stops reading from the socket while this much is waiting, so an answer arriving faster than it is
    // read never piles up in memory.
    reply->setReadBufferSize(kReadBufferBytes);
    Clock& clock = shared->options.clock ? *shared->options.clock : Clock::system();
    auto* watch = new ReplyWatch(reply, clock,
        detail::WatchLimits { shared->options.connectTimeout,
            request.receiveTimeout ? request.receiveTimeout : shared->options.receiveTimeout,
            request.totalTimeout ? request.totalTimeout : shared->options.totalTimeout });
    shared->inFlight.append(watch);

    // A redirect back to an address already asked for is a loop: Qt would end it with a status that is no
    // status at all.
    auto visited = std::make_shared<QList<QUrl>>(QList<QUrl> { url });
    QObject::connect(
        reply, &QNetworkReply::redirected, watch, [reply, watch, url, &request, visited](const QUrl& target) {
            if (visited->contains(target) || visited->size() > kMaxRedirects) {
                watch->abort(ReplyWatch::AbortReason::TooManyRedirects);
                return;
            }
            visited->append(target);
            if (mayFollowRedirect(url, target, request))
                emit reply->redirectAllowed();
            else
                watch->abort(ReplyWatch::AbortReason::RedirectRefused);
        });

    const auto toFile = [reply, streams = sink.has_value()] { return streams && answeredWithSuccess(reply); };

    QByteArray body;
    qint64 written = 0;
    // A compressed body is inflated as it comes, unless the caller asked for it as it is.
    const bool inflates = !request.hasHeader("Accept-Encoding");
    std::unique_ptr<BodyInflater> inflater;
    QString decodeProblem;
    // The announced length is checked before a byte of the body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, watch, [&, reply, watch, toFile] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const std::optional<qint64> limit = toFile() ? fileLimit : memoryLimit;
        if (limit && length.isValid() && length.toLongLong() > *limit) {
            watch->abort(ReplyWatch::AbortReason::TooLarge);
            return;
        }
        // Once per answer: the first one, or the one after a redirect, before any of its body.
        if (!inflates || !body.isEmpty() || written > 0)
            return;
        inflater.reset();
        const QByteArray encoding = reply->rawHeader("Content-Encoding");
        const auto format = BodyInflater::formatOf(encoding);
        if (!format) {
            decodeProblem = QStringLiteral("the answer is encoded as “%1”, which this program cannot read")
                                .arg(QString::fromLatin1(encoding.trimmed().left(40)));
            watch->abort(ReplyWatch::AbortReason::Undecodable);
        } else if (*format) {
            inflater = std::make_unique<BodyInflater>(**format);
        }
    });
    // The body as it is meant to be read: `chunk` inflated in place when it came compressed.
    const auto inflate = [&, toFile](QByteArray& chunk) {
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

    // Every chunk is taken as it comes: the body of a successful download goes to the file, any other body
    // into memory, each counted against its limit.
    QString writeError;
    QObject::connect(reply, &QNetworkReply::readyRead, watch, [&, reply, watch] {
        if (watch->abortReason() != ReplyWatch::AbortReason::None)
            return;
        QByteArray chunk = reply->readAll();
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
    // Qt follows only so many redirects it was asked to verify (two, in 6.4) and ends the next with a
    // status that is no final answer (100); a redirect it stopped following ends as a redirect status.
    if (const auto status = statusOf(reply);
        !aborted && visited->size() > 1 && status && (*status < 200 || (*status >= 300 && *status < 400)))
        co_return report(*shared, errorHooks, request, failed(tooManyRedirects()));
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
