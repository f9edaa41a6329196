/*
 * Answers a subset of the YouTube Data API v3 from memory: the caller's channel and subscriptions,
 * chat posts, deletions and bans, ratings and comment replies. youtube() picks the handler by
 * method and path and passes it to guarded(). A handler checks its query and body first, then
 * calls authorise(), which finds the token's grant and charges quota, and then reads or changes
 * state. So a malformed request costs nothing, while a lookup that fails afterwards has been paid
 * for. Subscriptions and ratings are kept per user in users_, and successful writes are logged in
 * writes_.
 */
#include "tools/standin/standin.h"

#include <algorithm>

namespace corvalis::standin {

namespace {

// One budget for all users together, counted in youtubeUsed_. At 50 units a write, 200 writes use
// it up.
constexpr int kYoutubeDailyUnits = 10000;
constexpr int kSubscriptionsPerPage = 50;
const char kReadScope[] = "https://www.googleapis.com/auth/youtube.readonly";
const char kWriteScope[] = "https://www.googleapis.com/auth/youtube.force-ssl";

// Words a failure for guarded(). Four statuses have a reason of their own; the rest keep their
// status with the reason backendError, so 500 and 503 differ in the code alone.
ScriptedResponse youtubeFault(int status)
{
    switch (status) {
    case 401:
        return youtubeError(401, QStringLiteral("authError"),
            QStringLiteral("Request had invalid authentication credentials."));
    case 403:
        return youtubeError(
            403, QStringLiteral("forbidden"), QStringLiteral("The caller does not have permission."));
    case 404:
        return youtubeError(404, QStringLiteral("notFound"), QStringLiteral("The resource was not found."));
    case 429:
        return youtubeError(429, QStringLiteral("rateLimitExceeded"), QStringLiteral("Too many requests."));
    default:
        return youtubeError(status, QStringLiteral("backendError"), QStringLiteral("Backend Error"));
    }
}

ScriptedResponse badRequest(const QString& message)
{
    return youtubeError(400, QStringLiteral("badRequest"), message);
}

// The snippet object of a write body, after checking the body's outer shape.
std::variant<Json, ScriptedResponse> snippetOf(const RecordedRequest& request, const QStringList& keys)
{
    // The checks run from the outside in: a readable body, no top-level key but “snippet”, an
    // object under it, then its keys against the caller's list. The values inside are left to the
    // caller.
    const JsonBody body = readJsonBody(request);
    if (!body.error.isEmpty())
        return badRequest(body.error);
    if (const QString error = checkObjectKeys(body.value, { "snippet" }); !error.isEmpty())
        return badRequest(error);
    const auto snippet = body.value.find("snippet");
    if (snippet == body.value.end() || !snippet->is_object())
        return badRequest(QStringLiteral("The body needs a “snippet” object."));
    if (const QString error = checkObjectKeys(*snippet, keys); !error.isEmpty())
        return badRequest(error);
    // body ends with this function, so the variant takes a copy of the snippet.
    return *snippet;
}

// Returns an empty string for a missing key, for a value that is not a string and for an empty
// string alike, so callers can refuse all three with a single isEmpty() test.
QString textAt(const Json& object, const char* key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? json::toQString(*it) : QString();
}

} // namespace

// Strips the youtube/v3 prefix and compares the rest with exact paths, so the length test ahead of
// s[0] and s[1] is the one bounds check needed. Query and token are left to the handlers, while an
// unwanted body is refused here, before guarded().
ScriptedResponse StandIn::youtube(const RecordedRequest& request, const Target& target)
{
    const QStringList& s = target.segments;
    if (s.size() < 3 || s[0] != QLatin1String("youtube") || s[1] != QLatin1String("v3"))
        return youtubeError(404, QStringLiteral("notFound"), QStringLiteral("Not found."));
    const QStringList rest = s.mid(2);
    const QByteArray& m = request.method;
    struct Route {
        bool matches;
        const char* endpoint;
        Handler handler;
    };
    const Route routes[] = {
        { m == "GET" && rest == QStringList { "channels" }, "yt-my-channel", &StandIn::ytMyChannel },
        { m == "GET" && rest == QStringList { "subscriptions" }, "yt-subscriptions",
            &StandIn::ytSubscriptions },
        { m == "POST" && rest == QStringList { "subscriptions" }, "yt-subscribe", &StandIn::ytSubscribe },
        { m == "DELETE" && rest == QStringList { "subscriptions" }, "yt-unsubscribe",
            &StandIn::ytUnsubscribe },
        { m == "POST" && rest == QStringList { "liveChat", "messages" }, "yt-post-message",
            &StandIn::ytPostMessage },
        { m == "DELETE" && rest == QStringList { "liveChat", "messages" }, "yt-delete-message",
            &StandIn::ytDeleteMessage },
        { m == "POST" && rest == QStringList { "liveChat", "bans" }, "yt-ban", &StandIn::ytBan },
        { m == "POST" && rest == QStringList { "videos", "rate" }, "yt-rate", &StandIn::ytRate },
        { m == "POST" && rest == QStringList { "comments" }, "yt-reply", &StandIn::ytReply },
    };
    for (const Route& route : routes) {
        if (route.matches) {
            // videos/rate is a POST whose parameters travel in the query, so it is grouped with
            // GET and DELETE. The POST handlers that do take a body read it through snippetOf().
            if ((m == "GET" || m == "DELETE" || rest == QStringList { "videos", "rate" })
                && !request.body.isEmpty())
                return badRequest(QStringLiteral("This request carries no body."));
            return guarded(QString::fromLatin1(route.endpoint), request, target, route.handler, youtubeFault);
        }
    }
    return youtubeError(404, QStringLiteral("notFound"),
        QStringLiteral("No such method: %1 %2.").arg(QString::fromLatin1(m), rest.join(QLatin1Char('/'))));
}

// Returns the grant behind the bearer token, or the refusal to send. It tests header, token, scope
// and quota in that order and charges cost at the very end, so a call refused here is free.
// Callers must look for the refusal with get_if before they take the Grant out.
std::variant<StandIn::Grant, ScriptedResponse> StandIn::authorise(
    const RecordedRequest& request, bool write, int cost)
{
    if (!request.hasHeader("Authorization"))
        return youtubeError(401, QStringLiteral("required"), QStringLiteral("Login Required."));
    const QByteArray header = request.header("Authorization");
    // “Bearer ” is seven characters long, so a size of 7 means an empty token. A space after the
    // prefix would mean more than one word.
    if (!header.startsWith("Bearer ") || header.size() <= 7 || header.mid(7).contains(' '))
        return badRequest(
            QStringLiteral("The Authorization header must be “Bearer ” followed by an access token."));
    const auto it = accessTokens_.constFind(QString::fromLatin1(header.mid(7)));
    // Because of <=, a token stops working at the very microsecond it expires.
    if (it == accessTokens_.constEnd() || it->expiresAtMicros <= now().micros())
        return youtubeError(401, QStringLiteral("authError"),
            QStringLiteral("Request had invalid authentication credentials."));
    const Grant& grant = it->grant;
    // The write scope covers reading too, but the read scope does not cover a write.
    const bool canRead = grant.scopes.contains(QLatin1String(kReadScope))
        || grant.scopes.contains(QLatin1String(kWriteScope));
    if (write ? !grant.scopes.contains(QLatin1String(kWriteScope)) : !canRead)
        return youtubeError(403, QStringLiteral("insufficientPermissions"),
            QStringLiteral("Request had insufficient authentication scopes."));
    rollQuotaPeriod();
    // The budget may be used up exactly: with 9950 used, a write of 50 passes and reaches 10000;
    // with 9951 it is refused, though a read costing 1 still fits. quotaExceeded_ refuses whatever
    // the count is.
    if (quotaExceeded_ || youtubeUsed_ + cost > kYoutubeDailyUnits)
        return youtubeError(403, QStringLiteral("quotaExceeded"),
            QStringLiteral("The request cannot be completed because you have exceeded your quota."));
    youtubeUsed_ += cost;
    return grant;
}

// Gives a user one lasting identity: the channel id is derived from the lower-cased address, so
// ytMyChannel(), chat posts and replies agree on it. Without a display name, the part of the
// address before the @ serves as the name.
ChatAuthor StandIn::authorFor(const Grant& grant) const
{
    ChatAuthor author;
    author.name = grant.name.isEmpty() ? grant.email.section(QLatin1Char('@'), 0, 0) : grant.name;
    author.channelId = QStringLiteral("UC") + stableId("me:" + grant.email.toLower().toUtf8(), 22);
    author.photoUrl = catalogue_->avatarUrl(author.channelId);
    return author;
}

// Creates the record on a user's first call and returns the stored one after that. The key is
// lower-cased, so spellings of an address that differ in case share a record. The reference points
// into users_, so do not keep it across a call that may insert another user.
StandIn::UserData& StandIn::userData(const Grant& grant)
{
    const QString key = grant.email.toLower();
    auto it = users_.find(key);
    if (it == users_.end()) {
        UserData data;
        // Enough subscriptions for two pages, and some channels left to subscribe to.
        for (int i = 0; i < 65; ++i)
            data.subscriptions.append(
                { QStringLiteral("sub-") + stableId(key.toUtf8() + QByteArray::number(i), 16), i });
        // Numbers 0 to 64 went into the ids above. Counting on from 65, and never back, keeps a
        // new id from being built from the same number as a removed one.
        data.nextSubscription = 65;
        it = users_.insert(key, data);
    }
    return it.value();
}

ScriptedResponse StandIn::ytMyChannel(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "part", "mine" }, { "part", "mine" }); !error.isEmpty())
        return badRequest(error);
    if (target.value(QStringLiteral("part")) != QLatin1String("snippet")
        || target.value(QStringLiteral("mine")) != QLatin1String("true"))
        return badRequest(QStringLiteral("Only part=snippet with mine=true is served."));
    auto who = authorise(request, false, 1);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    const ChatAuthor me = authorFor(grant);
    const std::string url = me.photoUrl.toStdString();
    Json thumbs = { { "default", { { "url", url }, { "width", 88 }, { "height", 88 } } },
        { "medium", { { "url", url }, { "width", 240 }, { "height", 240 } } },
        { "high", { { "url", url }, { "width", 800 }, { "height", 800 } } } };
    // customUrl is an @ and the display name in lower case without spaces: “Night Owl” becomes
    // “@nightowl”.
    Json item = { { "kind", "youtube#channel" }, { "id", me.channelId.toStdString() },
        { "snippet",
            { { "title", me.name.toStdString() },
                { "customUrl",
                    (QLatin1Char('@') + me.name.toLower().remove(QLatin1Char(' '))).toStdString() },
                { "thumbnails", thumbs } } } };
    return jsonAnswer(
        200, Json { { "kind", "youtube#channelListResponse" }, { "items", Json::array({ item }) } });
}

