#pragma once

#include <QString>
#include <QUrl>

namespace corvalis::cloud::rest {

// Where the REST services are. The Firebase convention FIRESTORE_EMULATOR_HOST and
// FIREBASE_AUTH_EMULATOR_HOST (host:port) switches each service to its local emulator.
struct CloudEndpoints {
    // Bases without a trailing "/": ".../identitytoolkit.googleapis.com/v1" (accounts:*),
    // ".../securetoken.googleapis.com/v1" (token) and ".../v1" (projects/...).
    QUrl identityToolkit;
    QUrl secureToken;
    QUrl firestore;
    // host:port of the emulators in use; empty for the production service.
    QString firestoreEmulatorHost;
    QString authEmulatorHost;

    static CloudEndpoints production();
    // Throws CloudError (INVALID_ARGUMENT) when a variable is set but is not host:port.
    static CloudEndpoints fromEnvironment();
    // Either service on an emulator at host:port (empty: production).
    static CloudEndpoints with(const QString& firestoreEmulatorHost, const QString& authEmulatorHost);
};

} // namespace corvalis::cloud::rest
