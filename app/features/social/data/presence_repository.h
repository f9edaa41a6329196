#pragma once

#include "app/chat/repository/chat_repository_records.h"
#include "app/features/social/data/social_repository.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace corvalis::cloud {
class CloudFirestore;
}

namespace corvalis {

// A friend who shares the feed they are watching, and which one.
struct LiveFriend {
    QString displayName;
    std::optional<QString> photoUrl;
    QString videoId;
    std::optional<QString> title;
    std::optional<QString> channelTitle;

    friend bool operator==(const LiveFriend&, const LiveFriend&) = default;
};

// The accepted friends who share a feed, following the friends list: for every list, each accepted
// friend's presence is read once, one after another, and the list of those sharing a video is sent. A
// presence is not followed: a friend who starts or stops sharing shows with the next change of the friends
// list, or when the stream is made again. Lists go out in the order the friends lists came.
class LiveFriendsStream : public QObject {
    Q_OBJECT
public:
    // Follows `friends`, which it takes as its child.
    LiveFriendsStream(cloud::CloudFirestore& db, FriendsStream* friends, QObject* owner);

    const std::optional<QList<LiveFriend>>& latest() const { return latest_; }

    // Whether one presence document lists its user: it exists, `sharing` is exactly true and `videoId` is
    // a non-empty text. Throws json::FormatError for a value of the wrong type.
    static std::optional<LiveFriend> fromPresence(
        const Friend& friendEntry, const cloud::DocumentSnapshot& doc);

signals:
    void liveFriendsChanged(const QList<corvalis::LiveFriend>& friends);
    // The friends list stopped for good; no list follows.
    void failed(const corvalis::cloud::CloudError& error);

private:
    void onFriends(const QList<Friend>& friends);
    QCoro::Task<void> drain();

    cloud::CloudFirestore& db_;
    QList<QList<Friend>> pending_;
    bool draining_ = false;
    std::optional<QList<LiveFriend>> latest_;
};

// Who shares which feed: crvPresence/<uid>, written by its user and read by their accepted friends.
// Operations stop after a wait when the repository has gone, failing with CANCELLED.
class PresenceRepository : public QObject {
    Q_OBJECT
public:
    // `social` must outlive the repository.
    PresenceRepository(cloud::CloudFirestore& db, SocialRepository& social, QObject* parent = nullptr);
    ~PresenceRepository() override;

    // Replaces the user's presence with {sharing true, the resolution's video id, live chat id, title and
    // channel title, updatedAt}. Throws cloud::CloudError.
    QCoro::Task<void> share(QString uid, ChatResolution resolution);
    // Merges {sharing false, updatedAt}: the last video's fields stay. Throws cloud::CloudError.
    QCoro::Task<void> stopSharing(QString uid);
    // The user's accepted friends who share a feed; a child of `owner`. Throws cloud::CloudError when
    // `uid` cannot name a document or the database cannot listen.
    LiveFriendsStream* streamFriendsLive(const QString& uid, QObject* owner);

private:
    cloud::CloudFirestore& db_;
    SocialRepository& social_; // outlives this repository
};

} // namespace corvalis

Q_DECLARE_METATYPE(corvalis::LiveFriend)