ScriptedResponse StandIn::ytSubscriptions(const RecordedRequest& request, const Target& target)
{
    if (const QString error
        = target.checkKeys({ "part", "mine", "maxResults", "order", "pageToken" }, { "part", "mine" });
        !error.isEmpty())
        return badRequest(error);
    bool ok = false;
    // Without maxResults the page size is 5. toInt() clears ok for text that is not a number,
    // which the next test turns into a 400.
    const int max = target.value(QStringLiteral("maxResults")).value_or(QStringLiteral("5")).toInt(&ok);
    if (!ok || max < 1 || max > kSubscriptionsPerPage)
        return badRequest(QStringLiteral("maxResults must be from 1 to 50."));
    const auto order = target.value(QStringLiteral("order"));
    if (order && *order != QLatin1String("alphabetical") && *order != QLatin1String("relevance")
        && *order != QLatin1String("unread"))
        return badRequest(QStringLiteral("Unknown order."));
    auto who = authorise(request, false, 1);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    UserData& data = userData(std::get<Grant>(who));
    // Sorting works on a copy, so the stored list keeps the order of subscribing. The sort has to
    // run for each page, because page tokens are positions in the sorted list.
    QList<QPair<QString, int>> list = data.subscriptions;
    std::sort(list.begin(), list.end(), [this](const auto& a, const auto& b) {
        return catalogue_->channel(a.second).title.compare(
                   catalogue_->channel(b.second).title, Qt::CaseInsensitive)
            < 0;
    });
    int from = 0;
    if (const auto token = target.value(QStringLiteral("pageToken"))) {
        // A token is “s” and a start position. One without the s becomes 0 and is refused like
        // “s0”, since the first page has no token. “sx” fails through ok, and a position at or
        // past the end is refused too, which can happen after unsubscribing.
        from = token->startsWith(QLatin1Char('s')) ? token->mid(1).toInt(&ok) : 0;
        if (!ok || from <= 0 || from >= list.size())
            return badRequest(QStringLiteral("Unknown page token."));
    }
    Json items = Json::array();
    // With 65 subscriptions at 50 a page, the first page covers 0 to 49 and hands out “s50”; the
    // second covers 50 to 64, reaches the end and gets no token.
    const int end = std::min<int>(list.size(), from + max);
    for (int i = from; i < end; ++i) {
        const CatalogueChannel& c = catalogue_->channel(list[i].second);
        const std::string url = catalogue_->avatarUrl(c.channelId).toStdString();
        items.push_back({ { "kind", "youtube#subscription" }, { "id", list[i].first.toStdString() },
            { "snippet",
                { { "title", c.title.toStdString() },
                    { "resourceId",
                        { { "kind", "youtube#channel" }, { "channelId", c.channelId.toStdString() } } },
                    { "thumbnails",
                        { { "default", { { "url", url } } }, { "high", { { "url", url } } } } } } } });
    }
    Json out = { { "kind", "youtube#subscriptionListResponse" }, { "items", items },
        { "pageInfo", { { "totalResults", list.size() }, { "resultsPerPage", max } } } };
    if (end < list.size())
        out["nextPageToken"] = QStringLiteral("s%1").arg(end).toStdString();
    return jsonAnswer(200, out);
}

