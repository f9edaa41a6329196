/*
 * Answers the backend API's requests for chats, channel figures, currency amounts and app users.
 * backend() matches method and path, checks the headers, then runs the handler through guarded().
 * A handler refuses bad query keys first; those that cost quota then call spend() on the shared
 * pool and build a JSON answer from the catalogue or a chat. resolve() comes before messages(): it
 * hands out the chat or comment stream id that messages() looks up in chatVideo_ and
 * commentsVideo_. Time comes from now(), so whether a chat is still live depends on the given
 * clock.
 */
#include "tools/standin/standin.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace corvalis::standin {

namespace {

// Page tokens carry the offset of the next item, not a page number: 45 videos are served from
// offsets 0, 20 and 40, under no token, “v20” and “v40”.
constexpr int kVideosPerPage = 20;
constexpr int kUsersPerPage = 50;

// Handed to guarded() as its error body, so a bare status becomes an answer in the same message
// form as the refusals below.
ScriptedResponse backendFault(int status)
{
    return messageAnswer(
        status, QStringLiteral("The service failed (HTTP %1), as the stand-in was told to.").arg(status));
}

// For the calls that fail outright when spend() says no. messages() does not use it: there an
// empty pool is reported inside a normal 200 page.
ScriptedResponse quotaRefusal()
{
    return messageAnswer(
        429, QStringLiteral("The daily YouTube quota is used up. It resets at midnight Pacific time."));
}

// Exactly eleven characters, which is why the fixed demo ids in resolve(), such as “demo-replay”,
// are all of that length: a shorter or longer one would never get past videoIdFrom().
bool isVideoId(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{11}$"));
    return pattern.match(text).hasMatch();
}

// A video id, or a watch, short, live, embed or short-link address of one.
std::optional<QString> videoIdFrom(const QString& input)
{
    const QString text = input.trimmed();
    // A bare id is tried before any address parsing, since it has no scheme and would be refused
    // below.
    if (isVideoId(text))
        return text;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return std::nullopt;
    // Empty parts are dropped, so a doubled or trailing slash does not shift the positions used
    // below.
    const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString candidate;
    if (url.host().endsWith(QLatin1String("youtu.be")) && !parts.isEmpty())
        candidate = parts[0];
    else if (parts.value(0) == QLatin1String("watch"))
        candidate = QUrlQuery(url).queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
    else if (parts.size() >= 2
        && (parts[0] == QLatin1String("live") || parts[0] == QLatin1String("shorts")
            || parts[0] == QLatin1String("embed")))
        candidate = parts[1];
    // When no form matched, candidate is still empty and fails the pattern, so that case needs no
    // test of its own.
    if (isVideoId(candidate))
        return candidate;
    return std::nullopt;
}

// Reads a page token made of a prefix letter and an offset. No token means offset 0, the first
// page; nullopt means a malformed token. The upper bound is left to the callers, who know the
// length of their list.
std::optional<qint64> tokenOffset(const std::optional<QString>& token, QChar prefix)
{
    if (!token)
        return 0;
    if (token->size() < 2 || (*token)[0] != prefix)
        return std::nullopt;
    bool ok = false;
    const qint64 n = token->mid(1).toLongLong(&ok);
    // Accepts just the spelling the pages hand out: “v20” gives 20, while “v020” and “v+20” parse
    // as 20 but do not print back the same, and “v0” is refused because the first page has no
    // token.
    if (!ok || n <= 0 || QString::number(n) != token->mid(1))
        return std::nullopt;
    return n;
}

} // namespace

// Returns the message to refuse with, or an empty string when the headers will do. Both headers
// are optional; one that is sent has to be well formed.
QString StandIn::checkBackendHeaders(const RecordedRequest& request) const
{
    if (request.hasHeader("Authorization")) {
        const QByteArray value = request.header("Authorization");
        if (!value.startsWith("Bearer ") || !jwtPayload(value.mid(7)))
            return QStringLiteral(
                "The Authorization header must be “Bearer ” followed by the user's ID token.");
    }
    if (request.hasHeader("X-YouTube-Api-Key")) {
        const QByteArray key = request.header("X-YouTube-Api-Key");
        // The comparison with the trimmed key catches white space at either end, tabs and line
        // ends included; contains() catches a space in the middle.
        if (key.isEmpty() || key.trimmed() != key || key.contains(' '))
            return QStringLiteral(
                "The X-YouTube-Api-Key header must be a key without blanks; leave the header out "
                "when there is no key.");
    }
    return {};
}

