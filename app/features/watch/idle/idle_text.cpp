/*
 * Turns counts, ISO times and donation summaries into the short texts shown on the idle page's
 * cards; the functions keep no state.
 */
#include "app/features/watch/idle/idle_text.h"

#include "app/chat/donations/donation_channel_summary.h"
#include "app/chat/donations/donations_export.h"
#include "platform/time/timestamp.h"

#include <QStringList>

namespace corvalis {

QString relativeDate(const QString& iso)
{
    const std::optional<Timestamp> time = Timestamp::parseIso(iso.trimmed());
    if (!time)
        return {};
    // The conversion to local time can move the day: 23:30 UTC on 7 March is 08/03/2025 one hour
    // further east.
    return QStringLiteral(" · ") + time->toQDateTime().toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

QString messagesSubtitle(qint64 count, const QString& iso)
{
    return QString::number(count) + QStringLiteral(" messages") + relativeDate(iso);
}

QString reportSubtitle(const DonationChannelSummary& summary)
{
    // The total is present even at zero, while zero counts are left out, so join() never leaves a
    // stray separator.
    QStringList parts;
    QString total = QStringLiteral("≈£") + DonationsExport::money(summary.grandTotalGbp);
    if (summary.hasUnconverted)
        total += QLatin1Char('+');
    parts.append(total);
    if (summary.donationCount > 0)
        parts.append(QString::number(summary.donationCount)
            + (summary.donationCount == 1 ? QStringLiteral(" donation") : QStringLiteral(" donations")));
    if (summary.membershipCount > 0)
        parts.append(QString::number(summary.membershipCount) + QStringLiteral(" members"));
    return parts.join(QStringLiteral(" · "));
}

QString reportTitle(const DonationChannelSummary& summary)
{
    // An empty title counts as missing, so the card always falls back to the id.
    return summary.title && !summary.title->isEmpty() ? *summary.title : summary.channelId;
}

} // namespace corvalis