ScriptedResponse StandIn::ytSubscribe(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "part" }, { "part" }); !error.isEmpty())
        return badRequest(error);
    auto snippet = snippetOf(request, { "resourceId" });
    if (auto* refusal = std::get_if<ScriptedResponse>(&snippet))
        return *refusal;
    const Json& s = std::get<Json>(snippet);
    const auto resource = s.find("resourceId");
    if (resource == s.end() || !resource->is_object()
        || textAt(*resource, "kind") != QLatin1String("youtube#channel")
        || textAt(*resource, "channelId").isEmpty()
        || !checkObjectKeys(*resource, { "kind", "channelId" }).isEmpty())
        return badRequest(
            QStringLiteral("snippet.resourceId must be {\"kind\": \"youtube#channel\", \"channelId\": id}."));
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    const auto channel = catalogue_->findChannel(textAt(*resource, "channelId"));
    // findChannel() also serves peltaroAddChannel(), which takes handles and addresses, so this
    // comparison makes sure that the channel id itself was sent.
    if (!channel || catalogue_->channel(*channel).channelId != textAt(*resource, "channelId"))
        return youtubeError(
            404, QStringLiteral("publisherNotFound"), QStringLiteral("The channel was not found."));
    UserData& data = userData(grant);
    // A user can subscribe to a channel once; a duplicate is refused here, after the 50 units are
    // spent.
    for (const auto& sub : std::as_const(data.subscriptions)) {
        if (sub.second == *channel)
            return youtubeError(400, QStringLiteral("subscriptionDuplicate"),
                QStringLiteral("The subscription that you are trying to create already exists."));
    }
    // The counter moves on after the duplicate test, so refused attempts use up no number.
    const QString id = QStringLiteral("sub-")
        + stableId(grant.email.toLower().toUtf8() + QByteArray::number(data.nextSubscription++), 16);
    data.subscriptions.append({ id, *channel });
    writes_.append(Json { { "kind", "subscribe" }, { "user", grant.email.toStdString() },
        { "subscriptionId", id.toStdString() },
        { "channelId", catalogue_->channel(*channel).channelId.toStdString() } });
    return jsonAnswer(
        200, Json { { "kind", "youtube#subscription" }, { "id", id.toStdString() }, { "snippet", s } });
}

