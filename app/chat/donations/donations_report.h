#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace corvalis {

// One supporter of a stream: their Super Chats, Super Stickers and membership events, and the tallies.
struct DonorSummary {
    // The author's channel id, or "name:" + the author name for events without one.
    QString key;
    // Of the newest event, so a renamed supporter shows the current name.
    QString name;
    std::optional<QString> photoUrl;
    QList<ChatMessage> messages; // newest first
    double paidGbp = 0.0; // the paid events that have a pound value
    bool hasUnconverted = false; // a paid event has no pound value
    // The paid amounts as paid, summed per currency code, in the order the currencies were first met.
    QList<QPair<QString, double>> originalByCurrency;
    int membershipCount = 0; // membership events other than received gifts
    double giftEstimateGbp = 0.0; // kGiftedMembershipGbp per membership gifted

    // Super Chats and Super Stickers among `messages`.
    int paidCount() const;
};

// The tally of supporters over a list of chat events: who paid how much and who joined, renewed or
// gifted memberships. A value computed on demand; text events in the list are ignored, so a whole feed
// may be passed.
struct DonationsReport {
    // The price taken for one gifted membership, whatever the channel and level.
    static constexpr double kGiftedMembershipGbp = 3.99;

    // Paid pounds first, then the number of paid events, then memberships, each highest first; supporters
    // equal on all three keep the order of their first events.
    QList<DonorSummary> donors;
    double totalPaidGbp = 0.0;
    int paidCount = 0;
    int membershipCount = 0;
    double giftEstimateGbp = 0.0;
    bool hasUnconverted = false;

    // Events are expected oldest first (a feed, a session's donations, stored entries by capture time).
    static DonationsReport fromMessages(const QList<ChatMessage>& messages);
    // The same totals (`totalPaidGbp`, `paidCount`, `membershipCount`, `giftEstimateGbp`, `hasUnconverted`,
    // summed in the same order, so equal to the last bit) with no donors: a channel's summary is made
    // again on every new event over all of the channel's events, and copying each into its donor's list
    // there would cost far more than the sums.
    static DonationsReport totalsOf(const QList<SharedMessage>& messages);

    bool isEmpty() const { return donors.isEmpty(); }
    // (paid + gift estimate) × lives per week × 52.
    double annualProjectionGbp(int livesPerWeek) const;
};

} // namespace corvalis
