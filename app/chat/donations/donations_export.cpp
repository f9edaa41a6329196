/*
 * Turns a finished report into text in two forms: comma-separated rows, one per event, and a
 * numbered plain-text digest. Both builders take the supporters in the order given and walk each
 * one's messages backwards, because those are held newest first and the output runs oldest first.
 * The gift estimate of a single event uses the same condition and price as the report's tally, so
 * a supporter's gift lines add up to the gift figure in that supporter's heading. Nothing is kept
 * between calls.
 */
#include "app/chat/donations/donations_export.h"

#include "platform/csv/csv_field.h"

#include <QStringList>

namespace corvalis {

namespace {

// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. The return after the switch only serves a value outside the listed kinds, whose cell then
// stays empty.
QString kindLabel(ChatEventKind kind)
{
    switch (kind) {
    case ChatEventKind::text:
        return QStringLiteral("Message");
    case ChatEventKind::superChat:
        return QStringLiteral("Super Chat");
    case ChatEventKind::superSticker:
        return QStringLiteral("Super Sticker");
    case ChatEventKind::membership:
        return QStringLiteral("Membership");
    }
    return {};
}

QString membershipTypeLabel(MembershipType type)
{
    switch (type) {
    case MembershipType::newMember:
        return QStringLiteral("new");
    case MembershipType::gift:
        return QStringLiteral("gift");
    case MembershipType::giftReceived:
        return QStringLiteral("giftReceived");
    case MembershipType::milestone:
        return QStringLiteral("milestone");
    case MembershipType::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

// The count is tested for presence before its value is read. Received gifts fail the type test, so
// a gifted membership is priced at the buyer and not again at the receiver.
bool isGiftPurchase(const ChatMessage& m)
{
    return m.eventKind == ChatEventKind::membership && m.membershipType == MembershipType::gift && m.giftCount
        && *m.giftCount > 0;
}

// Reads the count without checking it, so call this only after isGiftPurchase() has returned true.
// Five gifted memberships give 5 × 3.99 = 19.95.
double giftEstimate(const ChatMessage& m)
{
    return double(*m.giftCount) * DonationsReport::kGiftedMembershipGbp;
}

// Only appends an "s", so it suits words with a regular plural: 1 gives "1 donation", 0 gives "0
// donations".
QString plural(int count, const QString& word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? "" : "s");
}

} // namespace

QString DonationsExport::money(double pounds)
{
    // Rounding a tiny negative sum would otherwise print "-0.00".
    const QString text = QString::number(pounds, 'f', 2);
    // The test is on the rounded text: -0.004 becomes "0.00", while -0.006 prints as "-0.01" and
    // keeps its sign.
    return text == u"-0.00" ? QStringLiteral("0.00") : text;
}

QString DonationsExport::csvField(const QString& text) { return csv::field(text); }

// The supporter's name and total are worked out once and repeated on each of that supporter's
// lines. Someone with three events and 10.00 paid shows 10.00 three times, so adding up that
// column would overstate the income.
QString DonationsExport::toCsv(const DonationsReport& report)
{
    QString out = QStringLiteral("Donor,Donor total (GBP),Row no.,When,Kind,Membership type,Detail,Original "
                                 "amount,Currency,Approx GBP\n");
    for (const DonorSummary& donor : report.donors) {
        const QString name = csvField(donor.name);
        const QString total = money(donor.paidGbp);
        // Restarts for each supporter, so row 1 is that supporter's oldest event.
        int row = 0;
        for (auto it = donor.messages.crbegin(); it != donor.messages.crend(); ++it) {
            const ChatMessage& m = *it;
            const bool membership = m.eventKind == ChatEventKind::membership;
            // A real pound value wins over the estimate. A paid event without one leaves the cell
            // blank rather than 0.00, so it can be told apart from a zero amount.
            QString approx;
            if (m.paidGbpValue)
                approx = money(*m.paidGbpValue);
            else if (isGiftPurchase(m))
                approx = money(giftEstimate(m));
            // The order must match the ten columns of the header line above. The membership cells
            // are left blank for other kinds instead of being dropped, which keeps later cells in
            // their columns.
            const QStringList fields {
                name,
                total,
                QString::number(++row),
                csvField(m.publishedAt.toIso()),
                csvField(kindLabel(m.eventKind)),
                csvField(membership ? membershipTypeLabel(m.membershipType) : QString()),
                csvField(membership ? m.membershipLabel() : QString()),
                csvField(m.paidAmount.value_or(QString())),
                csvField(m.paidCurrency.value_or(QString())),
                // Our own figure: a negative amount stays a number.
                approx,
            };
            out += fields.join(u',');
            out += u'\n';
        }
    }
    return out;
}

QString DonationsExport::toSummary(
    const DonationsReport& report, int livesPerWeek, const std::optional<QString>& title)
{
    QStringList lines;
    QString first = QStringLiteral("Donations & members report");
    if (title)
        first += QStringLiteral(" — ") + *title;
    lines.append(first);
    lines.append(QString());

    // Chained arg() calls each fill the lowest marker left. That works because only numbers are
    // inserted here; a text containing "%2" would be altered by the next call, and the title and
    // the names are joined with + instead.
    QString headline = QStringLiteral("%1 donation(s) from %2 supporter(s) — approx £%3 total")
                           .arg(report.paidCount)
                           .arg(report.donors.size())
                           .arg(money(report.totalPaidGbp));
    if (report.hasUnconverted)
        headline += QStringLiteral(" (some amounts could not be converted)");
    if (report.membershipCount > 0) {
        headline += QStringLiteral(" · %1 membership(s)").arg(report.membershipCount);
        if (report.giftEstimateGbp > 0)
            headline += QStringLiteral(" (est. £%1)").arg(money(report.giftEstimateGbp));
    }
    lines.append(headline);

    // Gifts count as income here although the headline shows them apart. With 50.00 paid, 19.95
    // gifted and 3 lives a week the line reads 69.95 × 3 × 52 = 10912.20.
    const double thisLive = report.totalPaidGbp + report.giftEstimateGbp;
    if (thisLive > 0) {
        lines.append(
            QStringLiteral("Est. annual income ≈ £%1 (£%2 this live × %3 live(s)/week × 52 — rough guide, "
                           "assumes this live is typical).")
                .arg(money(report.annualProjectionGbp(livesPerWeek)), money(thisLive))
                .arg(livesPerWeek));
    }
    lines.append(QString());

    int number = 0;
    for (const DonorSummary& donor : report.donors) {
        QStringList parts;
        const int paid = donor.paidCount();
        if (paid > 0) {
            // The "+" says that the sum is a lower figure than what was paid, because some event
            // has no pound value: "≈£12.50+ (3 donations)".
            parts.append(QStringLiteral("≈£") + money(donor.paidGbp) + (donor.hasUnconverted ? "+" : "")
                + QStringLiteral(" (") + plural(paid, QStringLiteral("donation")) + u')');
        }
        if (donor.membershipCount > 0) {
            QString part = plural(donor.membershipCount, QStringLiteral("membership"));
            if (donor.giftEstimateGbp > 0)
                part += QStringLiteral(" (est. £") + money(donor.giftEstimateGbp) + u')';
            parts.append(part);
        }
        // Reached by a supporter whose events are all received gifts: these are not in
        // membershipCount and nothing was paid, yet the line still needs a description.
        if (parts.isEmpty())
            parts.append(QStringLiteral("member"));
        lines.append(QString::number(++number) + QStringLiteral(". ") + donor.name + QStringLiteral(" — ")
            + parts.join(QStringLiteral(" · ")));

        for (auto it = donor.messages.crbegin(); it != donor.messages.crend(); ++it) {
            const ChatMessage& m = *it;
            QString line = QStringLiteral("     • ");
            if (m.eventKind == ChatEventKind::membership) {
                line += m.membershipLabel();
                if (isGiftPurchase(m))
                    line += QStringLiteral(" (est. £") + money(giftEstimate(m)) + u')';
            } else {
                // The amount is shown as the message carries it, in its own currency; the kind's
                // name stands in when there is none.
                if (m.paidAmount)
                    line += *m.paidAmount;
                else
                    line += m.eventKind == ChatEventKind::superSticker ? QStringLiteral("Super Sticker")
                                                                       : QStringLiteral("Super Chat");
                // This is the message's own pound text, a separate field from the paidGbpValue
                // that the tallies add up.
                if (m.paidAmountGbp)
                    line += QStringLiteral(" (≈") + *m.paidAmountGbp + u')';
            }
            lines.append(line);
        }
    }

    QString out;
    for (const QString& line : lines) {
        out += line;
        out += u'\n';
    }
    return out;
}

} // namespace corvalis
