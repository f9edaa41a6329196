// Favourites, people, scheduled messages, recent items and the single settings.
#include "app/chat/prefs/saved_prefs_store.h"

#include "app/chat/prefs/prefs_keys.h"
#include "app/chat/prefs/prefs_text.h"
#include "app/chat/prefs/saved_prefs_store_records.h"
#include "app/chat/prefs/slug.h"
#include "platform/json/json.h"
#include "platform/secure_store/secure_store.h"

#include <algorithm>

namespace corvalis {

namespace keys = prefs_keys;

namespace {

// The form used to compare favourite targets, hidden authors, ignored topics and avatar names: "
// @News " becomes "@news". Authors, topics and avatar names are also stored this way, so a lookup
// that skipped this step would miss them.
QString normalised(const QString& name) { return name.trimmed().toLower(); }

// `entry` first, then the others without its identity, cut to `limit`.
template <typename T, typename SameItem>
QList<T> withNewest(const T& entry, const QList<T>& current, qsizetype limit, SameItem sameItem)
{
    // The entry goes in before the limit is looked at, so the result holds it in any case. With a
    // limit of 30, a full list without the entry becomes the entry plus the first 29 old items.
    QList<T> next { entry };
    for (const T& old : current) {
        if (next.size() >= limit)
            break;
        // The old copy takes no slot, so recording an item again moves it to the front and pushes
        // nothing else out of a list within the limit.
        if (!sameItem(old))
            next.append(old);
    }
    return next;
}

} // namespace

// ---- favourites --------------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::addFavourite(QString name, QString handleOrUrl)
{
    // The id comes from the name, with `fav` standing in for a blank one, and avoids the ids in
    // use: a second "Tech Talk" gets `tech-talk-2`. The target is not compared with the existing
    // favourites here; toggleFavouriteTarget does that before it calls this.
    const FavouriteChannel favourite { slug::make(name, u"fav", idsOf(favourites_)), name.trimmed(),
        handleOrUrl.trimmed() };
    QList<FavouriteChannel> next = favourites_;
    next.append(favourite);
    // Replaced before the signal goes out, so that a directly connected slot already reads the new
    // list.
    favourites_ = next;
    emit favouritesChanged();
    persistRecords(keys::favourites, favourites_);
    // With no co_await in the body, this co_return is what makes the function a coroutine. QCoro
    // starts a task at once, so when the caller gets the task back, the list has been changed,
    // signalled and handed on for storing.
    co_return;
}

// An id that matches nothing leaves the list as it was, but the signal and the write still happen.
QCoro::Task<void> SavedPrefsStore::removeFavourite(QString id)
{
    QList<FavouriteChannel> next = favourites_;
    next.removeIf([&id](const FavouriteChannel& favourite) { return favourite.id == id; });
    favourites_ = next;
    emit favouritesChanged();
    // `true` is the allowEmpty argument: removing the last favourite leaves an empty list to
    // write. The persistRecords calls that follow an added record have at least one and do not
    // pass it.
    persistRecords(keys::favourites, favourites_, true);
    co_return;
}

// Compares text only: "@News" matches "@news ", while a URL and a handle of the same channel count
// as two targets.
bool SavedPrefsStore::isFavouriteTarget(const QString& handleOrUrl) const
{
    const QString target = normalised(handleOrUrl);
    return std::any_of(favourites_.cbegin(), favourites_.cend(),
        [&target](const FavouriteChannel& favourite) { return normalised(favourite.handleOrUrl) == target; });
}

// Removes the first favourite with this target, or adds one when there is none, so the name
// matters only when adding.
QCoro::Task<void> SavedPrefsStore::toggleFavouriteTarget(QString name, QString handleOrUrl)
{
    const QString target = normalised(handleOrUrl);
    for (const FavouriteChannel& favourite : std::as_const(favourites_)) {
        if (normalised(favourite.handleOrUrl) == target) {
            // removeFavourite takes its id by value, so it keeps a copy while it replaces the list
            // this loop runs over. The loop must end here, because its iterators belong to the old
            // list.
            co_await removeFavourite(favourite.id);
            co_return;
        }
    }
    co_await addFavourite(name, handleOrUrl);
}

QCoro::Task<void> SavedPrefsStore::saveSubscriptions(QList<SubscribedChannel> subscriptions)
{
    // The new list replaces the old one whole; nothing is merged, so a channel missing from it is
    // gone.
    subscriptions_ = subscriptions;
    emit subscriptionsChanged();
    QStringList texts;
    for (const SubscribedChannel& channel : subscriptions)
        texts.append(json::dumpString(channel.toJson()));
    storeSetting(keys::subscriptions, texts);
    QList<QPair<QString, std::optional<QString>>> avatars;
    for (const SubscribedChannel& channel : subscriptions) {
        // Channels without a thumbnail are left out here; rememberAvatars itself drops blank
        // titles and empty URLs. The cache key is the channel's title, not its id.
        if (channel.thumbnailUrl)
            avatars.append({ channel.title, channel.thumbnailUrl });
    }
    co_await rememberAvatars(avatars);
}

QCoro::Task<void> SavedPrefsStore::saveMyChannel(MyChannel channel)
{
    myChannel_ = channel;
    emit myChannelChanged();
    storeSetting(keys::myChannel, json::dumpString(channel.toJson()));
    co_return;
}

// ---- hidden authors and ignored topics -----------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::hideAuthor(QString name)
{
    const QString author = normalised(name);
    // A blank name would otherwise become an entry that matches authors without a name. A name
    // already hidden ends here too, so it causes neither a signal nor a write.
    if (author.isEmpty() || hiddenAuthors_.contains(author))
        co_return;
    OrderedTextSet next = hiddenAuthors_;
    next.insert(author);
    hiddenAuthors_ = next;
    emit hiddenAuthorsChanged();
    writeList(keys::hiddenAuthors, hiddenAuthors_.toList(), true);
}

QCoro::Task<void> SavedPrefsStore::unhideAuthor(QString name)
{
    const QString author = normalised(name);
    // Nothing to take out means no signal and no write, unlike the removals by id in this file.
    if (!hiddenAuthors_.contains(author))
        co_return;
    OrderedTextSet next = hiddenAuthors_;
    next.remove(author);
    hiddenAuthors_ = next;
    emit hiddenAuthorsChanged();
    writeList(keys::hiddenAuthors, hiddenAuthors_.toList(), true);
}

bool SavedPrefsStore::isHidden(const QString& name) const
{
    return hiddenAuthors_.contains(normalised(name));
}

QCoro::Task<void> SavedPrefsStore::ignoreTopic(QString word)
{
    // Topics follow the same rules as hidden authors: "  Spoilers" and "spoilers" are one entry,
    // and a blank word is ignored.
    const QString topic = normalised(word);
    if (topic.isEmpty() || ignoredTopics_.contains(topic))
        co_return;
    OrderedTextSet next = ignoredTopics_;
    next.insert(topic);
    ignoredTopics_ = next;
    emit ignoredTopicsChanged();
    writeList(keys::ignoredTopics, ignoredTopics_.toList(), true);
}

QCoro::Task<void> SavedPrefsStore::unignoreTopic(QString word)
{
    const QString topic = normalised(word);
    if (!ignoredTopics_.contains(topic))
        co_return;
    OrderedTextSet next = ignoredTopics_;
    next.remove(topic);
    ignoredTopics_ = next;
    emit ignoredTopicsChanged();
    writeList(keys::ignoredTopics, ignoredTopics_.toList(), true);
}

// ---- moderators and avatars --------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::rememberMods(QString channelId, QStringList moderatorChannelIds)
{
    // Moderators are kept only while a user id is set, and only for a named channel.
    if (!uid_ || channelId.isEmpty())
        co_return;
    // A channel without an entry yet starts from an empty set.
    const OrderedTextSet current = channelMods_.value(channelId).value_or(OrderedTextSet {});
    OrderedTextSet next = current;
    for (const QString& id : moderatorChannelIds) {
        if (!id.isEmpty())
            next.insert(id);
    }
    // Ids are only ever added to the copy, so an equal size means that nothing new came in.
    if (next.size() == current.size())
        co_return;
    // first(500) needs at least 500 elements, which this check ensures. With 498 known ids and 4
    // new ones, the 502 are cut to 500.
    if (next.size() > 500)
        next = OrderedTextSet(next.toList().first(500));
    // A channel already at the limit gains nothing; storing (and pushing) it again would change nothing.
    if (next == current)
        co_return;
    ChannelMods mods = channelMods_;
    mods.insert(channelId, next);
    channelMods_ = mods;
    emit channelModsChanged();
    persistChannelMods();
}

bool SavedPrefsStore::isKnownMod(
    const QString& channelId, const std::optional<QString>& authorChannelId) const
{
    if (channelId.isEmpty() || !authorChannelId || authorChannelId->isEmpty())
        return false;
    // An unknown channel gives an empty optional, which the next line turns into false.
    const auto mods = channelMods_.value(channelId);
    return mods && mods->contains(*authorChannelId);
}

QCoro::Task<void> SavedPrefsStore::rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars)
{
    // Like rememberMods, this does nothing without a user id, so saveSubscriptions then stores its
    // list but adds no avatars.
    if (!uid_ || avatars.isEmpty())
        co_return;
    TextMap next = avatarCache_;
    bool changed = false;
    for (const auto& [name, url] : avatars) {
        const QString key = normalised(name);
        if (key.isEmpty() || !url || url->isEmpty())
            continue;
        // A name not in the cache gives an empty optional, which never equals a URL, so new names
        // and changed URLs both pass this test. A repeated URL does not, and a batch of nothing
        // but repeats ends without a signal or a write.
        if (next.value(key) != *url) {
            next.insert(key, *url);
            changed = true;
        }
    }
    if (!changed)
        co_return;
    // The cap is applied once, after the whole batch, so the copy may pass 2000 entries for a
    // moment but the member does not take them on.
    next.keepNewest(2000);
    avatarCache_ = next;
    emit avatarCacheChanged();
    persistAvatarCache();
}

