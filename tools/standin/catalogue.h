#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace corvalis::standin {

struct CatalogueVideo {
    enum class Kind { upload, pastLive, live, upcoming };
    QString videoId;
    QString title;
    int channel = 0;
    Kind kind = Kind::upload;
    Timestamp publishedAt;
    std::optional<Timestamp> scheduledStart;
    std::optional<Timestamp> actualEnd;
    qint64 views = 0;
    std::optional<qint64> likes; // hidden on some videos
    qint64 comments = 0;
    int durationSeconds = 0;
    QString category;
};

struct CatalogueChannel {
    int index = 0;
    QString channelId;
    QString title;
    QString handle; // with "@"
    qint64 subscribers = 0;
    qint64 views = 0;
    bool live = false;
    bool upcoming = false;
};

struct AppUser {
    QString uid;
    QString email;
    QString displayName;
    QString photoUrl;
    Timestamp createdAt;
    Timestamp lastSignInAt;
};

// The made-up channels, their videos over the last year and the app's users, all derived from the seed and
// the start time; a channel's videos are made when first asked for.
class Catalogue {
public:
    static constexpr int kChannels = 80;
    static constexpr int kUsers = 137;

    Catalogue(quint64 seed, Timestamp now, QString mediaBase);

    const CatalogueChannel& channel(int index) const { return channels_[index]; }
    int channelCount() const { return int(channels_.size()); }
    // A channel id, a handle (with or without "@") or a channel address.
    std::optional<int> findChannel(const QString& input) const;
    // Newest first: the live stream, the upcoming one, then a year of uploads and past lives.
    const QList<CatalogueVideo>& videos(int channel);
    std::optional<CatalogueVideo> findVideo(const QString& videoId);
    std::optional<QString> liveVideoOf(int channel);

    const QList<AppUser>& users() const { return users_; }

    QString thumbnailUrl(const QString& key) const;
    QString avatarUrl(const QString& channelId) const;
    Json videoJson(const CatalogueVideo& video) const;
    Timestamp startedAt() const { return now_; }

private:
    quint64 seed_;
    Timestamp now_;
    QString mediaBase_;
    QList<CatalogueChannel> channels_;
    QHash<int, QList<CatalogueVideo>> videos_;
    QList<AppUser> users_;
};

} // namespace corvalis::standin
