/*
 * Keeps one user's chat settings in memory, backed by a local key-value store whose keys end in
 * the user's id, and merges them with the cloud after sign-in. loadForUser drives it: it moves old
 * device-wide data, decodes the stored values, publishes them with signals, then merges and starts
 * listening. A change of user or a sign-out raises generation_, and a coroutine resuming after a
 * wait compares its Session with it and stops when outdated. List writes also need valuesOwner_ to
 * match uid_, which keeps one account's lists out of another's keys. Signing out publishes
 * defaults without deleting stored data.
 */
#include "app/chat/prefs/saved_prefs_store.h"

#include "app/chat/prefs/prefs_keys.h"
#include "app/chat/prefs/prefs_text.h"
#include "app/chat/prefs/saved_prefs_store_records.h"
#include "platform/json/json.h"
#include "platform/secure_store/secure_store.h"
#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QDebug>

#include <algorithm>

namespace corvalis {

namespace keys = prefs_keys;

namespace {

CellConfig defaultCell(const QString& id, const QString& title, ChatLens lens)
{
    CellConfig cell;
    cell.id = id;
    cell.title = title;
    cell.lens = lens;
    cell.hideSpam = false;
    cell.authorMentions = false;
    cell.heightFactor = 1.0;
    cell.sort = CellSort::newest;
    return cell;
}

// The column's only cell takes the column's own id and title, so the column "all" holds one cell
// that is also called "all".
ColumnConfig defaultColumn(const QString& id, double width, const QString& title, ChatLens lens)
{
    ColumnConfig column;
    column.id = id;
    column.width = width;
    column.cells = { defaultCell(id, title, lens) };
    return column;
}

} // namespace

// Keeps references to the services, so they must outlive the store. prefs_ is set by init or
// loadForUser, and the storing methods below return without writing while it is null.
SavedPrefsStore::SavedPrefsStore(
    UserDataSyncRepository& sync, SecureStore& secure, KeyValueStore& prefs, Clock& clock, QObject* parent)
    : QObject(parent)
    , sync_(sync)
    , secure_(secure)
    , prefsStore_(prefs)
    , clock_(clock)
    , retryTimer_(clock.createTimer())
{
    // A timeout can come when nobody is signed in or nothing is pending, so both are checked at
    // that moment; the session is taken then too, not when the timer was armed. Passing this as
    // context ends the connection together with the store.
    connect(retryTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (const auto session = currentSession(); session && !pendingKeys_.isEmpty())
            startPushPending(*session, std::nullopt);
    });
}

// The body runs while the members still exist, so the listener is stopped before they are
// destroyed.
SavedPrefsStore::~SavedPrefsStore() { stopCloudListener(); }

// ---- fallbacks and keys ------------------------------------------------------------------------------

NamedWatchList SavedPrefsStore::defaultWatchList()
{
    return NamedWatchList { QStringLiteral("default"), QStringLiteral("Watch list"), {} };
}

// importFromUser compares the current layout with this one to decide whether the user changed it,
// so an edit here also changes which layouts an import may replace.
QList<ColumnConfig> SavedPrefsStore::defaultDashboardColumns()
{
    return { defaultColumn(QStringLiteral("all"), 300, QStringLiteral("All"), ChatLens::all),
        defaultColumn(QStringLiteral("questions"), 300, QStringLiteral("Questions"), ChatLens::questions) };
}

QList<ColumnConfig> SavedPrefsStore::defaultCommentColumns()
{
    return { defaultColumn(
                 QStringLiteral("all-comments"), 420, QStringLiteral("All comments"), ChatLens::all),
        defaultColumn(
            QStringLiteral("comment-questions"), 420, QStringLiteral("Questions"), ChatLens::questions) };
}

// Names the bare keys that are mirrored to the cloud. Values such as zoom, the posting opt-in, the
// API key and the avatar cache are not among them.
const QStringList& SavedPrefsStore::mirroredKeys()
{
    // The variable may share its name with the namespace alias, because the lookup of a name
    // before :: ignores variables. Being static, the list is built once and the returned reference
    // stays valid.
    static const QStringList keys { keys::watchLists, keys::keywordFilters, keys::dashboardColumns,
        keys::commentColumns, keys::favourites, keys::scheduledMessages, keys::layoutPresets,
        keys::channelLayoutBindings, keys::watchedVideos, keys::unwatchedVideos, keys::recentVideos,
        keys::recentTranscripts, keys::recentScripts, keys::savedChats, keys::channelMods,
        keys::hiddenAuthors, keys::ignoredTopics };
    return keys;
}

