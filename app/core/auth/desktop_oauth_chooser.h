#pragma once

#include "app/core/api/user_facing_error.h"
#include "app/core/auth/desktop_tokens.h"
#include "platform/http/http_client.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace corvalis {
class Clock;
}

namespace corvalis::auth {

class SignInProgress;

// A sign-in that could not run: no free port, no browser, or a network failure at the token endpoint.
class OAuthError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

struct DesktopOAuthConfig {
    QString clientId;
    QString clientSecret; // never shown or logged
    QUrl authBaseUrl; // the consent page is at /o/oauth2/v2/auth below it
    QUrl tokenBaseUrl; // the token endpoint is at /token below it
    QList<quint16> ports = defaultPorts();
    QStringList scopes = defaultScopes();
    std::chrono::milliseconds redirectWait { std::chrono::seconds(180) };
    // Opens the system browser; false when it could not.
    std::function<bool(const QUrl&)> openBrowser;
    Clock* clock = nullptr; // the system clock when null

    static QList<quint16> defaultPorts(); // 8000, 8471, 8562, 8673
    static QStringList defaultScopes(); // openid, email, profile and the two YouTube Data API scopes
    // Client, secret and endpoint hosts from the build settings.
    static DesktopOAuthConfig fromBuildSettings(std::function<bool(const QUrl&)> openBrowser);
};

// The installed-application OAuth flow with a loopback redirect on 127.0.0.1. Made afresh for each use; the
// object must outlive the calls made on it.
class DesktopOAuthChooser {
public:
    explicit DesktopOAuthChooser(DesktopOAuthConfig config);
    ~DesktopOAuthChooser();

    // Tokens, or none when the user cancelled, the redirect carried no code, the wait ran out or the token
    // endpoint refused the code (requests that are not this sign-in's redirect do not end the wait). Throws
    // OAuthError when no port is free, the browser cannot be opened or the token endpoint cannot be reached.
    // With `progress`, which must outlive the call, the person can cancel the wait, and a browser that cannot
    // be opened hands out the address and the wait goes on.
    QCoro::Task<std::optional<DesktopTokens>> signInWithChooser(SignInProgress* progress = nullptr);

    // New tokens (keeping the given refresh token when the answer has none), or none when refused. Throws
    // OAuthError when the token endpoint cannot be reached.
    QCoro::Task<std::optional<DesktopTokens>> refreshAccessToken(QString refreshToken);

    // The port of the current or last listener.
    std::optional<quint16> boundPort() const { return boundPort_; }

    static QString allPortsBusyMessage(const QList<quint16>& ports);
    static QString redirectUriFor(quint16 port);

private:
    QCoro::Task<std::optional<DesktopTokens>> exchangeCode(
        QString code, QString redirectUri, QString verifier);
    QCoro::Task<std::optional<nlohmann::ordered_json>> postToTokenEndpoint(
        QList<QPair<QString, QString>> form, QString failureLogPrefix, QStringList secrets);
    QUrl authorisationUrl(const QString& redirectUri, const QString& state, const QString& challenge) const;
    Clock& clock() const;

    DesktopOAuthConfig config_;
    http::HttpClient http_;
    std::optional<quint16> boundPort_;
};

} // namespace corvalis::auth