// Cuts off seven bytes without looking at them, so it relies on backend() having run
// checkBackendHeaders() first, which makes sure they are “Bearer ”. nullopt means nobody is signed
// in.
std::optional<Json> StandIn::backendIdentity(const RecordedRequest& request) const
{
    if (!request.hasHeader("Authorization"))
        return std::nullopt;
    return jwtPayload(request.header("Authorization").mid(7));
}

ScriptedResponse StandIn::backend(const RecordedRequest& request, const Target& target)
{
    const QStringList& s = target.segments;
    const bool get = request.method == "GET";
    struct Route {
        bool matches;
        const char* endpoint;
        Handler handler;
    };
    // Every condition is worked out while the table is built, for each request, so a row that
    // indexes into the segments must test their number first, as the messages row does. The method
    // is part of the match, so a known path with the wrong method ends in the 404 below.
    const Route routes[] = {
        { get && s == QStringList { "chat", "resolve" }, "resolve", &StandIn::resolve },
        { get && s.size() == 3 && s[0] == QLatin1String("chat") && s[2] == QLatin1String("messages"),
            "messages", &StandIn::messages },
        { get && s == QStringList { "chat", "quota" }, "quota", &StandIn::quota },
        { request.method == "POST" && s == QStringList { "chat", "convert" }, "convert", &StandIn::convert },
        { get && s == QStringList { "channel", "videos" }, "channel-videos", &StandIn::channelVideos },
        { get && s == QStringList { "channel", "info" }, "channel-info", &StandIn::channelInfo },
        { get && s == QStringList { "channel", "live" }, "channel-live", &StandIn::channelLive },
        { get && s == QStringList { "channel", "video-stats" }, "video-stats", &StandIn::videoStats },
        { get && s == QStringList { "admin", "users" }, "admin-users", &StandIn::adminUsers },
        { get && s == QStringList { "admin", "summary" }, "admin-summary", &StandIn::adminSummary },
    };
    for (const Route& route : routes) {
        if (!route.matches)
            continue;
        // Checked after the route matched, so an unknown path gets its 404 whatever its headers
        // are.
        const QString headerError = checkBackendHeaders(request);
        if (!headerError.isEmpty())
            return messageAnswer(400, headerError);
        if (request.method == "GET" && !request.body.isEmpty())
            return messageAnswer(400, QStringLiteral("A GET request carries no body."));
        return guarded(QString::fromLatin1(route.endpoint), request, target, route.handler, backendFault);
    }
    // The echoed target is cut to 200 bytes to keep the message short.
    return messageAnswer(404,
        QStringLiteral("No such endpoint: %1 %2.")
            .arg(QString::fromLatin1(request.method), QString::fromUtf8(request.target.left(200))));
}

