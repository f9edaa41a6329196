/*
 * Carries out the writes to a YouTube account: each public method builds the path, query and
 * optional JSON body for one API call and pairs them with an Operation that says how the answer is
 * judged. All of them end in write(), which gets a token, sends the request once and either
 * returns the answer or throws a YoutubeWriteException with the operation's own text. writeOnly()
 * drops the answer for the calls that need nothing from it, while postCommentReply() reads the new
 * comment's id out of it. The only state is the shared YoutubeApi, which is handed to each
 * coroutine so that no coroutine depends on the service object.
 */
#include "app/chat/youtube/youtube_write_service.h"

#include "app/chat/youtube/youtube_write_exception.h"
#include "platform/json/json.h"

#include <functional>

namespace corvalis {

// How one write is judged: which statuses mean success, and the user's text for a refusal.
struct YoutubeWriteService::Operation {
    // Thrown as the message when the token source gives no token; no request has been sent at that
    // point.
    QString notGranted;
    // Matched exactly, not as a range: with { 200 } alone, a 204 counts as a refusal.
    QList<int> successStatuses;
    // The API refuses a second subscription to the same channel, which leaves the user where they wanted.
    bool duplicateSubscriptionIsSuccess = false;
    // Called only for a status that was not accepted, so it needs no case for success.
    // `apiMessage` is the text taken from the error body, if there was one.
    std::function<QString(int status, const std::optional<QString>& apiMessage)> refusal;
};

namespace {

using Operation = YoutubeWriteService::Operation;

QString sessionExpired()
{
    return QStringLiteral("Your YouTube session expired — try again to re-authorise.");
}

QString sessionExpiredReplying()
{
    return QStringLiteral("Your YouTube session expired — try replying again to re-authorise.");
}

QString apiMessageOr(const std::optional<QString>& apiMessage, const QString& fallback, int status)
{
    // The API's own text wins whole; the fallback must hold a %1 for the status. With no API text,
    // "Failed to post (HTTP %1)." and 429 give "Failed to post (HTTP 429)."
    return apiMessage.value_or(fallback.arg(status));
}

// Deleting and banning are refused for the same reasons, told with the action's own words.
std::function<QString(int, const std::optional<QString>&)> moderationRefusal(QString action)
{
    // The closure owns its copy of the action's words, because it is called long after this
    // function has returned.
    return [action = std::move(action)](int status, const std::optional<QString>& apiMessage) {
        if (status == 403)
            return QStringLiteral("You can’t ") + action
                + QStringLiteral(" — you must be the owner or a moderator of this live stream.");
        if (status == 401)
            return sessionExpired();
        // arg() applies to the last literal only, so the action's words are never searched for a
        // placeholder.
        return apiMessage.value_or(
            QStringLiteral("Could not ") + action + QStringLiteral(" (HTTP %1).").arg(status));
    };
}

// The fields are filled by position: not-granted text, accepted statuses, duplicate flag, refusal.
// Adding or moving a field in Operation means changing each of these builders.
Operation postMessageOperation()
{
    return { QStringLiteral("Sign-in / permission to post was not granted."), { 200 }, false,
        [](int status, const std::optional<QString>& apiMessage) {
            switch (status) {
            case 401:
                return sessionExpiredReplying();
            case 403:
                // For 401 and 403 the fixed text is used even when the API sent its own; only the
                // default case lets the API's text through.
                return QStringLiteral("You can’t post to this chat (it may be members-only, in slow mode, or "
                                      "you’re not permitted to chat here).");
            default:
                return apiMessageOr(apiMessage, QStringLiteral("Failed to post (HTTP %1)."), status);
            }
        } };
}

Operation postCommentReplyOperation()
{
    return { QStringLiteral("Sign-in / permission to reply was not granted."), { 200 }, false,
        [](int status, const std::optional<QString>& apiMessage) {
            switch (status) {
            case 400:
                // This text has no %1 to fill, so it goes through value_or directly rather than
                // apiMessageOr, whose arg() would warn about the missing placeholder.
                return apiMessage.value_or(
                    QStringLiteral("That reply was rejected (it may be empty or too long)."));
            case 401:
                return sessionExpiredReplying();
            case 403:
                return QStringLiteral("You can’t reply to this comment (comments may be turned off or "
                                      "restricted on this video).");
            default:
                return apiMessageOr(apiMessage, QStringLiteral("Failed to reply (HTTP %1)."), status);
            }
        } };
}

// The accepted statuses come from the caller because the two users differ: deleting accepts 200
// and 204, banning only 200.
Operation moderationOperation(QString action, QList<int> successStatuses)
{
    return { QStringLiteral("Permission was not granted."), std::move(successStatuses), false,
        moderationRefusal(std::move(action)) };
}

Operation rateVideoOperation()
{
    return { QStringLiteral("Sign-in / permission to like was not granted."), { 200, 204 }, false,
        [](int status, const std::optional<QString>& apiMessage) {
            switch (status) {
            case 401:
                return sessionExpired();
            case 403:
                return QStringLiteral("You don’t have permission to rate this video.");
            default:
                return apiMessageOr(
                    apiMessage, QStringLiteral("Could not like the video (HTTP %1)."), status);
            }
        } };
}

Operation subscribeOperation()
{
    return { QStringLiteral("Sign-in / permission to subscribe was not granted."), { 200 }, true,
        [](int status, const std::optional<QString>& apiMessage) {
            switch (status) {
            case 401:
                return sessionExpired();
            case 403:
                return QStringLiteral("You don’t have permission to subscribe.");
            default:
                return apiMessageOr(apiMessage, QStringLiteral("Could not subscribe (HTTP %1)."), status);
            }
        } };
}

Operation unsubscribeOperation()
{
    return { QStringLiteral("Permission was not granted."), { 200, 204 }, false,
        [](int status, const std::optional<QString>& apiMessage) {
            switch (status) {
            case 401:
                return sessionExpired();
            // Only unsubscribing gives 404 a meaning of its own. A 403 has no case here and falls
            // to the API's text or "Could not unsubscribe (HTTP 403)."
            case 404:
                return QStringLiteral("You’re not subscribed to that channel.");
            default:
                return apiMessageOr(apiMessage, QStringLiteral("Could not unsubscribe (HTTP %1)."), status);
            }
        } };
}

// Built outside the coroutines: g++ 12 cannot keep an initializer list alive across a co_await.
QStringList writeScopes() { return { QString::fromLatin1(kYoutubeForceSslScope) }; }

// A plain substring test: the reason sits deep inside the error body, and nothing else in it would name it.
bool isDuplicateSubscription(const YoutubeAnswer& answer)
{
    return answer.status == 400 && answer.body.contains("subscriptionDuplicate");
}

YoutubeQuery partSnippet() { return { { QStringLiteral("part"), QStringLiteral("snippet") } }; }

// Json holds its text as UTF-8 std::string, which is what toStdString() produces.
std::string utf8(const QString& text) { return text.toStdString(); }

} // namespace

YoutubeWriteService::YoutubeWriteService(YoutubeApiOptions options)
    : api_(std::make_shared<YoutubeApi>(std::move(options)))
{
}

// Static, with every parameter taken by value: the arguments then live in the coroutine's frame. A
// reference or `this` could dangle, since callers such as postMessage() return as soon as the task
// exists.
QCoro::Task<YoutubeAnswer> YoutubeWriteService::write(std::shared_ptr<YoutubeApi> api, Operation operation,
    http::Method method, QStringList path, YoutubeQuery query, std::optional<Json> body)
{
    const std::optional<QString> token = co_await api->token(writeScopes());
    if (!token)
        throw YoutubeWriteException(operation.notGranted);

    YoutubeAnswer answer
        = co_await api->send(method, std::move(path), std::move(query), std::move(body), *token);
    if (operation.successStatuses.contains(answer.status))
        co_return answer;
    // Returned as a success although the status is 400. For subscribe, a 400 whose body names
    // subscriptionDuplicate ends here; any other 400 goes on to the refusal below.
    if (operation.duplicateSubscriptionIsSuccess && isDuplicateSubscription(answer))
        co_return answer;
    throw YoutubeWriteException(operation.refusal(answer.status, YoutubeApi::extractError(answer.body)));
}

QCoro::Task<void> YoutubeWriteService::writeOnly(std::shared_ptr<YoutubeApi> api, Operation operation,
    http::Method method, QStringList path, YoutubeQuery query, std::optional<Json> body)
{
    co_await write(
        std::move(api), std::move(operation), method, std::move(path), std::move(query), std::move(body));
}

// Not a coroutine itself: it builds the body and hands back writeOnly()'s task, so `this` is not
// needed once it has returned.
QCoro::Task<void> YoutubeWriteService::postMessage(QString liveChatId, QString text)
{
    Json body = { { "snippet",
        { { "liveChatId", utf8(liveChatId) }, { "type", "textMessageEvent" },
            { "textMessageDetails", { { "messageText", utf8(text) } } } } } };
    return writeOnly(api_, postMessageOperation(), http::Method::Post,
        { QStringLiteral("liveChat"), QStringLiteral("messages") }, partSnippet(), std::move(body));
}

QCoro::Task<QString> YoutubeWriteService::postCommentReply(QString parentCommentId, QString text)
{
    return postCommentReply(api_, std::move(parentCommentId), std::move(text));
}

QCoro::Task<QString> YoutubeWriteService::postCommentReply(
    std::shared_ptr<YoutubeApi> api, QString parentCommentId, QString text)
{
    Json body = { { "snippet", { { "parentId", utf8(parentCommentId) }, { "textOriginal", utf8(text) } } } };
    // The path is built with a constructor call, not braces, because this statement contains a
    // co_await; see the note at writeScopes().
    const YoutubeAnswer answer = co_await write(std::move(api), postCommentReplyOperation(),
        http::Method::Post, QStringList(QStringLiteral("comments")), partSnippet(), std::move(body));
    // The reply is posted either way; without an id in the answer the caller makes up a local one.
    const std::optional<Json> decoded = json::tryParse(answer.body);
    // A body that is not JSON, is not an object or has no string id must not throw here: the
    // comment already exists, and an error would invite a second post.
    if (decoded && decoded->is_object()) {
        const auto id = decoded->find("id");
        if (id != decoded->end() && id->is_string())
            co_return json::toQString(*id);
    }
    co_return QString();
}

QCoro::Task<void> YoutubeWriteService::deleteMessage(QString messageId)
{
    return writeOnly(api_, moderationOperation(QStringLiteral("delete this message"), { 200, 204 }),
        http::Method::Delete, { QStringLiteral("liveChat"), QStringLiteral("messages") },
        { { QStringLiteral("id"), messageId } }, std::nullopt);
}

QCoro::Task<void> YoutubeWriteService::banUser(
    QString authorChannelId, QString liveChatId, std::optional<qint64> durationSeconds)
{
    Json snippet = Json::object();
    snippet["liveChatId"] = utf8(liveChatId);
    // The test is whether a duration is present, not its value. With 300 the body says "temporary"
    // with banDurationSeconds 300 and a refusal speaks of "time out this user"; with none it says
    // "permanent", the duration field is left out and the text is "ban this user".
    snippet["type"] = durationSeconds ? "temporary" : "permanent";
    if (durationSeconds)
        snippet["banDurationSeconds"] = *durationSeconds;
    snippet["bannedUserDetails"] = { { "channelId", utf8(authorChannelId) } };
    const QString action
        = durationSeconds ? QStringLiteral("time out this user") : QStringLiteral("ban this user");
    return writeOnly(api_, moderationOperation(action, { 200 }), http::Method::Post,
        { QStringLiteral("liveChat"), QStringLiteral("bans") }, partSnippet(),
        Json { { "snippet", std::move(snippet) } });
}

QCoro::Task<void> YoutubeWriteService::rateVideo(QString rating, QString videoId)
{
    // The whole request is in the query, so there is no body.
    return writeOnly(api_, rateVideoOperation(), http::Method::Post,
        { QStringLiteral("videos"), QStringLiteral("rate") },
        { { QStringLiteral("id"), videoId }, { QStringLiteral("rating"), rating } }, std::nullopt);
}

QCoro::Task<void> YoutubeWriteService::subscribe(QString channelId)
{
    Json body = { { "snippet",
        { { "resourceId", { { "kind", "youtube#channel" }, { "channelId", utf8(channelId) } } } } } };
    return writeOnly(api_, subscribeOperation(), http::Method::Post, { QStringLiteral("subscriptions") },
        partSnippet(), std::move(body));
}

QCoro::Task<void> YoutubeWriteService::unsubscribe(QString subscriptionId)
{
    // Takes the id of the subscription, not of the channel given to subscribe(). subscribe() drops
    // its answer, so the caller has to get this id elsewhere.
    return writeOnly(api_, unsubscribeOperation(), http::Method::Delete, { QStringLiteral("subscriptions") },
        { { QStringLiteral("id"), subscriptionId } }, std::nullopt);
}

} // namespace corvalis
