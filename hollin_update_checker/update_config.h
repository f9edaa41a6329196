#pragma once

#include <QString>
#include <QUrl>

namespace corvalis::update {

// Where this program's releases are published: the manifests live in cloud storage under
// "releases/<appId>/version.json" (stable) and "releases/<appId>/test/version.json" (test builds), and are
// read through the storage service's public download API without authentication.
struct UpdateConfig {
    QString appId = QStringLiteral("corvalis");
    QString storageBucket;
    // Scheme and host of the storage download API, e.g. "https://firebasestorage.googleapis.com".
    QString storageDownloadBaseUrl;

    // The values compiled into this build.
    static UpdateConfig fromBuildSettings();

    // "<base>/v0/b/<bucket>/o/<object path as one encoded component>?alt=media": every "/" of the object
    // path is sent as "%2F", because the API takes the path as a single name.
    QUrl versionJsonUrl() const;
    QUrl testVersionJsonUrl() const;
    QUrl manifestUrl(const QString& objectPath) const;

    // The installer's file name: "<appId>-setup.exe".
    QString installerFileName() const;
};

} // namespace corvalis::update
