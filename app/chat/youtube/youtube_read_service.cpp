/*
 * Reads the signed-in user's own channel and subscriptions through the YouTube API and turns the
 * JSON into plain records. Both reads first ask for a token with the read-only scope and throw
 * when there is none, then send, check the status and parse. The channel takes one request; the
 * subscriptions take one per page, each page naming the token of the next. Optional parts of an
 * entry fall back to a default or stay unset, while a failed status becomes an exception with text
 * for the user, unless some subscriptions were already collected.
 */
#include "app/chat/youtube/youtube_read_service.h"

#include "app/chat/youtube/youtube_read_exception.h"
#include "platform/json/json.h"

namespace corvalis {

namespace {

// Static, so that the reference objectOrEmpty gives out stays valid after the call.
const Json& emptyObject()
{
    static const Json empty = Json::object();
    return empty;
}

// A member object of `object`, or an empty object when it is missing; another type is a FormatError.
const Json& objectOrEmpty(const Json& object, std::string_view key)
{
    const Json* member = json::optObject(object, key);
    return member ? *member : emptyObject();
}

// The first of "high", "medium" and "default" that carries a url. A thumbnails value of any other shape
// only means there is no picture.
std::optional<QString> bestThumbnail(const Json& snippet)
{
    const auto thumbnails = snippet.find("thumbnails");
    if (thumbnails == snippet.end() || !thumbnails->is_object())
        return std::nullopt;
    // The order is the preference: with an empty "high" url and a filled "medium" one, the medium
    // picture is taken.
    for (const char* size : { "high", "medium", "default" }) {
        const auto entry = thumbnails->find(size);
        if (entry == thumbnails->end() || !entry->is_object())
            continue;
        const auto url = entry->find("url");
        if (url != entry->end() && url->is_string() && !url->get_ref<const std::string&>().empty())
            return json::toQString(*url);
    }
    return std::nullopt;
}

// The `items` of a page; a body that is not an object has none.
const Json* itemsOf(const Json& body) { return body.is_object() ? json::optArray(body, "items") : nullptr; }

// Lists built outside the coroutines: g++ 12 cannot keep an initializer list alive across a co_await.
QStringList readScopes() { return { QString::fromLatin1(kYoutubeReadOnlyScope) }; }

YoutubeQuery myChannelQuery()
{
    return { { QStringLiteral("part"), QStringLiteral("snippet") },
        { QStringLiteral("mine"), QStringLiteral("true") } };
}

YoutubeQuery subscriptionsQuery(const std::optional<QString>& pageToken)
{
    YoutubeQuery query {
        { QStringLiteral("part"), QStringLiteral("snippet") },
        { QStringLiteral("mine"), QStringLiteral("true") },
        { QStringLiteral("maxResults"), QString::number(YoutubeReadService::kSubscriptionsPageSize) },
        { QStringLiteral("order"), QStringLiteral("alphabetical") },
    };
    // The first request goes out without this parameter; later ones repeat the same query with the
    // token of the page before, which is how the list is continued.
    if (pageToken)
        query.append({ QStringLiteral("pageToken"), *pageToken });
    return query;
}

} // namespace

// The API object is shared rather than owned alone: each read below receives its own pointer to
// it, which keeps it alive while a request is pending even if the service is destroyed meanwhile.
YoutubeReadService::YoutubeReadService(YoutubeApiOptions options)
    : api_(std::make_shared<YoutubeApi>(std::move(options)))
{
}

QCoro::Task<std::optional<MyChannel>> YoutubeReadService::fetchMyChannel() { return fetchMyChannel(api_); }

// Gives the channels alone; a caller that must know whether the list was cut short by a failed
// page needs readSubscriptions.
QCoro::Task<QList<SubscribedChannel>> YoutubeReadService::fetchSubscriptions()
{
    SubscriptionsRead read = co_await readSubscriptions(api_);
    co_return std::move(read.channels);
}

QCoro::Task<SubscriptionsRead> YoutubeReadService::readSubscriptions() { return readSubscriptions(api_); }

QCoro::Task<std::optional<MyChannel>> YoutubeReadService::fetchMyChannel(std::shared_ptr<YoutubeApi> api)
{
    const std::optional<QString> token = co_await api->token(readScopes());
    if (!token)
        throw YoutubeReadException(
            QStringLiteral("Permission to read your YouTube channel was not granted."));

    const YoutubeAnswer answer = co_await api->send(
        http::Method::Get, QStringList(QStringLiteral("channels")), myChannelQuery(), std::nullopt, *token);
    if (answer.status != 200) {
        // The server's message comes first. A 503 with an HTML body has none, so the text becomes
        // "Failed to load your channel (HTTP 503)."
        throw YoutubeReadException(
            YoutubeApi::extractError(answer.body)
                .value_or(QStringLiteral("Failed to load your channel (HTTP %1).").arg(answer.status)));
    }

    const Json body = json::parse(answer.body);
    // `items`, and the item and snippet references taken from it, point into `body`, so `body` has
    // to stay in scope until the record is filled.
    const Json* items = itemsOf(body);
    // An account without a channel is a normal result, told apart from a refusal, which has thrown
    // above.
    if (!items || items->empty())
        co_return std::nullopt;

    const Json& item = items->front();
    json::expectObject(item, "channel");
    const Json& snippet = objectOrEmpty(item, "snippet");
    MyChannel channel;
    channel.channelId = json::stringOr(item, "id");
    channel.title = json::stringOr(snippet, "title", QStringLiteral("My channel"));
    channel.handle = json::optString(snippet, "customUrl");
    channel.thumbnailUrl = bestThumbnail(snippet);
    co_return channel;
}

QCoro::Task<SubscriptionsRead> YoutubeReadService::readSubscriptions(std::shared_ptr<YoutubeApi> api)
{
    // Asked for once and used for every page, so a long list does not go back to the token source
    // between requests.
    const std::optional<QString> token = co_await api->token(readScopes());
    if (!token)
        throw YoutubeReadException(QStringLiteral("Permission to read your subscriptions was not granted."));

    QList<SubscribedChannel> channels;
    std::optional<QString> pageToken;
    // The page limit ends the loop even if the server keeps naming a next page.
    for (int page = 0; page < kMaxSubscriptionPages; ++page) {
        const YoutubeAnswer answer
            = co_await api->send(http::Method::Get, QStringList(QStringLiteral("subscriptions")),
                subscriptionsQuery(pageToken), std::nullopt, *token);
        if (answer.status != 200) {
            // Once at least one channel has been collected, a refused page ends the read with what
            // there is, and false marks the list as incomplete. With nothing collected the refusal
            // is thrown. A request that got no answer does not come here, since send throws.
            if (!channels.isEmpty())
                co_return SubscriptionsRead { std::move(channels), false };
            throw YoutubeReadException(
                YoutubeApi::extractError(answer.body)
                    .value_or(QStringLiteral("Failed to load subscriptions (HTTP %1).").arg(answer.status)));
        }

        const Json body = json::parse(answer.body);
        if (const Json* items = itemsOf(body)) {
            for (const Json& item : *items) {
                json::expectObject(item, "subscription");
                const Json& snippet = objectOrEmpty(item, "snippet");
                const Json& resource = objectOrEmpty(snippet, "resourceId");
                SubscribedChannel channel;
                channel.channelId = json::stringOr(resource, "channelId");
                if (channel.channelId.isEmpty())
                    continue;
                channel.title = json::stringOr(snippet, "title", QStringLiteral("Unknown"));
                channel.thumbnailUrl = bestThumbnail(snippet);
                channel.subscriptionId = json::optString(item, "id");
                channels.append(std::move(channel));
            }
        }

        // An empty token would only ask for the first page again.
        pageToken = body.is_object() ? json::optString(body, "nextPageToken") : std::nullopt;
        if (!pageToken || pageToken->isEmpty())
            break;
    }
    co_return SubscriptionsRead { std::move(channels), true };
}

} // namespace corvalis