QString SavedPrefsStore::keyFor(const QString& bareKey) const { return keyFor(bareKey, uid_); }

// Joins the parts with two underscores: bare key k for uid u gives k__u, and without a uid the
// guest name takes its place. Another form would no longer find what is already stored.
QString SavedPrefsStore::keyFor(const QString& bareKey, const std::optional<QString>& uid)
{
    return bareKey + QStringLiteral("__") + uid.value_or(keys::guest);
}

// The uid alone is not enough: a user who signs out and in again has the same uid, but a coroutine
// begun at generation 1 then meets generation 3 and must not publish its old result.
bool SavedPrefsStore::isCurrent(const Session& session) const
{
    return uid_ && *uid_ == session.uid && generation_ == session.generation;
}

std::optional<SavedPrefsStore::Session> SavedPrefsStore::currentSession() const
{
    if (!uid_)
        return std::nullopt;
    return Session { *uid_, generation_ };
}

// Becomes true when load has published the values for uid_, and false again as soon as the user
// changes or signs out. Every method that stores a whole list or map from memory has to ask this
// first.
bool SavedPrefsStore::mayStoreLists() const { return prefs_ && uid_ && valuesOwner_ == uid_; }

// ---- loading -----------------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::init()
{
    prefs_ = &prefsStore_;
    co_return;
}

// The uid is taken by value because the coroutine goes on after its waits, when a caller's
// reference may be gone. A failed load is rethrown to the caller; a failed merge is only logged,
// as the local values are already published by then.
QCoro::Task<void> SavedPrefsStore::loadForUser(QString uid)
{
    QPointer<SavedPrefsStore> self(this);
    if (!prefs_)
        prefs_ = &prefsStore_;
    // Also true while the first call for this uid is still waiting, so a second call can return
    // before the values are there.
    if (uid_ == uid)
        co_return;

    stopCloudListener();
    // pendingKeys_ holds the previous user's keys until load replaces it, so a timeout from here
    // on would start a push of those keys under the new session.
    retryTimer_->stop();
    uid_ = uid;
    const Session session { uid, ++generation_ };
    // Until this user's values are published, list writes would store the previous user's values
    // under this user's keys.
    valuesOwner_.reset();

    try {
        // Has to run before load, so that the values moved to this user's keys are decoded in the
        // same sign-in.
        migrateLegacyDeviceData(uid);
        const bool loaded = co_await load(session);
        // A false result means that a sign-out or another sign-in came during the wait. That later
        // call owns the state now, so nothing more may be changed here.
        if (!self || !loaded)
            co_return;
    } catch (...) {
        // Signed out again, so that the next call for this uid tries again instead of returning at once.
        if (self && isCurrent(session))
            clearForSignedOut();
        throw;
    }

    try {
        // Comes after load has published, so the user gets the local settings without waiting for
        // the network, and being offline does not prevent the sign-in.
        co_await mergeFromCloud(session);
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << QStringLiteral("[sync] initial merge failed (non-fatal): ") + error.toString();
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[sync] initial merge failed (non-fatal): ")
                + QString::fromUtf8(error.what());
    }
    // The store may be destroyed during the wait. QPointer is null then, and it is tested first
    // because isCurrent reads members.
    if (!self || !isCurrent(session))
        co_return;
    // Changes left unpushed by an earlier run wait for the cloud even when this merge could not reach it.
    armRetry();
    // Reached only with a session that is still current; otherwise a listener for the earlier user
    // would be started after the switch.
    startCloudListener(session);
}

