#pragma once

#include "app/chat/controller/donation_sink.h"
#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"
#include "app/chat/donations/donation_channel_summary.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvalis {

class DonationChannelTurn;
class DonationRepository;
class KeyValueStore;

// The signed-in user's captured donations: per channel the Super Chats, Super Stickers and membership
// events seen, an observable list of per-channel summaries for the screens, and both mirrored to the
// cloud through the repository. One store lives for the whole app run and is loaded or cleared on every
// sign-in change; an answer that arrives for an account no longer signed in is dropped.
//
// A channel's stored summary always counts every stored entry: before the first recording of a channel
// it holds nothing for, the store reads the channel's stored entries and merges them. Until that read has
// succeeded only the new entries are written, never the summary, and the read is tried again with the
// next recording. Events whose write failed stay pending and go with the next recording.
//
// Pending events are also kept on the device (under the user's `crv_donations_pending` key) from the
// moment they are seen until the cloud holds them, so that a write cut off by a failure, a sign-out or the
// end of the app goes with that user's next sign-in.
//
// The cloud work of one channel happens in turn: a write on its way when the channel is deleted lands
// before the delete, and a recording after the delete writes only once the delete is done.
//
// Failures are never shown; failed writes are logged with the "[donations] " tag. UI thread only.
class DonationStore : public QObject, public DonationSink {
    Q_OBJECT
public:
    // `device` (optional; it outlives the store) keeps the unsent events between app runs.
    static constexpr auto kPendingKey = "crv_donations_pending";

    explicit DonationStore(
        DonationRepository& repository, KeyValueStore* device = nullptr, QObject* parent = nullptr);
    ~DonationStore() override;

    // None while signed out.
    std::optional<QString> uid() const { return uid_; }
    // One summary per channel, newest `lastAt` first. A new list on every change (channelsChanged()).
    QList<DonationChannelSummary> channels() const { return channels_; }

    // Makes `uid` the current user with nothing held in memory, then shows the user's stored summaries
    // (the previous list stays until they arrive; a failed read shows none).
    QCoro::Task<void> loadForUser(QString uid);
    // Forgets the user: nothing held, no summaries.
    void clearForSignedOut();

    // Keeps the channel's highlight events not seen before, updates its summary and, while signed in,
    // writes them. Text events and an empty channel id are ignored. While signed out the events are kept
    // for this run only. The records are kept as given, not copied. Never throws.
    QCoro::Task<void> record(
        QString channelId, QList<SharedMessage> events, std::optional<QString> title) override;
    // The channel's events, oldest first: from memory when the store holds all of them, else read from
    // the cloud and kept. When the read fails: what the store holds (usually nothing), and the next call
    // reads again.
    QCoro::Task<QList<ChatMessage>> loadChannel(QString channelId);
    // The channel's events in memory, at once; empty when none.
    QList<SharedMessage> cached(const QString& channelId) const override;
    // Forgets the channel here and, while signed in, in the cloud (a failure there is ignored).
    QCoro::Task<void> deleteChannel(QString channelId);

signals:
    void channelsChanged();

private:
    struct Channel {
        quint64 serial = 0; // tells a channel apart from one forgotten and recorded again meanwhile
        QList<SharedMessage> events; // in the order first seen; stored entries by capture time first
        QHash<QString, qsizetype> positions;
        // Holds every stored entry (or nothing can be stored: signed out), so its summary is the total.
        bool loaded = false;
        QStringList pending; // ids not yet written, oldest first
        bool summaryDirty = false;
        bool flushing = false;
        std::optional<QString> title; // the latest given
    };

    struct TurnHold;

    Channel* current(const QString& channelId, quint64 serial, quint64 account);
    // Queues an operation of the channel: the turn to finish when done, and the one to wait for first.
    std::pair<std::shared_ptr<DonationChannelTurn>, std::shared_ptr<DonationChannelTurn>> queueTurn(
        const QString& channelId);
    void restorePending();
    void savePending();
    void addEvent(Channel& channel, const SharedMessage& event);
    static void mergeStored(Channel& channel, const QList<ChatMessage>& stored);
    QCoro::Task<void> flush(QString channelId);
    DonationChannelSummary summaryFor(const QString& channelId, const Channel& channel) const;
    // The channel's summary goes into `list`, unless it would understate the stored totals (the stored
    // entries are not merged yet and the list already has the channel).
    void placeSummary(
        QList<DonationChannelSummary>& list, const QString& channelId, const Channel& channel) const;
    void publishSummary(const QString& channelId);
    void setChannels(QList<DonationChannelSummary> list);

    DonationRepository& repository_;
    KeyValueStore* device_ = nullptr;
    std::optional<QString> uid_;
    quint64 account_ = 0; // counts loads and sign-outs
    quint64 nextSerial_ = 0;
    QHash<QString, Channel> cache_;
    QList<DonationChannelSummary> channels_;
    QHash<QString, std::shared_ptr<DonationChannelTurn>> turns_; // the last queued operation of a channel
};

} // namespace corvalis
