/*
 * Holds the main sign-in's tokens in memory and answers requests for an access token. signIn and
 * switchAccount run the desktop flow, store its tokens through setChooserCreds and pass a fitting
 * grant to the fallback client by seedFallback. tokenForScopes serves and renews the main token,
 * and turns to the fallback client only while no main token is held. The tokens or the object
 * itself can go away during a wait, so continuations check a QPointer before they touch members,
 * and renewals also compare generation_.
 */
#include "app/core/auth/google_auth.h"

#include "platform/time/clock.h"

#include <QDebug>
#include <QPointer>

#if CORVALIS_EMULATOR_SIGN_IN
#include "app/core/auth/emulator_google_identity.h"
#endif

namespace corvalis::auth {

using namespace std::chrono_literals;

namespace {

bool isDue(const std::optional<Timestamp>& expiry, const Timestamp& now)
{
    return !expiry || now > expiry->addMillis(-60'000);
}

} // namespace

GoogleAuth::SignInSetup GoogleAuth::signInSetupForThisBuild(std::function<bool(const QUrl&)> openBrowser)
{
    SignInSetup setup { DesktopOAuthConfig::fromBuildSettings(std::move(openBrowser)), nullptr };
#if CORVALIS_EMULATOR_SIGN_IN
    // A build whose sign-in endpoints are already on this machine (the local stand-in services) keeps them.
    const QString authHost = setup.config.authBaseUrl.host();
    const bool localEndpoints
        = authHost == QLatin1String("127.0.0.1") || authHost == QLatin1String("localhost");
    if (!localEndpoints && !qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST").isEmpty()) {
        auto identity = std::make_shared<EmulatorGoogleIdentity>();
        // The endpoints are replaced only after the local page has started; if it fails, the
        // build's own endpoints stay in use.
        if (identity->start()) {
            setup.config.authBaseUrl = identity->baseUrl();
            setup.config.tokenBaseUrl = identity->baseUrl();
            // The base URLs point at this object, so it must live as long as the choosers that use
            // them; optionsFor passes it on into Options.
            setup.keepAlive = identity;
        } else {
            qDebug().noquote() << QStringLiteral("[desktop-oauth] the local sign-in page could not start: ")
                    + identity->errorString();
        }
    }
#endif
    return setup;
}

GoogleAuth::Options GoogleAuth::optionsFor(SignInSetup setup, SecureStore& secureStore)
{
    Options options;
    options.keepAlive = std::move(setup.keepAlive);
    options.clock = setup.config.clock;
    options.makeChooser = [config = setup.config] { return std::make_unique<DesktopOAuthChooser>(config); };
    DesktopOAuthConfig fallbackConfig = setup.config;
    fallbackConfig.ports = { 8000 };
    fallbackConfig.redirectWait = 60s;
    // The store is captured as a bare pointer, so it must outlive these options and the clients
    // made from them.
    options.makeFallback = [fallbackConfig, store = &secureStore] {
        return std::make_shared<FallbackSignInClient>(fallbackConfig, *store);
    };
    return options;
}

GoogleAuth::Options GoogleAuth::optionsForThisBuild(
    std::function<bool(const QUrl&)> openBrowser, SecureStore& secureStore)
{
    return optionsFor(signInSetupForThisBuild(std::move(openBrowser)), secureStore);
}

GoogleAuth::GoogleAuth(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
}

GoogleAuth::~GoogleAuth() = default;

Clock& GoogleAuth::clock() const { return options_.clock ? *options_.clock : Clock::system(); }

// The one place that changes tokens_, so the expiry and generation_ stay in step with it. With no
// lifetime given, expiry_ stays empty and isDue counts the token as due at once.
void GoogleAuth::setChooserCreds(std::optional<DesktopTokens> tokens)
{
    ++generation_;
    tokens_ = std::move(tokens);
    expiry_.reset();
    if (tokens_ && tokens_->expiresIn)
        expiry_ = clock().now().addMillis(*tokens_->expiresIn * 1000);
}

std::shared_ptr<FallbackSignInClient> GoogleAuth::fallbackClient()
{
    if (!fallback_)
        fallback_ = options_.makeFallback();
    return fallback_;
}

QCoro::Task<std::optional<GoogleSignInResult>> GoogleAuth::signIn(SignInProgress* progress)
{
    QPointer self(this);
    const auto chooser = options_.makeChooser();
    const auto tokens = co_await chooser->signInWithChooser(progress);
    if (!self || !tokens)
        co_return std::nullopt;
    setChooserCreds(tokens);
    fallbackCredentials_.reset();
    co_await seedFallback(*tokens);
    // Only locals are read here, since the object may have gone while seedFallback was waiting.
    co_return GoogleSignInResult { tokens->idToken, tokens->accessToken };
}

QCoro::Task<void> GoogleAuth::seedFallback(DesktopTokens tokens)
{
    // Desktop tokens live in memory only, so a later run asks the fallback source; given the same grant,
    // it renews from it instead of opening the browser again.
    if (!tokens.refreshToken)
        co_return;
    const auto client = fallbackClient();
    QStringList videoScopes = client->config().scopes;
    // Only scopes with this prefix count, so a grant that lacks, say, openid can still be handed
    // on.
    videoScopes.removeIf([](const QString& scope) {
        return !scope.startsWith(QLatin1String("https://www.googleapis.com/auth/youtube"));
    });
    if (videoScopes.isEmpty() || !tokens.grantsAll(videoScopes))
        co_return;
    co_await client->adoptGrant(*tokens.refreshToken);
}

QCoro::Task<std::optional<QString>> GoogleAuth::tokenForScopes(QStringList /*scopes*/)
{
    QPointer self(this);
    if (!tokens_ || !tokens_->accessToken) {
        // The fallback's token also runs out; it is renewed the same way, from its own refresh token.
        if (!fallbackCredentials_ || fallbackCredentials_->isDue(clock().now())) {
            const auto client = fallbackClient();
            // Noted before the wait: if a sign-in or sign-out changes the main tokens meanwhile,
            // the fallback result is discarded and the main token, if there is one, is returned.
            const quint64 generation = generation_;
            auto credentials = co_await client->signIn();
            if (!self)
                co_return std::nullopt;
            if (generation != generation_)
                co_return tokens_ ? tokens_->accessToken : std::nullopt;
            fallbackCredentials_ = std::move(credentials);
        }
        if (!fallbackCredentials_ || fallbackCredentials_->accessToken.isEmpty())
            co_return std::nullopt;
        // A copy: QCoro 0.8 moves from an lvalue handed to co_return when its type differs from the result's.
        co_return std::optional<QString>(fallbackCredentials_->accessToken);
    }

    if (isDue(expiry_, clock().now()) && tokens_->refreshToken) {
        const auto chooser = options_.makeChooser();
        const quint64 generation = generation_;
        // A copy, because tokens_ can be replaced or cleared during the wait.
        const DesktopTokens old = *tokens_;
        const auto fresh = co_await chooser->refreshAccessToken(*old.refreshToken);
        if (!self)
            co_return std::nullopt;
        // When two calls renew at once, the first to finish stores its tokens and so raises
        // generation_; the second then skips its own and returns what the first stored.
        if (generation == generation_ && fresh && fresh->accessToken) {
            DesktopTokens kept;
            kept.accessToken = fresh->accessToken;
            kept.idToken = old.idToken;
            // An answer may leave out the refresh token, which then means that the old one goes on
            // serving; dropping it would make the next renewal impossible.
            kept.refreshToken = fresh->refreshToken ? fresh->refreshToken : old.refreshToken;
            kept.expiresIn = fresh->expiresIn;
            setChooserCreds(std::move(kept));
        }
    }
    co_return tokens_ ? tokens_->accessToken : std::nullopt;
}

QCoro::Task<void> GoogleAuth::switchAccount()
{
    QPointer self(this);
    fallbackCredentials_.reset();
    setChooserCreds(std::nullopt);
    // The stored fallback grant belongs to the account being left; it must not come back after a restart.
    const auto client = fallback_ ? fallback_ : options_.makeFallback();
    // The local pointer keeps the client alive for its sign-out, while later calls make a new one.
    fallback_.reset();
    // A failed sign-out is only logged, so the new flow below still runs.
    try {
        co_await client->signOut();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[desktop-oauth] fallback sign-out failed: ")
                + QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    try {
        const auto chooser = options_.makeChooser();
        const auto tokens = co_await chooser->signInWithChooser();
        if (!self)
            co_return;
        if (tokens) {
            setChooserCreds(tokens);
            co_await seedFallback(*tokens);
        }
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[desktop-oauth] account switch failed: ")
                + QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> GoogleAuth::signOut()
{
    QPointer self(this);
    // The tokens in memory go first, so they are gone even when the store's removal below throws.
    fallbackCredentials_.reset();
    setChooserCreds(std::nullopt);
    // Also when no fallback client was made in this run: its stored grant would otherwise serve the next
    // account that signs in on this device.
    const auto client = fallbackClient();
    co_await client->signOut();
}

} // namespace corvalis::auth

#include "moc_google_auth.cpp"
