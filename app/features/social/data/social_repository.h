#pragma once

#include "app/features/social/data/social_models.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace corvalis {

// A user's 8-character friend code: 32-bit FNV-1a over the uid's UTF-16 code units, spelled in an alphabet
// without the look-alikes I, O, 0 and 1. The same uid always gives the same code, on every device.
QString friendCodeForUid(const QString& uid);

// True for exactly eight characters of the code alphabet (upper case). Only such a text is ever used as
// the id of a code document.
bool isWellFormedFriendCode(const QString& code);

// The friends list of one user, following crvUsers/<me>/friends. Every change of that collection becomes
// one list, in the order the changes came: a change that arrives while the previous list is still being
// made (one profile read per friend, one after another) waits for it. Deleting the stream stops it.
class FriendsStream : public QObject {
    Q_OBJECT
public:
    // Starts listening at once; throws cloud::CloudError when `me` cannot name a document or the
    // database cannot listen.
    FriendsStream(cloud::CloudFirestore& db, const QString& me, QObject* owner);

    // The last list sent, or none before the first.
    const std::optional<QList<Friend>>& latest() const { return latest_; }

signals:
    void friendsChanged(const QList<corvalis::Friend>& friends);
    // The listener has stopped for good; no list follows.
    void failed(const corvalis::cloud::CloudError& error);

private:
    void onSnapshot(const cloud::QuerySnapshot& snapshot);
    QCoro::Task<void> drain();

    cloud::CloudFirestore& db_;
    QList<cloud::QuerySnapshot> pending_;
    bool draining_ = false;
    std::optional<QList<Friend>> latest_;
};

// The social documents in the cloud database: the signed-in user's public profile crvUsers/<uid>, the code
// index crvFriendCodes/<code>, and the relations crvUsers/<uid>/friends/<otherUid>, one document on each
// side. Writes that touch both sides are two writes, one after the other, not a transaction: when the
// second fails, the first stays.
//
// Every operation may outlive the repository (start-up does not wait for ensureProfile): after each wait
// it checks that the repository still exists, and otherwise stops without touching it and fails with
// CANCELLED.
class SocialRepository : public QObject {
    Q_OBJECT
public:
    explicit SocialRepository(cloud::CloudFirestore& db, QObject* parent = nullptr);
    ~SocialRepository() override;

    // Makes the code document name this uid, then merges {displayName, photoUrl, friendCode, updatedAt}
    // into the user's profile. When the code document already names another user (two uids whose codes
    // coincide, or someone who claimed this user's code first), the code finds that user: it is left out of
    // the profile (friendCode null), logged, remembered (friendCodeBelongsToAnotherUser) and not returned.
    // Completes with the user's code, or none in that case. A display name longer than the profile allows
    // is shortened and a photo address that is not http or https is left out, so the write is never
    // refused for them. Throws cloud::CloudError when a read or write fails (or the uid cannot name a
    // document).
    QCoro::Task<std::optional<QString>> ensureProfile(
        QString uid, QString displayName, std::optional<QString> photoUrl);

    // Whether the last ensureProfile for this uid found its friend code naming someone else, so that the
    // code must not be shown as the user's own.
    bool friendCodeBelongsToAnotherUser(const QString& uid) const { return codeTakenFor_.contains(uid); }

    // Sends a friend request to the owner of a typed code (trimmed and upper-cased first): my side
    // {pending, out}, then theirs {pending, in}. Completes with none on success, or with the text that
    // tells the user why nothing was sent: kEnterCode, kNoOneFound (also for a text that cannot be a
    // code, which is never looked up), kOwnCode or kAlreadyConnected. Throws cloud::CloudError when a read
    // or write fails.
    QCoro::Task<std::optional<QString>> addFriendByCode(QString me, QString typedCode);

    // Accepts the request `other` sent: my side, then theirs, become "accepted". Only an incoming request
    // that is still pending is accepted; for anything else nothing is written and it completes with false.
    QCoro::Task<bool> acceptFriend(QString me, QString other);

    // Declines, cancels or ends a relation: deletes my side, then theirs.
    QCoro::Task<void> removeFriend(QString me, QString other);

    // My friends list; a child of `owner`. Throws cloud::CloudError as FriendsStream does.
    FriendsStream* streamFriends(const QString& me, QObject* owner);

    cloud::CloudFirestore& database() const { return db_; }

    static const QString kEnterCode;
    static const QString kNoOneFound;
    static const QString kOwnCode;
    static const QString kAlreadyConnected;

    // The limits the access rules set on a profile.
    static constexpr qsizetype kMaxDisplayNameLength = 200;
    static constexpr qsizetype kMaxPhotoUrlLength = 2048;

signals:
    // friendCodeBelongsToAnotherUser(uid) has changed.
    void friendCodeOwnershipChanged(const QString& uid);

private:
    cloud::CloudFirestore& db_;
    QSet<QString> codeTakenFor_;
};

// The error an operation ends with when its repository went away while it waited.
cloud::CloudError repositoryClosedError();

} // namespace corvalis
