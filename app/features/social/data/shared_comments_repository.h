#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/repository/chat_repository_records.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

namespace corvalis::cloud {
class CloudFirestore;
}

namespace corvalis {

// Messages a user shares with friends who watch the same feed: one session crvSharedComments/<uid>__<video>
// with one comment document per message. Nothing here reads them back. Operations stop after a wait when
// the repository has gone, failing with CANCELLED.
class SharedCommentsRepository : public QObject {
    Q_OBJECT
public:
    // One commit holds at most this many comments.
    static constexpr int kMaxMessagesPerShare = 500;

    explicit SharedCommentsRepository(cloud::CloudFirestore& db, QObject* parent = nullptr);
    ~SharedCommentsRepository() override;

    // The user id, "__", the video id.
    static QString sessionId(const QString& uid, const QString& videoId);

    // Merges {sharerUid, videoId, title, channelTitle, updatedAt} into the session. Throws
    // cloud::CloudError.
    QCoro::Task<void> ensureSession(QString uid, ChatResolution resolution);

    // The session first, then every message as {authorName, text, byUid, at} in one batch, so all of them
    // are written or none is (an empty list commits an empty batch). A message shared again replaces its
    // document. Throws cloud::CloudError; with more than kMaxMessagesPerShare messages, or an id that
    // cannot name a document, before anything is written.
    QCoro::Task<void> shareAll(QString uid, ChatResolution resolution, QList<ChatMessage> messages);

private:
    cloud::CloudFirestore& db_;
};

} // namespace corvalis