// Hands the values stored without a uid to the first user who signs in. The marker written at the
// end makes later calls return at once, for whichever uid. If a write throws midway the marker is
// still absent, so the next call goes on with the bare keys that remain.
void SavedPrefsStore::migrateLegacyDeviceData(const QString& uid)
{
    KeyValueStore& prefs = *prefs_;
    if (prefs.contains(keys::legacyMigratedOwner))
        return;

    // One damaged key must not keep the user's settings from loading (and the next edit from then
    // overwriting them): it is dropped with a log line and the migration goes on.
    const auto dropMismatch
        = [&prefs](const QString& key, const KeyValueStore::Value& value, const char* expected) {
              qDebug().noquote() << QStringLiteral("[prefs] dropped the legacy %1: it holds %2 instead of %3")
                                        .arg(key, prefs_text::typeName(value), QLatin1String(expected));
              prefs.remove(key);
          };

    for (const QString& bare :
        { keys::watchLists, keys::keywordFilters, keys::dashboardColumns, keys::favourites }) {
        const auto value = prefs.get(bare);
        if (!value)
            continue;
        if (const auto* list = std::get_if<QStringList>(&*value)) {
            // The copy is written before the original is removed, so a write that throws loses
            // nothing. It replaces a value already stored under the user's key.
            prefs.set(keyFor(bare, uid), *list);
            prefs.remove(bare);
        } else {
            dropMismatch(bare, *value, "a list of texts");
        }
    }
    // This older list is discarded, not converted: both branches remove it, and only a wrong type
    // is logged.
    if (const auto value = prefs.get(keys::legacyWatchList)) {
        if (!std::holds_alternative<QStringList>(*value))
            dropMismatch(keys::legacyWatchList, *value, "a list of texts");
        else
            prefs.remove(keys::legacyWatchList);
    }
    if (const auto value = prefs.get(keys::zoom)) {
        if (const auto* zoom = std::get_if<double>(&*value)) {
            prefs.set(keyFor(keys::zoom, uid), *zoom);
            prefs.remove(keys::zoom);
        } else {
            dropMismatch(keys::zoom, *value, "a real");
        }
    }
    // The posting opt-in is not carried over: the user gives it again.
    if (const auto value = prefs.get(keys::writeFeatures)) {
        if (!std::holds_alternative<bool>(*value))
            dropMismatch(keys::writeFeatures, *value, "a bool");
        else
            prefs.remove(keys::writeFeatures);
    }
    prefs.set(keys::legacyMigratedOwner, uid);
}

// Returns false, with no value changed, when the session ended during the wait. The session is
// passed by value, so the uid reference below points into the coroutine's own copy and stays valid
// after the wait.
QCoro::Task<bool> SavedPrefsStore::load(Session session)
{
    QPointer<SavedPrefsStore> self(this);
    const QString& uid = session.uid;

    // The one wait comes first, so that every value below is published at once and for one user.
    const QString apiKey = co_await loadOwnApiKey(uid);
    if (!self || !isCurrent(session))
        co_return false;

    KeyValueStore& prefs = *prefs_;
    const auto key = [&uid](const QString& bare) { return keyFor(bare, uid); };

    // An empty result shows the default list, whether nothing was stored or each entry was
    // damaged. The default is set in memory only and is not written here. Both kinds of columns
    // follow the same rule.
    watchLists_ = decodeList<NamedWatchList>(keys::watchLists, uid);
    if (watchLists_.isEmpty())
        watchLists_ = { defaultWatchList() };
    keywordFilters_ = decodeList<KeywordFilter>(keys::keywordFilters, uid);
    dashboardColumns_ = decodeList<ColumnConfig>(keys::dashboardColumns, uid);
    if (dashboardColumns_.isEmpty())
        dashboardColumns_ = defaultDashboardColumns();
    commentColumns_ = decodeList<ColumnConfig>(keys::commentColumns, uid);
    if (commentColumns_.isEmpty())
        commentColumns_ = defaultCommentColumns();
    // A stored 3.0 becomes 2.0, a stored 0.1 becomes 0.5 and a missing value becomes 1.0.
    zoom_ = std::clamp(prefs.getDouble(key(keys::zoom)).value_or(1.0), 0.5, 2.0);
    writeFeaturesEnabled_ = prefs.getBool(key(keys::writeFeatures)).value_or(false);
    favourites_ = decodeList<FavouriteChannel>(keys::favourites, uid);
    subscriptions_ = decodeList<SubscribedChannel>(keys::subscriptions, uid);
    myChannel_ = decodeMyChannel(uid);
    ownApiKey_ = apiKey;
    autoLike_ = prefs.getBool(key(keys::autoLike)).value_or(false);
    keepAwake_ = prefs.getBool(key(keys::keepAwake)).value_or(false);
    patternRecentWindow_ = prefs.getBool(key(keys::patternRecentWindow)).value_or(false);
    scheduledMessages_ = decodeList<ScheduledMessage>(keys::scheduledMessages, uid);
    layoutPresets_ = decodeList<LayoutPreset>(keys::layoutPresets, uid);
    channelLayoutBindings_ = decodeMap(keys::channelLayoutBindings, uid);
    recentTranscripts_ = decodeList<RecentTranscript>(keys::recentTranscripts, uid);
    recentScripts_ = decodeList<RecentScript>(keys::recentScripts, uid);
    savedChats_ = decodeList<RecentSavedChat>(keys::savedChats, uid);
    recentVideos_ = decodeList<RecentVideo>(keys::recentVideos, uid);
    watchedVideos_ = decodeSet(keys::watchedVideos, uid);
    unwatchedVideos_ = decodeSet(keys::unwatchedVideos, uid);
    channelMods_ = decodeChannelMods(uid);
    hiddenAuthors_ = decodeSet(keys::hiddenAuthors, uid);
    ignoredTopics_ = decodeSet(keys::ignoredTopics, uid);
    avatarCache_ = decodeMap(keys::avatarCache, uid);

    // A damaged stamp text only makes every cloud value count as newer.
    syncMeta_.clear();
    if (const auto text = prefs.getString(key(keys::syncMeta))) {
        if (const auto meta = json::tryParse(QStringView(*text)); meta && meta->is_object()) {
            for (auto it = meta->begin(); it != meta->end(); ++it) {
                // Members that are not numbers are left out one by one, so a single bad stamp does
                // not cost the others.
                if (it.value().is_number())
                    syncMeta_.insert(QString::fromStdString(it.key()), json::toInt(it.value()));
            }
        }
    }
    pendingKeys_ = OrderedTextSet(prefs.getStringList(key(keys::syncPending)).value_or(QStringList {}));
    // Set once all values belong to this uid and before the signals go out, so a slot that edits a
    // list in response can already store it.
    valuesOwner_ = uid;

    emitAllChanged();
    co_return true;
}

