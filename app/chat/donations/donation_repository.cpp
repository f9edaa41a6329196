/*
 * Stores donations as one summary document per channel with the channel's entries in a collection
 * below it, and reads, writes and deletes them through Firestore. Both write methods go through
 * commitEntries(), which splits the work into batches and decides where the summary goes. Nothing
 * is cached here, and each call builds its paths from the ids it is given.
 */
#include "app/chat/donations/donation_repository.h"

namespace corvalis {

namespace {

cloud::CollectionPath channelsOf(const QString& uid)
{
    return cloud::CollectionPath(QStringLiteral("crvDonations"))
        .doc(uid)
        .collection(QStringLiteral("channels"));
}

cloud::CollectionPath entriesOf(const QString& uid, const QString& channelId)
{
    return channelsOf(uid).doc(channelId).collection(QStringLiteral("entries"));
}

} // namespace

DonationRepository::DonationRepository(cloud::CloudFirestore& db)
    : db_(db)
{
}

Json DonationRepository::entryJson(const ChatMessage& event)
{
    Json object = event.toJson();
    // fetchEntries() sorts by this key, and Firestore leaves documents without the sorted field
    // out of a result, so an entry stored without it would not be read back.
    object["capturedAt"] = event.publishedAt.millis();
    return object;
}

QCoro::Task<void> DonationRepository::writeBatch(
    QString uid, DonationChannelSummary summary, QList<ChatMessage> entries)
{
    // Copied first because the summary itself is moved away in the same call.
    const QString channelId = summary.channelId;
    co_await commitEntries(std::move(uid), channelId, std::move(entries), std::move(summary));
}

QCoro::Task<void> DonationRepository::writeEntries(QString uid, QString channelId, QList<ChatMessage> entries)
{
    co_await commitEntries(std::move(uid), std::move(channelId), std::move(entries), std::nullopt);
}

QCoro::Task<void> DonationRepository::commitEntries(QString uid, QString channelId,
    QList<ChatMessage> entries, std::optional<DonationChannelSummary> summaryLast)
{
    // Every path is built before the first commit, so an id that cannot name a document writes nothing.
    const cloud::DocumentPath summaryPath = channelsOf(uid).doc(channelId);
    const cloud::CollectionPath entryDocs = entriesOf(uid, channelId);
    QList<cloud::WriteBatch> batches;
    cloud::WriteBatch batch;
    // The summary needs one write of its own: kMaxWrites - 1 entries plus the summary just fill
    // one batch, while kMaxWrites entries push the summary to the end.
    if (summaryLast && entries.size() < cloud::WriteBatch::kMaxWrites)
        batch.set(summaryPath, summaryLast->toJson(), cloud::SetMode::Replace);
    for (const ChatMessage& entry : entries) {
        // Tested before adding, so a full batch is put aside only when another entry follows.
        // After the loop the last batch may therefore be exactly full, which is why the summary
        // below tests again.
        if (batch.size() == cloud::WriteBatch::kMaxWrites) {
            batches.append(std::move(batch));
            batch = cloud::WriteBatch();
        }
        batch.set(entryDocs.doc(entry.id), entryJson(entry), cloud::SetMode::Merge);
    }
    if (summaryLast && entries.size() >= cloud::WriteBatch::kMaxWrites) {
        if (batch.size() == cloud::WriteBatch::kMaxWrites) {
            batches.append(std::move(batch));
            batch = cloud::WriteBatch();
        }
        batch.set(summaryPath, summaryLast->toJson(), cloud::SetMode::Replace);
    }
    // Without entries and without a summary there is nothing to commit.
    if (!batch.isEmpty())
        batches.append(std::move(batch));
    // One commit at a time, in list order: an exception ends the loop, so the summary at the end
    // is not reached after a failed batch.
    for (cloud::WriteBatch& each : batches)
        co_await db_.commit(std::move(each));
}

QCoro::Task<QList<DonationChannelSummary>> DonationRepository::fetchChannels(QString uid)
{
    const cloud::QuerySnapshot result = co_await db_.runQuery(
        cloud::Query(channelsOf(uid)).orderBy(QStringLiteral("lastAt"), cloud::Query::Direction::Descending));
    QList<DonationChannelSummary> summaries;
    summaries.reserve(result.documents.size());
    for (const cloud::DocumentSnapshot& doc : result.documents)
        summaries.append(DonationChannelSummary::fromJson(doc.data));
    co_return summaries;
}

QCoro::Task<QList<ChatMessage>> DonationRepository::fetchEntries(QString uid, QString channelId)
{
    const cloud::QuerySnapshot result = co_await db_.runQuery(
        cloud::Query(entriesOf(uid, channelId))
            .orderBy(QStringLiteral("capturedAt"), cloud::Query::Direction::Ascending));
    QList<ChatMessage> entries;
    entries.reserve(result.documents.size());
    for (const cloud::DocumentSnapshot& doc : result.documents)
        entries.append(ChatMessage::fromJson(doc.data));
    co_return entries;
}

QCoro::Task<void> DonationRepository::deleteChannel(QString uid, QString channelId)
{
    const cloud::DocumentPath summaryPath = channelsOf(uid).doc(channelId);
    const cloud::Query page = cloud::Query(entriesOf(uid, channelId)).limit(kDeletePageSize);
    // The same query serves each round because the entries of the last round are gone by then. 900
    // entries take pages of 400, 400 and 100, and the short page ends the loop; 800 take two full
    // pages and an empty read.
    while (true) {
        const cloud::QuerySnapshot result = co_await db_.runQuery(page);
        if (result.documents.isEmpty())
            break;
        cloud::WriteBatch batch;
        for (const cloud::DocumentSnapshot& doc : result.documents)
            batch.remove(doc.path);
        co_await db_.commit(std::move(batch));
        if (result.documents.size() < kDeletePageSize)
            break;
    }
    // Last, so that a channel whose deletion failed half-way is still listed and can be deleted
    // again.
    co_await db_.remove(summaryPath);
}

} // namespace corvalis
