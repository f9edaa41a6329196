#pragma once

#include "app/chat/youtube/youtube_api.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvalis {

// Every write to the user's YouTube account, straight against the YouTube Data API with the user's OAuth
// token: posting into a live chat, replying to a comment, deleting a chat message, banning or timing out a
// chat user, rating a video, subscribing and unsubscribing. Callers pass the write-consent gate first.
// It keeps nothing between calls and retries nothing; a request under way finishes even when the service
// is destroyed first.
//
// Refusals (no permission, an HTTP status the operation does not accept) are YoutubeWriteException, whose
// message is shown as it stands. No answer at all is YoutubeTransportError, and a failure of the token
// source reaches the caller as it is.
class YoutubeWriteService {
public:
    explicit YoutubeWriteService(YoutubeApiOptions options);

    QCoro::Task<void> postMessage(QString liveChatId, QString text);
    // The new comment's id, or "" when the answer names none.
    QCoro::Task<QString> postCommentReply(QString parentCommentId, QString text);
    QCoro::Task<void> deleteMessage(QString messageId);
    // Temporary exactly when a duration is given, permanent otherwise.
    QCoro::Task<void> banUser(
        QString authorChannelId, QString liveChatId, std::optional<qint64> durationSeconds = std::nullopt);
    // `rating` is "like", or "none" to take a like back.
    QCoro::Task<void> rateVideo(QString rating, QString videoId);
    // Already subscribed counts as success.
    QCoro::Task<void> subscribe(QString channelId);
    QCoro::Task<void> unsubscribe(QString subscriptionId);

    // How one write is judged; each operation has its own.
    struct Operation;

private:
    // Sends one write and gives the answer when the operation accepts its status; throws the
    // operation's YoutubeWriteException otherwise.
    static QCoro::Task<YoutubeAnswer> write(std::shared_ptr<YoutubeApi> api, Operation operation,
        http::Method method, QStringList path, YoutubeQuery query, std::optional<Json> body);
    static QCoro::Task<void> writeOnly(std::shared_ptr<YoutubeApi> api, Operation operation,
        http::Method method, QStringList path, YoutubeQuery query, std::optional<Json> body);
    static QCoro::Task<QString> postCommentReply(
        std::shared_ptr<YoutubeApi> api, QString parentCommentId, QString text);

    std::shared_ptr<YoutubeApi> api_;
};

} // namespace corvalis