ScriptedResponse StandIn::ytUnsubscribe(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "id" }, { "id" }); !error.isEmpty())
        return badRequest(error);
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    UserData& data = userData(grant);
    // checkKeys() was given id as a required key, so the optional is filled when this line is
    // reached.
    const QString id = *target.value(QStringLiteral("id"));
    // Searches the caller's own list, so an id from another user's list gives 404. The function
    // returns right after removeAt(), since the entries behind i have then moved up.
    for (qsizetype i = 0; i < data.subscriptions.size(); ++i) {
        if (data.subscriptions[i].first == id) {
            writes_.append(Json { { "kind", "unsubscribe" }, { "user", grant.email.toStdString() },
                { "subscriptionId", id.toStdString() } });
            data.subscriptions.removeAt(i);
            return noContent();
        }
    }
    return youtubeError(
        404, QStringLiteral("subscriptionNotFound"), QStringLiteral("The subscription was not found."));
}

ScriptedResponse StandIn::ytPostMessage(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "part" }, { "part" }); !error.isEmpty())
        return badRequest(error);
    auto snippet = snippetOf(request, { "liveChatId", "type", "textMessageDetails" });
    if (auto* refusal = std::get_if<ScriptedResponse>(&snippet))
        return *refusal;
    const Json& s = std::get<Json>(snippet);
    const auto details = s.find("textMessageDetails");
    if (textAt(s, "type") != QLatin1String("textMessageEvent") || details == s.end() || !details->is_object()
        || !checkObjectKeys(*details, { "messageText" }).isEmpty() || !details->contains("messageText")
        || !(*details)["messageText"].is_string())
        return badRequest(QStringLiteral(
            "A chat message needs type “textMessageEvent” and textMessageDetails.messageText."));
    const QString text = json::toQString((*details)["messageText"]);
    // Trimming decides whether the text is empty; the message itself keeps its outer spaces. Blank
    // text gives messageTextRequired, not the badRequest used for a wrong shape.
    if (text.trimmed().isEmpty())
        return youtubeError(
            400, QStringLiteral("messageTextRequired"), QStringLiteral("The message text is empty."));
    // QString counts UTF-16 units, so an emoji outside the basic plane takes two of the 200, and
    // 100 such emoji still pass.
    if (text.size() > 200)
        return youtubeError(400, QStringLiteral("messageTooLong"),
            QStringLiteral("The message is longer than 200 characters."));
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    const QString liveChatId = textAt(s, "liveChatId");
    // Two lookups: the live chat id gives the key, and the key gives the chat. value() returns a
    // default for an unknown key, so an unknown id ends in a null chat and the 404 below.
    const auto chat = chats_.value(chatVideo_.value(liveChatId));
    if (!chat)
        return youtubeError(
            404, QStringLiteral("liveChatNotFound"), QStringLiteral("The live chat was not found."));
    if (chat->hasEnded(now()))
        return youtubeError(
            403, QStringLiteral("liveChatEnded"), QStringLiteral("The live chat is no longer live."));
    const ChatAuthor me = authorFor(grant);
    const QString id = chat->post(me, text, now());
    writes_.append(Json { { "kind", "postMessage" }, { "user", grant.email.toStdString() },
        { "liveChatId", liveChatId.toStdString() }, { "messageId", id.toStdString() },
        { "text", text.toStdString() } });
    return jsonAnswer(200,
        Json { { "kind", "youtube#liveChatMessage" }, { "id", id.toStdString() },
            { "snippet",
                { { "type", "textMessageEvent" }, { "liveChatId", liveChatId.toStdString() },
                    { "authorChannelId", me.channelId.toStdString() },
                    { "publishedAt", now().toIso().toStdString() }, { "hasDisplayContent", true },
                    { "displayMessage", text.toStdString() },
                    { "textMessageDetails", { { "messageText", text.toStdString() } } } } } });
}

