#pragma once

#include <QString>

namespace corvalis {

struct DonationChannelSummary;

// " · " and the local day/month/year of an ISO-8601 time (" · 07/03/2025"); empty when the time cannot be
// read, so that a subtitle is then its count alone.
QString relativeDate(const QString& iso);

// "<count> messages" and the date: the word stays plural for one message too.
QString messagesSubtitle(qint64 count, const QString& iso);

// "≈£12.50+ · 3 donations · 1 members": the total with two decimals ("+" when some amounts are
// unconverted), then the donations and the memberships when there are any.
QString reportSubtitle(const DonationChannelSummary& summary);

// A report's title: its own, or the channel id when it has none.
QString reportTitle(const DonationChannelSummary& summary);

} // namespace corvalis
