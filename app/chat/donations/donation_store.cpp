/*
 * Keeps the donations of each channel in memory, publishes a list of channel summaries and sends
 * new events to the repository. record() adds events, updates the list, saves the unsent ones on
 * the device and starts flush(), which reads the stored entries once, merges them and writes until
 * nothing is left. All of this is made of coroutines that share cache_, so after each wait they
 * must check that the store, the account and the channel are still the ones they began with.
 * Writes and deletes of one channel run one after another, in the order in which they took their
 * turn. loadForUser() comes first for a signed-in user; without a uid events stay in memory only.
 */
#include "app/chat/donations/donation_store.h"

#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donations_report.h"
#include "platform/json/json.h"
#include "platform/kvstore/key_value_store.h"
#include "plugins/cloud_api/document_path.h"

#include <QDebug>
#include <QPointer>
#include <QSet>

#include <QCoroSignal>

#include <algorithm>
#include <exception>

namespace corvalis {

namespace {

// Rethrows the stored exception to get at its message, so the pointer must not be null.
QString describe(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void sortByLastAt(QList<DonationChannelSummary>& list)
{
    // Stable, so that among equal times the order of the list stands: placeSummary() puts the
    // updated channel in front and it stays ahead of the others with the same time.
    std::stable_sort(list.begin(), list.end(),
        [](const DonationChannelSummary& a, const DonationChannelSummary& b) { return a.lastAt > b.lastAt; });
}

const DonationChannelSummary* entryFor(const QList<DonationChannelSummary>& list, const QString& channelId)
{
    // The result points into the list and holds only until the list changes; null means the
    // channel is not in it.
    const auto it = std::find_if(list.cbegin(), list.cend(),
        [&](const DonationChannelSummary& s) { return s.channelId == channelId; });
    return it == list.cend() ? nullptr : &*it;
}

QString pendingKey(const QString& uid)
{
    // One key per user, so the unsent donations of one account are not restored into another.
    return QStringLiteral("%1__%2").arg(QLatin1String(DonationStore::kPendingKey), uid);
}

} // namespace

// Finished once its operation is over, whatever became of it; held by whoever waits, so it outlives the
// store if need be.
class DonationChannelTurn : public QObject {
    Q_OBJECT
public:
    // Lets an operation that comes to wait late see that the signal has already gone out; waiting
    // for it then would never end.
    bool done = false;
    void finish()
    {
        done = true;
        emit finished();
    }

signals:
    void finished();
};

// Waits for the earlier turn, and ends this one on every way out of the operation.
struct DonationStore::TurnHold {
    TurnHold(DonationStore* store, QString channelId)
        : store_(store)
        , channelId_(std::move(channelId))
    {
        // The place in the queue is taken on construction, not in wait(), so the order of
        // operations is the order in which their holds were made.
        std::tie(mine_, earlier_) = store->queueTurn(channelId_);
    }
    ~TurnHold()
    {
        // The entry is removed only while it is still this turn. If another operation has queued
        // up since, the entry is that one's, and removing it would let a third start without
        // waiting.
        if (store_) {
            const auto it = store_->turns_.constFind(channelId_);
            if (it != store_->turns_.cend() && *it == mine_)
                store_->turns_.erase(it);
        }
        // Outside the check of the store, so that waiting operations go on even when the store is
        // gone.
        mine_->finish();
    }
    // A copy would end the turn in its own destructor while the operation is still running.
    TurnHold(const TurnHold&) = delete;
    TurnHold& operator=(const TurnHold&) = delete;

