#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/chat/prefs/favourite_channel.h"
#include "app/chat/prefs/insertion_ordered_map.h"
#include "app/chat/prefs/keyword_filter.h"
#include "app/chat/prefs/layout_preset.h"
#include "app/chat/prefs/my_channel.h"
#include "app/chat/prefs/named_watch_list.h"
#include "app/chat/prefs/ordered_text_set.h"
#include "app/chat/prefs/recent_saved_chat.h"
#include "app/chat/prefs/recent_script.h"
#include "app/chat/prefs/recent_transcript.h"
#include "app/chat/prefs/recent_video.h"
#include "app/chat/prefs/scheduled_message.h"
#include "app/chat/prefs/subscribed_channel.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/clock.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace corvalis {

class SecureStore;

using TextMap = InsertionOrderedMap<QString>;
using ChannelMods = InsertionOrderedMap<OrderedTextSet>;

// Everything the app remembers per user: watch lists, columns, presets and their channel bindings,
// favourites, cached subscriptions and own channel, hidden authors, ignored topics, scheduled messages,
// recent items, known moderators, avatars, zoom, the opt-ins and the user's own API key.
//
// Each value is a getter plus a change signal. Screens read them and never change them: every operation
// builds a new value, publishes it (the signal fires), and then stores it under the per-user key
// "<bare key>__<uid>" ("guest" while signed out). Sixteen keys are mirrored to the cloud document
// crvUserData/<uid> with a millisecond stamp per key; the greater stamp wins. A change that could not be
// pushed stays marked on the device and is pushed again at the next successful contact with the cloud.
//
// The user's own API key lives only in the OS credential storage, never in the plain settings file.
//
// All of it runs on the UI thread. Operations that store something return a task that completes when
// the local write is done (pushes to the cloud are not waited for); a failed local write fails the task.
class SavedPrefsStore : public QObject {
    Q_OBJECT
public:
    // `prefs` is the device's one local key-value store (shared with the device-wide settings); `clock`
    // gives the sync stamps and paces the retries. All of them must outlive the store.
    SavedPrefsStore(UserDataSyncRepository& sync, SecureStore& secure, KeyValueStore& prefs,
        Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~SavedPrefsStore() override;

    // ---- fallbacks and key names --------------------------------------------------------------------
    static NamedWatchList defaultWatchList();
    static QList<ColumnConfig> defaultDashboardColumns();
    static QList<ColumnConfig> defaultCommentColumns();
    // The 16 mirrored bare keys, in seeding order.
    static const QStringList& mirroredKeys();
    // "<bare>__<uid>", or "<bare>__guest" while signed out.
    QString keyFor(const QString& bareKey) const;

    // How long to wait before pushing changes again that the cloud did not take.
    static constexpr std::chrono::milliseconds kRetryInterval { 30'000 };

    // ---- the 25 values -----------------------------------------------------------------------------
    QList<NamedWatchList> watchLists() const { return watchLists_; }
    QList<KeywordFilter> keywordFilters() const { return keywordFilters_; }
    QList<ColumnConfig> dashboardColumns() const { return dashboardColumns_; }
    QList<ColumnConfig> commentColumns() const { return commentColumns_; }
    double zoom() const { return zoom_; }
    bool writeFeaturesEnabled() const { return writeFeaturesEnabled_; }
    QList<FavouriteChannel> favourites() const { return favourites_; }
    QList<SubscribedChannel> subscriptions() const { return subscriptions_; }
    std::optional<MyChannel> myChannel() const { return myChannel_; }
    QString ownApiKey() const { return ownApiKey_; }
    bool autoLike() const { return autoLike_; }
    bool keepAwake() const { return keepAwake_; }
    bool patternRecentWindow() const { return patternRecentWindow_; }
    QList<ScheduledMessage> scheduledMessages() const { return scheduledMessages_; }
    QList<LayoutPreset> layoutPresets() const { return layoutPresets_; }
    TextMap channelLayoutBindings() const { return channelLayoutBindings_; }
    QList<RecentTranscript> recentTranscripts() const { return recentTranscripts_; }
    QList<RecentScript> recentScripts() const { return recentScripts_; }
    QList<RecentSavedChat> savedChats() const { return savedChats_; }
    QList<RecentVideo> recentVideos() const { return recentVideos_; }
    OrderedTextSet watchedVideos() const { return watchedVideos_; }
    OrderedTextSet unwatchedVideos() const { return unwatchedVideos_; }
    ChannelMods channelMods() const { return channelMods_; }
    OrderedTextSet hiddenAuthors() const { return hiddenAuthors_; }
    OrderedTextSet ignoredTopics() const { return ignoredTopics_; }
    TextMap avatarCache() const { return avatarCache_; }

    // The signed-in user whose values are loaded (or being loaded); none while signed out.
    std::optional<QString> uid() const { return uid_; }

    // ---- loading, sign-out, other accounts ----------------------------------------------------------
    QCoro::Task<void> init();
    // Makes `uid` the current user and loads its values, then merges with the cloud and starts listening.
    // Nothing for the uid already loaded. A sign-out or another user's load while this one waits makes it
    // stop without touching anything. Throws when the local data could not be read or migrated; the store
    // is then signed out, so a later call tries again.
    QCoro::Task<void> loadForUser(QString uid);
    // Back to the defaults; nothing stored is read, changed or deleted.
    void clearForSignedOut();
    // Ids of other accounts with watch lists stored on this device.
    QStringList otherUidsWithData() const;
    // Adds another local account's watch lists, keyword filters, favourites and (over an untouched default)
    // dashboard layout to the current account; returns a one-line summary for the user. Throws
    // json::FormatError when an entry of the other account cannot be read.
    QCoro::Task<QString> importFromUser(QString otherUid);

    // ---- watch lists --------------------------------------------------------------------------------
    std::optional<NamedWatchList> listById(const QString& id) const;
    QCoro::Task<NamedWatchList> createList(QString name);
    QCoro::Task<void> renameList(QString id, QString name);
    QCoro::Task<void> deleteList(QString id);
    QCoro::Task<void> addToList(QString id, QString name);
    QCoro::Task<void> removeFromList(QString id, QString name);
    QCoro::Task<void> toggleInList(QString id, QString name);
    bool isWatchedAnywhere(const QString& name) const;

    // ---- dashboard columns --------------------------------------------------------------------------
    QCoro::Task<void> addColumn(ColumnConfig column);
    QCoro::Task<void> removeColumn(QString id);
    // Moves the column at `from` to `to` - 1 when `to` > `from`, else to `to` (a drag-and-drop list reports
    // the target slot as counted before the removal); a `from` outside the list does nothing.
    QCoro::Task<void> moveColumn(int from, int to);
    QCoro::Task<void> updateColumn(ColumnConfig column);
    QString newColumnId() const;
    // Gives the column (the first one when none has the id) exactly `count` cells of equal height.
    QCoro::Task<void> splitColumnIntoTiles(QString columnId, int count);
    // A one-author column, not stored.
    ColumnConfig buildAuthorColumn(const QString& authorName, bool includeMentions, bool wide = false) const;

    // ---- comments columns ---------------------------------------------------------------------------
    QCoro::Task<void> addCommentColumn(ColumnConfig column);
    QCoro::Task<void> removeCommentColumn(QString id);
    QCoro::Task<void> moveCommentColumn(int from, int to);
    QCoro::Task<void> updateCommentColumn(ColumnConfig column);
    QString newCommentColumnId(const QString& name) const;

    // ---- layout presets and channel bindings ---------------------------------------------------------
    std::optional<LayoutPreset> presetById(const QString& id) const;
    QCoro::Task<LayoutPreset> saveLayoutPreset(
        std::optional<QString> id = {}, std::optional<QString> name = {});
    QCoro::Task<void> renameLayoutPreset(QString id, QString name);
    QCoro::Task<void> deleteLayoutPreset(QString id);
    QCoro::Task<bool> applyLayoutPreset(QString id);
    bool currentLayoutMatchesPreset(const QString& id) const;
    QCoro::Task<void> bindChannelToPreset(QString channelId, QString presetId);
    QCoro::Task<void> unbindChannel(QString channelId);
    std::optional<QString> presetIdForChannel(const QString& channelId) const;

    // ---- favourites, subscriptions, own channel ------------------------------------------------------
    QCoro::Task<void> addFavourite(QString name, QString handleOrUrl);
    QCoro::Task<void> removeFavourite(QString id);
    bool isFavouriteTarget(const QString& handleOrUrl) const;
    QCoro::Task<void> toggleFavouriteTarget(QString name, QString handleOrUrl);
    QCoro::Task<void> saveSubscriptions(QList<SubscribedChannel> subscriptions);
    QCoro::Task<void> saveMyChannel(MyChannel channel);

    // ---- hidden authors and ignored topics (trimmed, lower-cased) -------------------------------------
    QCoro::Task<void> hideAuthor(QString name);
    QCoro::Task<void> unhideAuthor(QString name);
    bool isHidden(const QString& name) const;
    QCoro::Task<void> ignoreTopic(QString word);
    QCoro::Task<void> unignoreTopic(QString word);

    // ---- moderators and avatars seen in chats ---------------------------------------------------------
    // At most 500 ids a channel: the ones known longest stay.
    QCoro::Task<void> rememberMods(QString channelId, QStringList moderatorChannelIds);
    bool isKnownMod(const QString& channelId, const std::optional<QString>& authorChannelId) const;
    // Author name and avatar address pairs; at most 2000 entries, the oldest dropped first.
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars);
    std::optional<QString> avatarUrlFor(const QString& name) const;

    // ---- scheduled messages ---------------------------------------------------------------------------
    // The id of `message` is ignored: a new one is made from its text.
    QCoro::Task<void> addScheduledMessage(ScheduledMessage message);
    QCoro::Task<void> updateScheduledMessage(ScheduledMessage message);
    QCoro::Task<void> removeScheduledMessage(QString id);

    // ---- recent items (newest first) ----------------------------------------------------------------
    QCoro::Task<void> recordRecentVideo(RecentVideo video);
    QCoro::Task<void> recordSavedChat(RecentSavedChat chat);
    QCoro::Task<void> removeSavedChat(QString id);
    QCoro::Task<void> recordRecentScript(RecentScript script);
    QCoro::Task<void> removeRecentScript(QString name);
    QCoro::Task<void> recordRecentTranscript(RecentTranscript transcript);
    QCoro::Task<void> removeRecentTranscript(QString name);
    QCoro::Task<void> setVideoWatched(QString videoId, bool watched);
    // Opening a video counts as watching it.
    bool isWatched(const QString& videoId) const;

    // ---- single settings (device-local) --------------------------------------------------------------
    QCoro::Task<void> setZoom(double zoom); // clamped to 0.5 .. 2.0
    QCoro::Task<void> nudgeZoom(double delta);
    QCoro::Task<void> setWriteFeaturesEnabled(bool enabled);
    QCoro::Task<void> setAutoLike(bool enabled);
    QCoro::Task<void> setPatternRecentWindow(bool recent);
    // Trimmed; the empty text removes the key. Throws SecureStoreError when the credential storage cannot
    // keep it (the key is then not stored anywhere, but stays in use for this run).
    QCoro::Task<void> setOwnApiKey(QString key);

signals:
    void watchListsChanged();
    void keywordFiltersChanged();
    void dashboardColumnsChanged();
    void commentColumnsChanged();
    void zoomChanged();
    void writeFeaturesEnabledChanged();
    void favouritesChanged();
    void subscriptionsChanged();
    void myChannelChanged();
    void ownApiKeyChanged();
    void autoLikeChanged();
    void keepAwakeChanged();
    void patternRecentWindowChanged();
    void scheduledMessagesChanged();
    void layoutPresetsChanged();
    void channelLayoutBindingsChanged();
    void recentTranscriptsChanged();
    void recentScriptsChanged();
    void savedChatsChanged();
    void recentVideosChanged();
    void watchedVideosChanged();
    void channelModsChanged();
    void hiddenAuthorsChanged();
    void ignoredTopicsChanged();
    void avatarCacheChanged();

private:
    // Every value changed at once: a new user's values, or the signed-out defaults.
    void emitAllChanged();
    struct Session {
        QString uid;
        quint64 generation = 0;
    };

    // keys and the local store
    static QString keyFor(const QString& bareKey, const std::optional<QString>& uid);
    bool isCurrent(const Session& session) const;
    std::optional<Session> currentSession() const;
    // True while list values may be stored: signed in, and the published values are that user's.
    bool mayStoreLists() const;

    // loading (saved_prefs_store_load.cpp)
    void migrateLegacyDeviceData(const QString& uid);
    QCoro::Task<bool> load(Session session);
    QCoro::Task<QString> loadOwnApiKey(QString uid);
    void publishDefaults();
    template <typename T> QList<T> decodeList(const QString& bareKey, const QString& uid) const;
    template <typename T> QList<T> decodeListStrictly(const QString& bareKey, const QString& uid) const;
    TextMap decodeMap(const QString& bareKey, const QString& uid) const;
    std::optional<MyChannel> decodeMyChannel(const QString& uid) const;
    ChannelMods decodeChannelMods(const QString& uid) const;
    OrderedTextSet decodeSet(const QString& bareKey, const QString& uid) const;
    QString encodeChannelMods() const;
    void rebuildFromLocal(const QString& bareKey, const QString& uid);

    // writing
    void writeList(const QString& bareKey, const QStringList& texts, bool allowEmpty = false);
    template <typename T>
    void persistRecords(const QString& bareKey, const QList<T>& records, bool allowEmpty = false);
    void persistLists();
    void persistColumns();
    void persistCommentColumns();
    void persistChannelBindings(bool allowEmpty = false);
    void persistChannelMods();
    void persistAvatarCache();
    void persistSyncMeta();
    void persistPendingKeys();
    void storeSetting(const QString& bareKey, const KeyValueStore::Value& value);

    // the cloud mirror (saved_prefs_store_sync.cpp)
    // Stores the value under the user's key; a mirrored key's new sync stamp goes in the same transaction,
    // and the value is then queued for the cloud.
    void storeMirrored(const QString& bareKey, const KeyValueStore::Value& value, const QString& json);
    QString syncMetaText(const QMap<QString, qint64>& meta) const;
    qint64 stampNow() const;
    // Pushes go out one at a time, in the order they were made: two writes of one field in flight together
    // could reach the service in the other order and leave the older value in the cloud.
    struct QueuedPush {
        Session session;
        QString bareKey;
        QString json;
        qint64 stamp = 0;
        bool seed = false;
    };
    void enqueuePush(QueuedPush push);
    QCoro::Task<void> drainPushes();
    QCoro::Task<void> mergeFromCloud(Session session);
    void seedCloudFromLocal(const Session& session);
    std::optional<QString> localJsonFor(const QString& bareKey, const QString& uid) const;
    void startCloudListener(const Session& session);
    void stopCloudListener();
    void onRemoteSnapshot(const Session& session, const SyncedBlobs& remote);
    void applyNewerRemote(const Session& session, const SyncedBlobs& remote);
    void applyRemote(
        const Session& session, const QString& bareKey, const QString& json, qint64 lastModified);
    void markPending(const QString& bareKey, qint64 stamp);
    void rememberUnsent(const QString& uid, const QString& bareKey);
    void markPushed(const Session& session, const QString& bareKey, qint64 stamp);
    QCoro::Task<void> pushPending(Session session, std::optional<SyncedBlobs> remote);
    QCoro::Task<void> pushPendingSteps(Session session, std::optional<SyncedBlobs> remote);
    void startPushPending(const Session& session, std::optional<SyncedBlobs> remote);
    bool isQueued(const QString& bareKey) const;
    void armRetry();

    // list helpers
    QCoro::Task<void> moveIn(QList<ColumnConfig>& columns, int from, int to, bool comments);
    static QList<ColumnConfig> deepCopy(const QList<ColumnConfig>& columns);
    static QString columnsJsonText(const QList<ColumnConfig>& columns);

    UserDataSyncRepository& sync_;
    SecureStore& secure_;
    KeyValueStore& prefsStore_;
    Clock& clock_;
    // Null until init() or the first loadForUser(); every read and write is skipped until then.
    KeyValueStore* prefs_ = nullptr;

    std::optional<QString> uid_;
    // Bumped by every load of a new user and every sign-out, so that work started for an earlier session
    // stops at its next step instead of touching the next user's data.
    quint64 generation_ = 0;
    // The user whose values are published; none while a load is under way.
    std::optional<QString> valuesOwner_;
    QMap<QString, qint64> syncMeta_;
    OrderedTextSet pendingKeys_;
    bool applyingRemote_ = false;
    bool pushingPending_ = false;
    QList<QueuedPush> pushQueue_;
    bool draining_ = false;
    // The key whose push is under way (taken off the queue).
    std::optional<QString> pushingKey_;
    QPointer<cloud::DocumentListener> cloudSub_;
    std::unique_ptr<ClockTimer> retryTimer_;

    QList<NamedWatchList> watchLists_;
    QList<KeywordFilter> keywordFilters_;
    QList<ColumnConfig> dashboardColumns_;
    QList<ColumnConfig> commentColumns_;
    double zoom_ = 1.0;
    bool writeFeaturesEnabled_ = false;
    QList<FavouriteChannel> favourites_;
    QList<SubscribedChannel> subscriptions_;
    std::optional<MyChannel> myChannel_;
    QString ownApiKey_;
    bool autoLike_ = false;
    bool keepAwake_ = false;
    bool patternRecentWindow_ = false;
    QList<ScheduledMessage> scheduledMessages_;
    QList<LayoutPreset> layoutPresets_;
    TextMap channelLayoutBindings_;
    QList<RecentTranscript> recentTranscripts_;
    QList<RecentScript> recentScripts_;
    QList<RecentSavedChat> savedChats_;
    QList<RecentVideo> recentVideos_;
    OrderedTextSet watchedVideos_;
    OrderedTextSet unwatchedVideos_;
    ChannelMods channelMods_;
    OrderedTextSet hiddenAuthors_;
    OrderedTextSet ignoredTopics_;
    TextMap avatarCache_;
};

} // namespace corvalis
