/*
 * Publishes what a user is watching as one presence document, and turns a friends list into the
 * list of friends who are sharing. streamFriendsLive joins a FriendsStream from SocialRepository
 * to a LiveFriendsStream, which queues each friends list, reads the presences of its accepted
 * entries in turn and emits the result. The coroutines hold a QPointer to their object and test it
 * after each wait, since the object can be deleted meanwhile.
 */
#include "app/features/social/data/presence_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

namespace corvalis {

namespace {

const auto kPresence = QStringLiteral("crvPresence");

cloud::DocumentPath presenceOf(const QString& uid) { return cloud::CollectionPath(kPresence).doc(uid); }

} // namespace

// ---- the stream ----------------------------------------------------------------------------------------

LiveFriendsStream::LiveFriendsStream(cloud::CloudFirestore& db, FriendsStream* friends, QObject* owner)
    : QObject(owner)
    , db_(db)
{
    // streamFriendsLive makes the source without an owner; this gives it one, so the source is
    // deleted together with this stream.
    friends->setParent(this);
    connect(friends, &FriendsStream::friendsChanged, this, &LiveFriendsStream::onFriends);
    connect(friends, &FriendsStream::failed, this, &LiveFriendsStream::failed);
}

std::optional<LiveFriend> LiveFriendsStream::fromPresence(
    const Friend& friendEntry, const cloud::DocumentSnapshot& doc)
{
    if (!doc.exists)
        return std::nullopt;
    // The fields are decoded before the sharing test, so a title of the wrong type throws even for
    // a friend who has stopped sharing. A video id alone proves nothing: stopSharing leaves the
    // old one in place, so {sharing false, videoId "v1"} must give no entry.
    const std::optional<bool> sharing = json::optBool(doc.data, "sharing");
    const std::optional<QString> videoId = json::optString(doc.data, "videoId");
    LiveFriend live;
    live.displayName = friendEntry.displayName;
    live.photoUrl = friendEntry.photoUrl;
    live.title = json::optString(doc.data, "title");
    live.channelTitle = json::optString(doc.data, "channelTitle");
    // An empty id would open a Watch page without a video.
    if (sharing != true || !videoId || videoId->isEmpty())
        return std::nullopt;
    live.videoId = *videoId;
    return live;
}

void LiveFriendsStream::onFriends(const QList<Friend>& friends)
{
    pending_.append(friends);
    // A running loop picks up the new list itself. A second loop would interleave with it at the
    // waits and could send the lists out of order.
    if (!draining_)
        drain();
}

QCoro::Task<void> LiveFriendsStream::drain()
{
    QPointer<LiveFriendsStream> self(this);
    cloud::CloudFirestore& db = db_;
    draining_ = true;
    while (!self->pending_.isEmpty()) {
        const QList<Friend> friends = self->pending_.takeFirst();
        QList<LiveFriend> live;
        for (const Friend& entry : friends) {
            if (!entry.isAccepted())
                continue;
            std::optional<LiveFriend> listed;
            try {
                const cloud::DocumentSnapshot doc = co_await db.get(presenceOf(entry.uid));
                listed = fromPresence(entry, doc);
            } catch (const std::exception&) {
                // One unreadable presence leaves out that friend only.
            }
            // Placed after the try block to cover both a finished read and a failed one: either
            // way the stream may have been deleted during the wait.
            if (!self)
                co_return;
            if (listed)
                live.append(std::move(*listed));
        }
        // Stored before the signal, so a slot that calls latest() sees the list being sent. A slot
        // may also delete the stream, hence the test after the emit.
        self->latest_ = live;
        emit self->liveFriendsChanged(live);
        if (!self)
            co_return;
    }
    self->draining_ = false;
}

// ---- the repository ------------------------------------------------------------------------------------

PresenceRepository::PresenceRepository(cloud::CloudFirestore& db, SocialRepository& social, QObject* parent)
    : QObject(parent)
    , db_(db)
    , social_(social)
{
}

PresenceRepository::~PresenceRepository() = default;

QCoro::Task<void> PresenceRepository::share(QString uid, ChatResolution resolution)
{
    QPointer<PresenceRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath path = presenceOf(uid);
    Json fields = Json::object();
    fields["sharing"] = true;
    fields["videoId"] = resolution.videoId.toStdString();
    fields["liveChatId"] = resolution.liveChatId.toStdString();
    fields["title"] = json::orNull(resolution.title);
    fields["channelTitle"] = json::orNull(resolution.channelTitle);
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    // The test below runs once the write has finished, so CANCELLED from it does not mean that the
    // presence was left unwritten.
    co_await db.set(path, std::move(fields));
    if (!self)
        throw repositoryClosedError();
}

QCoro::Task<void> PresenceRepository::stopSharing(QString uid)
{
    QPointer<PresenceRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath path = presenceOf(uid);
    Json fields = Json::object();
    fields["sharing"] = false;
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    co_await db.set(path, std::move(fields), cloud::SetMode::Merge);
    if (!self)
        throw repositoryClosedError();
}

LiveFriendsStream* PresenceRepository::streamFriendsLive(const QString& uid, QObject* owner)
{
    return new LiveFriendsStream(db_, social_.streamFriends(uid, nullptr), owner);
}

} // namespace corvalis

#include "moc_presence_repository.cpp"
