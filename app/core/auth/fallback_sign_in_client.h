#pragma once

#include "app/core/auth/desktop_oauth_chooser.h"
#include "platform/time/timestamp.h"

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvalis {
class SecureStore;
}

namespace corvalis::auth {

struct FallbackCredentials {
    QString accessToken;
    std::optional<Timestamp> expiresAt; // none when the endpoint gave no lifetime

    // True once the token is within a minute of its end, or when its end is unknown.
    bool isDue(const Timestamp& now) const;
};

// The token source used when the desktop sign-in of this run holds no tokens (after a restart): the same
// loopback flow on one port with a shorter wait, whose refresh token is kept in the operating system's
// credential storage so that later runs get an access token without opening the browser.
class FallbackSignInClient : public std::enable_shared_from_this<FallbackSignInClient> {
public:
    static constexpr auto kStorageKey = "crv_google_fallback_refresh_token";

    // config.ports and config.redirectWait are used as given (the caller sets port 8000 and 60 s).
    FallbackSignInClient(DesktopOAuthConfig config, SecureStore& store);
    ~FallbackSignInClient();

    // Credentials from the stored refresh token when it still works, else from the browser flow; none when
    // that flow gave nothing. Calls that overlap share one attempt, so only one browser tab opens. Throws
    // OAuthError when the token endpoint cannot be reached or the flow cannot start.
    QCoro::Task<std::optional<FallbackCredentials>> signIn();

    // Takes a grant the main sign-in obtained with the same client and scopes as its own, also for later
    // runs, so that the first call after a restart needs no browser.
    QCoro::Task<void> adoptGrant(QString refreshToken);

    // Forgets the refresh token, also the stored one. Throws SecureStoreError when the store is unavailable.
    QCoro::Task<void> signOut();

    const DesktopOAuthConfig& config() const { return config_; }

private:
    struct Attempt;
    QCoro::Task<std::optional<FallbackCredentials>> runAttempt();
    QCoro::Task<std::optional<QString>> storedRefreshToken();
    QCoro::Task<void> keepRefreshToken(QString refreshToken);
    FallbackCredentials credentialsFrom(const DesktopTokens& tokens) const;

    DesktopOAuthConfig config_;
    SecureStore& store_;
    std::optional<QString> refreshToken_;
    std::shared_ptr<Attempt> attempt_;
    quint64 generation_ = 0;
};

} // namespace corvalis::auth
