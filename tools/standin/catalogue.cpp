/*
 * Derives a repeatable set of channels, users and videos by hashing a seed together with each
 * item's position. The constructor fills the channel and user lists at once, while a channel's
 * videos are built on first request and then kept in videos_. A video id carries its channel's
 * index in its first two characters, so a lookup decodes those and searches one list only. Times
 * are offsets from now_, fixed at construction, so the data doesn't age while the object lives.
 */
#include "tools/standin/catalogue.h"

#include "tools/standin/http_util.h"

#include <QUrl>

namespace corvalis::standin {

namespace {

// The constructor and videos() pick from these tables with literal moduli (16, 10 and 7), so
// adding or removing an entry means changing the matching modulus too.
const char* const kNames[] = { "Northwind", "Copper Kettle", "Pixel Harbour", "Quiet Orbit", "Maple Circuit",
    "Red Lantern", "Blue Fern", "Atlas Arcade", "Lumen", "Tidewater", "Glasshouse", "Paper Moon",
    "Silver Finch", "Moss & Stone", "Night Owl", "Brightline" };
const char* const kKinds[]
    = { "Gaming", "Kitchen", "Studio", "Live", "Science", "Music", "Talks", "Workshop", "Radio", "Sessions" };
const char* const kTopics[] = { "Late-night chill stream", "Building a synth from scratch",
    "Speedrun attempts", "Sunday bake-along", "Q&A with the community", "Painting a sunset",
    "Retro games marathon", "Garden tour", "Live coding a tiny game", "Acoustic requests", "Telescope night",
    "Tea tasting", "Woodworking: the workbench", "Chess puzzles with chat", "Learning Japanese live",
    "Bike repair basics" };
const char* const kCategories[] = { "Gaming", "Music", "Education", "Howto & Style", "Entertainment",
    "Science & Technology", "People & Blogs" };
const char* const kFirst[] = { "Ava", "Noah", "Mia", "Liam", "Zoe", "Omar", "Priya", "Kenji", "Lucia", "Finn",
    "Amara", "Jonas", "Sofia", "Mateo", "Hana", "Ravi" };
const char* const kLast[] = { "Thompson", "Okafor", "Nakamura", "Silva", "Haddad", "Kowalski", "Reyes",
    "Lindqvist", "Mensah", "Costa" };

// Digits for the two-character channel prefix of video ids. A character's position is its value,
// and videos() writes what findVideo() reads back, so the order must stay the same for both.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Microseconds, the unit addMicros() and micros() work in.
constexpr qint64 kDay = 86'400'000'000LL;
constexpr qint64 kHour = 3'600'000'000LL;

// Inverse of indexing kAlphabet. The bound of 64 keeps the string's terminating null from
// matching; -1 marks a character outside the alphabet.
int alphabetIndex(QChar c)
{
    for (int i = 0; i < 64; ++i) {
        if (c == QLatin1Char(kAlphabet[i]))
            return i;
    }
    return -1;
}

} // namespace

Catalogue::Catalogue(quint64 seed, Timestamp now, QString mediaBase)
    : seed_(seed)
    , now_(now)
    , mediaBase_(std::move(mediaBase))
{
    // Channels are appended in index order, so a channel's index is also its position in
    // channels_, which videos() and videoJson() rely on.
    for (int i = 0; i < kChannels; ++i) {
        const quint64 h = stableHash("channel:" + QByteArray::number(seed) + ':' + QByteArray::number(i));
        CatalogueChannel c;
        c.index = i;
        c.channelId = QStringLiteral("UC")
            + stableId("channel:" + QByteArray::number(seed) + QByteArray::number(i), 22);
        // Adding i / 16 shifts the kind each time the names wrap: channel 0 is "Northwind Gaming"
        // and channel 16 is "Northwind Workshop" (17 % 10 = 7). Titles first repeat after 160
        // channels.
        c.title = QString::fromUtf8(kNames[i % 16]) + QLatin1Char(' ')
            + QString::fromUtf8(kKinds[(i / 16 + i) % 10]);
        c.handle = QLatin1Char('@') + c.title.toLower().remove(QLatin1Char(' ')).remove(QLatin1Char('&'));
        c.subscribers = qint64(1000 + (h % 2'000'000));
        c.views = c.subscribers * qint64(40 + (h >> 24) % 200);
        // The two flags never meet on one channel; indexes with remainder 2 or 3 have neither a
        // live nor an upcoming entry.
        c.live = i % 4 == 0;
        c.upcoming = i % 4 == 1;
        channels_.append(c);
    }
    for (int i = 0; i < kUsers; ++i) {
        const quint64 h = stableHash("user:" + QByteArray::number(seed) + ':' + QByteArray::number(i));
        AppUser u;
        u.uid = stableId("uid:" + QByteArray::number(seed) + QByteArray::number(i), 28);
        u.displayName
            = QString::fromUtf8(kFirst[i % 16]) + QLatin1Char(' ') + QString::fromUtf8(kLast[(i / 16) % 10]);
        u.email = u.displayName.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + QString::number(i)
            + QStringLiteral("@example.com");
        u.photoUrl = avatarUrl(u.uid);
        u.createdAt = now.addMicros(-qint64(h % 400) * kDay - qint64(h % 24) * kHour);
        // Spread over the last sixty days, so each activity window counts a different share.
        const qint64 sinceSignIn
            = std::min<qint64>(u.createdAt.micros() >= now.micros() ? 0 : now.micros() - u.createdAt.micros(),
                qint64((h >> 16) % (60 * 24)) * kHour);
        // The drawn gap is capped by the account's age, so nobody signs in before signing up. An
        // account 10 days old that draws 30 days gets 10, a sign-in at the moment of creation.
        u.lastSignInAt = now.addMicros(-sinceSignIn);
        users_.append(u);
    }
}

QString Catalogue::thumbnailUrl(const QString& key) const
{
    return mediaBase_ + QStringLiteral("/img/thumb/") + key + QStringLiteral(".png");
}

QString Catalogue::avatarUrl(const QString& channelId) const
{
    return mediaBase_ + QStringLiteral("/img/avatar/") + channelId + QStringLiteral(".png");
}

// Accepts a channel id, a handle with or without its @, or an http(s) link holding either. Ids
// must match in case, handles need not. Returns nothing when no channel matches.
std::optional<int> Catalogue::findChannel(const QString& input) const
{
    QString key = input.trimmed();
    const QUrl url(key);
    if (url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
        const QStringList parts = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // A /channel/ID path holds the key in its second segment, a path such as /@name in its
        // first. The host isn't looked at, and a link without a path leaves the key as the whole
        // text.
        if (parts.size() >= 2 && parts[0] == QLatin1String("channel"))
            key = parts[1];
        else if (!parts.isEmpty())
            key = parts[0];
    }
    for (const CatalogueChannel& c : channels_) {
        if (key == c.channelId || key.compare(c.handle, Qt::CaseInsensitive) == 0
            || (QLatin1Char('@') + key).compare(c.handle, Qt::CaseInsensitive) == 0)
            return c.index;
    }
    return std::nullopt;
}

// The index must be a valid position in channels_. The first call for a channel generates and
// stores its list; later calls return the stored one.
const QList<CatalogueVideo>& Catalogue::videos(int index)
{
    auto it = videos_.find(index);
    if (it != videos_.end())
        return it.value();
    QList<CatalogueVideo> list;
    const CatalogueChannel& c = channels_[index];
    // The first two characters name the channel, so that any video id leads back to its channel.
    const QString prefix = QString(QLatin1Char(kAlphabet[index / 64])) + QLatin1Char(kAlphabet[index % 64]);
    const QByteArray key = QByteArray::number(seed_) + ':' + QByteArray::number(index);
    // Both the id and the hash depend on n, so the order of the make() calls below fixes every
    // video's identity. An extra entry at the front would change the ids of all that follow.
    auto make = [&](int n, CatalogueVideo::Kind kind, Timestamp published) {
        const quint64 h = stableHash("video:" + key + ':' + QByteArray::number(n));
        CatalogueVideo v;
        v.videoId = prefix + stableId("video:" + key + QByteArray::number(n), 9);
        v.title = QString::fromUtf8(kTopics[h % 16]) + QStringLiteral(" #") + QString::number(200 - n);
        v.channel = index;
        v.kind = kind;
        v.publishedAt = published;
        v.category = QString::fromUtf8(kCategories[(h >> 5) % 7]);
        v.views = qint64(50 + (h % 1000) * ((h >> 10) % 300) + (c.subscribers / 100) * qint64((h >> 30) % 5));
        // About one video in fifteen keeps the default likes value. The others get 1 to 6 percent
        // of views, rounded down, so 10,000 views at 3 percent give 300.
        if ((h >> 40) % 15 != 0)
            v.likes = v.views * qint64(1 + (h >> 12) % 6) / 100;
        v.comments = v.views * qint64((h >> 14) % 5) / 1000;
        v.durationSeconds = kind == CatalogueVideo::Kind::pastLive ? int(3600 + (h >> 18) % 10800)
                                                                   : int(180 + (h >> 18) % 1400);
        if (kind == CatalogueVideo::Kind::pastLive) {
            v.scheduledStart = published;
            v.actualEnd = published.addMicros(qint64(v.durationSeconds) * 1'000'000);
        }
        return v;
    };
    int n = 0;
    // The live entry has to be appended first, because liveVideoOf() checks only the front of the
    // list.
    if (c.live) {
        CatalogueVideo live = make(n++, CatalogueVideo::Kind::live, now_.addMicros(-kHour));
        live.views = 0;
        live.durationSeconds = 0;
        live.scheduledStart = live.publishedAt;
        list.append(live);
    }
    if (c.upcoming) {
        const quint64 h = stableHash("upcoming:" + key);
        CatalogueVideo next = make(n++, CatalogueVideo::Kind::upcoming, now_.addMicros(-kDay));
        // Starts 2 to 31 hours after now_, so it is still ahead.
        next.scheduledStart = now_.addMicros(qint64(2 + h % 30) * kHour);
        next.views = 0;
        next.durationSeconds = 0;
        list.append(next);
    }
    // A year of videos, two to five a week.
    const int perWeek = 2 + int(stableHash("cadence:" + key) % 4);
    const int total = perWeek * 52;
    for (int i = 0; i < total; ++i) {
        // Even spacing plus 3 to 22 hours. At five a week the step is 33.6 hours, more than the 19
        // hours the jitter can vary, so these entries stay newest first. Past streams begin at i =
        // 1, at least 36.6 hours back, and last under four hours, so they have ended by now_.
        const qint64 back = qint64(i) * 7 * kDay / perWeek
            + qint64(stableHash("t:" + key + QByteArray::number(i)) % 20) * kHour + 3 * kHour;
        list.append(make(n++, i % 3 == 1 ? CatalogueVideo::Kind::pastLive : CatalogueVideo::Kind::upload,
            now_.addMicros(-back)));
    }
    return videos_.insert(index, list).value();
}

std::optional<CatalogueVideo> Catalogue::findVideo(const QString& videoId)
{
    // Two prefix characters plus nine from stableId(). Checking the length first also makes
    // reading the first two characters valid.
    if (videoId.size() != 11)
        return std::nullopt;
    const int a = alphabetIndex(videoId[0]);
    const int b = alphabetIndex(videoId[1]);
    // Rejects prefixes that decode beyond the last channel before videos() uses the number as an
    // index.
    if (a < 0 || b < 0 || a * 64 + b >= kChannels)
        return std::nullopt;
    for (const CatalogueVideo& v : videos(a * 64 + b)) {
        if (v.videoId == videoId)
            return v;
    }
    return std::nullopt;
}

std::optional<QString> Catalogue::liveVideoOf(int channel)
{
    const QList<CatalogueVideo>& list = videos(channel);
    if (!list.isEmpty() && list.front().kind == CatalogueVideo::Kind::live)
        return list.front().videoId;
    return std::nullopt;
}

// Uploads and past streams both report "none"; a past stream is told apart by its start and end
// times. Those two keys are left out when unset, not written as null.
Json Catalogue::videoJson(const CatalogueVideo& v) const
{
    const CatalogueChannel& c = channels_[v.channel];
    Json out = Json::object();
    out["videoId"] = v.videoId.toStdString();
    out["title"] = v.title.toStdString();
    out["channelTitle"] = c.title.toStdString();
    out["channelId"] = c.channelId.toStdString();
    out["thumbnailUrl"] = thumbnailUrl(v.videoId).toStdString();
    out["publishedAt"] = v.publishedAt.toIso().toStdString();
    switch (v.kind) {
    case CatalogueVideo::Kind::live:
        out["liveStatus"] = "live";
        break;
    case CatalogueVideo::Kind::upcoming:
        out["liveStatus"] = "upcoming";
        break;
    default:
        out["liveStatus"] = "none";
        break;
    }
    if (v.scheduledStart)
        out["scheduledStartTime"] = v.scheduledStart->toIso().toStdString();
    if (v.actualEnd)
        out["actualEndTime"] = v.actualEnd->toIso().toStdString();
    return out;
}

} // namespace corvalis::standin
