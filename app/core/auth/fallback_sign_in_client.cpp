/*
 * Supplies access tokens from a kept refresh token, and from the browser flow when that token no
 * longer works. signIn wraps runAttempt in a shared Attempt, so overlapping callers receive the
 * same value or exception. runAttempt takes the refresh token from memory, then from the store,
 * and turns to the browser last. signOut raises generation_, which runAttempt compares after its
 * waits so that a grant arriving late is dropped.
 */
#include "app/core/auth/fallback_sign_in_client.h"

#include "platform/secure_store/secure_store.h"
#include "platform/time/clock.h"

#include <QDebug>
#include <QObject>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace corvalis::auth {

// One sign-in attempt that overlapping callers wait for together.
struct FallbackSignInClient::Attempt : QObject {
    Q_OBJECT
public:
    std::optional<FallbackCredentials> value;
    std::exception_ptr error;

    std::optional<FallbackCredentials> result() const
    {
        if (error)
            std::rethrow_exception(error);
        return value;
    }

signals:
    void finished();
};

// The comparison is strict: a token ending at 12:00:00 is still good at 11:59:00 and due one
// millisecond later.
bool FallbackCredentials::isDue(const Timestamp& now) const
{
    return !expiresAt || now > expiresAt->addMillis(-60'000);
}

FallbackSignInClient::FallbackSignInClient(DesktopOAuthConfig config, SecureStore& store)
    : config_(std::move(config))
    , store_(store)
{
}

FallbackSignInClient::~FallbackSignInClient() = default;

FallbackCredentials FallbackSignInClient::credentialsFrom(const DesktopTokens& tokens) const
{
    FallbackCredentials credentials;
    credentials.accessToken = tokens.accessToken.value_or(QString());
    if (tokens.expiresIn) {
        const Clock& clock = config_.clock ? *config_.clock : Clock::system();
        // The lifetime is in seconds and addMillis takes milliseconds, so 3600 becomes 3,600,000.
        credentials.expiresAt = clock.now().addMillis(*tokens.expiresIn * 1000);
    }
    return credentials;
}

QCoro::Task<std::optional<FallbackCredentials>> FallbackSignInClient::signIn()
{
    // Keeps the client alive until the coroutine ends, even if its owner lets go during a wait.
    const auto self = shared_from_this();
    if (attempt_) {
        // A copy, because the caller that runs the attempt clears attempt_ before it signals the
        // end.
        const auto attempt = attempt_;
        co_await qCoro(attempt.get(), &Attempt::finished);
        co_return attempt->result();
    }
    const auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    try {
        attempt->value = co_await runAttempt();
    } catch (...) {
        // Held rather than thrown here, so the waiting callers are woken too and each rethrows it
        // from result().
        attempt->error = std::current_exception();
    }
    // Cleared before the signal: a woken caller that signs in again must start a new attempt, not
    // wait for a signal already sent.
    if (attempt_ == attempt)
        attempt_.reset();
    emit attempt->finished();
    co_return attempt->result();
}

QCoro::Task<std::optional<FallbackCredentials>> FallbackSignInClient::runAttempt()
{
    const quint64 generation = generation_;
    std::optional<QString> refreshToken = refreshToken_;
    if (!refreshToken)
        refreshToken = co_await storedRefreshToken();
    if (generation != generation_)
        co_return std::nullopt;

    if (refreshToken) {
        DesktopOAuthChooser chooser(config_);
        // An exception from here ends the attempt without opening the browser; only an answer with
        // no access token falls through to it.
        const auto fresh = co_await chooser.refreshAccessToken(*refreshToken);
        if (generation != generation_)
            co_return std::nullopt;
        if (fresh && fresh->accessToken) {
            refreshToken_ = fresh->refreshToken;
            if (fresh->refreshToken && fresh->refreshToken != refreshToken)
                co_await keepRefreshToken(*fresh->refreshToken);
            co_return credentialsFrom(*fresh);
        }
        // A refused refresh token: ask the user again. A new grant replaces the stored token.
    }

    DesktopOAuthChooser chooser(config_);
    const auto tokens = co_await chooser.signInWithChooser();
    if (generation != generation_ || !tokens || !tokens->accessToken)
        co_return std::nullopt;
    if (tokens->refreshToken) {
        refreshToken_ = tokens->refreshToken;
        co_await keepRefreshToken(*tokens->refreshToken);
    }
    co_return credentialsFrom(*tokens);
}

QCoro::Task<std::optional<QString>> FallbackSignInClient::storedRefreshToken()
{
    try {
        co_return co_await store_.read(QString::fromLatin1(kStorageKey));
    } catch (const SecureStoreError& error) {
        qDebug().noquote() << QStringLiteral("[desktop-oauth] stored sign-in unavailable: ")
                + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> FallbackSignInClient::keepRefreshToken(QString refreshToken)
{
    // The grant still serves this run when it cannot be stored; only the next run asks again.
    try {
        co_await store_.write(QString::fromLatin1(kStorageKey), refreshToken);
    } catch (const SecureStoreError& error) {
        qDebug().noquote() << QStringLiteral("[desktop-oauth] could not keep the sign-in: ")
                + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> FallbackSignInClient::adoptGrant(QString refreshToken)
{
    const auto self = shared_from_this();
    refreshToken_ = refreshToken;
    co_await keepRefreshToken(std::move(refreshToken));
}

QCoro::Task<void> FallbackSignInClient::signOut()
{
    const auto self = shared_from_this();
    // Raised before the first wait, so an attempt still waiting for the endpoint or the browser
    // returns nothing and stores nothing.
    ++generation_;
    refreshToken_.reset();
    co_await store_.remove(QString::fromLatin1(kStorageKey));
}

} // namespace corvalis::auth

#include "fallback_sign_in_client.moc"