std::optional<QString> SavedPrefsStore::avatarUrlFor(const QString& name) const
{
    const QString key = normalised(name);
    if (key.isEmpty())
        return std::nullopt;
    if (auto url = avatarCache_.value(key))
        return url;
    // The same name may be cached with or without its leading @, so the other spelling is tried
    // last: "@ann" falls back to "ann", and "ann" to "@ann".
    return avatarCache_.value(key.startsWith(u'@') ? key.mid(1) : QStringLiteral("@") + key);
}

// ---- scheduled messages ------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::addScheduledMessage(ScheduledMessage message)
{
    // Replaces whatever id the caller set. The slug trims its source itself, so taking it before
    // the text is trimmed makes no difference; a blank text gets `msg`.
    message.id = slug::make(message.text, u"msg", idsOf(scheduledMessages_));
    message.text = message.text.trimmed();
    QList<ScheduledMessage> next = scheduledMessages_;
    next.append(message.sanitized());
    scheduledMessages_ = next;
    emit scheduledMessagesChanged();
    persistRecords(keys::scheduledMessages, scheduledMessages_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::updateScheduledMessage(ScheduledMessage message)
{
    const ScheduledMessage sanitized = message.sanitized();
    QList<ScheduledMessage> next = scheduledMessages_;
    // The id decides which message is replaced, so it must come back unchanged from the caller. An
    // unknown id adds nothing, though the list is still signalled and written.
    for (ScheduledMessage& existing : next) {
        if (existing.id == sanitized.id)
            existing = sanitized;
    }
    scheduledMessages_ = next;
    emit scheduledMessagesChanged();
    persistRecords(keys::scheduledMessages, scheduledMessages_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeScheduledMessage(QString id)
{
    QList<ScheduledMessage> next = scheduledMessages_;
    next.removeIf([&id](const ScheduledMessage& message) { return message.id == id; });
    scheduledMessages_ = next;
    emit scheduledMessagesChanged();
    persistRecords(keys::scheduledMessages, scheduledMessages_, true);
    co_return;
}

// ---- recent items ------------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::recordRecentVideo(RecentVideo video)
{
    if (video.videoId.isEmpty())
        co_return;
    // Videos are the same when their ids match, so a repeat brings the newly passed details to the
    // front in place of the old ones.
    recentVideos_ = withNewest(
        video, recentVideos_, 30, [&video](const RecentVideo& old) { return old.videoId == video.videoId; });
    emit recentVideosChanged();
    persistRecords(keys::recentVideos, recentVideos_);
    // Opening a video again makes it watched once more.
    if (unwatchedVideos_.contains(video.videoId)) {
        // isWatched looks at the unwatched marks first, so a mark left here would hide the new
        // entry in the recent list.
        OrderedTextSet next = unwatchedVideos_;
        next.remove(video.videoId);
        unwatchedVideos_ = next;
        emit watchedVideosChanged();
        writeList(keys::unwatchedVideos, unwatchedVideos_.toList(), true);
    }
}

QCoro::Task<void> SavedPrefsStore::recordSavedChat(RecentSavedChat chat)
{
    // Saved chats are matched by id, scripts and transcripts further down by their exact name,
    // where "Intro" and "intro" stay two entries.
    savedChats_ = withNewest(
        chat, savedChats_, 30, [&chat](const RecentSavedChat& old) { return old.id == chat.id; });
    emit savedChatsChanged();
    persistRecords(keys::savedChats, savedChats_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeSavedChat(QString id)
{
    QList<RecentSavedChat> next = savedChats_;
    next.removeIf([&id](const RecentSavedChat& chat) { return chat.id == id; });
    savedChats_ = next;
    emit savedChatsChanged();
    persistRecords(keys::savedChats, savedChats_, true);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::recordRecentScript(RecentScript script)
{
    recentScripts_ = withNewest(
        script, recentScripts_, 15, [&script](const RecentScript& old) { return old.name == script.name; });
    emit recentScriptsChanged();
    persistRecords(keys::recentScripts, recentScripts_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeRecentScript(QString name)
{
    QList<RecentScript> next = recentScripts_;
    next.removeIf([&name](const RecentScript& script) { return script.name == name; });
    recentScripts_ = next;
    emit recentScriptsChanged();
    persistRecords(keys::recentScripts, recentScripts_, true);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::recordRecentTranscript(RecentTranscript transcript)
{
    recentTranscripts_ = withNewest(transcript, recentTranscripts_, 15,
        [&transcript](const RecentTranscript& old) { return old.name == transcript.name; });
    emit recentTranscriptsChanged();
    persistRecords(keys::recentTranscripts, recentTranscripts_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeRecentTranscript(QString name)
{
    QList<RecentTranscript> next = recentTranscripts_;
    next.removeIf([&name](const RecentTranscript& transcript) { return transcript.name == name; });
    recentTranscripts_ = next;
    emit recentTranscriptsChanged();
    persistRecords(keys::recentTranscripts, recentTranscripts_, true);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::setVideoWatched(QString videoId, bool watched)
{
    if (videoId.isEmpty())
        co_return;
    // Unmarking keeps an explicit unwatched mark, so a video that was opened recently reads as unwatched
    // too; marking clears it.
    const bool watchedChanges = watchedVideos_.contains(videoId) != watched;
    // The two sets should end up opposite for this video. Unmarking one that is in neither gives
    // watchedChanges false and unwatchedChanges true, so only the unwatched mark is added; marking
    // it gives the reverse, and only the watched set changes.
    const bool unwatchedChanges = unwatchedVideos_.contains(videoId) == watched;
    if (!watchedChanges && !unwatchedChanges)
        co_return;
    if (watchedChanges) {
        OrderedTextSet next = watchedVideos_;
        if (watched)
            next.insert(videoId);
        else
            next.remove(videoId);
        watchedVideos_ = next;
    }
    if (unwatchedChanges) {
        OrderedTextSet next = unwatchedVideos_;
        if (watched)
            next.remove(videoId);
        else
            next.insert(videoId);
        unwatchedVideos_ = next;
    }
    // Sent once, after both sets are settled, because isWatched reads both and could answer
    // wrongly in between.
    emit watchedVideosChanged();
    if (watchedChanges)
        writeList(keys::watchedVideos, watchedVideos_.toList(), true);
    if (unwatchedChanges)
        writeList(keys::unwatchedVideos, unwatchedVideos_.toList(), true);
}

bool SavedPrefsStore::isWatched(const QString& videoId) const
{
    // The explicit unwatched mark wins over the watched set and the recent list. Without either
    // mark, a video counts as watched only while it is among the 30 recent ones.
    if (unwatchedVideos_.contains(videoId))
        return false;
    return watchedVideos_.contains(videoId)
        || std::any_of(recentVideos_.cbegin(), recentVideos_.cend(),
            [&videoId](const RecentVideo& video) { return video.videoId == videoId; });
}

// ---- single settings ---------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::setZoom(double zoom)
{
    // Out-of-range values are pulled to the nearest bound, so 3.0 is kept, signalled and stored as
    // 2.0.
    zoom_ = std::clamp(zoom, 0.5, 2.0);
    emit zoomChanged();
    storeSetting(keys::zoom, zoom_);
    co_return;
}

// Steps start from the clamped value, so overshoot is not remembered: 1.9 plus 0.25 gives 2.0, and
// 0.25 less then gives 1.75.
QCoro::Task<void> SavedPrefsStore::nudgeZoom(double delta) { return setZoom(zoom_ + delta); }

QCoro::Task<void> SavedPrefsStore::setWriteFeaturesEnabled(bool enabled)
{
    writeFeaturesEnabled_ = enabled;
    emit writeFeaturesEnabledChanged();
    storeSetting(keys::writeFeatures, enabled);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::setAutoLike(bool enabled)
{
    autoLike_ = enabled;
    emit autoLikeChanged();
    storeSetting(keys::autoLike, enabled);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::setPatternRecentWindow(bool recent)
{
    patternRecentWindow_ = recent;
    emit patternRecentWindowChanged();
    storeSetting(keys::patternRecentWindow, recent);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::setOwnApiKey(QString key)
{
    ownApiKey_ = key.trimmed();
    emit ownApiKeyChanged();
    // Everything needed after the co_await is taken into locals first, since the store may have
    // changed or gone by the time the coroutine resumes. An exception from the credential storage
    // leaves through the task and skips the removal below, while the key in memory has already
    // changed.
    const QString value = ownApiKey_;
    const QString name = keyFor(keys::ownApiKey);
    SecureStore& secure = secure_;
    KeyValueStore* prefs = prefs_;
    // Never into the plain file: when the credential storage refuses, the caller's error tells the user.
    if (value.isEmpty())
        co_await secure.remove(name);
    else
        co_await secure.write(name, value);
    // A copy an older version left in the plain file goes once the credential storage has the key.
    if (prefs && prefs->contains(name))
        prefs->remove(name);
}

} // namespace corvalis
