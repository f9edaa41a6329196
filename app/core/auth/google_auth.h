#pragma once

#include "app/core/auth/desktop_oauth_chooser.h"
#include "app/core/auth/desktop_tokens.h"
#include "app/core/auth/fallback_sign_in_client.h"
#include "platform/time/timestamp.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvalis {
class Clock;
class SecureStore;
} // namespace corvalis

namespace corvalis::auth {

class SignInProgress;

// What the cloud sign-in receives as the Google credential.
struct GoogleSignInResult {
    std::optional<QString> idToken;
    std::optional<QString> accessToken;
};

// The one Google sign-in of the app: it yields the credential for the cloud identity and, from the same
// grant, the access token for the YouTube Data API. Tokens are held in memory only.
class GoogleAuth : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Makes a fresh desktop flow each time one is needed.
        std::function<std::unique_ptr<DesktopOAuthChooser>()> makeChooser;
        // Makes the fallback token source on first use.
        std::function<std::shared_ptr<FallbackSignInClient>()> makeFallback;
        Clock* clock = nullptr; // the system clock when null
        // Anything the two factories rely on that must live as long as this object.
        std::shared_ptr<void> keepAlive;
    };

    // The desktop flow of this build, with what it needs kept alive.
    struct SignInSetup {
        DesktopOAuthConfig config;
        std::shared_ptr<void> keepAlive;
    };

    // Google's endpoints and the client from the build settings; in a build for the local emulators, with
    // FIREBASE_AUTH_EMULATOR_HOST set, a local stand-in for Google's pages that the Auth emulator accepts,
    // unless the build's sign-in endpoints are on 127.0.0.1 already.
    static SignInSetup signInSetupForThisBuild(std::function<bool(const QUrl&)> openBrowser);
    // The desktop flow as set up, and the fallback source on port 8000 with a 60 s wait.
    static Options optionsFor(SignInSetup setup, SecureStore& secureStore);
    static Options optionsForThisBuild(
        std::function<bool(const QUrl&)> openBrowser, SecureStore& secureStore);

    explicit GoogleAuth(Options options, QObject* parent = nullptr);
    ~GoogleAuth() override;

    // Runs the desktop flow. None when the user cancelled or the wait ran out; the held tokens then stay.
    // Throws OAuthError (no free port, no browser, token endpoint unreachable) and json::FormatError. With
    // `progress` (see DesktopOAuthChooser::signInWithChooser) a missing browser is no failure.
    QCoro::Task<std::optional<GoogleSignInResult>> signIn(SignInProgress* progress = nullptr);

    // A current access token for the YouTube Data API, refreshed when less than a minute of it is left.
    // Every token carries all five scopes, so the argument is not used. None when no source gives one.
    // Throws OAuthError when the token endpoint cannot be reached.
    QCoro::Task<std::optional<QString>> tokenForScopes(QStringList scopes = {});

    // Forgets both token sources and runs the desktop flow again; the cloud identity stays. Never fails.
    QCoro::Task<void> switchAccount();

    // Forgets both token sources and signs the fallback source out; its failure is passed on.
    QCoro::Task<void> signOut();

    const std::optional<DesktopTokens>& desktopTokens() const { return tokens_; }
    std::optional<Timestamp> expiry() const { return expiry_; }

private:
    void setChooserCreds(std::optional<DesktopTokens> tokens);
    // Hands a new main grant to the fallback source when it covers the video service's scopes.
    QCoro::Task<void> seedFallback(DesktopTokens tokens);
    std::shared_ptr<FallbackSignInClient> fallbackClient();
    Clock& clock() const;

    Options options_;
    std::optional<DesktopTokens> tokens_;
    std::optional<Timestamp> expiry_;
    std::shared_ptr<FallbackSignInClient> fallback_;
    std::optional<FallbackCredentials> fallbackCredentials_;
    // Bumped whenever the held tokens are replaced or forgotten, so that a refresh that finishes later
    // cannot bring back tokens of an account that was signed out or switched meanwhile.
    quint64 generation_ = 0;
};

} // namespace corvalis::auth