// Returns the trimmed key, or an empty text when there is none. Errors of the credential storage
// are logged and not thrown, so they cost at most the key and not the whole sign-in.
QCoro::Task<QString> SavedPrefsStore::loadOwnApiKey(QString uid)
{
    // Both outlive the store; copied so that nothing here touches the store after a wait.
    SecureStore& secure = secure_;
    KeyValueStore& prefs = *prefs_;
    const QString key = keyFor(keys::ownApiKey, uid);
    const std::optional<QString> plain = prefs.getString(key);
    const QString plainKey = plain.value_or(QString()).trimmed();
    try {
        if (!plainKey.isEmpty()) {
            // A key left in the plain file by an older version moves to the credential storage; it is
            // deleted from the file only once the credential storage holds it.
            co_await secure.write(key, plainKey);
            prefs.remove(key);
            co_return plainKey;
        }
        // A plain entry of nothing but blanks is no key: it is removed, and the credential storage
        // is asked instead.
        if (plain)
            prefs.remove(key);
        co_return (co_await secure.read(key)).value_or(QString()).trimmed();
    } catch (const SecureStoreError& error) {
        qDebug().noquote() << QStringLiteral(
                                  "[prefs] the credential storage is unavailable, API key not read: ")
                + QString::fromUtf8(error.what());
    } catch (const KeyValueStoreError& error) {
        qDebug().noquote() << QStringLiteral("[prefs] could not remove the plain API key: ")
                + QString::fromUtf8(error.what());
    }
    // Reached after either error. A plain key that was found still serves this session, and if
    // writing it to the credential storage failed, it also stays in the file for the next attempt.
    // Without one the result is empty.
    co_return plainKey;
}

// Also called by loadForUser when loading fails. uid_ and valuesOwner_ are reset before the
// defaults are published, so a slot that answers the signals by storing a list is stopped by
// mayStoreLists instead of saving the defaults.
void SavedPrefsStore::clearForSignedOut()
{
    stopCloudListener();
    retryTimer_->stop();
    syncMeta_.clear();
    pendingKeys_ = {};
    uid_.reset();
    valuesOwner_.reset();
    ++generation_;
    publishDefaults();
}

// Repeats the fallbacks that load uses for missing values, so keep the two in step. A field left
// out here would go on showing the signed-out user's value.
void SavedPrefsStore::publishDefaults()
{
    watchLists_ = { defaultWatchList() };
    keywordFilters_ = {};
    dashboardColumns_ = defaultDashboardColumns();
    commentColumns_ = defaultCommentColumns();
    zoom_ = 1.0;
    writeFeaturesEnabled_ = false;
    favourites_ = {};
    subscriptions_ = {};
    myChannel_.reset();
    ownApiKey_.clear();
    autoLike_ = false;
    keepAwake_ = false;
    patternRecentWindow_ = false;
    scheduledMessages_ = {};
    layoutPresets_ = {};
    channelLayoutBindings_ = {};
    recentTranscripts_ = {};
    recentScripts_ = {};
    savedChats_ = {};
    recentVideos_ = {};
    watchedVideos_ = {};
    unwatchedVideos_ = {};
    channelMods_ = {};
    hiddenAuthors_ = {};
    ignoredTopics_ = {};
    avatarCache_ = {};

    emitAllChanged();
}

