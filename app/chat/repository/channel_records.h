#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

enum class LiveStatus { live, upcoming, none };

// One video of a channel as the backend lists it.
struct DiscoverVideo {
    QString videoId; // never empty in a parsed page
    QString title = QStringLiteral("Untitled");
    std::optional<QString> channelTitle;
    std::optional<QString> thumbnailUrl;
    Timestamp publishedAt; // the epoch when unknown
    LiveStatus liveStatus = LiveStatus::none;
    std::optional<Timestamp> scheduledStartTime;
    std::optional<Timestamp> actualEndTime;

    // A present key of the wrong JSON type throws json::FormatError; an empty or unreadable time counts as
    // absent, and only exactly "live" or "upcoming" give a live status.
    static DiscoverVideo fromJson(const Json& object);
};

// The answer of /channel/videos: the videos in the backend's order, without those lacking an id.
struct ChannelVideosPage {
    QList<DiscoverVideo> videos;
    std::optional<QString> nextPageToken; // absent on the last page

    static ChannelVideosPage fromJson(const Json& object);
};

// The answer of /channel/info.
struct ChannelInfo {
    std::optional<QString> title;
    std::optional<QString> thumbnailUrl;
    std::optional<qint64> subscriberCount; // any number, cut toward zero
    std::optional<qint64> videoCount;

    static ChannelInfo fromJson(const Json& object);
};

} // namespace corvalis