    QCoro::Task<void> wait()
    {
        // Moved into this coroutine, which keeps the earlier turn alive until its signal arrives
        // and lets go of it afterwards.
        const std::shared_ptr<DonationChannelTurn> earlier = std::exchange(earlier_, nullptr);
        if (earlier && !earlier->done)
            co_await qCoro(earlier.get(), &DonationChannelTurn::finished);
    }

private:
    QPointer<DonationStore> store_;
    QString channelId_;
    std::shared_ptr<DonationChannelTurn> mine_;
    std::shared_ptr<DonationChannelTurn> earlier_;
};

// The device store may be null; saving and restoring then do nothing.
DonationStore::DonationStore(DonationRepository& repository, KeyValueStore* device, QObject* parent)
    : QObject(parent)
    , repository_(repository)
    , device_(device)
{
}

std::pair<std::shared_ptr<DonationChannelTurn>, std::shared_ptr<DonationChannelTurn>>
DonationStore::queueTurn(const QString& channelId)
{
    // The new turn becomes the last one of the channel and gets the previous last one to wait for.
    // With a write running and a delete queued, a further write waits for the delete, not for the
    // first write. The earlier turn is null when the channel is idle.
    auto mine = std::make_shared<DonationChannelTurn>();
    std::shared_ptr<DonationChannelTurn> earlier = turns_.value(channelId);
    turns_.insert(channelId, mine);
    return { std::move(mine), std::move(earlier) };
}

// ---- kept on the device ---------------------------------------------------------------------------------

void DonationStore::restorePending()
{
    if (!device_ || !uid_)
        return;
    const std::optional<QString> text = device_->getString(pendingKey(*uid_));
    if (!text)
        return;
    try {
        const Json stored = json::parse(QStringView(*text));
        // The text is an object keyed by channel id, each value holding an "events" array and
        // perhaps a "title", as savePending() writes it.
        for (const auto& [channelId, entry] : stored.items()) {
            Channel channel;
            channel.serial = ++nextSerial_;
            // A title of another type is passed over, while a missing "events" array throws and
            // ends the restore.
            if (const auto it = entry.find("title"); it != entry.end() && it->is_string())
                channel.title = json::utf8Text(it->get_ref<const std::string&>());
            for (const Json& event : entry.at("events")) {
                const SharedMessage message(ChatMessage::fromJson(event));
                // An id may stand in the list only once, since positions holds a single index for
                // it.
                if (channel.positions.contains(message->id))
                    continue;
                // Must come before the append: the size at this moment is the index the event is
                // about to get.
                channel.positions.insert(message->id, channel.events.size());
                channel.events.append(message);
                channel.pending.append(message->id);
            }
            if (channel.events.isEmpty())
                continue;
            // Makes the flush write a new summary along with the restored events.
            channel.summaryDirty = true;
            cache_.insert(json::utf8Text(channelId), std::move(channel));
        }
    } catch (const std::exception& error) {
        // Dropped only from memory: the text stays on the device until the next change replaces it.
        qDebug().noquote() << "[donations] could not read the unsent donations kept on this device:"
                           << QString::fromUtf8(error.what());
    }
}

void DonationStore::savePending()
{
    if (!device_ || !uid_)
        return;
    // The text is built anew from all channels each time, so events that were written or deleted
    // disappear from it without being removed one by one.
    Json stored = Json::object();
    for (auto it = cache_.cbegin(); it != cache_.cend(); ++it) {
        if (it->pending.isEmpty())
            continue;
        Json entry = Json::object();
        if (it->title)
            entry["title"] = it->title->toStdString();
        Json events = Json::array();
        // Each pending id must have an entry in positions: value() gives 0 for an unknown id,
        // which would pick the first event without any error.
        for (const QString& id : it->pending)
            events.push_back(it->events.at(it->positions.value(id))->toJson());
        entry["events"] = std::move(events);
        stored[it.key().toStdString()] = std::move(entry);
    }
    try {
        // With nothing unsent the key is removed, so the next start finds nothing to send again.
        if (stored.empty())
            device_->remove(pendingKey(*uid_));
        else
            device_->set(pendingKey(*uid_), json::dumpString(stored));
    } catch (const KeyValueStoreError& error) {
        qDebug().noquote() << "[donations] could not keep the unsent donations on this device:"
                           << QString::fromUtf8(error.what());
    }
}

DonationStore::~DonationStore() = default;

// ---- account --------------------------------------------------------------------------------------------

QCoro::Task<void> DonationStore::loadForUser(QString uid)
{
    QPointer<DonationStore> self(this);
    // Marks this sign-in. A later loadForUser() or clearForSignedOut() raises the number, and a
    // coroutine that finds another number after a wait drops its result.
    const quint64 account = ++account_;
    // Set before restorePending(), which builds its key from it.
    uid_ = uid;
    cache_.clear();
    restorePending();

    QList<DonationChannelSummary> fetched;
    try {
        fetched = co_await repository_.fetchChannels(uid);
    } catch (...) {
        // A failed read counts as an empty list, so the channels restored from the device are
        // still shown.
        fetched.clear();
    }
    if (!self || account_ != account)
        co_return;
    // Channels recorded while the read was on its way keep their newer totals.
    for (auto it = cache_.cbegin(); it != cache_.cend(); ++it)
        placeSummary(fetched, it.key(), it.value());
    setChannels(std::move(fetched));

    // What an earlier run could not send goes now, each channel in its turn.
    for (const QString& channelId : cache_.keys()) {
        // Looked up again for each id, because the flush before it waited and the channel may have
        // been removed meanwhile. A channel already being flushed by record() is left to that
        // flush.
        const auto it = cache_.constFind(channelId);
        if (it == cache_.cend() || it->flushing || (it->pending.isEmpty() && !it->summaryDirty))
            continue;
        co_await flush(channelId);
        if (!self || account_ != account)
            co_return;
    }
}

void DonationStore::clearForSignedOut()
{
    // Makes running operations stop at their next check. The text on the device is left alone, so
    // the unsent events come back when the same user signs in again.
    ++account_;
    uid_.reset();
    cache_.clear();
    setChannels({});
}

// ---- recording ------------------------------------------------------------------------------------------

QCoro::Task<void> DonationStore::record(
    QString channelId, QList<SharedMessage> events, std::optional<QString> title)
{
    if (channelId.isEmpty())
        co_return;

    auto it = cache_.find(channelId);
    // Pointers into events, so that list must stay unchanged until addEvent() has taken each of
    // them.
    QList<const SharedMessage*> fresh;
    QSet<QString> freshIds;
    for (const SharedMessage& event : events) {
        // Only highlight events are kept, and an id that occurs twice in the same call counts
        // once.
        if (!event->isHighlightEvent() || freshIds.contains(event->id))
            continue;
        if (it != cache_.end() && it->positions.contains(event->id))
            continue;
        freshIds.insert(event->id);
        fresh.append(&event);
    }
    if (it == cache_.end()) {
        // An unknown channel gets no entry without an event to put in it, even when a title was
        // given.
        if (fresh.isEmpty())
            co_return;
        Channel channel;
        // A new number for each entry lets current() tell this channel from one that was deleted
        // and recorded again under the same id.
        channel.serial = ++nextSerial_;
        channel.loaded = !uid_; // nothing is stored for a signed-out run
        it = cache_.insert(channelId, std::move(channel));
    }

    Channel& channel = *it;
    if (title)
        channel.title = title;
    for (const SharedMessage* event : fresh)
        addEvent(channel, *event);
    if (!fresh.isEmpty()) {
        publishSummary(channelId);
        // Saved before the write starts, so events whose write is cut short are still on the
        // device at the next start.
        savePending();
    }
    // The session hands over its whole list every time and keeps adding to it: held here while the write
    // below waits, the list's next append would copy it.
    fresh.clear();
    events = {};

    if (!uid_ || channel.flushing) // a write under way takes the new events along when it is done
        co_return;
    // A call without new events gets past this when an earlier write failed, and so serves as the
    // retry.
    if (channel.pending.isEmpty() && !channel.summaryDirty)
        co_return;
    co_await flush(channelId);
}

void DonationStore::addEvent(Channel& channel, const SharedMessage& event)
{
    // The caller must have made sure that the id is new. The index is the size before the append.
    channel.positions.insert(event->id, channel.events.size());
    channel.events.append(event);
    if (!uid_)
        return;
    channel.summaryDirty = true;
    if (const auto problem = cloud::CollectionPath::segmentProblem(event->id)) {
        // It would fail every batch it went into, so it is kept in memory only.
        qDebug().noquote() << "[donations] event not stored, its id cannot name a document:" << *problem;
        return;
    }
    channel.pending.append(event->id);
}

void DonationStore::mergeStored(Channel& channel, const QList<ChatMessage>& stored)
{
    // Stored entries come first in the order they were read, then the events known only here. An
    // event in both keeps its stored place but uses the record from memory: stored m1, m2 and own
    // m2, m3 give m1, m2, m3, with only m3 left pending.
    QList<SharedMessage> merged;
    QHash<QString, qsizetype> positions;
    merged.reserve(stored.size() + channel.events.size());
    for (const ChatMessage& entry : stored) {
        const auto at = positions.constFind(entry.id);
        if (at != positions.constEnd()) {
            merged[*at] = SharedMessage(entry);
        } else {
            positions.insert(entry.id, merged.size());
            merged.append(SharedMessage(entry));
        }
    }
    // Taken before the channel's own ids join positions; taken later it would contain the unsent
    // ones too, and the removal below would drop them unwritten.
    const QSet<QString> storedIds(positions.keyBegin(), positions.keyEnd());
    for (const SharedMessage& event : std::as_const(channel.events)) {
        const auto at = positions.constFind(event->id);
        if (at != positions.constEnd()) {
            merged[*at] = event;
        } else {
            positions.insert(event->id, merged.size());
            merged.append(event);
        }
    }
    channel.events = std::move(merged);
    channel.positions = std::move(positions);
    // Already stored: no need to write them again.
    channel.pending.removeIf([&](const QString& id) { return storedIds.contains(id); });
    // From here on the events cover what is stored, so flush() may write a summary made from them.
    channel.loaded = true;
}

DonationStore::Channel* DonationStore::current(const QString& channelId, quint64 serial, quint64 account)
{
    // Pointers into cache_ must not be kept across a wait, so the channel is looked up afresh.
    // Null tells the caller to stop: the account changed, or the channel was removed, perhaps with
    // a new one now under its id.
    if (account_ != account)
        return nullptr;
    const auto it = cache_.find(channelId);
    if (it == cache_.end() || it->serial != serial)
        return nullptr;
    return &*it;
}

QCoro::Task<void> DonationStore::flush(QString channelId)
{
    QPointer<DonationStore> self(this);
    const quint64 account = account_;
    // Needs a signed-in user and a channel that is in cache_ and not being flushed; the callers
    // check this.
    const QString uid = *uid_;
    Channel* channel = &*cache_.find(channelId); // record() made it
    const quint64 serial = channel->serial;
    // Set before the first wait, so that record() adds its events to this run instead of starting
    // a second one.
    channel->flushing = true;
    TurnHold turn(this, channelId);
    co_await turn.wait();
    // Leaving here without clearing the flag is right, since the entry that carried it is no
    // longer in cache_.
    if (!self || !(channel = current(channelId, serial, account)))
        co_return;
    bool triedLoad = false;

    // Each round writes what is pending when it starts. Events recorded during the write are only
    // appended, so the loop runs again until nothing remains or a write fails.
    while (true) {
        // The summary replaces the stored one, so its totals must include the stored entries. With
        // 40 donations stored and 2 new ones, a summary made from memory alone would say 2 instead
        // of 42.
        if (!channel->loaded && !triedLoad) {
            triedLoad = true;
            std::optional<QList<ChatMessage>> stored;
            std::exception_ptr failure;
            try {
                stored = co_await repository_.fetchEntries(uid, channelId);
            } catch (...) {
                failure = std::current_exception();
            }
            // Checked before the result or the failure is looked at, because the read may have
            // outlived the store.
            if (!self || !(channel = current(channelId, serial, account)))
                co_return;
            if (stored) {
                mergeStored(*channel, *stored);
                publishSummary(channelId);
                savePending();
            } else {
                qDebug().noquote() << "[donations] could not read the stored donations of" << channelId
                                   << "- writing the new ones only, the summary waits:" << describe(failure);
            }
        }

        // Until the stored entries are known only the entries go out, and the summary stays marked
        // as due.
        const bool withSummary = channel->loaded && channel->summaryDirty;
        if (channel->pending.isEmpty() && !withSummary)
            break;
        // A copy, because pending can grow or shrink during the write; it tells afterwards what
        // this round has sent.
        const QStringList ids = channel->pending;
        QList<ChatMessage> entries;
        entries.reserve(ids.size());
        for (const QString& id : ids)
            entries.append(*channel->events.at(channel->positions.value(id)));
        std::exception_ptr failure;
        try {
            if (withSummary) {
                // Cleared before the write, not after it: an event that arrives meanwhile sets it
                // again and gets a summary in the next round. A failure puts it back.
                channel->summaryDirty = false;
                co_await repository_.writeBatch(uid, summaryFor(channelId, *channel), std::move(entries));
            } else {
                co_await repository_.writeEntries(uid, channelId, std::move(entries));
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self || !(channel = current(channelId, serial, account)))
            co_return;
        if (failure) {
            if (withSummary)
                channel->summaryDirty = true;
            qDebug().noquote() << "[donations] could not write" << ids.size() << "donation(s) of" << channelId
                               << "- kept for the next recording:" << describe(failure);
            break;
        }
        // By id: events recorded meanwhile were appended, and a read of the stored entries meanwhile may
        // have taken some of these off already.
        const QSet<QString> written(ids.cbegin(), ids.cend());
        channel->pending.removeIf([&](const QString& id) { return written.contains(id); });
        // Takes the written events out of the text on the device as well.
        savePending();
        if (!channel->loaded)
            break; // the summary waits for the stored entries, read again with the next recording
    }
    // Reached only through a break, with the channel still valid. From now on record() can start
    // the next flush.
    channel->flushing = false;
}

// ---- summaries ------------------------------------------------------------------------------------------

DonationChannelSummary DonationStore::summaryFor(const QString& channelId, const Channel& channel) const
{
    const DonationsReport report = DonationsReport::totalsOf(channel.events);
    // Events stand in the order they were added, which need not be the order of their times, so
    // the newest is searched for; without events it stays 0.
    qint64 lastAt = 0;
    for (const SharedMessage& event : channel.events)
        lastAt = std::max(lastAt, event->publishedAt.millis());

    DonationChannelSummary summary;
    summary.channelId = channelId;
    summary.title = channel.title;
    // Falls back to the title already listed, because writing the summary replaces the document
    // and would otherwise lose it.
    if (!summary.title) {
        if (const DonationChannelSummary* entry = entryFor(channels_, channelId))
            summary.title = entry->title;
    }
    summary.donationCount = report.paidCount;
    summary.membershipCount = report.membershipCount;
    summary.grandTotalGbp = report.totalPaidGbp;
    summary.hasUnconverted = report.hasUnconverted;
    summary.lastAt = lastAt;
    return summary;
}

void DonationStore::placeSummary(
    QList<DonationChannelSummary>& list, const QString& channelId, const Channel& channel) const
{
    // A channel without events has no totals to show, and whatever the list holds for it stays.
    if (channel.events.isEmpty())
        return;
    // Before the stored entries are read the totals here are only partial, so a summary already in
    // the list is the better one. A channel missing from the list is shown with what is known.
    if (!channel.loaded && entryFor(list, channelId))
        return;
    DonationChannelSummary summary = summaryFor(channelId, channel);
    list.removeIf([&](const DonationChannelSummary& s) { return s.channelId == channelId; });
    list.prepend(std::move(summary));
    sortByLastAt(list);
}

void DonationStore::publishSummary(const QString& channelId)
{
    const auto it = cache_.constFind(channelId);
    if (it == cache_.cend())
        return;
    // Changed in a copy, so that setChannels() can compare the old list with the new one.
    QList<DonationChannelSummary> list = channels_;
    placeSummary(list, channelId, *it);
    setChannels(std::move(list));
}

void DonationStore::setChannels(QList<DonationChannelSummary> list)
{
    if (list == channels_)
        return;
    // Assigned before the signal, so that receivers read the new list. An equal list sends no
    // signal.
    channels_ = std::move(list);
    emit channelsChanged();
}

// ---- reading and forgetting -----------------------------------------------------------------------------

QList<SharedMessage> DonationStore::cached(const QString& channelId) const
{
    const auto it = cache_.constFind(channelId);
    return it == cache_.cend() ? QList<SharedMessage>() : it->events;
}

QCoro::Task<QList<ChatMessage>> DonationStore::loadChannel(QString channelId)
{
    {
        // The inner block ends the life of this iterator before the wait below, during which
        // cache_ may change. A channel that is loaded, or any channel while signed out, is
        // answered from memory.
        const auto it = cache_.constFind(channelId);
        if ((it != cache_.cend() && it->loaded) || !uid_)
            co_return SharedMessage::unwrap(cached(channelId));
    }
    QPointer<DonationStore> self(this);
    const quint64 account = account_;
    std::optional<QList<ChatMessage>> stored;
    try {
        stored = co_await repository_.fetchEntries(*uid_, channelId);
    } catch (...) {
    }
    // The entries belong to an account that is no longer current and must not get into its
    // successor's cache.
    if (!self || account_ != account)
        co_return QList<ChatMessage>();
    // After a failed read the caller gets what this run has, and the channel stays unloaded, so
    // the next call tries again.
    if (!stored)
        co_return SharedMessage::unwrap(cached(channelId));

    auto it = cache_.find(channelId);
    if (it == cache_.end()) {
        Channel channel;
        channel.serial = ++nextSerial_;
        it = cache_.insert(channelId, std::move(channel));
    }
    // A flush may have loaded the channel during the wait, and then its events are already merged.
    if (!it->loaded) {
        // With own events the listed totals may lack either these or the stored ones, so they are
        // published again, and merging may have shortened the pending list. Without own events
        // neither changes.
        const bool hadOwn = !it->events.isEmpty();
        mergeStored(*it, *stored);
        if (hadOwn) {
            publishSummary(channelId);
            savePending();
        }
    }
    co_return SharedMessage::unwrap(it->events);
}

QCoro::Task<void> DonationStore::deleteChannel(QString channelId)
{
    // Asked before the removal, which takes the pending list away.
    const bool hadPending = cache_.contains(channelId) && !cache_.value(channelId).pending.isEmpty();
    // A flush waiting for its write no longer finds the channel afterwards and stops.
    cache_.remove(channelId);
    QList<DonationChannelSummary> list = channels_;
    list.removeIf([&](const DonationChannelSummary& s) { return s.channelId == channelId; });
    setChannels(std::move(list));
    // Rewrites the text on the device, or the deleted events would be restored and sent at the
    // next start.
    if (hadPending)
        savePending();
    if (!uid_)
        co_return;
    QPointer<DonationStore> self(this);
    DonationRepository& repository = repository_;
    const QString uid = *uid_;
    // After whatever write of the channel is on its way, so that none lands after the delete.
    TurnHold turn(this, channelId);
    // Events recorded during this wait make a new channel entry whose flush queues behind this
    // turn, so they are written after the delete and survive it.
    co_await turn.wait();
    if (!self)
        co_return;
    // A failure is not reported. The repository removes the summary last, so if it is still stored
    // the channel is listed again after the next loadForUser().
    try {
        co_await repository.deleteChannel(uid, channelId);
    } catch (...) {
    }
}

} // namespace corvalis

#include "donation_store.moc"

#include "moc_donation_store.cpp"
