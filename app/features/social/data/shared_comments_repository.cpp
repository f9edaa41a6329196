/*
 * Copies chat messages into the comments collection of a session document in the cloud database.
 * shareAll checks the count, builds the whole batch in memory, waits for ensureSession to write
 * the parent session and then commits the comments. Both coroutines take their arguments by value,
 * which keeps the data alive across the waits.
 */
#include "app/features/social/data/shared_comments_repository.h"

#include "app/features/social/data/social_repository.h"
#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_api/field_value.h"

#include <QPointer>

namespace corvalis {

namespace {

const auto kSessions = QStringLiteral("crvSharedComments");
const auto kComments = QStringLiteral("comments");

} // namespace

SharedCommentsRepository::SharedCommentsRepository(cloud::CloudFirestore& db, QObject* parent)
    : QObject(parent)
    , db_(db)
{
}

SharedCommentsRepository::~SharedCommentsRepository() = default;

// Depends on its two inputs alone, so ensureSession and shareAll reach the same document: user
// "u1" and video "v9" give "u1__v9".
QString SharedCommentsRepository::sessionId(const QString& uid, const QString& videoId)
{
    return uid + QStringLiteral("__") + videoId;
}

QCoro::Task<void> SharedCommentsRepository::ensureSession(QString uid, ChatResolution resolution)
{
    QPointer<SharedCommentsRepository> self(this);
    cloud::CloudFirestore& db = db_;
    const cloud::DocumentPath path = cloud::CollectionPath(kSessions).doc(sessionId(uid, resolution.videoId));
    Json fields = Json::object();
    fields["sharerUid"] = uid.toStdString();
    fields["videoId"] = resolution.videoId.toStdString();
    fields["title"] = json::orNull(resolution.title);
    fields["channelTitle"] = json::orNull(resolution.channelTitle);
    fields["updatedAt"] = cloud::FieldValue::serverTimestamp();
    // Merge keeps other fields of the session and lets the call be repeated for the same video,
    // which happens whenever shareAll is used again.
    co_await db.set(path, std::move(fields), cloud::SetMode::Merge);
    if (!self)
        throw repositoryClosedError();
}

QCoro::Task<void> SharedCommentsRepository::shareAll(
    QString uid, ChatResolution resolution, QList<ChatMessage> messages)
{
    QPointer<SharedCommentsRepository> self(this);
    cloud::CloudFirestore& db = db_;
    // 500 messages pass and 501 throw, before a path is built or a write begins.
    if (messages.size() > kMaxMessagesPerShare)
        throw cloud::CloudError(QString::fromLatin1(cloud::errc::kInvalidArgument),
            QStringLiteral("At most %1 messages can be shared at once.").arg(kMaxMessagesPerShare));
    // Every path is made before the first write, so an id that cannot name a document writes nothing.
    const cloud::CollectionPath comments
        = cloud::CollectionPath(kSessions).doc(sessionId(uid, resolution.videoId)).collection(kComments);
    cloud::WriteBatch batch;
    for (const ChatMessage& message : std::as_const(messages)) {
        Json fields = Json::object();
        fields["authorName"] = message.authorName.toStdString();
        fields["text"] = message.text.toStdString();
        fields["byUid"] = uid.toStdString();
        fields["at"] = cloud::FieldValue::serverTimestamp();
        batch.set(comments.doc(message.id), std::move(fields));
    }

    // The session is not part of the batch: if the commit below fails, the session stays written
    // while none of the comments is.
    co_await ensureSession(uid, resolution);
    if (!self)
        throw repositoryClosedError();
    co_await db.commit(std::move(batch));
    if (!self)
        throw repositoryClosedError();
}

} // namespace corvalis

#include "moc_shared_comments_repository.cpp"
