/*
 * Runs the browser sign-in: it binds a loopback listener, sends the browser to the consent page
 * with a random state and a proof-key challenge, waits for the redirect's code and trades that
 * code, together with the matching verifier, for tokens. A refresh needs no browser and goes
 * straight to the token endpoint. Both grants share one POST helper with three outcomes: a JSON
 * object, none when the endpoint refuses, and an OAuthError when there is no usable answer. The
 * port has to be bound before the consent address is built, because the redirect address contains
 * it.
 */
#include "app/core/auth/desktop_oauth_chooser.h"

#include "app/core/auth/sign_in_progress.h"

#include "app/core/auth/pkce.h"
#include "app/core/auth/redirect_listener.h"
#include "app/core/auth/secret_redaction.h"
#include "corvalis/build_settings.h"
#include "platform/json/json.h"
#include "platform/time/clock.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace corvalis::auth {

using namespace std::chrono_literals;

namespace {

// The endpoint answers within seconds; a stalled network must not leave the sign-in waiting for ever.
constexpr auto kTokenEndpointTimeout = 30s;
constexpr auto kTokenEndpointDeadline = 60s;
// A token answer is a few kilobytes.
constexpr qint64 kMaxTokenAnswerBytes = 1024 * 1024;
// A loopback connect is refused or accepted at once; the limit only guards against a stuck stack.
constexpr auto kProbeTimeout = 2s;

// Trailing slashes of the base are cut first, so that the join has exactly one: base paths "", "/"
// and "/v1/" with "/token" give "/token", "/token" and "/v1/token".
QUrl appendPath(const QUrl& base, const QString& path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

// Whether something accepts connections on the address; a refusal ends the wait at once.
QCoro::Task<bool> accepts(QHostAddress address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    const auto deadline = std::chrono::steady_clock::now() + kProbeTimeout;
    // A connect passes through several states, and each change wakes the loop, so the state is
    // read afresh every time. The time left comes from one fixed deadline; passing the full limit
    // to each wait would let the changes add up to more than two seconds.
    while (socket.state() != QAbstractSocket::ConnectedState
        && socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // Kept out of the condition: g++ 12 miscompiles a co_await inside || and &&.
        const auto changed = co_await qCoro(&socket, &QAbstractSocket::stateChanged, left);
        if (!changed)
            break;
    }
    const bool connected = socket.state() == QAbstractSocket::ConnectedState;
    // The state is read before this call, since abort() puts the socket back to unconnected.
    socket.abort();
    co_return connected;
}

// Another program already answering on the port (on either loopback address) would receive the redirect
// meant for us, so such a port is never used.
QCoro::Task<bool> portInUse(quint16 port)
{
    const bool onIpv4 = co_await accepts(QHostAddress(QHostAddress::LocalHost), port);
    if (onIpv4)
        co_return true;
    const bool onIpv6 = co_await accepts(QHostAddress(QHostAddress::LocalHostIPv6), port);
    co_return onIpv6;
}

} // namespace

QList<quint16> DesktopOAuthConfig::defaultPorts() { return { 8000, 8471, 8562, 8673 }; }

QStringList DesktopOAuthConfig::defaultScopes()
{
    return {
        QStringLiteral("openid"),
        QStringLiteral("email"),
        QStringLiteral("profile"),
        QStringLiteral("https://www.googleapis.com/auth/youtube.readonly"),
        QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl"),
    };
}

// Ports, scopes, redirect wait and clock keep the defaults of the struct. The lengths of the build
// constants are passed on, so their data needs no terminating zero.
DesktopOAuthConfig DesktopOAuthConfig::fromBuildSettings(std::function<bool(const QUrl&)> openBrowser)
{
    DesktopOAuthConfig config;
    config.clientId
        = QString::fromUtf8(build::kOAuthClientId.data(), qsizetype(build::kOAuthClientId.size()));
    config.clientSecret
        = QString::fromUtf8(build::kOAuthClientSecret.data(), qsizetype(build::kOAuthClientSecret.size()));
    config.authBaseUrl = QUrl(
        QString::fromUtf8(build::kOAuthAuthBaseUrl.data(), qsizetype(build::kOAuthAuthBaseUrl.size())));
    config.tokenBaseUrl = QUrl(
        QString::fromUtf8(build::kOAuthTokenBaseUrl.data(), qsizetype(build::kOAuthTokenBaseUrl.size())));
    config.openBrowser = std::move(openBrowser);
    return config;
}

DesktopOAuthChooser::DesktopOAuthChooser(DesktopOAuthConfig config)
    : config_(std::move(config))
    , http_(http::HttpClientOptions { QUrl(), kTokenEndpointTimeout, kTokenEndpointTimeout,
          kTokenEndpointDeadline, kMaxTokenAnswerBytes })
{
}

DesktopOAuthChooser::~DesktopOAuthChooser() = default;

Clock& DesktopOAuthChooser::clock() const { return config_.clock ? *config_.clock : Clock::system(); }

QString DesktopOAuthChooser::allPortsBusyMessage(const QList<quint16>& ports)
{
    QStringList texts;
    for (quint16 port : ports)
        texts.append(QString::number(port));
    return QStringLiteral(
        "Could not start the sign-in listener — all ports (%1) are in use. Close whatever is "
        "using them (e.g. Docker, or a local web server) and try signing in again.")
        .arg(texts.join(QStringLiteral(", ")));
}

// The listener is bound to 127.0.0.1 only; "localhost" may resolve to ::1 first, where nothing listens.
QString DesktopOAuthChooser::redirectUriFor(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

QUrl DesktopOAuthChooser::authorisationUrl(
    const QString& redirectUri, const QString& state, const QString& challenge) const
{
    // This request is never sent; it only lets the HTTP client put the address together from the
    // base and the query items.
    http::HttpRequest request;
    request.absoluteUrl = appendPath(config_.authBaseUrl, QStringLiteral("/o/oauth2/v2/auth"));
    // Offline access asks for a refresh token, and the forced consent makes Google issue one again
    // to a user who agreed earlier. Only the hash of the verifier travels through the browser; the
    // verifier itself stays in signInWithChooser until the code is exchanged.
    request.query = {
        { QStringLiteral("client_id"), config_.clientId },
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("redirect_uri"), redirectUri },
        { QStringLiteral("scope"), config_.scopes.join(QLatin1Char(' ')) },
        { QStringLiteral("access_type"), QStringLiteral("offline") },
        { QStringLiteral("prompt"), QStringLiteral("select_account consent") },
        { QStringLiteral("state"), state },
        { QStringLiteral("code_challenge"), challenge },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
    };
    return http_.urlFor(request);
}

QCoro::Task<std::optional<DesktopTokens>> DesktopOAuthChooser::signInWithChooser(SignInProgress* progress)
{
    const QString state = randomUrlSafeToken();
    const Pkce pkce = Pkce::generate();
    // Held by pointer so that it can be destroyed before the token exchange, while this coroutine
    // is still running.
    auto listener = std::make_unique<RedirectListener>(state, clock());
    // Cleared first, so that a failed second attempt does not go on reporting the port of the one
    // before.
    boundPort_.reset();
    // The ports are tried in their configured order, and the first one that nobody answers on and
    // that can be bound wins. With 8000 taken by a local web server and 8471 free, the redirect
    // goes to 8471.
    for (quint16 port : config_.ports) {
        if (co_await portInUse(port))
            continue;
        // Every bind failure of a TCP server is a socket error, which moves on to the next port.
        if (listener->listen(port)) {
            boundPort_ = port;
            break;
        }
    }
    if (!boundPort_)
        throw OAuthError(allPortsBusyMessage(config_.ports));

    const QString redirectUri = redirectUriFor(*boundPort_);
    const QUrl url = authorisationUrl(redirectUri, state, pkce.challenge);
    // The port probes suspend this coroutine, so the user may have cancelled in the meantime. The
    // cancelled signal is not connected yet, and without this check the browser would still open.
    if (progress && progress->isCancelled())
        co_return std::nullopt;
    // An unset openBrowser counts as a browser that could not be opened. That is fatal only
    // without a progress object, since nobody could then be given the address to open by hand.
    const bool opened = config_.openBrowser && config_.openBrowser(url);
    if (!opened && !progress)
        throw OAuthError(QStringLiteral("Could not open the browser for sign-in."));
    if (progress) {
        // Connected before the signals below are emitted, so that a cancel made by one of their
        // slots reaches the listener. With the listener as receiver, the connection ends when it
        // is destroyed.
        QObject::connect(progress, &SignInProgress::cancelled, listener.get(), &RedirectListener::cancel);
        if (opened)
            emit progress->browserOpened(url);
        else
            emit progress->browserUnavailable(url);
    }

    const std::optional<QString> code = co_await listener->waitForCode(config_.redirectWait);
    // The exchange has no use for the listener, so the port is given back now instead of being
    // held during the network request.
    listener->close();
    listener.reset();
    if (!code)
        co_return std::nullopt;
    co_return co_await exchangeCode(*code, redirectUri, pkce.verifier);
}

// The strings are taken by value: they then live in the coroutine's own frame, whereas references
// could dangle once it suspends.
QCoro::Task<std::optional<DesktopTokens>> DesktopOAuthChooser::exchangeCode(
    QString code, QString redirectUri, QString verifier)
{
    // The redirect address must be the same string that went into the consent address, since the
    // endpoint compares the two. The verifier proves that this exchange comes from whoever started
    // the sign-in.
    const QList<QPair<QString, QString>> form = {
        { QStringLiteral("client_id"), config_.clientId },
        { QStringLiteral("client_secret"), config_.clientSecret },
        { QStringLiteral("code"), code },
        { QStringLiteral("grant_type"), QStringLiteral("authorization_code") },
        { QStringLiteral("redirect_uri"), redirectUri },
        { QStringLiteral("code_verifier"), verifier },
    };
    const QString logPrefix = QStringLiteral("[desktop-oauth] token exchange failed: ");
    // The form values that must not reach the log or an error text, should the endpoint or the
    // network layer repeat them.
    const QStringList secrets { config_.clientSecret, code, verifier };
    const auto json = co_await postToTokenEndpoint(form, logPrefix, secrets);
    if (!json)
        co_return std::nullopt;
    co_return DesktopTokens::fromResponse(*json);
}

QCoro::Task<std::optional<DesktopTokens>> DesktopOAuthChooser::refreshAccessToken(QString refreshToken)
{
    const QList<QPair<QString, QString>> form = {
        { QStringLiteral("client_id"), config_.clientId },
        { QStringLiteral("client_secret"), config_.clientSecret },
        { QStringLiteral("refresh_token"), refreshToken },
        { QStringLiteral("grant_type"), QStringLiteral("refresh_token") },
    };
    const QString logPrefix = QStringLiteral("[desktop-oauth] token refresh failed: ");
    const QStringList secrets { config_.clientSecret, refreshToken };
    auto json = co_await postToTokenEndpoint(form, logPrefix, secrets);
    if (!json)
        co_return std::nullopt;
    // An answer without a new refresh token means that the old one stays in use. It is written
    // into the JSON before parsing, so the caller gets a complete set and can store the result as
    // it is. A null counts as missing, because fromResponse would read it as none. Key access is
    // valid here, as postToTokenEndpoint returns objects only.
    if (!json->contains("refresh_token") || (*json)["refresh_token"].is_null())
        (*json)["refresh_token"] = refreshToken.toStdString();
    co_return DesktopTokens::fromResponse(*json);
}

QCoro::Task<std::optional<nlohmann::ordered_json>> DesktopOAuthChooser::postToTokenEndpoint(
    QList<QPair<QString, QString>> form, QString failureLogPrefix, QStringList secrets)
{
    http::HttpRequest request;
    request.method = http::Method::Post;
    request.absoluteUrl = appendPath(config_.tokenBaseUrl, QStringLiteral("/token"));
    request.formBody = std::move(form);
    const http::HttpResult result = co_await http_.send(std::move(request));
    // An error of kind Status still carries an answer and is judged below like a regular one. Any
    // other kind has no status to judge and becomes an exception; its text may be shown to the
    // user, hence the redaction.
    if (result.error && result.error->kind != http::HttpError::Kind::Status) {
        const QString description = result.error->description.isEmpty() ? QStringLiteral("Network error.")
                                                                        : result.error->description;
        throw OAuthError(redactSecrets(description, secrets));
    }
    const int status = result.error ? result.error->status : result.response.status;
    const QByteArray body = result.error ? result.error->body : result.response.body;
    // Anything but 200 counts as a refusal, even another 2xx or a 500: the body is logged without
    // the secrets and the caller gets none. A 400 for an expired refresh token therefore ends as
    // an empty result, not as an exception.
    if (status != 200) {
        qDebug().noquote() << failureLogPrefix + QString::number(status) + QLatin1Char(' ')
                + redactSecrets(QString::fromUtf8(body), secrets);
        co_return std::nullopt;
    }
    // With exceptions switched off, malformed text gives a discarded value, which is not an
    // object. The one check below thus covers both broken JSON and valid JSON of another shape,
    // such as "[]".
    auto json = nlohmann::ordered_json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object())
        throw OAuthError(QStringLiteral("The sign-in service sent an answer that could not be read."));
    co_return json;
}

} // namespace corvalis::auth