// Called once the fields are assigned, so a slot that reads several values sees them all from one
// user. watchedVideosChanged speaks for the watched and the unwatched set alike.
void SavedPrefsStore::emitAllChanged()
{
    emit watchListsChanged();
    emit keywordFiltersChanged();
    emit dashboardColumnsChanged();
    emit commentColumnsChanged();
    emit zoomChanged();
    emit writeFeaturesEnabledChanged();
    emit favouritesChanged();
    emit subscriptionsChanged();
    emit myChannelChanged();
    emit ownApiKeyChanged();
    emit autoLikeChanged();
    emit keepAwakeChanged();
    emit patternRecentWindowChanged();
    emit scheduledMessagesChanged();
    emit layoutPresetsChanged();
    emit channelLayoutBindingsChanged();
    emit recentTranscriptsChanged();
    emit recentScriptsChanged();
    emit savedChatsChanged();
    emit recentVideosChanged();
    emit watchedVideosChanged();
    emit channelModsChanged();
    emit hiddenAuthorsChanged();
    emit ignoredTopicsChanged();
    emit avatarCacheChanged();
}

// ---- decoders ----------------------------------------------------------------------------------------

template <typename T> QList<T> SavedPrefsStore::decodeList(const QString& bareKey, const QString& uid) const
{
    // Tolerant entry by entry: of three stored texts with a damaged second one, the first and
    // third are returned in their order. A value of the wrong type gives an empty list.
    QList<T> records;
    const auto value = prefs_->get(keyFor(bareKey, uid));
    if (!value)
        return records;
    const auto* texts = std::get_if<QStringList>(&*value);
    if (!texts) {
        qDebug().noquote() << QStringLiteral(
            "[prefs] skipped corrupt %1: it holds %2 instead of a list of texts")
                                  .arg(bareKey, prefs_text::typeName(*value));
        return records;
    }
    for (const QString& text : *texts) {
        try {
            const Json object = json::parse(QStringView(text));
            // Valid JSON such as a bare number is still no record, so the type is checked before
            // fromJson looks for members.
            json::expectObject(object, "entry");
            records.append(T::fromJson(object));
        } catch (const std::exception& error) {
            qDebug().noquote() << QStringLiteral("[prefs] skipped a corrupt ") + bareKey
                    + QStringLiteral(" entry: ") + QString::fromUtf8(error.what());
        }
    }
    return records;
}

// Throws at the first damaged entry, where decodeList would log and skip it. importFromUser reads
// with this one, so a gap in the source is not passed off as a complete import.
template <typename T>
QList<T> SavedPrefsStore::decodeListStrictly(const QString& bareKey, const QString& uid) const
{
    QList<T> records;
    for (const QString& text : prefs_->getStringList(keyFor(bareKey, uid)).value_or(QStringList {})) {
        const Json object = json::parse(QStringView(text));
        json::expectObject(object, "entry");
        records.append(T::fromJson(object));
    }
    return records;
}

// The whole map is one JSON text, so a single syntax error costs all of it: the error is logged
// and an empty map returned. The wrong-type error is thrown inside the try to take that same path.
TextMap SavedPrefsStore::decodeMap(const QString& bareKey, const QString& uid) const
{
    const auto value = prefs_->get(keyFor(bareKey, uid));
    if (!value)
        return {};
    try {
        const auto* text = std::get_if<QString>(&*value);
        if (!text)
            throw json::FormatError(
                "expected JSON text, found " + prefs_text::typeName(*value).toStdString());
        return prefs_text::textMapFromJson(json::parse(QStringView(*text)));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[prefs] skipped corrupt ") + bareKey + QStringLiteral(": ")
                + QString::fromUtf8(error.what());
        return {};
    }
}

