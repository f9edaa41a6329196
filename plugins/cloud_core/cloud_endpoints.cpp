/*
 * Works out the base addresses of the database and the two sign-in services, either on Google's
 * production hosts or on local emulators. An empty emulator host selects production, and the
 * database and sign-in are switched independently.
 */
#include "plugins/cloud_core/cloud_endpoints.h"

#include "plugins/cloud_api/cloud_error.h"

namespace corvalis::cloud::rest {

namespace {

QUrl emulatorBase(const QString& variable, const QString& hostPort)
{
    const QUrl url(QStringLiteral("http://") + hostPort, QUrl::StrictMode);
    if (hostPort.contains(QLatin1Char('/')) || !url.isValid() || url.host().isEmpty() || url.port() <= 0
        || !url.userInfo().isEmpty())
        throw CloudError(QString::fromLatin1(errc::kInvalidArgument),
            QStringLiteral("%1 must be host:port, for example 127.0.0.1:8080 (it is \"%2\").")
                .arg(variable, hostPort));
    return url;
}

// Takes the base by value, so one emulator base can serve for both sign-in addresses.
QUrl withPath(QUrl base, const QString& path)
{
    base.setPath(path);
    return base;
}

} // namespace

CloudEndpoints CloudEndpoints::production() { return with(QString(), QString()); }

CloudEndpoints CloudEndpoints::fromEnvironment()
{
    // An unset or blank variable ends up empty and so selects production.
    return with(qEnvironmentVariable("FIRESTORE_EMULATOR_HOST").trimmed(),
        qEnvironmentVariable("FIREBASE_AUTH_EMULATOR_HOST").trimmed());
}

CloudEndpoints CloudEndpoints::with(const QString& firestoreEmulatorHost, const QString& authEmulatorHost)
{
    CloudEndpoints endpoints;
    if (firestoreEmulatorHost.isEmpty()) {
        endpoints.firestore = QUrl(QStringLiteral("https://firestore.googleapis.com/v1"));
    } else {
        endpoints.firestore
            = withPath(emulatorBase(QStringLiteral("FIRESTORE_EMULATOR_HOST"), firestoreEmulatorHost),
                QStringLiteral("/v1"));
        endpoints.firestoreEmulatorHost = firestoreEmulatorHost;
    }
    if (authEmulatorHost.isEmpty()) {
        endpoints.identityToolkit = QUrl(QStringLiteral("https://identitytoolkit.googleapis.com/v1"));
        endpoints.secureToken = QUrl(QStringLiteral("https://securetoken.googleapis.com/v1"));
    } else {
        const QUrl base = emulatorBase(QStringLiteral("FIREBASE_AUTH_EMULATOR_HOST"), authEmulatorHost);
        endpoints.identityToolkit = withPath(base, QStringLiteral("/identitytoolkit.googleapis.com/v1"));
        endpoints.secureToken = withPath(base, QStringLiteral("/securetoken.googleapis.com/v1"));
        // Stays empty for production; RestCloudAuth::start() relies on that when it chooses the
        // storage key.
        endpoints.authEmulatorHost = authEmulatorHost;
    }
    return endpoints;
}

} // namespace corvalis::cloud::rest
