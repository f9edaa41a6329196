/*
 * Describes each backend operation as one request to the API client: path segments, query pairs or
 * a JSON body, and the function that parses the answer. The methods hand back the client's task
 * without awaiting it, so its failures reach the caller untouched. Paging is driven from outside:
 * the caller passes the cursor or page token of one answer into the next call.
 */
#include "app/chat/repository/chat_repository.h"

#include "app/core/api/api_client.h"

namespace corvalis {

namespace {

// Unwraps the lookup's object so that callers get the bare id. An answer without a text "videoId"
// throws json::FormatError rather than giving an empty id.
QString requireLiveVideoId(const Json& answer)
{
    json::expectObject(answer, "live lookup answer");
    return json::requireString(answer, "videoId");
}

} // namespace

// Keeps a reference, not a copy: the client must outlive this repository.
ChatRepository::ChatRepository(ApiClient& api)
    : api_(api)
{
}

QCoro::Task<ChatResolution> ChatRepository::resolve(QString input, bool forceComments)
{
    ApiQuery query { { QStringLiteral("video"), input } };
    if (forceComments)
        query.append({ QStringLiteral("mode"), QStringLiteral("comments") });
    return api_.get({ QStringLiteral("chat"), QStringLiteral("resolve") }, &ChatResolution::fromJson, query);
}

QCoro::Task<ChatPage> ChatRepository::fetchMessages(QString liveChatId, std::optional<QString> cursor)
{
    ApiQuery query;
    // Presence is tested, not content: no cursor leaves "after" out of the query, while a present
    // but empty one is still added.
    if (cursor)
        query.append({ QStringLiteral("after"), *cursor });
    // The id is one path segment: whatever it holds, it cannot reach another path or add a query. A busy
    // chat's page is hundreds of messages every second or two: read on a worker, so that the screens only
    // take in the finished page.
    return api_.getOffThread(
        { QStringLiteral("chat"), liveChatId, QStringLiteral("messages") }, &ChatPage::fromJson, query);
}

QCoro::Task<QuotaStatus> ChatRepository::fetchQuota()
{
    return api_.get({ QStringLiteral("chat"), QStringLiteral("quota") }, &QuotaStatus::fromJson);
}

QCoro::Task<ChannelVideosPage> ChatRepository::fetchChannelVideos(
    QString channel, std::optional<QString> after)
{
    ApiQuery query { { QStringLiteral("channel"), channel } };
    if (after)
        query.append({ QStringLiteral("pageToken"), *after });
    return api_.get(
        { QStringLiteral("channel"), QStringLiteral("videos") }, &ChannelVideosPage::fromJson, query);
}

QCoro::Task<ChannelInfo> ChatRepository::fetchChannelInfo(QString channel)
{
    return api_.get({ QStringLiteral("channel"), QStringLiteral("info") }, &ChannelInfo::fromJson,
        { { QStringLiteral("channel"), channel } });
}

QCoro::Task<QString> ChatRepository::findLiveVideoForChannel(QString channel)
{
    return api_.get({ QStringLiteral("channel"), QStringLiteral("live") }, &requireLiveVideoId,
        { { QStringLiteral("channel"), channel } });
}

QCoro::Task<QList<ConversionResult>> ChatRepository::convertAmounts(QList<ConversionItem> items)
{
    // Results are matched to items by position, so the items go out in order with none left out.
    // Starting from an explicit array makes an empty input an empty list in the body. One item of
    // 5 in "USD" gives {"items": [{"amount": 5.0, "currency": "USD"}]}.
    Json list = Json::array();
    for (const ConversionItem& item : items)
        list.push_back(item.toJson());
    Json body = Json::object();
    body["items"] = std::move(list);
    return api_.post({ QStringLiteral("chat"), QStringLiteral("convert") }, std::move(body),
        &ConversionResult::listFromAnswer);
}

} // namespace corvalis