// An absent value gives nullopt silently; a damaged one gives nullopt too, but leaves a log line.
std::optional<MyChannel> SavedPrefsStore::decodeMyChannel(const QString& uid) const
{
    const auto value = prefs_->get(keyFor(keys::myChannel, uid));
    if (!value)
        return std::nullopt;
    try {
        const auto* text = std::get_if<QString>(&*value);
        if (!text)
            throw json::FormatError(
                "expected JSON text, found " + prefs_text::typeName(*value).toStdString());
        const Json object = json::parse(QStringView(*text));
        json::expectObject(object);
        return MyChannel::fromJson(object);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[prefs] skipped corrupt ") + keys::myChannel
                + QStringLiteral(": ") + QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

// Text that does not parse gives an empty result without a log line, as tryParse reports failure
// through its return value.
ChannelMods SavedPrefsStore::decodeChannelMods(const QString& uid) const
{
    const auto text = prefs_->getString(keyFor(keys::channelMods, uid));
    if (!text)
        return {};
    const auto object = json::tryParse(QStringView(*text));
    return object ? prefs_text::channelModsFromJson(*object) : ChannelMods {};
}

// A missing key reads as an empty set, so callers need no separate case for it.
OrderedTextSet SavedPrefsStore::decodeSet(const QString& bareKey, const QString& uid) const
{
    return OrderedTextSet(prefs_->getStringList(keyFor(bareKey, uid)).value_or(QStringList {}));
}

QString SavedPrefsStore::encodeChannelMods() const { return prefs_text::channelModsText(channelMods_); }

// Brings one value in memory in line with what the store holds for this uid, then announces it.
// Nothing here checks that uid is the current user, so the caller has to make sure of it.
void SavedPrefsStore::rebuildFromLocal(const QString& bareKey, const QString& uid)
{
    if (bareKey == keys::watchLists) {
        watchLists_ = decodeList<NamedWatchList>(bareKey, uid);
        // Repeats the fallback of load, so that a list emptied in the store shows the default
        // instead of nothing. The two column lists below do the same.
        if (watchLists_.isEmpty())
            watchLists_ = { defaultWatchList() };
        emit watchListsChanged();
    } else if (bareKey == keys::keywordFilters) {
        keywordFilters_ = decodeList<KeywordFilter>(bareKey, uid);
        emit keywordFiltersChanged();
    } else if (bareKey == keys::dashboardColumns) {
        dashboardColumns_ = decodeList<ColumnConfig>(bareKey, uid);
        if (dashboardColumns_.isEmpty())
            dashboardColumns_ = defaultDashboardColumns();
        emit dashboardColumnsChanged();
    } else if (bareKey == keys::commentColumns) {
        commentColumns_ = decodeList<ColumnConfig>(bareKey, uid);
        if (commentColumns_.isEmpty())
            commentColumns_ = defaultCommentColumns();
        emit commentColumnsChanged();
    } else if (bareKey == keys::favourites) {
        favourites_ = decodeList<FavouriteChannel>(bareKey, uid);
        emit favouritesChanged();
    } else if (bareKey == keys::scheduledMessages) {
        scheduledMessages_ = decodeList<ScheduledMessage>(bareKey, uid);
        emit scheduledMessagesChanged();
    } else if (bareKey == keys::layoutPresets) {
        layoutPresets_ = decodeList<LayoutPreset>(bareKey, uid);
        emit layoutPresetsChanged();
    } else if (bareKey == keys::recentTranscripts) {
        recentTranscripts_ = decodeList<RecentTranscript>(bareKey, uid);
        emit recentTranscriptsChanged();
    } else if (bareKey == keys::recentScripts) {
        recentScripts_ = decodeList<RecentScript>(bareKey, uid);
        emit recentScriptsChanged();
    } else if (bareKey == keys::savedChats) {
        savedChats_ = decodeList<RecentSavedChat>(bareKey, uid);
        emit savedChatsChanged();
    } else if (bareKey == keys::recentVideos) {
        recentVideos_ = decodeList<RecentVideo>(bareKey, uid);
        emit recentVideosChanged();
    } else if (bareKey == keys::watchedVideos) {
        watchedVideos_ = decodeSet(bareKey, uid);
        emit watchedVideosChanged();
    } else if (bareKey == keys::unwatchedVideos) {
        unwatchedVideos_ = decodeSet(bareKey, uid);
        emit watchedVideosChanged();
    } else if (bareKey == keys::hiddenAuthors) {
        hiddenAuthors_ = decodeSet(bareKey, uid);
        emit hiddenAuthorsChanged();
    } else if (bareKey == keys::ignoredTopics) {
        ignoredTopics_ = decodeSet(bareKey, uid);
        emit ignoredTopicsChanged();
    }
}

// ---- writing -----------------------------------------------------------------------------------------

void SavedPrefsStore::writeList(const QString& bareKey, const QStringList& texts, bool allowEmpty)
{
    // Drops the write while nobody is signed in or a load is still under way, when the texts may
    // come from another user's values.
    if (!mayStoreLists())
        return;
    const QString key = keyFor(bareKey);
    // With 3 entries stored, an empty list is skipped unless allowEmpty is true; with nothing
    // stored it passes, as there is nothing to lose. A caller that lets the user clear a list must
    // therefore pass true.
    if (texts.isEmpty() && !allowEmpty) {
        // An empty list over stored entries is almost always a reset racing a write, not the user's wish.
        if (const auto stored = prefs_->getStringList(key); stored && !stored->isEmpty()) {
            qDebug().noquote() << QStringLiteral(
                "[prefs] SKIP empty write over non-empty %1 (%2 items) — likely a reset race")
                                      .arg(key)
                                      .arg(stored->size());
            return;
        }
    }
    // The same data goes along in two forms, as a list of texts and joined into one text.
    storeMirrored(bareKey, texts, prefs_text::textArrayText(texts));
}

void SavedPrefsStore::persistLists() { persistRecords(keys::watchLists, watchLists_); }
void SavedPrefsStore::persistColumns() { persistRecords(keys::dashboardColumns, dashboardColumns_); }
void SavedPrefsStore::persistCommentColumns() { persistRecords(keys::commentColumns, commentColumns_); }

void SavedPrefsStore::persistChannelBindings(bool allowEmpty)
{
    if (!mayStoreLists())
        return;
    const QString key = keyFor(keys::channelLayoutBindings);
    // The guard of writeList adapted to a map stored as text: an empty text or {} counts as empty,
    // so only real bindings block the write. This skip is not logged.
    if (channelLayoutBindings_.isEmpty() && !allowEmpty) {
        const auto stored = prefs_->getString(key);
        if (stored && !stored->isEmpty() && *stored != u"{}")
            return;
    }
    const QString text = prefs_text::textMapText(channelLayoutBindings_);
    // The map is a single text already, so it serves as both arguments.
    storeMirrored(keys::channelLayoutBindings, text, text);
}

// There is no guard against empty data here: an emptied channelMods_ is stored as such.
void SavedPrefsStore::persistChannelMods()
{
    if (!mayStoreLists())
        return;
    const QString text = encodeChannelMods();
    storeMirrored(keys::channelMods, text, text);
}

// An empty cache is not written, so avatars stored earlier survive. The text goes straight to the
// store and not through storeMirrored, so it takes no part in the mirroring.
void SavedPrefsStore::persistAvatarCache()
{
    if (!mayStoreLists() || avatarCache_.isEmpty())
        return;
    prefs_->set(keyFor(keys::avatarCache), prefs_text::textMapText(avatarCache_));
}

// The stamps, like the pending keys below, are bookkeeping of the sync itself, so they go straight
// to the local store and are not mirrored.
void SavedPrefsStore::persistSyncMeta()
{
    if (!mayStoreLists())
        return;
    prefs_->set(keyFor(keys::syncMeta), syncMetaText(syncMeta_));
}

QString SavedPrefsStore::syncMetaText(const QMap<QString, qint64>& meta) const
{
    // Starting from an empty object makes an empty map give {}, which passes the is_object test in
    // load; a null value would not.
    Json object = Json::object();
    for (auto it = meta.cbegin(); it != meta.cend(); ++it)
        object[it.key().toStdString()] = it.value();
    return json::dumpString(object);
}

void SavedPrefsStore::persistPendingKeys()
{
    if (!mayStoreLists())
        return;
    prefs_->set(keyFor(keys::syncPending), pendingKeys_.toList());
}

// Checks prefs_ alone, because the caller supplies the value itself and no list left over from
// another user is involved. With nobody signed in, it goes under the guest key.
void SavedPrefsStore::storeSetting(const QString& bareKey, const KeyValueStore::Value& value)
{
    if (prefs_)
        prefs_->set(keyFor(bareKey), value);
}

// ---- other accounts ----------------------------------------------------------------------------------

QStringList SavedPrefsStore::otherUidsWithData() const
{
    QStringList uids;
    if (!prefs_)
        return uids;
    // An account is found by its key with userKeyPrefix, and what follows the prefix is the uid.
    // An empty uid_ equals no text, so with nobody signed in each account but the guest is
    // returned.
    for (const QString& key : prefs_->keys()) {
        if (!key.startsWith(keys::userKeyPrefix))
            continue;
        const QString uid = key.mid(keys::userKeyPrefix.size());
        if (uid != keys::guest && uid != uid_)
            uids.append(uid);
    }
    return uids;
}

// Adds to the current account what it lacks from another account's stored data, and returns a
// sentence for the user. An entry the current account already has wins over the source entry with
// the same id, and the other account's data is only read. A damaged source entry throws to the
// caller.
QCoro::Task<QString> SavedPrefsStore::importFromUser(QString otherUid)
{
    if (!uid_ || !prefs_)
        co_return QStringLiteral("Not signed in.");
    if (otherUid == *uid_)
        co_return QStringLiteral("That is already the current account.");
    // Every count below is of what was actually added, so the summary never claims more.
    QStringList parts;

    const QList<NamedWatchList> sourceLists = decodeListStrictly<NamedWatchList>(keys::watchLists, otherUid);
    if (!sourceLists.isEmpty()) {
        // A default list the user never touched gives way to the other account's list of the same id.
        QList<NamedWatchList> next;
        QSet<QString> ids;
        // With an empty default and a in the current account, and default, a and b in the source,
        // next becomes a, default, b and added is 2.
        for (const NamedWatchList& list : std::as_const(watchLists_)) {
            if (list.id == u"default" && list.members.isEmpty())
                continue;
            next.append(list);
            ids.insert(list.id);
        }
        qsizetype added = 0;
        for (const NamedWatchList& list : sourceLists) {
            if (ids.contains(list.id))
                continue;
            next.append(list);
            // Recording the id here also keeps a second source entry with the same id from being
            // added.
            ids.insert(list.id);
            ++added;
        }
        // Without an addition next is thrown away, so an untouched default list stays where it
        // was.
        if (added > 0) {
            // The member has to be replaced before persistLists runs, since that stores
            // watchLists_ and knows nothing of next.
            watchLists_ = next;
            emit watchListsChanged();
            persistLists();
            parts.append(QString::number(added) + QStringLiteral(" watch list(s)"));
        }
    }

    const QList<KeywordFilter> sourceFilters
        = decodeListStrictly<KeywordFilter>(keys::keywordFilters, otherUid);
    if (!sourceFilters.isEmpty()) {
        // No default filter has to give way here, so next starts as a full copy and only unknown
        // ids are appended.
        QList<KeywordFilter> next = keywordFilters_;
        QSet<QString> ids;
        for (const KeywordFilter& filter : std::as_const(next))
            ids.insert(filter.id);
        qsizetype added = 0;
        for (const KeywordFilter& filter : sourceFilters) {
            if (ids.contains(filter.id))
                continue;
            next.append(filter);
            ids.insert(filter.id);
            ++added;
        }
        if (added > 0) {
            keywordFilters_ = next;
            emit keywordFiltersChanged();
            persistRecords(keys::keywordFilters, keywordFilters_);
            parts.append(QString::number(added) + QStringLiteral(" filter(s)"));
        }
    }

    const QList<ColumnConfig> sourceColumns
        = decodeListStrictly<ColumnConfig>(keys::dashboardColumns, otherUid);
    // A layout is taken over whole or not at all, and only while the current one still equals the
    // defaults. The comparison is made on JSON text, so a difference in anything that text carries
    // counts as the user's own layout.
    if (!sourceColumns.isEmpty()
        && columnsJsonText(dashboardColumns_) == columnsJsonText(defaultDashboardColumns())) {
        dashboardColumns_ = sourceColumns;
        emit dashboardColumnsChanged();
        persistColumns();
        parts.append(QString::number(sourceColumns.size()) + QStringLiteral("-column layout"));
    }

    const QList<FavouriteChannel> sourceFavourites
        = decodeListStrictly<FavouriteChannel>(keys::favourites, otherUid);
    if (!sourceFavourites.isEmpty()) {
        QList<FavouriteChannel> next = favourites_;
        QSet<QString> targets;
        // Favourites are matched by the exact text of handleOrUrl, not by an id.
        for (const FavouriteChannel& favourite : std::as_const(next))
            targets.insert(favourite.handleOrUrl);
        qsizetype added = 0;
        for (const FavouriteChannel& favourite : sourceFavourites) {
            if (targets.contains(favourite.handleOrUrl))
                continue;
            next.append(favourite);
            targets.insert(favourite.handleOrUrl);
            ++added;
        }
        if (added > 0) {
            favourites_ = next;
            emit favouritesChanged();
            persistRecords(keys::favourites, favourites_);
            parts.append(QString::number(added) + QStringLiteral(" favourite(s)"));
        }
    }

    if (parts.isEmpty())
        co_return QStringLiteral("Nothing to import from that account.");
    // Two added watch lists and three added filters give "Imported: 2 watch list(s), 3 filter(s)."
    co_return QStringLiteral("Imported: ") + parts.join(QStringLiteral(", ")) + u'.';
}

} // namespace corvalis

#include "moc_saved_prefs_store.cpp"
