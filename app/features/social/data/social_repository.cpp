/*
 * Stores user profiles, friend codes and friend relations in the cloud database, and turns one
 * user's relations into a stream of friends. ensureProfile claims a code that points to the user;
 * addFriendByCode follows such a code to a uid and writes two mirrored relation documents, which
 * acceptFriend and removeFriend later change as a pair. FriendsStream listens to one user's side
 * of these relations and joins each entry with the other user's profile. Repository operations
 * call stillOpen after each wait, so none goes on using a deleted repository.
 */
#include "app/features/social/data/social_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

#include <QDebug>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace corvalis {

namespace {
// 32 characters, without I, O, 0 and 1. friendCodeForUid picks from it by remainder modulo 32 and
// isWellFormedFriendCode accepts nothing else, so a change of content or order changes the codes
// computed for users and can make stored ones unusable.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
const auto kUsers = QStringLiteral("crvUsers");
const auto kFriendCodes = QStringLiteral("crvFriendCodes");
const auto kFriends = QStringLiteral("friends");

// One side of a relation: crvUsers/<owner>/friends/<other>. Swapping the arguments names the other
// user's side, a separate document with its own status and direction.
cloud::DocumentPath relation(const QString& owner, const QString& other)
{
    return cloud::CollectionPath(kUsers).doc(owner).collection(kFriends).doc(other);
}

// A text field, or none when it is missing or holds anything else.
std::optional<QString> textField(const Json& data, const char* key)
{
    const auto it = data.find(key);
    if (it == data.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

// Fails the operation when its repository went away during the wait just finished.
template <typename T> void stillOpen(const QPointer<T>& self)
{
    if (!self)
        throw repositoryClosedError();
}

} // namespace

const QString SocialRepository::kEnterCode = QStringLiteral("Enter a friend code.");
const QString SocialRepository::kNoOneFound = QStringLiteral("No one found with that code.");
const QString SocialRepository::kOwnCode = QStringLiteral("That’s your own code.");
const QString SocialRepository::kAlreadyConnected
    = QStringLiteral("You’re already connected (or a request is pending).");

cloud::CloudError repositoryClosedError()
{
    return cloud::CloudError(
        QString::fromLatin1(cloud::errc::kCancelled), QStringLiteral("The app is closing."));
}

// Case matters here, so addFriendByCode converts to upper case first. "ABCD2345" passes;
// "abcd2345" fails, and so does "ABCD0123" because 0 and 1 are not in the alphabet.
bool isWellFormedFriendCode(const QString& code)
{
    if (code.size() != 8)
        return false;
    const QLatin1StringView alphabet(kAlphabet);
    return std::all_of(code.cbegin(), code.cend(), [alphabet](QChar c) { return alphabet.contains(c); });
}

// Computes the code from the uid alone, so the same user gets the same code on every call. The uid
// is hashed to 32 bits with FNV-1a, one UTF-16 unit per step, and the hash is spelled as eight
// characters. Different uids can share a code, which is why ensureProfile looks at the current
// owner before claiming it.
QString friendCodeForUid(const QString& uid)
{
    quint32 h = 0x811C9DC5u;
    for (const QChar unit : uid) {
        h ^= unit.unicode();
        h *= 0x01000193u;
    }
    QString code;
    code.reserve(8);
    quint32 x = h;
    for (int k = 0; k < 8; ++k) {
        code.append(QLatin1Char(kAlphabet[x % 32]));
        // Eight characters of 5 bits need 40 bits and the hash has 32, so shifting alone would
        // make the last character always 'A'; bits of h are mixed in again at each step. For uid
        // "a" the hash is 0xE40C292C: the first index is 12, 'N', and the second is 9 ^ 22 = 31,
        // '9'.
        x = (x >> 5) ^ (h >> (k + 1));
    }
    return code;
}

SocialRepository::SocialRepository(cloud::CloudFirestore& db, QObject* parent)
    : QObject(parent)
    , db_(db)
{
}

SocialRepository::~SocialRepository() = default;

namespace {

// The limit counts UTF-16 units. When the last unit that fits is the first half of a surrogate
// pair, it is dropped too, so an emoji across the limit disappears whole and the result is one
// unit shorter than the limit.
QString limitedDisplayName(QString name)
{
    if (name.size() <= SocialRepository::kMaxDisplayNameLength)
        return name;
    qsizetype cut = SocialRepository::kMaxDisplayNameLength;
    if (name.at(cut - 1).isHighSurrogate())
        --cut;
    return name.left(cut);
}

// Gives the address back unchanged, or none if it is not an http or https URL with a host, is too
// long or contains white space. An unusable photo therefore does not stop ensureProfile; the
// profile is stored with a null photoUrl.
std::optional<QString> storablePhotoUrl(const std::optional<QString>& photoUrl)
{
    if (!photoUrl)
        return std::nullopt;
    const QUrl url(*photoUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool web = url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
    if (!web || photoUrl->size() > SocialRepository::kMaxPhotoUrlLength
        || std::any_of(photoUrl->cbegin(), photoUrl->cend(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    return photoUrl;
}

} // namespace

QCoro::Task<std::optional<QString>> SocialRepository::ensureProfile(
    QString uid, QString displayName, std::optional<QString> photoUrl)
{
    QPointer<SocialRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const QString code = friendCodeForUid(uid);
    const cloud::DocumentPath profile = cloud::CollectionPath(kUsers).doc(uid);
    const cloud::DocumentPath codeDoc = cloud::CollectionPath(kFriendCodes).doc(code);

    // The code is claimed before the profile names it, so the profile never shows a code that finds
    // somebody else. A code that already names another user stays theirs: writing over it would redirect
    // every friend request meant for them (the access rules refuse that write anyway).
    const cloud::DocumentSnapshot current = co_await db.get(codeDoc);
    stillOpen(self);
    // Taken means that the document names a different uid as text. A code this user claimed
    // earlier counts as free, as does a document whose uid is missing or not text, so
    // ensureProfile can be run again for the same user.
    bool taken = false;
    if (current.exists) {
        const auto named = current.data.find("uid");
        taken = named != current.data.end() && named->is_string()
            && QString::fromStdString(named->get<std::string>()) != uid;
    }
    if (taken) {
        qDebug().noquote() << "[social] friend code" << code
                           << "already belongs to another user; it is left out of this user's profile";
        // codeTakenFor_ remembers the users whose code belongs to somebody else. The signal goes
        // out only when a user enters or leaves this set, so repeated calls with the same outcome
        // stay silent.
        if (!codeTakenFor_.contains(uid)) {
            codeTakenFor_.insert(uid);
            emit friendCodeOwnershipChanged(uid);
        }
    } else {
        Json owner = Json::object();
        owner["uid"] = uid.toStdString();
        co_await db.set(codeDoc, std::move(owner), cloud::SetMode::Merge);
        stillOpen(self);
        if (codeTakenFor_.remove(uid))
            emit friendCodeOwnershipChanged(uid);
    }

    const std::optional<QString> photo = storablePhotoUrl(photoUrl);
    Json fields = Json::object();
    fields["displayName"] = limitedDisplayName(displayName).toStdString();
    fields["photoUrl"] = photo ? Json(photo->toStdString()) : Json(nullptr);
    // Null rather than absent, so that a code stored by an earlier version does not stay behind.
    fields["friendCode"] = taken ? Json(nullptr) : Json(code.toStdString());
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    co_await db.set(profile, std::move(fields), cloud::SetMode::Merge);
    stillOpen(self);
    // An empty result means that the profile was saved without a code, not that saving failed;
    // failures are thrown.
    if (taken)
        co_return std::nullopt;
    co_return code;
}

namespace {

Json relationFields(const char* direction)
{
    Json fields = Json::object();
    fields["status"] = "pending";
    fields["direction"] = direction;
    fields["since"] = cloud::FieldValue::serverTimestamp();
    return fields;
}

} // namespace

// Returns nothing when the request was sent, otherwise the message that says why it was not.
// Database failures are thrown instead of returned.
QCoro::Task<std::optional<QString>> SocialRepository::addFriendByCode(QString me, QString typedCode)
{
    QPointer<SocialRepository> self(this);
    cloud::CloudFirestore& db = db_;
    // Forgives how the code was typed: " abcd2345 " is looked up as "ABCD2345".
    const QString code = typedCode.trimmed().toUpper();
    if (code.isEmpty())
        co_return kEnterCode;
    // The code names a document: only a text that can be a code is looked up.
    if (!isWellFormedFriendCode(code))
        co_return kNoOneFound;

    const cloud::DocumentSnapshot found = co_await db.get(cloud::CollectionPath(kFriendCodes).doc(code));
    stillOpen(self);
    const std::optional<QString> other = found.exists ? textField(found.data, "uid") : std::nullopt;
    // A uid that could not name a document belongs to nobody who can be asked.
    if (!other || cloud::CollectionPath::segmentProblem(*other))
        co_return kNoOneFound;
    if (*other == me)
        co_return kOwnCode;

    const cloud::DocumentPath mine = relation(me, *other);
    const cloud::DocumentPath theirs = relation(*other, me);
    // Only my side is read, and its mere existence ends the call, whatever the status. Entering
    // the code of somebody whose request is still waiting therefore does not accept it;
    // acceptFriend does that.
    const cloud::DocumentSnapshot existing = co_await db.get(mine);
    stillOpen(self);
    if (existing.exists)
        co_return kAlreadyConnected;

    // The two sides get opposite directions: "out" makes the entry outgoing in my list, and "in"
    // makes it incoming in theirs, which is what acceptFriend looks for.
    co_await db.set(mine, relationFields("out"));
    stillOpen(self);
    co_await db.set(theirs, relationFields("in"));
    stillOpen(self);
    co_return std::nullopt;
}

QCoro::Task<bool> SocialRepository::acceptFriend(QString me, QString other)
{
    QPointer<SocialRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath mine = relation(me, other);
    const cloud::DocumentPath theirs = relation(other, me);

    // Only the receiver of a request accepts it, and only once: my side must be an unanswered request
    // from them (absent fields read as "pending" and "in").
    const cloud::DocumentSnapshot current = co_await db.get(mine);
    stillOpen(self);
    if (!current.exists)
        co_return false;
    // Starts from the defaults of Friend, so value_or fills absent fields with "pending" and "in".
    // A side with direction "out" or status "accepted" gives false and nothing is written.
    Friend side;
    side.status = textField(current.data, "status").value_or(side.status);
    side.direction = textField(current.data, "direction").value_or(side.direction);
    if (!side.isIncoming())
        co_return false;

    Json accepted = Json::object();
    accepted["status"] = "accepted";
    // Merge changes the status alone; direction and since stay as the request stored them.
    co_await db.set(mine, accepted, cloud::SetMode::Merge);
    stillOpen(self);
    co_await db.set(theirs, accepted, cloud::SetMode::Merge);
    stillOpen(self);
    co_return true;
}

// Does not look at the status, so the same call ends a friendship, declines a request or withdraws
// one. Both sides are deleted, after which addFriendByCode no longer finds a relation on my side.
QCoro::Task<void> SocialRepository::removeFriend(QString me, QString other)
{
    QPointer<SocialRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath mine = relation(me, other);
    const cloud::DocumentPath theirs = relation(other, me);
    co_await db.remove(mine);
    stillOpen(self);
    co_await db.remove(theirs);
    stillOpen(self);
}

FriendsStream* SocialRepository::streamFriends(const QString& me, QObject* owner)
{
    return new FriendsStream(db_, me, owner);
}

// ---- the friends stream --------------------------------------------------------------------------------

FriendsStream::FriendsStream(cloud::CloudFirestore& db, const QString& me, QObject* owner)
    : QObject(owner)
    , db_(db)
{
    const cloud::CollectionPath friends = cloud::CollectionPath(kUsers).doc(me).collection(kFriends);
    cloud::QueryListener* listener = db.listenQuery(cloud::Query(friends), this);
    connect(listener, &cloud::QueryListener::snapshot, this, &FriendsStream::onSnapshot);
    connect(listener, &cloud::QueryListener::error, this, &FriendsStream::failed);
}

void FriendsStream::onSnapshot(const cloud::QuerySnapshot& snapshot)
{
    // Snapshots can arrive while drain waits for a profile. They queue here and the running loop
    // takes them in order, so an older list is not sent after a newer one.
    pending_.append(snapshot);
    if (!draining_)
        drain();
}

QCoro::Task<void> FriendsStream::drain()
{
    QPointer<FriendsStream> self(this);
    cloud::CloudFirestore& db = db_;
    draining_ = true;
    while (!self->pending_.isEmpty()) {
        const cloud::QuerySnapshot snapshot = self->pending_.takeFirst();
        QList<Friend> friends;
        friends.reserve(snapshot.documents.size());
        for (const cloud::DocumentSnapshot& doc : snapshot.documents) {
            Friend entry;
            entry.uid = doc.id();
            entry.status = textField(doc.data, "status").value_or(entry.status);
            entry.direction = textField(doc.data, "direction").value_or(entry.direction);
            // Profiles are read, not followed: a changed name shows with the next change of the list.
            try {
                const cloud::DocumentSnapshot profile
                    = co_await db.get(cloud::CollectionPath(kUsers).doc(entry.uid));
                if (profile.exists) {
                    entry.displayName = textField(profile.data, "displayName").value_or(entry.displayName);
                    entry.photoUrl = textField(profile.data, "photoUrl");
                }
            } catch (const std::exception&) {
                // The entry keeps the default name, without a photo.
            }
            // Reached after a successful read and after a caught failure, because the stream can
            // be deleted during either wait. Nothing may go through self before this test.
            if (!self)
                co_return;
            friends.append(std::move(entry));
        }
        // latest_ is set first so that slots reading it agree with the signal. A slot may delete
        // the stream, so self is tested again before the loop condition uses it.
        self->latest_ = friends;
        emit self->friendsChanged(friends);
        if (!self)
            co_return;
    }
    // Cleared only when the queue is empty, with no wait in between, so the next snapshot starts a
    // new loop.
    self->draining_ = false;
}

} // namespace corvalis

#include "moc_social_repository.cpp"
