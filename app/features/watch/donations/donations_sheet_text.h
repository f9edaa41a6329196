#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/donations/donations_report.h"

#include <QString>

#include <optional>

namespace corvalis {

// The texts of the donations sheet, apart from its widgets. Money has two decimals; "≈£" marks a
// converted figure and a trailing "+" one that leaves out amounts that could not be converted.
class DonationsSheetText {
public:
    // Under the sheet's title: "3 from 2 supporters · ≈£12.50+ · 1 membership (est. £3.99)"; empty when
    // nothing was paid and no membership counts.
    static QString headerSummary(const DonationsReport& report);

    // "2 donations · 1 membership (est. £3.99) · 12.00 USD + 5.00 EUR", or "Member" plus the amounts.
    static QString donorSubtitle(const DonorSummary& donor);
    // " · 12.00 USD + 5.00 EUR", or empty without amounts as paid.
    static QString originalsLabel(const DonorSummary& donor);
    // "≈£4.20+", or "2 members" for a supporter who only has memberships.
    static QString donorTrailing(const DonorSummary& donor);
    // Whether donorTrailing() is the membership figure (drawn in membership green).
    static bool trailingIsMembership(const DonorSummary& donor);

    // The label of one donation line: the membership label, or the amount paid (else "Super Chat") with
    // " (≈£3.40)" when the event carries a pound text.
    static QString donationLabel(const ChatMessage& message);
    // "est. £19.95" for a gift purchase with a count, else none.
    static std::optional<QString> giftEstimate(const ChatMessage& message);

    // "Est. annual income ≈ £4672.20".
    static QString projectionHeadline(const DonationsReport& report, int livesPerWeek);
    // "£29.95 this live (£10.00 Super Chats + est. £19.95 memberships) × 3/week × 52. A rough guide — …".
    static QString projectionBasis(const DonationsReport& report, int livesPerWeek);
};

} // namespace corvalis
