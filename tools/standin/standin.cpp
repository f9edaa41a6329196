/*
 * Runs six HTTP servers on the local machine, one per service, over one shared state. start() must
 * succeed before the address getters are used, since they read the servers it opens. A request
 * goes to dispatch(), which parses the target once and picks the service. Live chats and comment
 * streams are made when a video is first asked for and then kept, with maps from their own ids
 * back to the video. Times come from clock_, and ids, pictures and the first day's quota use from
 * hashes, so the same input gives the same values.
 */
#include "tools/standin/standin.h"

#include "app/chat/replay/replay_importer.h"
#include "platform/time/clock.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

namespace corvalis::standin {

namespace {

QUrl urlOf(const testing::FakeHttpServer& server) { return server.baseUrl(); }

} // namespace

StandIn::StandIn(StandInOptions options, Clock& clock, ManualClock* drivable, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(clock)
    , drivable_(drivable)
{
    quotaExceeded_ = options_.quotaExceeded;
    for (const QString& fault : options_.faults) {
        QString ignored;
        faults_.add(fault, &ignored);
    }
}

StandIn::~StandIn() = default;

Timestamp StandIn::now() const { return clock_.now(); }

QString StandIn::runPath(const QString& name) const { return QDir(options_.runDir).filePath(name); }

// Gives false with a text in error at the first step that fails. The order matters: the catalogue
// needs the media server's address, so it comes after the loop that opens the servers, and the
// file with the addresses is written last, when the ports are taken.
bool StandIn::start(QString* error)
{
    if (!QDir().mkpath(options_.runDir)) {
        *error = QStringLiteral("Cannot create the run folder %1.").arg(options_.runDir);
        return false;
    }
    // Resolved to a path without links, because the check of the replay file compares it as text
    // with another such path.
    options_.runDir = QFileInfo(options_.runDir).canonicalFilePath();

    if (!options_.replayFile.isEmpty()) {
        // Only a file inside the run folder: the stand-in never reads anything else.
        const QFileInfo info(QDir(options_.runDir).absoluteFilePath(options_.replayFile));
        // Empty for a file that does not exist, so that is refused here too. The added slash keeps
        // out a neighbour: with /tmp/run as the run folder, ../run2/chat.json becomes
        // /tmp/run2/chat.json, which starts with /tmp/run but not with /tmp/run/.
        const QString canonical = info.canonicalFilePath();
        if (canonical.isEmpty() || !canonical.startsWith(options_.runDir + QLatin1Char('/'))) {
            *error = QStringLiteral("The replay file must be a file inside the run folder %1.")
                         .arg(options_.runDir);
            return false;
        }
        QFile file(canonical);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("Cannot read the replay file %1.").arg(canonical);
            return false;
        }
        const ReplayImportResult result = ReplayImporter::parse(QByteArrayView(file.readAll()));
        if (result.isEmpty()) {
            *error = QStringLiteral("The replay file %1 holds no chat messages.").arg(canonical);
            return false;
        }
        // Offsets count from the first message listed, and an earlier time is clamped to 0. Times
        // of 10 s, 15 s and 8 s give 0, 5 s and 0, which the loop below raises to 0, 5 s and 5 s,
        // the order LiveChat::advanceTo() needs.
        const qint64 first = result.messages.front().publishedAt.micros();
        for (const ChatMessage& message : result.messages) {
            replayMessages_.append(message.toJson());
            replayOffsets_.append(std::max<qint64>(0, message.publishedAt.micros() - first));
        }
        // A file out of time order still plays forwards.
        for (qsizetype i = 1; i < replayOffsets_.size(); ++i)
            replayOffsets_[i] = std::max(replayOffsets_[i], replayOffsets_[i - 1]);
    }

    struct Slot {
        std::unique_ptr<testing::FakeHttpServer>* server;
        quint16 port;
        QString service;
    };
    const QList<Slot> services {
        { &backendServer_, options_.backendPort, QStringLiteral("backend") },
        { &youtubeServer_, options_.youtubePort, QStringLiteral("youtube") },
        { &oauthServer_, options_.oauthPort, QStringLiteral("oauth") },
        { &peltaroServer_, options_.peltaroPort, QStringLiteral("peltaro") },
        { &mediaServer_, options_.mediaPort, QStringLiteral("media") },
        { &controlServer_, options_.controlPort, QStringLiteral("control") },
    };
    for (const Slot& slot : services) {
        auto server = std::make_unique<testing::FakeHttpServer>();
        server->setClock(&clock_);
        server->setRecording(false);
        // Copied for the handler, which lives on after the list of slots is gone.
        const QString service = slot.service;
        server->setHandler(
            [this, service](const RecordedRequest& request) { return dispatch(service, request); });
        if (!server->listen(slot.port)) {
            *error = QStringLiteral("The %1 stand-in cannot listen on 127.0.0.1:%2 (%3).")
                         .arg(service)
                         .arg(slot.port)
                         .arg(server->errorString());
            return false;
        }
        *slot.server = std::move(server);
    }

    catalogue_ = std::make_unique<Catalogue>(options_.seed, now(), mediaUrl().toString());
    rollQuotaPeriod();
    seedPeltaro();
    loadGrants();

    // QSaveFile puts the file in place at commit(), so a failed write does not leave half a file
    // under this name.
    QSaveFile env(runPath(QStringLiteral("standin.env")));
    if (!env.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("Cannot write %1.").arg(env.fileName());
        return false;
    }
    // The process id fills %1 first; the call with six strings then fills %2 to %7 in order, so
    // lines and arguments must be changed together.
    const QString text = QStringLiteral("CORVALIS_STANDIN_PID=%1\nCORVALIS_STANDIN_BACKEND=%2\n"
                                        "CORVALIS_STANDIN_YOUTUBE=%3\nCORVALIS_STANDIN_OAUTH=%4\n"
                                        "CORVALIS_STANDIN_PELTARO=%5\nCORVALIS_STANDIN_MEDIA=%6\n"
                                        "CORVALIS_STANDIN_CONTROL=%7\n")
                             .arg(QCoreApplication::applicationPid())
                             .arg(backendUrl().toString(), youtubeUrl().toString(), oauthUrl().toString(),
                                 peltaroUrl().toString(), mediaUrl().toString(), controlUrl().toString());
    env.write(text.toUtf8());
    if (!env.commit()) {
        *error = QStringLiteral("Cannot write %1.").arg(env.fileName());
        return false;
    }
    return true;
}

QUrl StandIn::backendUrl() const { return urlOf(*backendServer_); }
QUrl StandIn::youtubeUrl() const { return urlOf(*youtubeServer_); }
QUrl StandIn::oauthUrl() const { return urlOf(*oauthServer_); }
QUrl StandIn::peltaroUrl() const { return urlOf(*peltaroServer_); }
QUrl StandIn::mediaUrl() const { return urlOf(*mediaServer_); }
QUrl StandIn::controlUrl() const { return urlOf(*controlServer_); }

// A malformed target is answered before a service handler sees it, in the video service's own
// error shape where that one was asked. A service name that matches none of the tests ends at
// control().
ScriptedResponse StandIn::dispatch(const QString& service, const RecordedRequest& request)
{
    const Target target = parseTarget(request.target);
    if (!target.ok()) {
        if (service == QLatin1String("youtube"))
            return youtubeError(400, QStringLiteral("badRequest"), target.error);
        return messageAnswer(400, target.error);
    }
    if (service == QLatin1String("backend"))
        return backend(request, target);
    if (service == QLatin1String("youtube"))
        return youtube(request, target);
    if (service == QLatin1String("oauth"))
        return oauth(request, target);
    if (service == QLatin1String("peltaro"))
        return peltaro(request, target);
    if (service == QLatin1String("media"))
        return media(request, target);
    return control(request, target);
}

// A fault that replaces the answer is applied without running the handler. Another kind is applied
// to the handler's finished answer, so what the handler changed stays changed.
ScriptedResponse StandIn::guarded(const QString& endpoint, const RecordedRequest& request,
    const Target& target, Handler handler, const std::function<ScriptedResponse(int)>& errorBody)
{
    const std::optional<Fault> fault = faults_.take(endpoint);
    // A fault that replaces the answer leaves the state as it was: the write never reached the service.
    if (fault && (fault->status || fault->html || fault->drop || fault->silent))
        return applyFault(*fault, ScriptedResponse {}, errorBody);
    ScriptedResponse answer = (this->*handler)(request, target);
    if (fault)
        answer = applyFault(*fault, std::move(answer), errorBody);
    return answer;
}

// Reaches the open chats directly and later ones through options_. demo-busy-1 takes its own rate
// in liveChatFor(), so it follows this one only if already open.
void StandIn::setMessagesPerSecond(double rate)
{
    if (rate <= 0)
        return;
    options_.messagesPerSecond = rate;
    for (const auto& chat : std::as_const(chats_))
        chat->setMessagesPerSecond(rate);
}

void StandIn::rollQuotaPeriod()
{
    // The video service's day ends at midnight Pacific time, 08:00 UTC.
    const qint64 day = 86'400'000'000LL;
    const qint64 offset = 8 * 3'600'000'000LL;
    const qint64 t = now().micros();
    if (quotaResetsAt_.micros() != 0 && t < quotaResetsAt_.micros())
        return;
    // Shifting by the offset before dividing makes the day turn at 08:00. On day 100 at 07:00 the
    // division gives 99 and the next reset is day 100 at 08:00; at 08:00 sharp it gives 100, and
    // the reset moves to day 101.
    const qint64 next = ((t - offset) / day + 1) * day + offset;
    const bool firstPeriod = quotaResetsAt_.micros() == 0;
    quotaResetsAt_ = Timestamp::fromMicros(next);
    // The first day starts part-spent, as a shared pool is by the time anyone opens the app.
    backendUsed_ = firstPeriod ? qint64(stableHash("quota:" + QByteArray::number(options_.seed)) % 9000) : 0;
    youtubeUsed_ = 0;
}

// Books all the units or none. The period is rolled first, so that a request after the reset is
// not refused for the day before. Using the pool up exactly is allowed; quotaExceeded_ refuses
// whatever is left.
bool StandIn::spend(int units)
{
    rollQuotaPeriod();
    if (quotaExceeded_ || backendUsed_ + units > kKeys * kKeyUnits)
        return false;
    backendUsed_ += units;
    return true;
}

// A video outside the catalogue gets its owner from a hash of its id, so that repeated questions
// agree; the remainder keeps the index below kChannels.
int StandIn::channelOfVideo(const QString& videoId)
{
    if (const auto video = catalogue_->findVideo(videoId))
        return video->channel;
    return int(stableHash("owner:" + videoId.toUtf8()) % Catalogue::kChannels);
}

// Opens the chat at the first request for a video and returns the same one from then on, whatever
// channel is passed later. Its start and end are fixed at that first request.
std::shared_ptr<LiveChat> StandIn::liveChatFor(const QString& videoId, int channel)
{
    if (auto it = chats_.constFind(videoId); it != chats_.constEnd())
        return it.value();
    const CatalogueChannel& c = catalogue_->channel(channel);
    LiveChat::Settings settings;
    settings.videoId = videoId;
    // Always with a "/" and often a "+": the client must send the id as one encoded path segment.
    settings.liveChatId = QStringLiteral("KicKGFVD") + stableBase64("livechat:" + videoId.toUtf8(), 22)
        + QStringLiteral("/lc");
    settings.pollIntervalMs = options_.pollIntervalMs;
    int seconds = options_.streamSeconds;
    double rate = options_.messagesPerSecond;
    if (videoId == QLatin1String("demo-ends-5"))
        seconds = options_.shortStreamSeconds;
    if (videoId == QLatin1String("demo-busy-1"))
        rate = options_.busyMessagesPerSecond;
    // The stream has been running for half a minute when it is first opened, so the first page has a past.
    settings.start = now().addMillis(-30'000);
    // Counted from now, so the chat spans 30 s more than "seconds". At 3 messages a second about
    // 90 are due at once, of which a first page looks at the last 20.
    settings.end = now().addMillis(qint64(seconds) * 1000);
    settings.messagesPerSecond = rate;
    std::shared_ptr<LiveChat> chat;
    if (videoId == QLatin1String("demo-replay")) {
        // A replay has no past: it starts now and ends 5 s after its last message, so that one can
        // still be served before the end. Without a replay file the chat brings no messages and
        // ends after 5 s.
        settings.start = now();
        settings.end = now().addMicros((replayOffsets_.isEmpty() ? 0 : replayOffsets_.back()) + 5'000'000);
        chat = std::make_shared<LiveChat>(settings, replayMessages_, replayOffsets_);
    } else {
        ChatAuthor owner;
        owner.name = c.title;
        owner.channelId = c.channelId;
        owner.photoUrl = catalogue_->avatarUrl(c.channelId);
        chat = std::make_shared<LiveChat>(settings,
            ChatGenerator(options_.seed, videoId, owner, mediaUrl().toString(), options_.spamShare));
    }
    chats_.insert(videoId, chat);
    chatVideo_.insert(settings.liveChatId, videoId);
    return chat;
}

// Kept like the chats, so replies added to a stream are still there at the next request. A video
// outside the catalogue counts as published a day before the first one.
std::shared_ptr<CommentStream> StandIn::commentsFor(const QString& videoId, int channel)
{
    if (auto it = comments_.constFind(videoId); it != comments_.constEnd())
        return it.value();
    const CatalogueChannel& c = catalogue_->channel(channel);
    ChatAuthor owner;
    owner.name = c.title;
    owner.channelId = c.channelId;
    owner.photoUrl = catalogue_->avatarUrl(c.channelId);
    owner.owner = true;
    const auto video = catalogue_->findVideo(videoId);
    const Timestamp published = video ? video->publishedAt : now().addMillis(-86'400'000);
    const QString streamId = QStringLiteral("Ugcm/") + stableBase64("comments:" + videoId.toUtf8(), 20);
    // The long demo comment section, for trying the comments screen under load.
    const int minComments = videoId == QLatin1String("demo-vod-2k") ? 2000 : 0;
    auto stream = std::make_shared<CommentStream>(
        options_.seed, videoId, streamId, owner, mediaUrl().toString(), published, minComments);
    comments_.insert(videoId, stream);
    commentsVideo_.insert(streamId, videoId);
    return stream;
}

// The number of tokens held and the time go into the hash, so a second token for the same person
// differs from the first even in the same instant. It is stored with an expiry 3599 s from now,
// one second short of an hour.
QString StandIn::issueAccessToken(const QString& email, const QString& name, const QStringList& scopes)
{
    const QString token = QStringLiteral("ya29.")
        + stableId("access:" + email.toUtf8() + QByteArray::number(accessTokens_.size())
                + QByteArray::number(now().micros()),
            40);
    accessTokens_.insert(token,
        Access { Grant { options_.oauthClientId, email, name, scopes }, now().micros() + 3599'000'000LL });
    return token;
}

// Only reports: it neither advances the chats nor rolls the quota period. messagesSoFar is thus
// the count as of a chat's last page or post, and the used units may belong to a day already over.
// "deleted" lists removals by request, not spam whose time has run out.
Json StandIn::state() const
{
    Json chats = Json::array();
    for (auto it = chats_.constBegin(); it != chats_.constEnd(); ++it) {
        const LiveChat& chat = *it.value();
        Json deleted = Json::array();
        for (const QString& id : chat.deletedIds())
            deleted.push_back(id.toStdString());
        chats.push_back({ { "videoId", it.key().toStdString() },
            { "liveChatId", chat.settings().liveChatId.toStdString() },
            { "messagesPerSecond", chat.settings().messagesPerSecond },
            { "endsAt", chat.settings().end.toIso().toStdString() }, { "ended", chat.hasEnded(now()) },
            { "messagesSoFar", chat.messagesSoFar() }, { "deleted", deleted } });
    }
    Json writes = Json::array();
    for (const Json& w : writes_)
        writes.push_back(w);
    return Json {
        { "now", now().toIso().toStdString() },
        { "quotaExceeded", quotaExceeded_ },
        { "backendQuotaUsed", backendUsed_ },
        { "youtubeQuotaUsed", youtubeUsed_ },
        { "chats", chats },
        { "writes", writes },
        { "faults", faults_.toJson() },
    };
}

// Apart from /watch, this answers GET for /img/avatar/NAME.png and /img/thumb/NAME.png without a
// query. NAME is free, since the picture is made from it.
ScriptedResponse StandIn::media(const RecordedRequest& request, const Target& target)
{
    if (target.segments == QStringList { QStringLiteral("watch") })
        return watchPage(request, target);
    if (request.method != "GET" || target.segments.size() != 3 || target.segments[0] != QLatin1String("img")
        || (target.segments[1] != QLatin1String("avatar") && target.segments[1] != QLatin1String("thumb"))
        || !target.segments[2].endsWith(QLatin1String(".png")) || !target.query.isEmpty())
        return messageAnswer(404, QStringLiteral("No such picture."));
    const bool avatar = target.segments[1] == QLatin1String("avatar");
    const QString key = target.segments[1] + QLatin1Char('/') + target.segments[2];
    if (!images_.contains(key)) {
        // The whole store is emptied once it holds more than 4000; nothing is lost, as the same
        // key gives the same picture again.
        if (images_.size() > 4000)
            images_.clear();
        const quint64 h = stableHash(key.toUtf8());
        QImage image(avatar ? QSize(88, 88) : QSize(320, 180), QImage::Format_RGB32);
        // Different parts of the hash set hue 0 to 359, saturation 120 to 219 and value 170 to
        // 229, so the colours vary but are neither grey nor dark.
        const QColor base
            = QColor::fromHsv(int(h % 360), 120 + int((h >> 9) % 100), 170 + int((h >> 17) % 60));
        image.fill(base);
        // A lighter band makes thumbnails tell apart at a glance without any text.
        const int band = image.height() / 3;
        for (int y = band; y < band * 2; ++y) {
            for (int x = 0; x < image.width(); ++x)
                image.setPixelColor(x, y, base.lighter(125));
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        images_.insert(key, png);
    }
    ScriptedResponse answer = ScriptedResponse::text(200, images_.value(key), "image/png");
    answer.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("max-age=86400")));
    return answer;
}

} // namespace corvalis::standin

