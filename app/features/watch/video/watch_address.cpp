#include "app/features/watch/video/watch_address.h"

#include "corvalis/build_settings.h"

namespace corvalis {

QUrl watchPageUrl(const QString& videoId)
{
    const std::string_view host = build::kWatchBaseUrl;
    return watchPageUrl(QUrl(QString::fromUtf8(host.data(), qsizetype(host.size()))), videoId);
}

QUrl watchPageUrl(const QUrl& host, const QString& videoId)
{
    QUrl url = host;
    QString path = url.path(QUrl::FullyEncoded);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/watch"), QUrl::TolerantMode);
    // Encoded by hand: a query built from items leaves some delimiters as they are.
    url.setQuery(
        QStringLiteral("v=") + QString::fromLatin1(QUrl::toPercentEncoding(videoId)), QUrl::StrictMode);
    url.setFragment(QString());
    return url;
}

} // namespace corvalis
