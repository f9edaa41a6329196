#pragma once

#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_core/cloud_component.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace corvalis {
class Clock;
class SecureStore;
} // namespace corvalis

namespace corvalis::cloud::rest {

class RestTransport;
class TokenRenewal;

// Authentication over the Identity Toolkit (sign-in) and Secure Token (renewal) REST APIs. The session
// (user, refresh token, ID token and its expiry) is kept in the system's credential storage under one
// key per project, and restored when the cloud app is initialised.
class RestCloudAuth final : public CloudAuth, public CloudComponent {
    Q_OBJECT
public:
    // The ID token is renewed when it expires within this time.
    static constexpr std::chrono::minutes kRenewBefore { 5 };

    explicit RestCloudAuth(std::shared_ptr<SecureStore> store, QObject* parent = nullptr);
    ~RestCloudAuth() override;

    // The clock that token expiry is measured by; it must outlive this object. The system clock by default.
    void setClock(Clock& clock) { clock_ = &clock; }

    // The credential-storage key of the session; empty before initialisation.
    const QString& storageKey() const { return storageKey_; }

    QCoro::Task<void> start(CloudContext context) override;

    std::optional<CloudUser> currentUser() const override;
    QCoro::Task<CloudUser> signInWithGoogleCredential(
        std::optional<QString> idToken, std::optional<QString> accessToken) override;
    QCoro::Task<std::optional<QString>> idToken(bool forceRefresh = false) override;
    QCoro::Task<void> signOut() override;

private:
    struct Session {
        CloudUser user;
        QString idToken;
        QString refreshToken;
        qint64 expiresAtMs = 0;
    };

    QCoro::Task<void> renewShared();
    QCoro::Task<void> runRenewal(std::shared_ptr<TokenRenewal> renewal);
    QCoro::Task<void> persist();
    QCoro::Task<void> forgetStored();
    void setSession(std::optional<Session> session);
    qint64 nowMs() const;

    static QString serialise(const Session& session);
    static std::optional<Session> parse(const QString& text);

    std::shared_ptr<SecureStore> store_;
    std::shared_ptr<RestTransport> transport_;
    Clock* clock_;
    std::optional<Session> session_;
    // Changes with every sign-in and sign-out, so a renewal or write that finishes late is dropped.
    quint64 generation_ = 0;
    std::shared_ptr<TokenRenewal> renewal_;
    QString apiKey_;
    QString identityToolkit_;
    QString secureToken_;
    QString storageKey_;
    bool started_ = false;
};

} // namespace corvalis::cloud::rest