ScriptedResponse StandIn::resolve(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "video", "mode" }, { "video" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto mode = target.value(QStringLiteral("mode"));
    if (mode && *mode != QLatin1String("comments"))
        return messageAnswer(400, QStringLiteral("The mode can only be “comments”."));
    // Dereferenced without a test because checkKeys() above was given “video” as a required key.
    const QString input = *target.value(QStringLiteral("video"));
    if (input.trimmed().isEmpty())
        return messageAnswer(400, QStringLiteral("Paste a video address or id."));
    const auto videoId = videoIdFrom(input);
    if (!videoId)
        return messageAnswer(404, QStringLiteral("No video found for “%1”.").arg(input.left(200)));
    // Paid once the input has proved readable, so a malformed request costs nothing. The 404
    // answers further down come after this and have cost their unit.
    if (!spend(1))
        return quotaRefusal();

    const int channel = channelOfVideo(*videoId);
    const CatalogueChannel& c = catalogue_->channel(channel);
    const auto video = catalogue_->findVideo(*videoId);
    // Both modes share this shape: for comments, liveChatId holds the comment stream's id, so the
    // client pages through either kind with the same messages call.
    auto answer = [&](const QString& liveChatId, const QString& title, bool comments) {
        Json out = Json::object();
        out["liveChatId"] = liveChatId.toStdString();
        out["videoId"] = videoId->toStdString();
        out["title"] = title.toStdString();
        out["channelTitle"] = c.title.toStdString();
        out["channelId"] = c.channelId.toStdString();
        out["mode"] = comments ? "comments" : "live";
        return jsonAnswer(200, out);
    };
    // An id the catalogue does not know still gets a title. Both values go into one arg() call, so
    // a channel title that contains “%2” is not itself filled in.
    const QString title = video
        ? video->title
        : QStringLiteral("%1 live: %2").arg(c.title, QStringLiteral("stand-in stream ") + *videoId);
    auto comments = [&] { return answer(commentsFor(*videoId, channel)->streamId(), title, true); };

    // An explicit mode wins over everything below: mode=comments answers with comments even for
    // demo-offair or a stream that has not started.
    if (mode)
        return comments();
    if (*videoId == QLatin1String("demo-offair"))
        return messageAnswer(404, QStringLiteral("This video has no active live chat."));
    if (*videoId == QLatin1String("demo-vod-01") || *videoId == QLatin1String("demo-vod-2k"))
        return comments();
    // Refused just when no replay is loaded; with one, the id goes on through the same steps as
    // other videos.
    if (*videoId == QLatin1String("demo-replay") && replayMessages_.isEmpty())
        return messageAnswer(
            404, QStringLiteral("No replay was given to the stand-in (start it with --replay)."));
    // Among catalogue videos, upcoming ones are refused, live ones go on to the chat and the other
    // kinds get comments. An id outside the catalogue skips this and is treated as live, so any
    // well-formed id yields a chat.
    if (video) {
        if (video->kind == CatalogueVideo::Kind::upcoming)
            return messageAnswer(404, QStringLiteral("This stream has not started yet."));
        if (video->kind != CatalogueVideo::Kind::live)
            return comments();
    }
    const auto chat = liveChatFor(*videoId, channel);
    // The same id can answer “live” now and “comments” later, once the clock has passed the end of
    // its chat.
    if (chat->hasEnded(now()))
        return comments();
    return answer(chat->settings().liveChatId, title, false);
}

ScriptedResponse StandIn::messages(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "after" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto cursor = target.value(QStringLiteral("after"));
    if (cursor && cursor->isEmpty())
        return messageAnswer(400, QStringLiteral("An empty cursor: leave “after” out for the first page."));
    // Segment 1 exists because the route requires three segments.
    const QString id = target.segments[1];
    const bool live = chatVideo_.contains(id);
    if (!live && !commentsVideo_.contains(id))
        return messageAnswer(404, QStringLiteral("Unknown live chat."));

    // nextCursor is left out, not set to null, when the page has none.
    auto pageJson = [](const ChatPageAnswer& page, bool quotaExceeded) {
        Json messages = Json::array();
        for (const Json& m : page.messages)
            messages.push_back(m);
        Json out = Json::object();
        out["messages"] = std::move(messages);
        if (page.nextCursor)
            out["nextCursor"] = page.nextCursor->toStdString();
        out["pollingIntervalMillis"] = page.pollingIntervalMs;
        out["quotaExceeded"] = quotaExceeded;
        return out;
    };
    // A live page costs 5 units, a comment page 1. When the pool cannot pay, the caller gets its
    // own cursor back with no messages, so it can carry on later from the same place without a
    // gap.
    if (!spend(live ? 5 : 1)) {
        ChatPageAnswer empty;
        empty.nextCursor = cursor;
        empty.pollingIntervalMs = options_.pollIntervalMs;
        return jsonAnswer(200, pageJson(empty, true));
    }
    // The maps are chained: stream id to video id, then video id to the chat or comment stream.
    // Only the live chat is given the time.
    const auto page = live ? chats_.value(chatVideo_.value(id))->page(cursor, now())
                           : comments_.value(commentsVideo_.value(id))->page(cursor);
    // The cursor is judged by page(), after the units were spent, so a bad cursor is paid for as
    // well.
    if (const QString* error = std::get_if<QString>(&page))
        return messageAnswer(400, *error);
    return jsonAnswer(200, pageJson(std::get<ChatPageAnswer>(page), false));
}

