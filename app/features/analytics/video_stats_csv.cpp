#include "app/features/analytics/video_stats_csv.h"

#include "app/chat/donations/donations_export.h"
#include "app/features/analytics/analytics_format.h"
#include "corvalis/build_settings.h"

#include <QUrl>
#include <QUrlQuery>

namespace corvalis {

namespace {

// A field holding a comma, a double quote, a line feed or a carriage return goes between double quotes,
// its quotes doubled.
QString quoted(const QString& text)
{
    if (text.contains(u',') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        QString field = text;
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + field + u'"';
    }
    return text;
}

// Titles and categories are other people's text, which a spreadsheet would run as a formula: they get the
// donations export's guard as well as its quoting.
QString guarded(const QString& text) { return DonationsExport::csvField(text); }

QString digits(const std::optional<qint64>& value) { return value ? QString::number(*value) : QString(); }

} // namespace

QString VideoStatsCsv::watchUrl(const QString& videoId)
{
    QUrl url(QString::fromUtf8(build::kWatchBaseUrl.data(), qsizetype(build::kWatchBaseUrl.size())));
    url.setPath(QStringLiteral("/watch"));
    // The id is encoded as one value, so it can never add parameters of its own.
    url.setQuery(QStringLiteral("v=") + QString::fromLatin1(QUrl::toPercentEncoding(videoId)));
    return url.toString(QUrl::FullyEncoded);
}

QString VideoStatsCsv::build(const QList<VideoStat>& videos, VideoRank rank, Timestamp now)
{
    QString out = QStringLiteral(
        "Rank,Title,Published,Views,Views per day,Duration,Duration (s),Category,Likes,Comments,Live,URL\n");
    const QList<VideoStat> ranked = VideoRankX::sort(rank, videos, now);
    const analytics_format::LocalZone zone;
    for (qsizetype i = 0; i < ranked.size(); ++i) {
        const VideoStat& v = ranked[i];
        const std::optional<double> perDay = v.viewsPerDay(now);
        const QStringList fields {
            QString::number(i + 1),
            guarded(v.title),
            quoted(zone.isoDate(v.publishedAt)),
            digits(v.viewCount),
            perDay ? analytics_format::fixed(*perDay, 1) : QString(),
            quoted(v.durationLabel()),
            digits(v.durationSeconds),
            v.category ? guarded(*v.category) : QString(),
            digits(v.likeCount),
            digits(v.commentCount),
            v.wasLive ? QStringLiteral("yes") : QString(),
            quoted(watchUrl(v.videoId)),
        };
        out += fields.join(u',');
        out += u'\n';
    }
    return out;
}

} // namespace corvalis
