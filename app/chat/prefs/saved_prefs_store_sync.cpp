// The store's side of the cloud mirror: pushing local changes, merging and seeding at sign-in, applying
// newer values from the document, and pushing again what the cloud did not take.
#include "app/chat/prefs/saved_prefs_store.h"

#include "app/chat/prefs/prefs_keys.h"
#include "app/chat/prefs/prefs_text.h"
#include "platform/json/json.h"
#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QDebug>

#include <algorithm>

namespace corvalis {

namespace keys = prefs_keys;

namespace {

void logSync(const QString& text) { qDebug().noquote() << QStringLiteral("[sync] ") + text; }

QString describe(const std::exception& error)
{
    if (const auto* cloudError = dynamic_cast<const cloud::CloudError*>(&error))
        return cloudError->toString();
    return QString::fromUtf8(error.what());
}

} // namespace

qint64 SavedPrefsStore::stampNow() const { return clock_.now().millis(); }

void SavedPrefsStore::storeMirrored(
    const QString& bareKey, const KeyValueStore::Value& value, const QString& json)
{
    const auto session = currentSession();
    if (!session || applyingRemote_ || !mirroredKeys().contains(bareKey)) {
        prefs_->set(keyFor(bareKey), value);
        return;
    }
    // The value and its stamp change together: a stamp without its value (or the reverse) would make the
    // next merge keep the wrong side.
    const qint64 stamp = stampNow();
    QMap<QString, qint64> meta = syncMeta_;
    meta.insert(bareKey, stamp);
    prefs_->set(KeyValueStore::Entries {
        { keyFor(bareKey), value }, { keyFor(keys::syncMeta), syncMetaText(meta) } });
    syncMeta_ = std::move(meta);
    enqueuePush(QueuedPush { *session, bareKey, json, stamp, false });
}

void SavedPrefsStore::enqueuePush(QueuedPush push)
{
    // Only the newest value of a field matters; an older one still waiting need not go at all.
    pushQueue_.removeIf([&push](const QueuedPush& queued) {
        return queued.bareKey == push.bareKey && queued.session.uid == push.session.uid;
    });
    pushQueue_.append(std::move(push));
    if (!draining_) {
        drainPushes();
        return;
    }
    // It waits behind a push under way: noted as unsent now, so that a quit before its turn does not lose
    // it (the next sign-in's merge pushes it).
    const QueuedPush& waiting = pushQueue_.last();
    if (isCurrent(waiting.session) && !waiting.seed) {
        try {
            if (pendingKeys_.insert(waiting.bareKey))
                persistPendingKeys();
        } catch (const std::exception& error) {
            logSync(QStringLiteral("could not note the unsent ") + waiting.bareKey + QStringLiteral(": ")
                + describe(error));
        }
    }
}

bool SavedPrefsStore::isQueued(const QString& bareKey) const
{
    // The push under way counts too, or a snapshot arriving meanwhile would send the same value again.
    return pushingKey_ == bareKey
        || std::any_of(pushQueue_.cbegin(), pushQueue_.cend(),
            [&bareKey](const QueuedPush& queued) { return queued.bareKey == bareKey; });
}

QCoro::Task<void> SavedPrefsStore::drainPushes()
{
    QPointer<SavedPrefsStore> self(this);
    UserDataSyncRepository& sync = sync_;
    draining_ = true;
    while (!pushQueue_.isEmpty()) {
        const QueuedPush next = pushQueue_.takeFirst();
        // After a sign-out or a switch, what was queued for the earlier session stays unsent; it is
        // still marked on the device and goes with that user's next sign-in.
        if (!isCurrent(next.session)) {
            try {
                rememberUnsent(next.session.uid, next.bareKey);
            } catch (const std::exception& error) {
                logSync(QStringLiteral("could not note the unsent ") + next.bareKey + QStringLiteral(": ")
                    + describe(error));
            }
            continue;
        }
        std::optional<QString> problem;
        pushingKey_ = next.bareKey;
        try {
            co_await sync.pushKey(next.session.uid, next.bareKey, next.json, next.stamp);
        } catch (const std::exception& error) {
            problem = describe(error);
        }
        if (self)
            self->pushingKey_.reset();
        if (problem) {
            logSync((next.seed ? QStringLiteral("seed ") : QStringLiteral("push ")) + next.bareKey
                + QStringLiteral(" failed: ") + *problem);
        }
        if (!self)
            co_return;
        try {
            if (!isCurrent(next.session)) {
                if (problem)
                    rememberUnsent(next.session.uid, next.bareKey);
            } else if (problem) {
                markPending(next.bareKey, next.stamp);
            } else {
                markPushed(next.session, next.bareKey, next.stamp);
            }
        } catch (const std::exception& error) {
            logSync(QStringLiteral("could not note the push of ") + next.bareKey + QStringLiteral(": ")
                + describe(error));
        }
    }
    draining_ = false;
}

void SavedPrefsStore::rememberUnsent(const QString& uid, const QString& bareKey)
{
    if (uid_ == uid && valuesOwner_ == uid) {
        if (pendingKeys_.insert(bareKey))
            persistPendingKeys();
        armRetry();
        return;
    }
    // Signed out or switched meanwhile: noted under that user's keys, for their next sign-in.
    const QString key = keyFor(keys::syncPending, uid);
    OrderedTextSet pending(prefs_->getStringList(key).value_or(QStringList {}));
    if (pending.insert(bareKey))
        prefs_->set(key, pending.toList());
}

void SavedPrefsStore::markPending(const QString& bareKey, qint64 stamp)
{
    // A later change of the key has its own push under way, which settles it.
    if (syncMeta_.value(bareKey) != stamp)
        return;
    if (pendingKeys_.insert(bareKey))
        persistPendingKeys();
    armRetry();
}

void SavedPrefsStore::markPushed(const Session& session, const QString& bareKey, qint64 stamp)
{
    if (syncMeta_.value(bareKey) == stamp && pendingKeys_.remove(bareKey))
        persistPendingKeys();
    // The cloud is reachable again: the changes it missed go now.
    if (!pendingKeys_.isEmpty() && pushQueue_.isEmpty())
        startPushPending(session, std::nullopt);
}

void SavedPrefsStore::armRetry()
{
    if (!pendingKeys_.isEmpty() && uid_ && !retryTimer_->isActive())
        retryTimer_->start(kRetryInterval);
}

QCoro::Task<void> SavedPrefsStore::mergeFromCloud(Session session)
{
    QPointer<SavedPrefsStore> self(this);
    UserDataSyncRepository& sync = sync_;
    const SyncedBlobs remote = co_await sync.fetchAll(session.uid);
    if (!self || !isCurrent(session))
        co_return;
    if (remote.isEmpty()) {
        seedCloudFromLocal(session);
        co_return;
    }
    applyNewerRemote(session, remote);
    if (!pendingKeys_.isEmpty())
        startPushPending(session, remote);
}

void SavedPrefsStore::seedCloudFromLocal(const Session& session)
{
    const qint64 stamp = stampNow();
    for (const QString& key : mirroredKeys()) {
        const auto json = localJsonFor(key, session.uid);
        if (!json)
            continue;
        syncMeta_.insert(key, stamp);
        enqueuePush(QueuedPush { session, key, *json, stamp, true });
    }
    persistSyncMeta();
}

std::optional<QString> SavedPrefsStore::localJsonFor(const QString& bareKey, const QString& uid) const
{
    if (bareKey == keys::channelLayoutBindings)
        return prefs_text::textMapText(channelLayoutBindings_);
    if (bareKey == keys::channelMods) {
        if (channelMods_.isEmpty())
            return std::nullopt;
        return encodeChannelMods();
    }
    const auto stored = prefs_->getStringList(keyFor(bareKey, uid));
    if (!stored)
        return std::nullopt;
    return prefs_text::textArrayText(*stored);
}

void SavedPrefsStore::startCloudListener(const Session& session)
{
    stopCloudListener();
    try {
        cloudSub_ = sync_.watch(
            session.uid, this,
            [this, session](const SyncedBlobs& remote) { onRemoteSnapshot(session, remote); },
            [this, session](const QString& error) {
                if (isCurrent(session))
                    logSync(QStringLiteral("listener error: ") + error);
            });
    } catch (const std::exception& error) {
        logSync(QStringLiteral("listener error: ") + describe(error));
    }
}

void SavedPrefsStore::stopCloudListener()
{
    if (cloudSub_)
        cloudSub_->cancel();
    cloudSub_ = nullptr;
}

void SavedPrefsStore::onRemoteSnapshot(const Session& session, const SyncedBlobs& remote)
{
    // A listener of an earlier session can still deliver one last snapshot.
    if (!isCurrent(session))
        return;
    applyNewerRemote(session, remote);
    if (!pendingKeys_.isEmpty())
        startPushPending(session, remote);
}

void SavedPrefsStore::applyNewerRemote(const Session& session, const SyncedBlobs& remote)
{
    for (const QString& key : mirroredKeys()) {
        const auto it = remote.constFind(key);
        if (it != remote.cend() && syncMeta_.value(key, 0) < it->lastModified)
            applyRemote(session, key, it->json, it->lastModified);
    }
}

void SavedPrefsStore::applyRemote(
    const Session& session, const QString& bareKey, const QString& json, qint64 lastModified)
{
    // Everything here writes the local store directly: a persist operation would mirror the value
    // straight back to the cloud.
    applyingRemote_ = true;
    try {
        const QString key = keyFor(bareKey, session.uid);
        const Json value = json::parse(QStringView(json));
        if (bareKey == keys::channelLayoutBindings) {
            if (value.is_object()) {
                TextMap bindings;
                for (auto it = value.begin(); it != value.end(); ++it)
                    bindings.insert(QString::fromStdString(it.key()), prefs_text::elementText(it.value()));
                prefs_->set(key, prefs_text::textMapText(bindings));
                channelLayoutBindings_ = bindings;
                emit channelLayoutBindingsChanged();
            }
        } else if (bareKey == keys::channelMods) {
            prefs_->set(key, json);
            channelMods_ = decodeChannelMods(session.uid);
            emit channelModsChanged();
        } else if (value.is_array()) {
            QStringList texts;
            for (const Json& element : value)
                texts.append(prefs_text::elementText(element));
            prefs_->set(key, texts);
            rebuildFromLocal(bareKey, session.uid);
        }
        // Taken also when the shape was wrong, so the same value is not tried on every snapshot.
        syncMeta_.insert(bareKey, lastModified);
        // A local change the cloud never got loses to this newer value.
        if (pendingKeys_.remove(bareKey))
            persistPendingKeys();
        persistSyncMeta();
    } catch (const std::exception& error) {
        logSync(QStringLiteral("apply ") + bareKey + QStringLiteral(" failed: ") + describe(error));
    }
    applyingRemote_ = false;
}

void SavedPrefsStore::startPushPending(const Session& session, std::optional<SyncedBlobs> remote)
{
    if (pushingPending_) {
        armRetry();
        return;
    }
    pushPending(session, std::move(remote));
}

QCoro::Task<void> SavedPrefsStore::pushPending(Session session, std::optional<SyncedBlobs> remote)
{
    QPointer<SavedPrefsStore> self(this);
    pushingPending_ = true;
    retryTimer_->stop();
    std::optional<QString> problem;
    try {
        co_await pushPendingSteps(session, std::move(remote));
    } catch (const std::exception& error) {
        problem = describe(error);
    }
    if (problem)
        logSync(QStringLiteral("pending changes not pushed: ") + *problem);
    if (!self)
        co_return;
    pushingPending_ = false;
    armRetry();
}

QCoro::Task<void> SavedPrefsStore::pushPendingSteps(Session session, std::optional<SyncedBlobs> remote)
{
    QPointer<SavedPrefsStore> self(this);
    UserDataSyncRepository& sync = sync_;
    if (!remote) {
        remote = co_await sync.fetchAll(session.uid);
        if (!self || !isCurrent(session))
            co_return;
        applyNewerRemote(session, *remote);
    }
    for (const QString& key : pendingKeys_.toList()) {
        if (isQueued(key))
            continue;
        // The stamp of the change itself, not of this retry: a later change made on another device
        // still wins.
        const qint64 stamp = syncMeta_.value(key, 0);
        const auto cloud = remote->constFind(key);
        const auto json = localJsonFor(key, session.uid);
        if ((cloud != remote->cend() && cloud->lastModified > stamp) || !json) {
            pendingKeys_.remove(key);
            persistPendingKeys();
            continue;
        }
        enqueuePush(QueuedPush { session, key, *json, stamp, false });
    }
}

} // namespace corvalis
