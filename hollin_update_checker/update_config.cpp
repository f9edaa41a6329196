/*
 * Turns the build settings into the addresses of the release manifests and names the installer
 * file. The two manifest methods only choose an object path; manifestUrl does the joining and
 * encoding for both.
 */
#include "hollin_update_checker/update_config.h"

#include "corvalis/build_settings.h"

namespace corvalis::update {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString fromView(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

} // namespace

UpdateConfig UpdateConfig::fromBuildSettings()
{
    UpdateConfig config;
    config.storageBucket = fromView(build::kFirebaseStorageBucket);
    config.storageDownloadBaseUrl = fromView(build::kStorageDownloadBaseUrl);
    return config;
}

QUrl UpdateConfig::versionJsonUrl() const
{
    return manifestUrl(QStringLiteral("releases/%1/version.json").arg(appId));
}

QUrl UpdateConfig::testVersionJsonUrl() const
{
    return manifestUrl(QStringLiteral("releases/%1/test/version.json").arg(appId));
}

QUrl UpdateConfig::manifestUrl(const QString& objectPath) const
{
    QString base = storageDownloadBaseUrl;
    // Without this, a base ending in "/" would put a double slash before "v0".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // For example, "releases/corvalis/version.json" is sent as
    // "releases%2Fcorvalis%2Fversion.json".
    const QString text = base + QStringLiteral("/v0/b/")
        + QString::fromLatin1(QUrl::toPercentEncoding(storageBucket)) + QStringLiteral("/o/")
        + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)) + QStringLiteral("?alt=media");
    // StrictMode keeps the encoded "%2F" exactly as written instead of normalising it.
    return QUrl(text, QUrl::StrictMode);
}

QString UpdateConfig::installerFileName() const { return appId + QStringLiteral("-setup.exe"); }

} // namespace corvalis::update
