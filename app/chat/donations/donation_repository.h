#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/donations/donation_channel_summary.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace corvalis {

// The only reader and writer of the stored donations:
//   crvDonations/<uid>/channels/<channelId>                     the channel's DonationChannelSummary
//   crvDonations/<uid>/channels/<channelId>/entries/<messageId> the event's ChatMessage JSON + capturedAt
// `capturedAt` is the event's publication time in epoch milliseconds, rounded down (not when the app saw
// it), so that entries read back in the order they happened.
//
// It catches nothing: failed reads and writes, and a stored document that cannot be read (which fails
// the whole fetch), reach the caller as cloud::CloudError or json::FormatError. Ids that cannot name a
// document are refused with cloud::CloudError before anything is sent.
class DonationRepository {
public:
    // Entries deleted per batch.
    static constexpr int kDeletePageSize = 400;

    explicit DonationRepository(cloud::CloudFirestore& db);

    // Replaces the summary document (no merge) and sets each entry with merge, so keys a stored entry has
    // and this write lacks stay. Up to WriteBatch::kMaxWrites - 1 entries go in one atomic batch with the
    // summary. More are written in batches of entries first and the summary last, so a stored summary
    // never counts an entry whose batch failed; a failure stops at the failing batch.
    QCoro::Task<void> writeBatch(QString uid, DonationChannelSummary summary, QList<ChatMessage> entries);
    // The entries only, set with merge, in batches of at most WriteBatch::kMaxWrites; the summary stays as
    // stored.
    QCoro::Task<void> writeEntries(QString uid, QString channelId, QList<ChatMessage> entries);

    // Newest `lastAt` first.
    QCoro::Task<QList<DonationChannelSummary>> fetchChannels(QString uid);
    // Oldest `capturedAt` first.
    QCoro::Task<QList<ChatMessage>> fetchEntries(QString uid, QString channelId);
    // Deletes the entries in pages of kDeletePageSize, then the summary. A failure part-way leaves the
    // pages already committed deleted and the summary in place.
    QCoro::Task<void> deleteChannel(QString uid, QString channelId);

    // The stored form of one entry: the event's JSON with `capturedAt` added.
    static Json entryJson(const ChatMessage& event);

private:
    QCoro::Task<void> commitEntries(QString uid, QString channelId, QList<ChatMessage> entries,
        std::optional<DonationChannelSummary> summaryLast);

    cloud::CloudFirestore& db_;
};

} // namespace corvalis
