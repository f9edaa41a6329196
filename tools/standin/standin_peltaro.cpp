/*
 * Answers an alert service's HTTP endpoints from memory: a public channel list, and administrator
 * routes for quota, channel requests, catalogue entries, test alerts, donations and polling
 * patterns. peltaro() matches method and path against one table, makes the common checks and
 * passes the chosen handler to guarded(). The handlers share adminChannels_, keyed by catalogue
 * index, and peltaroRequests_, both given their first content by seedPeltaro(). Successful writes
 * append a record to writes_. Histograms and similar figures are derived from a hash of the
 * channel id, so they agree between answers.
 */
#include "tools/standin/standin.h"

namespace corvalis::standin {

namespace {

// One slot per hour of a week, 7 * 24. A slot index is day * 24 + hour, so index % 24 gives the
// hour back; histograms, cadence and proposals share this indexing and length.
constexpr int kSlots = 168;
// Channels 0 to 15 start out in the administrator list. The public list runs on to 19, and the
// seeded requests point at 20 to 25, so approving a pending one brings in a channel the
// administrator list lacks.
constexpr int kDefaultChannels = 16;

ScriptedResponse peltaroFault(int status)
{
    return messageAnswer(status,
        QStringLiteral("The alert service failed (HTTP %1), as the stand-in was told to.").arg(status));
}

const QStringList& wireCodes()
{
    static const QStringList codes { "tight", "upload", "default", "relaxed", "asleep" };
    return codes;
}

// Hours of the week (UTC) in which a channel tends to go live: two evening slots and a weekend afternoon.
QList<int> liveHistogram(quint64 h)
{
    QList<int> hours(kSlots, 0);
    // The hash picks the place and height of the peaks, so one channel id keeps one histogram.
    // With h = 0 the day is 0 and the hour 17: slot 17 collects 3 + 3 + 3 = 9, slot 90 collects 6,
    // and slots 134 to 136 get 1 each, 18 in all.
    const int day = int(h % 7);
    const int hour = 17 + int((h >> 3) % 5);
    for (int week = 0; week < 3; ++week) {
        hours[(day * 24 + hour) % kSlots] += 3 + int((h >> (5 + week)) % 4);
        hours[((day + 3) * 24 + hour + 1) % kSlots] += 2 + int((h >> (9 + week)) % 3);
        // Here week moves the slot, so the afternoon is three neighbouring hours with a count of
        // 1, while the evening slots reach at least 9 and 6. peltaroPattern() relies on that gap
        // to pick scheduled slots.
        hours[(5 * 24 + 14 + week) % kSlots] += 1;
    }
    return hours;
}

Json intArray(const QList<int>& values)
{
    Json out = Json::array();
    for (int v : values)
        out.push_back(v);
    return out;
}

} // namespace

// Needs the catalogue in place first: the requests reach up to channel 25 and entry 35 of its
// users. Requests are appended, so a second call without clearing the list would double them.
void StandIn::seedPeltaro()
{
    for (int i = 0; i < kDefaultChannels; ++i) {
        AdminChannel channel;
        // The remainders spread the settings: channels 2, 5, 8, 11 and 14 are not vetted, 0, 4, 8
        // and 12 have the donation monitor on, and 1, 6 and 11 carry a two-minute override.
        channel.vetted = i % 3 != 2;
        channel.donationMonitor = i % 4 == 0;
        if (i % 5 == 1)
            channel.overrideMs = 120000;
        adminChannels_.insert(i, channel);
    }
    const char* const statuses[] = { "pending", "pending", "held", "approved", "refused", "pending" };
    for (int i = 0; i < 6; ++i) {
        PeltaroRequest r;
        r.id = QStringLiteral("req-")
            + stableId("request:" + QByteArray::number(options_.seed) + QByteArray::number(i), 10);
        r.status = QString::fromLatin1(statuses[i]);
        r.channel = kDefaultChannels + 4 + i;
        r.input
            = i % 2 == 0 ? catalogue_->channel(r.channel).handle : catalogue_->channel(r.channel).channelId;
        r.email = catalogue_->users()[i * 7].email;
        r.count = 1 + i % 4;
        r.createdAtMs = now().millis() - qint64(i + 1) * 5'400'000;
        peltaroRequests_.append(r);
    }
}

// Runs the shared checks in a fixed order: query, Authorization header, body, administrator
// rights. The first failure decides the answer, and the handler is reached through guarded() after
// they have passed. Handlers index the path segments without testing the length because their
// route has done so.
ScriptedResponse StandIn::peltaro(const RecordedRequest& request, const Target& target)
{
    const QStringList& s = target.segments;
    const QByteArray& m = request.method;
    const bool admin = s.value(0) == QLatin1String("admin");
    struct Route {
        bool matches;
        const char* endpoint;
        Handler handler;
    };
    // The conditions are evaluated while the table is built, so a row that indexes s must test
    // s.size() first. Comparing with a whole list needs no such test, since lists of different
    // length are unequal.
    const Route routes[] = {
        { m == "GET" && s == QStringList { "channels" }, "peltaro-channels", &StandIn::peltaroChannels },
        { m == "GET" && s == QStringList { "admin", "quota" }, "peltaro-quota", &StandIn::peltaroQuota },
        { m == "GET" && s == QStringList { "admin", "requests" }, "peltaro-requests",
            &StandIn::peltaroRequests },
        { m == "POST" && admin && s.size() == 4 && s[1] == QLatin1String("requests")
                && (s[3] == QLatin1String("approve") || s[3] == QLatin1String("hold")
                    || s[3] == QLatin1String("refuse")),
            "peltaro-request-action", &StandIn::peltaroRequestAction },
        { m == "GET" && s == QStringList { "admin", "channels" }, "peltaro-list-channels",
            &StandIn::peltaroListChannels },
        { m == "POST" && s == QStringList { "admin", "channels" }, "peltaro-add-channel",
            &StandIn::peltaroAddChannel },
        { m == "PATCH" && admin && s.size() == 3 && s[1] == QLatin1String("channels"),
            "peltaro-update-channel", &StandIn::peltaroUpdateChannel },
        { m == "DELETE" && admin && s.size() == 3 && s[1] == QLatin1String("channels"),
            "peltaro-remove-channel", &StandIn::peltaroRemoveChannel },
        { m == "POST" && s == QStringList { "admin", "test-alert" }, "peltaro-test-alert",
            &StandIn::peltaroTestAlert },
        { m == "GET" && admin && s.size() == 4 && s[1] == QLatin1String("channels")
                && s[3] == QLatin1String("donations"),
            "peltaro-donations", &StandIn::peltaroDonations },
        { m == "GET" && admin && s.size() == 4 && s[1] == QLatin1String("channels")
                && s[3] == QLatin1String("pattern"),
            "peltaro-pattern", &StandIn::peltaroPattern },
    };
    for (const Route& route : routes) {
        if (!route.matches)
            continue;
        if (!target.query.isEmpty())
            return messageAnswer(400, QStringLiteral("This endpoint takes no query."));
        if (request.hasHeader("Authorization")) {
            const QByteArray value = request.header("Authorization");
            if (!value.startsWith("Bearer ") || !jwtPayload(value.mid(7)))
                return messageAnswer(400,
                    QStringLiteral(
                        "The Authorization header must be “Bearer ” followed by the user's ID token."));
        }
        // These three handlers read a JSON body. The request actions are POSTs too, but their
        // action is in the path, so a body on them is refused as on a GET or DELETE.
        const bool carriesBody = route.handler == &StandIn::peltaroAddChannel
            || route.handler == &StandIn::peltaroUpdateChannel || route.handler == &StandIn::peltaroTestAlert;
        if (!carriesBody && !request.body.isEmpty())
            return messageAnswer(400, QStringLiteral("This request carries no body."));
        if (admin) {
            if (auto refusal = refuseAdmin(request))
                return *refusal;
        }
        return guarded(QString::fromLatin1(route.endpoint), request, target, route.handler, peltaroFault);
    }
    return messageAnswer(404,
        QStringLiteral("No such endpoint: %1 %2.")
            .arg(QString::fromLatin1(m), QString::fromUtf8(request.target.left(200))));
}

// Turns a channel id from a request into the catalogue index that keys adminChannels_, by walking
// the entries. A channel that is in the catalogue but not in the administrator list gives nullopt,
// which the handlers answer with 404.
std::optional<int> StandIn::adminChannelIndex(const QString& channelId) const
{
    for (auto it = adminChannels_.constBegin(); it != adminChannels_.constEnd(); ++it) {
        if (catalogue_->channel(it.key()).channelId == channelId)
            return it.key();
    }
    return std::nullopt;
}

// Builds the row that the list, add and update answers share. The index must already be in
// adminChannels_: operator[] on a non-const Qt map or hash inserts a default entry for a missing
// key, so a stray index would add a channel to the list.
Json StandIn::adminChannelJson(int index)
{
    const CatalogueChannel& c = catalogue_->channel(index);
    const AdminChannel& a = adminChannels_[index];
    // peltaroPattern() hashes the same prefix and id, so both answers show the same live
    // histogram. Change the two together.
    const quint64 h = stableHash("peltaro:" + c.channelId.toUtf8());
    const QList<int> histogram = liveHistogram(h);
    int observations = 0;
    for (int v : histogram)
        observations += v;
    Json out = Json::object();
    out["channelId"] = c.channelId.toStdString();
    out["title"] = c.title.toStdString();
    out["handle"] = c.handle.toStdString();
    out["thumbnailUrl"] = catalogue_->avatarUrl(c.channelId).toStdString();
    out["enabledCount"] = int(h % 400);
    out["followerCount"] = int((h >> 9) % 900);
    out["liveStatus"] = c.live ? "live" : c.upcoming ? "upcoming" : "none";
    out["vetted"] = a.vetted;
    out["adminOverrideMs"] = a.overrideMs ? Json(*a.overrideMs) : Json(nullptr);
    out["effectiveBaseMs"] = a.overrideMs.value_or(c.live ? 60000 : 300000);
    out["liveObservations"] = observations;
    out["liveHistogram"] = intArray(histogram);
    out["donationMonitor"] = a.donationMonitor;
    out["isDefault"] = a.isDefault;
    if (c.upcoming) {
        // value(0) gives a default entry when the channel has no videos; without a scheduled start
        // the key is left out.
        if (const auto next = catalogue_->videos(index).value(0); next.scheduledStart)
            out["scheduledStartTime"] = next.scheduledStart->toIso().toStdString();
    }
    out["learnedMs"] = 300000;
    out["lastPolledAt"] = now().millis() - qint64(h % 300000);
    out["lastEdgeAt"] = now().millis() - qint64((h >> 7) % 7) * 86'400'000 - 3'600'000;
    return out;
}

// Lists the first 20 catalogue channels and does not look at adminChannels_, so adding or removing
// a channel there leaves this answer as it is. Channels 4, 9, 14 and 19 are marked disabled.
ScriptedResponse StandIn::peltaroChannels(const RecordedRequest&, const Target&)
{
    Json list = Json::array();
    for (int i = 0; i < kDefaultChannels + 4; ++i) {
        const CatalogueChannel& c = catalogue_->channel(i);
        Json entry = { { "channelId", c.channelId.toStdString() }, { "name", c.title.toStdString() },
            { "handle", c.handle.toStdString() }, { "enabled", i % 5 != 4 } };
        list.push_back(std::move(entry));
    }
    return jsonAnswer(200, list);
}

ScriptedResponse StandIn::peltaroQuota(const RecordedRequest&, const Target&)
{
    const qint64 used
        = 4200 + qint64(stableHash("peltaro-quota:" + QByteArray::number(options_.seed)) % 20000);
    const qint64 total = 5 * kKeyUnits;
    return jsonAnswer(200,
        Json { { "used", used }, { "total", total }, { "remaining", total - used }, { "keys", 5 },
            { "keysExhausted", used / kKeyUnits }, { "resetsAt", quotaResetsAt_.toIso().toStdString() } });
}

ScriptedResponse StandIn::peltaroRequests(const RecordedRequest&, const Target&)
{
    Json list = Json::array();
    for (const PeltaroRequest& r : std::as_const(peltaroRequests_)) {
        const CatalogueChannel& c = catalogue_->channel(r.channel);
        list.push_back({ { "id", r.id.toStdString() }, { "status", r.status.toStdString() },
            { "channelInput", r.input.toStdString() }, { "resolvedTitle", c.title.toStdString() },
            { "resolvedHandle", c.handle.toStdString() },
            { "resolvedThumbnailUrl", catalogue_->avatarUrl(c.channelId).toStdString() },
            { "requestedByEmail", r.email.toStdString() }, { "requestCount", r.count },
            { "createdAt", r.createdAtMs } });
    }
    return jsonAnswer(200, list);
}

ScriptedResponse StandIn::peltaroRequestAction(const RecordedRequest&, const Target& target)
{
    const QString id = target.segments[2];
    const QString action = target.segments[3];
    for (PeltaroRequest& r : peltaroRequests_) {
        if (r.id != id)
            continue;
        // The route lets through approve, hold and refuse and nothing else, so the last branch can
        // stand for refuse. A fourth action in the route table would need a branch here.
        r.status = action == QLatin1String("approve") ? QStringLiteral("approved")
            : action == QLatin1String("hold")         ? QStringLiteral("held")
                                                      : QStringLiteral("refused");
        // The test keeps the settings of a channel that is in the list already; inserting again
        // would reset its override and proposal.
        if (r.status == QLatin1String("approved") && !adminChannels_.contains(r.channel))
            adminChannels_.insert(r.channel, AdminChannel {});
        writes_.append(Json {
            { "kind", "peltaroRequest" }, { "id", id.toStdString() }, { "status", r.status.toStdString() } });
        return jsonAnswer(200, Json { { "ok", true } });
    }
    return messageAnswer(404, QStringLiteral("No such request."));
}

ScriptedResponse StandIn::peltaroListChannels(const RecordedRequest&, const Target&)
{
    Json list = Json::array();
    // keys() returns a copy, so the lookups in adminChannelJson() do not disturb an iteration over
    // adminChannels_. Sorting puts the rows in catalogue order, whatever order the container
    // gives.
    QList<int> keys = adminChannels_.keys();
    std::sort(keys.begin(), keys.end());
    for (int index : keys)
        list.push_back(adminChannelJson(index));
    return jsonAnswer(200, list);
}

ScriptedResponse StandIn::peltaroAddChannel(const RecordedRequest& request, const Target&)
{
    const JsonBody body = readJsonBody(request);
    if (!body.error.isEmpty())
        return messageAnswer(400, body.error);
    if (const QString error = checkObjectKeys(body.value, { "channel" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto input = body.value.find("channel");
    if (input == body.value.end() || !input->is_string() || json::toQString(*input).trimmed().isEmpty())
        return messageAnswer(
            400, QStringLiteral("“channel” must be a handle, a channel address or a channel id."));
    const auto channel = catalogue_->findChannel(json::toQString(*input));
    if (!channel)
        return messageAnswer(
            404, QStringLiteral("No channel found for “%1”.").arg(json::toQString(*input).left(200)));
    if (adminChannels_.contains(*channel) && adminChannels_[*channel].isDefault)
        return messageAnswer(409, QStringLiteral("That channel is already in the catalogue."));
    adminChannels_[*channel] = AdminChannel {};
    writes_.append(Json {
        { "kind", "peltaroAdd" }, { "channelId", catalogue_->channel(*channel).channelId.toStdString() } });
    return jsonAnswer(200, adminChannelJson(*channel));
}

// Changes the fields that are present and leaves the others. The whole body is checked before the
// first assignment, so a refused request changes nothing. The 404 comes after the body checks, so
// a malformed body for an unknown channel gives 400.
ScriptedResponse StandIn::peltaroUpdateChannel(const RecordedRequest& request, const Target& target)
{
    const auto index = adminChannelIndex(target.segments[2]);
    const JsonBody body = readJsonBody(request);
    if (!body.error.isEmpty())
        return messageAnswer(400, body.error);
    // nlohmann's const operator[] requires the key to exist, so the b[...] lookups below stand
    // behind a contains() test.
    const Json& b = body.value;
    if (const QString error
        = checkObjectKeys(b, { "overrideMs", "vetted", "pollingProposal", "donationMonitor" });
        !error.isEmpty())
        return messageAnswer(400, error);
    if (b.contains("overrideMs") && !b["overrideMs"].is_null()
        && (!b["overrideMs"].is_number_integer() || b["overrideMs"].get<qint64>() < 10000))
        return messageAnswer(
            400, QStringLiteral("“overrideMs” must be null or a whole number of at least 10000."));
    if (b.contains("vetted") && !b["vetted"].is_boolean())
        return messageAnswer(400, QStringLiteral("“vetted” must be true or false."));
    if (b.contains("donationMonitor") && !b["donationMonitor"].is_boolean())
        return messageAnswer(400, QStringLiteral("“donationMonitor” must be true or false."));
    // Stays empty both for null and for an absent key; the contains() test further down tells
    // clearing the proposal from leaving it alone.
    std::optional<QStringList> proposal;
    if (b.contains("pollingProposal") && !b["pollingProposal"].is_null()) {
        const Json& p = b["pollingProposal"];
        QStringList codes;
        // A wrong type, a wrong length and a bad code all leave codes with fewer than 168 entries,
        // so the single size test below catches them. peltaroPattern() reads one code per slot and
        // needs the exact length.
        if (p.is_array() && p.size() == kSlots) {
            for (const Json& code : p) {
                // The app never sends the upload class: that one is the service's own.
                if (!code.is_string() || !wireCodes().contains(json::toQString(code))
                    || json::toQString(code) == QLatin1String("upload"))
                    break;
                codes.append(json::toQString(code));
            }
        }
        if (codes.size() != kSlots)
            return messageAnswer(400,
                QStringLiteral("“pollingProposal” must be null or 168 codes of tight, default, "
                               "relaxed and asleep."));
        proposal = codes;
    }
    if (!index)
        return messageAnswer(404, QStringLiteral("That channel is not in the catalogue."));
    AdminChannel& a = adminChannels_[*index];
    if (b.contains("overrideMs"))
        a.overrideMs
            = b["overrideMs"].is_null() ? std::nullopt : std::optional<qint64>(b["overrideMs"].get<qint64>());
    if (b.contains("vetted"))
        a.vetted = b["vetted"].get<bool>();
    if (b.contains("pollingProposal"))
        a.proposal = proposal;
    if (b.contains("donationMonitor"))
        a.donationMonitor = b["donationMonitor"].get<bool>();
    writes_.append(Json {
        { "kind", "peltaroUpdate" }, { "channelId", target.segments[2].toStdString() }, { "body", b } });
    return jsonAnswer(200, adminChannelJson(*index));
}

ScriptedResponse StandIn::peltaroRemoveChannel(const RecordedRequest&, const Target& target)
{
    const auto index = adminChannelIndex(target.segments[2]);
    if (!index)
        return messageAnswer(404, QStringLiteral("That channel is not in the catalogue."));
    adminChannels_.remove(*index);
    writes_.append(Json { { "kind", "peltaroRemove" }, { "channelId", target.segments[2].toStdString() } });
    return jsonAnswer(200, Json { { "ok", true } });
}

ScriptedResponse StandIn::peltaroTestAlert(const RecordedRequest& request, const Target&)
{
    const JsonBody body = readJsonBody(request);
    if (!body.error.isEmpty())
        return messageAnswer(400, body.error);
    if (const QString error = checkObjectKeys(body.value, { "channelId", "kind" }); !error.isEmpty())
        return messageAnswer(400, error);
    const auto id = body.value.find("channelId");
    const auto kind = body.value.find("kind");
    if (id == body.value.end() || !id->is_string() || kind == body.value.end() || !kind->is_string()
        || !QStringList { "live", "upcoming", "newVideo" }.contains(json::toQString(*kind)))
        return messageAnswer(400,
            QStringLiteral("A test alert needs “channelId” and a “kind” of live, upcoming or newVideo."));
    const auto index = adminChannelIndex(json::toQString(*id));
    if (!index)
        return messageAnswer(404, QStringLiteral("That channel is not in the catalogue."));
    ++testAlerts_;
    const quint64 h = stableHash("alert:" + json::toQString(*id).toUtf8());
    writes_.append(Json { { "kind", "peltaroTestAlert" }, { "channelId", json::toQString(*id).toStdString() },
        { "alert", *kind } });
    return jsonAnswer(
        200, Json { { "sentToTokens", int(h % 12) }, { "wroteEvents", int(h % 12) + int((h >> 5) % 4) } });
}

// Generates 600 messages with a generator of its own, keeps the paid ones and groups them by
// donor. With no paid message the totals are zero and the donors array is empty.
ScriptedResponse StandIn::peltaroDonations(const RecordedRequest&, const Target& target)
{
    const auto index = adminChannelIndex(target.segments[2]);
    if (!index)
        return messageAnswer(404, QStringLiteral("That channel is not in the catalogue."));
    const CatalogueChannel& c = catalogue_->channel(*index);
    ChatAuthor owner { c.title, c.channelId, catalogue_->avatarUrl(c.channelId), true, false, false };
    ChatGenerator generator(
        options_.seed, QStringLiteral("donations:") + c.channelId, owner, mediaUrl().toString(), 0);
    // The paid messages among the first few hundred of a chat, grouped by donor.
    QList<QPair<QString, Json>> donors;
    int grandCount = 0;
    double grandTotal = 0;
    for (qint64 i = 0; i < 600; ++i) {
        // Messages are one second apart and end just before now(): the first is dated 600 seconds
        // back, the last 1 second.
        Json m = generator.message(i, now().addMillis(-(600 - i) * 1000));
        if (!m.contains("paidGbpValue"))
            continue;
        const QString name = json::toQString(m["authorName"]);
        const double gbp = m["paidGbpValue"].get<double>();
        Json entry = { { "messageId", m["id"] }, { "authorName", m["authorName"] },
            { "publishedAt", m["publishedAt"] }, { "text", m["text"] }, { "paidAmount", m["paidAmount"] },
            { "paidAmountGbp", m["paidAmountGbp"] }, { "paidGbpValue", gbp } };
        // Donors are told apart by display name, so two authors with the same name share one
        // entry.
        auto it = std::find_if(donors.begin(), donors.end(), [&](const auto& d) { return d.first == name; });
        if (it == donors.end()) {
            donors.append({ name,
                Json { { "name", name.toStdString() }, { "count", 0 }, { "totalGbp", 0.0 },
                    { "entries", Json::array() } } });
            // append() may move the list's storage, so the iterator from find_if can no longer be
            // used and is taken anew.
            it = donors.end() - 1;
        }
        it->second["count"] = it->second["count"].get<int>() + 1;
        // Rounding after each addition keeps binary fractions out of the JSON: 0.1 + 0.2 is stored
        // as 0.3 and not as 0.30000000000000004. grandTotal is rounded once, in the answer.
        it->second["totalGbp"] = std::round((it->second["totalGbp"].get<double>() + gbp) * 100.0) / 100.0;
        it->second["entries"].push_back(std::move(entry));
        ++grandCount;
        grandTotal += gbp;
    }
    std::sort(donors.begin(), donors.end(), [](const auto& a, const auto& b) {
        return a.second["totalGbp"].template get<double>() > b.second["totalGbp"].template get<double>();
    });
    Json list = Json::array();
    for (const auto& d : donors)
        list.push_back(d.second);
    return jsonAnswer(200,
        Json { { "channelId", c.channelId.toStdString() }, { "grandCount", grandCount },
            { "grandTotalGbp", std::round(grandTotal * 100.0) / 100.0 }, { "donors", list } });
}

// Works out for each slot which polling class the observations suggest and whether a stored
// proposal clashes with them, and adds a short event history. Position i means the same hour in
// the histograms, slotCadence and proposalConflicts, so these arrays must stay parallel.
ScriptedResponse StandIn::peltaroPattern(const RecordedRequest&, const Target& target)
{
    const auto index = adminChannelIndex(target.segments[2]);
    if (!index)
        return messageAnswer(404, QStringLiteral("That channel is not in the catalogue."));
    const CatalogueChannel& c = catalogue_->channel(*index);
    const AdminChannel& a = adminChannels_[*index];
    const quint64 h = stableHash("peltaro:" + c.channelId.toUtf8());
    const QList<int> live = liveHistogram(h);
    QList<int> uploads(kSlots, 0), scheduled(kSlots, 0);
    int liveCount = 0, uploadCount = 0, scheduledCount = 0;
    for (int i = 0; i < kSlots; ++i) {
        uploads[i] = int(stableHash("u:" + c.channelId.toUtf8() + QByteArray::number(i)) % 9 == 0);
        // Weekend slots hold 1 and evening slots 6 or more, so this limit marks the two evening
        // slots and scheduledCount comes to 2.
        scheduled[i] = live[i] > 3 ? 1 : 0;
        liveCount += live[i];
        uploadCount += uploads[i];
        scheduledCount += scheduled[i];
    }
    Json cadence = Json::array(), conflicts = Json::array();
    for (int i = 0; i < kSlots; ++i) {
        const int hour = i % 24;
        // The hour before a live slot counts as well, so polling is already tight when a stream
        // starts. The modulo lets slot 167 look ahead to slot 0.
        const bool nearLive = live[i] > 0 || live[(i + 1) % kSlots] > 0;
        // The first match wins. With h = 0, slots 16, 17, 89, 90 and 133 to 136 are tight;
        // elsewhere an upload comes before the time of day. Slot 27 is hour 3, so with neither it
        // is asleep.
        QString code = nearLive        ? QStringLiteral("tight")
            : uploads[i]               ? QStringLiteral("upload")
            : (hour >= 2 && hour < 8)  ? QStringLiteral("asleep")
            : (hour >= 8 && hour < 12) ? QStringLiteral("relaxed")
                                       : QStringLiteral("default");
        cadence.push_back(code.toStdString());
        QString conflict = QStringLiteral("ok");
        if (a.proposal) {
            const QString proposed = a.proposal->at(i);
            // Judged on the slot itself, not on the hour ahead. A slow class where streams were
            // seen is underPoll; tight from 02:00 up to 08:00 with neither stream nor upload is
            // overPoll. Other differences from the cadence stay ok.
            if (live[i] > 0 && (proposed == QLatin1String("relaxed") || proposed == QLatin1String("asleep")))
                conflict = QStringLiteral("underPoll");
            else if (live[i] == 0 && !uploads[i] && proposed == QLatin1String("tight")
                && (hour >= 2 && hour < 8))
                conflict = QStringLiteral("overPoll");
        }
        conflicts.push_back(conflict.toStdString());
    }
    Json proposal = Json::array();
    if (a.proposal) {
        for (const QString& code : *a.proposal)
            proposal.push_back(code.toStdString());
    }
    Json events = Json::array();
    const qint64 t = now().millis();
    for (int e = 0; e < 8; ++e) {
        // Event e lies e + 1 days back, times 1, 2 or 3, so the list need not be in date order: a
        // factor of 3 puts event 0 three days back, while a factor of 1 puts event 1 two days
        // back.
        const qint64 at = t - qint64(e + 1) * 86'400'000 * qint64(1 + (h >> e) % 3);
        const char* kind = e % 3 == 0 ? "upload" : e % 3 == 1 ? "live" : "scheduled";
        Json event = { { "kind", kind },
            { "title", (QStringLiteral("Stream day %1").arg(e + 1)).toStdString() }, { "at", at },
            { "videoId", stableId("ev:" + c.channelId.toUtf8() + QByteArray::number(e), 11).toStdString() } };
        if (e % 3 == 1) {
            // Ranges from two minutes early to just under eight minutes late. A positive drift
            // means a late start: at 60000 the schedule lies one minute before the actual time.
            const qint64 drift = qint64((h >> (e + 2)) % 600'000) - 120'000;
            event["scheduledStartTime"] = Timestamp::fromMillis(at - drift).toIso().toStdString();
            event["actualStartTime"] = Timestamp::fromMillis(at).toIso().toStdString();
            event["driftMs"] = drift;
        }
        events.push_back(std::move(event));
    }
    Json out = Json::object();
    out["channelId"] = c.channelId.toStdString();
    out["title"] = c.title.toStdString();
    out["liveHistogram"] = intArray(live);
    out["uploadHistogram"] = intArray(uploads);
    out["scheduledHistogram"] = intArray(scheduled);
    out["liveObservations"] = liveCount;
    out["uploadObservations"] = uploadCount;
    out["scheduledObservations"] = scheduledCount;
    out["driftSummary"] = { { "medianDriftMs", qint64(h % 300'000) }, { "sampleCount", 3 + int(h % 20) } };
    out["slotCadence"] = cadence;
    out["pollingProposal"] = a.proposal ? proposal : Json(nullptr);
    out["proposalConflicts"] = conflicts;
    out["liveStatus"] = c.live ? "live" : "none";
    out["adminOverrideMs"] = a.overrideMs ? Json(*a.overrideMs) : Json(nullptr);
    out["effectiveBaseMs"] = a.overrideMs.value_or(c.live ? 60000 : 300000);
    out["lastEdgeAt"] = t - 3'600'000 * qint64(1 + h % 48);
    out["allowQuietHours"] = *index % 2 == 0;
    out["events"] = events;
    return jsonAnswer(200, out);
}

} // namespace corvalis::standin