ScriptedResponse StandIn::ytDeleteMessage(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "id" }, { "id" }); !error.isEmpty())
        return badRequest(error);
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const QString id = *target.value(QStringLiteral("id"));
    // The request names a message and no chat, so the chats are asked in turn until one reports
    // that it removed the message. remove() acts on the chat behind the pointer and not on the
    // container, so const iterators are enough.
    for (auto it = chats_.constBegin(); it != chats_.constEnd(); ++it) {
        if (it.value()->remove(id)) {
            writes_.append(Json { { "kind", "deleteMessage" },
                { "user", std::get<Grant>(who).email.toStdString() }, { "messageId", id.toStdString() } });
            return noContent();
        }
    }
    return youtubeError(
        404, QStringLiteral("liveChatMessageNotFound"), QStringLiteral("The message was not found."));
}

ScriptedResponse StandIn::ytBan(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "part" }, { "part" }); !error.isEmpty())
        return badRequest(error);
    auto snippet = snippetOf(request, { "liveChatId", "type", "banDurationSeconds", "bannedUserDetails" });
    if (auto* refusal = std::get_if<ScriptedResponse>(&snippet))
        return *refusal;
    const Json& s = std::get<Json>(snippet);
    const QString type = textAt(s, "type");
    const auto duration = s.find("banDurationSeconds");
    const auto user = s.find("bannedUserDetails");
    if (user == s.end() || !user->is_object() || textAt(*user, "channelId").isEmpty()
        || !checkObjectKeys(*user, { "channelId" }).isEmpty())
        return badRequest(QStringLiteral("bannedUserDetails.channelId is required."));
    // A temporary ban needs a whole duration above zero, and a permanent one must not have the
    // key, not even as null. Another type is refused in the second branch.
    if (type == QLatin1String("temporary")) {
        if (duration == s.end() || !duration->is_number_integer() || duration->get<qint64>() <= 0)
            return badRequest(QStringLiteral("A temporary ban needs a positive whole banDurationSeconds."));
    } else if (type != QLatin1String("permanent") || duration != s.end()) {
        return badRequest(QStringLiteral("The type is “permanent” (without a duration) or “temporary”."));
    }
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const QString liveChatId = textAt(s, "liveChatId");
    const auto chat = chats_.value(chatVideo_.value(liveChatId));
    if (!chat)
        return youtubeError(
            404, QStringLiteral("liveChatNotFound"), QStringLiteral("The live chat was not found."));
    const QString channelId = textAt(*user, "channelId");
    // Left empty for a permanent ban. A timeout of 300 seconds becomes 300000 ms after now().
    std::optional<Timestamp> until;
    if (type == QLatin1String("temporary"))
        until = now().addMillis(duration->get<qint64>() * 1000);
    chat->ban(channelId, until);
    // The log size is part of the input, so banning the same user twice in one chat gives a
    // different input each time. The size is read before this ban is appended.
    const QString id = QStringLiteral("ban-")
        + stableId(liveChatId.toUtf8() + channelId.toUtf8() + QByteArray::number(writes_.size()), 16);
    Json record = { { "kind", type == QLatin1String("temporary") ? "timeout" : "ban" },
        { "user", std::get<Grant>(who).email.toStdString() }, { "liveChatId", liveChatId.toStdString() },
        { "channelId", channelId.toStdString() } };
    if (until)
        record["until"] = until->toIso().toStdString();
    writes_.append(record);
    return jsonAnswer(
        200, Json { { "kind", "youtube#liveChatBan" }, { "id", id.toStdString() }, { "snippet", s } });
}