namespace corvalis::standin {

// The video service's watch page as the in-app player loads it: a page of its own, with nothing from the
// internet, that plays (a moving bar over the video's id), so the local run's player shows and plays.
ScriptedResponse StandIn::watchPage(const RecordedRequest& request, const Target& target)
{
    if (request.method != "GET")
        return messageAnswer(405, QStringLiteral("The watch page is only read."));
    if (const QString refusal = target.checkKeys({ QStringLiteral("v") }, { QStringLiteral("v") });
        !refusal.isEmpty())
        return messageAnswer(400, refusal);
    // Escaped because the id is put into the title and the body, where a less-than sign in it
    // would otherwise start a tag.
    const QString videoId = target.value(QStringLiteral("v")).value_or(QString()).toHtmlEscaped();
    // One arg() call fills both places marked %1. The percent signs of the style are left alone
    // because no digit follows them; one written directly before a digit would be taken for a
    // place marker.
    const QByteArray page = QStringLiteral(
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>%1 — stand-in player</title>"
        "<style>html,body{margin:0;height:100%;background:#0f0f0f;color:#f1f1f1;"
        "font:16px sans-serif;overflow:hidden}"
        "#screen{position:absolute;inset:0;display:flex;align-items:center;justify-content:center;"
        "flex-direction:column;gap:12px}"
        "#bar{position:absolute;left:0;bottom:0;height:6px;width:0;background:#ff0033;"
        "animation:play 60s linear infinite}"
        "@keyframes play{to{width:100%}}</style></head>"
        "<body><div id=\"screen\"><div>▶ %1</div><div style=\"font-size:12px;color:#aaa\">"
        "Local stand-in player</div></div><div id=\"bar\"></div></body></html>")
                                .arg(videoId)
                                .toUtf8();
    return ScriptedResponse::text(200, page, "text/html; charset=utf-8");
}

} // namespace corvalis::standin

#include "moc_standin.cpp"