ScriptedResponse StandIn::quota(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({}); !error.isEmpty())
        return messageAnswer(400, error);
    // Has to run before the counters are read, since the figures and resetsAt below are taken from
    // the state it leaves.
    rollQuotaPeriod();
    const qint64 total = kKeys * kKeyUnits;
    // The switch reports the whole pool as used without touching backendUsed_, so the real count
    // is back when it is turned off. The cap keeps “remaining” from going negative.
    const qint64 used = quotaExceeded_ ? total : std::min(backendUsed_, total);
    // With 25,000 of 30,000 units used, 5,000 remain and keysExhausted is 2, as the division
    // counts full keys.
    return jsonAnswer(200,
        Json { { "used", used }, { "total", total }, { "remaining", total - used }, { "keys", kKeys },
            { "keysExhausted", std::min<qint64>(kKeys, used / kKeyUnits) },
            { "resetsAt", quotaResetsAt_.toIso().toStdString() } });
}

// Converts a list of amounts to pounds without spending quota. One malformed item refuses the
// whole list, whereas an unknown currency is a normal result with null values.
ScriptedResponse StandIn::convert(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({}); !error.isEmpty())
        return messageAnswer(400, error);
    const JsonBody body = readJsonBody(request);
    if (!body.error.isEmpty())
        return messageAnswer(400, body.error);
    if (const QString error = checkObjectKeys(body.value, { "items" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto items = body.value.find("items");
    if (items == body.value.end() || !items->is_array() || items->size() > 1000)
        return messageAnswer(400, QStringLiteral("“items” must be a list of at most 1000 amounts."));
    Json results = Json::array();
    for (const Json& item : *items) {
        // The order matters: the type and contains() tests come before each lookup, because
        // reading a missing key of a const JSON object is undefined.
        if (!item.is_object() || !checkObjectKeys(item, { "amount", "currency" }).isEmpty()
            || !item.contains("amount") || !item["amount"].is_number() || !item.contains("currency")
            || !item["currency"].is_string())
            return messageAnswer(
                400, QStringLiteral("Each item must be {\"amount\": number, \"currency\": text}."));
        const auto currency = ChatGenerator::currency(json::toQString(item["currency"]));
        if (!currency) {
            // A placeholder keeps results in step with items, so the caller can pair them by
            // position.
            results.push_back({ { "gbpValue", nullptr }, { "gbpDisplay", nullptr } });
            continue;
        }
        // Rounded to whole pence: 10 units at 0.79125 make 7.9125, then 791.25, 791 and finally
        // 7.91.
        const double gbp = std::round(item["amount"].get<double>() * currency->gbpPerUnit * 100.0) / 100.0;
        // The value is already in pounds, so this relies on entry 1 of currencies() being the
        // pound; reordering that list would change the text.
        results.push_back({ { "gbpValue", gbp },
            { "gbpDisplay",
                ChatGenerator::formatAmount(ChatGenerator::currencies()[1], gbp).toStdString() } });
    }
    return jsonAnswer(200, Json { { "results", results } });
}

ScriptedResponse StandIn::channelVideos(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "channel", "pageToken" }, { "channel" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto offset = tokenOffset(target.value(QStringLiteral("pageToken")), QLatin1Char('v'));
    if (!offset)
        return messageAnswer(400, QStringLiteral("Unknown page token."));
    const auto channel = catalogue_->findChannel(*target.value(QStringLiteral("channel")));
    if (!channel)
        return messageAnswer(404, QStringLiteral("Channel not found."));
    if (!spend(2))
        return quotaRefusal();
    const QList<CatalogueVideo>& list = catalogue_->videos(*channel);
    if (*offset >= list.size())
        return messageAnswer(400, QStringLiteral("Unknown page token."));
    Json videos = Json::array();
    // end is both the stop of this page and the offset in the next token. With 45 videos, offset
    // 20 gives end 40 and “v40”; offset 40 gives end 45 and no token, which tells the client to
    // stop.
    const qint64 end = std::min<qint64>(list.size(), *offset + kVideosPerPage);
    for (qint64 i = *offset; i < end; ++i)
        videos.push_back(catalogue_->videoJson(list[i]));
    Json out = { { "videos", videos } };
    if (end < list.size())
        out["nextPageToken"] = QStringLiteral("v%1").arg(end).toStdString();
    return jsonAnswer(200, out);
}

ScriptedResponse StandIn::channelInfo(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "channel" }, { "channel" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto channel = catalogue_->findChannel(*target.value(QStringLiteral("channel")));
    if (!channel)
        return messageAnswer(404, QStringLiteral("Channel not found."));
    if (!spend(1))
        return quotaRefusal();
    const CatalogueChannel& c = catalogue_->channel(*channel);
    // videoCount is the length of the whole catalogue list, including the live and upcoming
    // entries that videoStats() leaves out.
    return jsonAnswer(200,
        Json { { "channelId", c.channelId.toStdString() }, { "title", c.title.toStdString() },
            { "handle", c.handle.toStdString() },
            { "thumbnailUrl", catalogue_->avatarUrl(c.channelId).toStdString() },
            { "subscriberCount", c.subscribers }, { "videoCount", catalogue_->videos(*channel).size() },
            { "viewCount", c.views } });
}

ScriptedResponse StandIn::channelLive(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "channel" }, { "channel" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto channel = catalogue_->findChannel(*target.value(QStringLiteral("channel")));
    if (!channel)
        return messageAnswer(404, QStringLiteral("Channel not found."));
    // A live search is the expensive call of the video service.
    if (!spend(100))
        return quotaRefusal();
    // Looked up after paying, so learning that a channel is not live costs the full 100 units too.
    const auto live = catalogue_->liveVideoOf(*channel);
    if (!live)
        return messageAnswer(404, QStringLiteral("This channel is not live right now."));
    return jsonAnswer(200, Json { { "videoId", live->toStdString() } });
}

ScriptedResponse StandIn::videoStats(const RecordedRequest&, const Target& target)
{
    if (const QString error = target.checkKeys({ "channel", "since" }, { "channel", "since" });
        !error.isEmpty())
        return messageAnswer(400, error);
    // Pins the form to UTC with three or six decimals; parseIso() must be able to read the text as
    // well.
    static const QRegularExpression iso(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?Z$"));
    const QString sinceText = *target.value(QStringLiteral("since"));
    const auto since = Timestamp::parseIso(sinceText);
    if (!iso.match(sinceText).hasMatch() || !since)
        return messageAnswer(
            400, QStringLiteral("“since” must be a UTC time such as 2024-01-31T00:00:00.000Z."));
    const QString input = *target.value(QStringLiteral("channel"));
    if (input != input.trimmed() || input.isEmpty())
        return messageAnswer(400, QStringLiteral("“channel” must be trimmed and not empty."));
    const auto channel = catalogue_->findChannel(input);
    if (!channel)
        return messageAnswer(404, QStringLiteral("Channel not found."));
    const CatalogueChannel& c = catalogue_->channel(*channel);
    Json videos = Json::array();
    for (const CatalogueVideo& v : catalogue_->videos(*channel)) {
        // The bound is inclusive: a video published exactly at “since” is kept.
        if (v.kind == CatalogueVideo::Kind::live || v.kind == CatalogueVideo::Kind::upcoming
            || v.publishedAt < *since)
            continue;
        Json stat = Json::object();
        stat["videoId"] = v.videoId.toStdString();
        stat["title"] = v.title.toStdString();
        stat["publishedAt"] = v.publishedAt.toIso().toStdString();
        stat["viewCount"] = v.views;
        // A video without a like count has the field left out, so the client can tell “unknown”
        // from zero.
        if (v.likes)
            stat["likeCount"] = *v.likes;
        stat["commentCount"] = v.comments;
        stat["durationSeconds"] = v.durationSeconds;
        stat["category"] = v.category.toStdString();
        stat["wasLive"] = v.kind == CatalogueVideo::Kind::pastLive;
        videos.push_back(std::move(stat));
    }
    // The price depends on how many videos were kept, so it can be charged only after the list is
    // built: 1 unit plus 2 for each started batch of 50. No videos cost 1, 50 cost 3 and 51 cost
    // 5.
    if (!spend(1 + 2 * int((videos.size() + 49) / 50)))
        return quotaRefusal();
    return jsonAnswer(200,
        Json { { "channelTitle", c.title.toStdString() }, { "channelId", c.channelId.toStdString() },
            { "videos", videos }, { "truncated", false } });
}

// nullopt means the caller may go on; otherwise the answer is 401 without an identity and 403 for
// an account that is not listed.
std::optional<ScriptedResponse> StandIn::refuseAdmin(const RecordedRequest& request) const
{
    const auto identity = backendIdentity(request);
    if (!identity)
        return messageAnswer(401, QStringLiteral("Sign in to see the app's users."));
    const QString email = json::stringOr(*identity, "email").toLower();
    // An empty list lets every signed-in account through. The address was put in lower case above,
    // so entries of adminEmails must be lower case to match.
    if (!options_.adminEmails.isEmpty() && !options_.adminEmails.contains(email))
        return messageAnswer(403, QStringLiteral("This account is not an administrator."));
    return std::nullopt;
}

ScriptedResponse StandIn::adminUsers(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({ "pageToken" }); !error.isEmpty())
        return messageAnswer(400, error);
    // Comes before the page token is read, so a caller without access learns nothing about which
    // tokens are valid.
    if (auto refusal = refuseAdmin(request))
        return *refusal;
    const auto offset = tokenOffset(target.value(QStringLiteral("pageToken")), QLatin1Char('u'));
    const QList<AppUser>& users = catalogue_->users();
    if (!offset || *offset >= users.size())
        return messageAnswer(400, QStringLiteral("Unknown page token."));
    Json list = Json::array();
    const qint64 end = std::min<qint64>(users.size(), *offset + kUsersPerPage);
    for (qint64 i = *offset; i < end; ++i) {
        const AppUser& u = users[i];
        // i counts through the whole list, not the page, so accounts 2, 7, 12 and so on lack
        // photoUrl on every request.
        Json user = { { "uid", u.uid.toStdString() }, { "email", u.email.toStdString() },
            { "displayName", u.displayName.toStdString() },
            { "createdAt", u.createdAt.toIso().toStdString() },
            { "lastSignInAt", u.lastSignInAt.toIso().toStdString() },
            { "providers", Json::array({ "google.com" }) } };
        // Some accounts have no picture, as on the real service.
        if (i % 5 != 2)
            user["photoUrl"] = u.photoUrl.toStdString();
        list.push_back(std::move(user));
    }
    Json out = { { "users", list } };
    if (end < users.size())
        out["nextPageToken"] = QStringLiteral("u%1").arg(end).toStdString();
    return jsonAnswer(200, out);
}

ScriptedResponse StandIn::adminSummary(const RecordedRequest& request, const Target& target)
{
    if (const QString error = target.checkKeys({}); !error.isEmpty())
        return messageAnswer(400, error);
    if (auto refusal = refuseAdmin(request))
        return *refusal;
    const qint64 t = now().micros();
    // One day in microseconds, the unit of micros().
    const qint64 day = 86'400'000'000LL;
    qint64 d1 = 0, d7 = 0, d30 = 0;
    // The windows are nested and inclusive: a sign-in three days ago adds to d7 and d30 but not
    // d1, and one exactly a day old still counts in d1. Each comparison adds 0 or 1.
    for (const AppUser& u : catalogue_->users()) {
        const qint64 age = t - u.lastSignInAt.micros();
        d1 += age <= day;
        d7 += age <= 7 * day;
        d30 += age <= 30 * day;
    }
    return jsonAnswer(200,
        Json { { "total", catalogue_->users().size() }, { "active24h", d1 }, { "active7d", d7 },
            { "active30d", d30 } });
}

} // namespace corvalis::standin