ScriptedResponse StandIn::ytRate(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "id", "rating" }, { "id", "rating" }); !error.isEmpty())
        return badRequest(error);
    const QString rating = *target.value(QStringLiteral("rating"));
    if (rating != QLatin1String("like") && rating != QLatin1String("dislike")
        && rating != QLatin1String("none"))
        return badRequest(QStringLiteral("The rating is like, dislike or none."));
    const QString id = *target.value(QStringLiteral("id"));
    // The test is on the length alone: 11 characters pass without a lookup of the video. It runs
    // before authorise(), so this 404 costs no quota.
    if (id.size() != 11)
        return youtubeError(404, QStringLiteral("videoNotFound"), QStringLiteral("The video was not found."));
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    UserData& data = userData(grant);
    // “none” takes the entry away, so data.ratings holds like or dislike and no third value. The
    // log below does record “none”.
    if (rating == QLatin1String("none"))
        data.ratings.remove(id);
    else
        data.ratings.insert(id, rating);
    writes_.append(Json { { "kind", "rate" }, { "user", grant.email.toStdString() },
        { "videoId", id.toStdString() }, { "rating", rating.toStdString() } });
    return noContent();
}

ScriptedResponse StandIn::ytReply(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "part" }, { "part" }); !error.isEmpty())
        return badRequest(error);
    auto snippet = snippetOf(request, { "parentId", "textOriginal" });
    if (auto* refusal = std::get_if<ScriptedResponse>(&snippet))
        return *refusal;
    const Json& s = std::get<Json>(snippet);
    const QString parentId = textAt(s, "parentId");
    const QString text = textAt(s, "textOriginal");
    if (parentId.isEmpty())
        return badRequest(QStringLiteral("snippet.parentId is required."));
    // Blank and overlong texts share one reason; exactly 10000 UTF-16 units pass.
    if (text.trimmed().isEmpty() || text.size() > 10000)
        return youtubeError(400, QStringLiteral("commentTextRequired"),
            QStringLiteral("The comment text must not be empty or longer than 10000 characters."));
    auto who = authorise(request, true, 50);
    if (auto* refusal = std::get_if<ScriptedResponse>(&who))
        return *refusal;
    const Grant grant = std::get<Grant>(who);
    // The request does not say which stream the parent is in, so the streams are asked in turn.
    // They are asked for top-level comments, so an id that is not one ends in the 404 below, after
    // the 50 units are charged.
    for (const auto& stream : std::as_const(comments_)) {
        if (!stream->hasTopLevel(parentId))
            continue;
        const QString id = stream->reply(parentId, authorFor(grant), text, now());
        writes_.append(Json { { "kind", "reply" }, { "user", grant.email.toStdString() },
            { "parentId", parentId.toStdString() }, { "commentId", id.toStdString() },
            { "text", text.toStdString() } });
        return jsonAnswer(200,
            Json { { "kind", "youtube#comment" }, { "id", id.toStdString() },
                { "snippet",
                    { { "parentId", parentId.toStdString() }, { "textOriginal", text.toStdString() } } } });
    }
    return youtubeError(404, QStringLiteral("parentCommentNotFound"),
        QStringLiteral("The comment to reply to was not found."));
}

} // namespace corvalis::standin
