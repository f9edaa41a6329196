/*
 * Turns the figures of a donations report, of one supporter or of one chat event into the strings
 * a donations sheet displays. No state is kept, so each text depends only on its arguments. The
 * summaries collect their parts in a list and join them at the end, so a missing part leaves no
 * stray separator. Numeric amounts go through the export's formatter, while the pound text an
 * event already carries is used as it stands.
 */
#include "app/features/watch/donations/donations_sheet_text.h"

#include "app/chat/donations/donations_export.h"

#include <QStringList>

namespace corvalis {

namespace {

// Adds a plain "s" for any count but 1, so 0 gives "0 supporters"; a word with an irregular plural
// can't be passed here.
QString counted(qsizetype count, const QString& word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : QStringLiteral("s"));
}

QString money(double pounds) { return DonationsExport::money(pounds); }

} // namespace

// The supporter count appears once: inside the paid part when there is one, otherwise as the last
// part, as in "2 memberships · 2 supporters".
QString DonationsSheetText::headerSummary(const DonationsReport& report)
{
    const QString supporters = counted(report.donors.size(), QStringLiteral("supporter"));
    QStringList parts;
    if (report.paidCount > 0) {
        parts.append(QStringLiteral("%1 from %2 · ≈£%3")
                         .arg(report.paidCount)
                         .arg(supporters, money(report.totalPaidGbp))
            + (report.hasUnconverted ? QStringLiteral("+") : QString()));
    }
    if (report.membershipCount > 0) {
        QString part = counted(report.membershipCount, QStringLiteral("membership"));
        if (report.giftEstimateGbp > 0)
            part += QStringLiteral(" (est. £") + money(report.giftEstimateGbp) + u')';
        parts.append(part);
    }
    if (report.paidCount == 0 && report.membershipCount > 0)
        parts.append(supporters);
    return parts.join(QStringLiteral(" · "));
}

// Starts with its own separator so that donorSubtitle() can append it directly; for the same
// reason the empty case returns nothing at all.
QString DonationsSheetText::originalsLabel(const DonorSummary& donor)
{
    if (donor.originalByCurrency.isEmpty())
        return {};
    QStringList amounts;
    for (const auto& [currency, amount] : donor.originalByCurrency)
        amounts.append(money(amount) + u' ' + currency);
    return QStringLiteral(" · ") + amounts.join(QStringLiteral(" + "));
}

QString DonationsSheetText::donorSubtitle(const DonorSummary& donor)
{
    QStringList parts;
    const int paid = donor.paidCount();
    if (paid > 0)
        parts.append(counted(paid, QStringLiteral("donation")));
    if (donor.membershipCount > 0) {
        QString part = counted(donor.membershipCount, QStringLiteral("membership"));
        if (donor.giftEstimateGbp > 0)
            part += QStringLiteral(" (est. £") + money(donor.giftEstimateGbp) + u')';
        parts.append(part);
    }
    // Keeps the subtitle from opening with the separator of originalsLabel() when there is nothing
    // to count.
    if (parts.isEmpty())
        parts.append(QStringLiteral("Member"));
    return parts.join(QStringLiteral(" · ")) + originalsLabel(donor);
}

bool DonationsSheetText::trailingIsMembership(const DonorSummary& donor)
{
    return donor.paidCount() == 0 && donor.membershipCount > 0;
}

// Memberships show here only when nothing was paid. A supporter with one donation and two
// memberships gets the pound figure, and the memberships stay in the subtitle.
QString DonationsSheetText::donorTrailing(const DonorSummary& donor)
{
    if (trailingIsMembership(donor))
        return counted(donor.membershipCount, QStringLiteral("member"));
    return QStringLiteral("≈£") + money(donor.paidGbp)
        + (donor.hasUnconverted ? QStringLiteral("+") : QString());
}

QString DonationsSheetText::donationLabel(const ChatMessage& message)
{
    if (message.eventKind == ChatEventKind::membership)
        return message.membershipLabel();
    QString label = message.paidAmount.value_or(QStringLiteral("Super Chat"));
    if (message.paidAmountGbp)
        label += QStringLiteral(" (≈") + *message.paidAmountGbp + u')';
    return label;
}

// The count is tested for presence before it is read, and zero or less gives no estimate rather
// than "est. £0.00".
std::optional<QString> DonationsSheetText::giftEstimate(const ChatMessage& message)
{
    if (message.eventKind != ChatEventKind::membership || message.membershipType != MembershipType::gift
        || !message.giftCount || *message.giftCount <= 0)
        return std::nullopt;
    return QStringLiteral("est. £")
        + money(double(*message.giftCount) * DonationsReport::kGiftedMembershipGbp);
}

QString DonationsSheetText::projectionHeadline(const DonationsReport& report, int livesPerWeek)
{
    return QStringLiteral("Est. annual income ≈ £") + money(report.annualProjectionGbp(livesPerWeek));
}

// Spells out the sum behind the headline: £10.00 paid and £19.95 estimated give "£29.95 this
// live", and 29.95 × 3 × 52 is 4672.20. Without a gift estimate the bracketed split is dropped, as
// it would only repeat the total.
QString DonationsSheetText::projectionBasis(const DonationsReport& report, int livesPerWeek)
{
    QString basis = QStringLiteral("£") + money(report.totalPaidGbp + report.giftEstimateGbp)
        + QStringLiteral(" this live");
    if (report.giftEstimateGbp > 0) {
        basis += QStringLiteral(" (£") + money(report.totalPaidGbp) + QStringLiteral(" Super Chats + est. £")
            + money(report.giftEstimateGbp) + QStringLiteral(" memberships)");
    }
    return basis + QStringLiteral(" × ") + QString::number(livesPerWeek)
        + QStringLiteral("/week × 52. A rough guide — assumes this live is typical of the channel.");
}

} // namespace corvalis
