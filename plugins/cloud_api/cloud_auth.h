#pragma once

#include "plugins/cloud_api/cloud_export.h"

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace corvalis::cloud {

inline constexpr auto kCloudAuthPluginName = "firebase_auth";

// The signed-in cloud identity. Only these fields are kept.
struct CORVALIS_CLOUD_API CloudUser {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> photoUrl;

    bool operator==(const CloudUser&) const = default;
};

class CORVALIS_CLOUD_API CloudAuth : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // None while signed out. Valid as soon as the cloud app is initialised.
    virtual std::optional<CloudUser> currentUser() const = 0;

    // Signs in with a Google credential (either token may be missing, not both) and keeps the session
    // in the system's credential storage. Throws CloudError.
    virtual QCoro::Task<CloudUser> signInWithGoogleCredential(
        std::optional<QString> idToken, std::optional<QString> accessToken)
        = 0;

    // The current ID token, renewed first when it expires within five minutes or when forced. None
    // while signed out, and when the session can no longer be renewed (the user is then signed out).
    // Throws CloudError when the renewal could not reach the service. Callers never store it.
    virtual QCoro::Task<std::optional<QString>> idToken(bool forceRefresh = false) = 0;

    // Ends the session here and forgets the stored one. Throws CloudError when the stored session
    // could not be removed (the user is signed out of this run all the same).
    virtual QCoro::Task<void> signOut() = 0;

    // Calls `callback` at once with the current state, then with every change while `context` lives.
    // Disconnect the returned connection to stop earlier.
    QMetaObject::Connection subscribe(
        QObject* context, std::function<void(const std::optional<CloudUser>&)> callback);

signals:
    // After every sign-in and every sign-out (also the one that follows a session that can no longer
    // be renewed); not on token renewals.
    void authStateChanged(const std::optional<corvalis::cloud::CloudUser>& user);
};

} // namespace corvalis::cloud
