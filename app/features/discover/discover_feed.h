#pragma once

#include "app/chat/repository/channel_records.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace corvalis {

// How long ago `then` was, seen from `now`, in whole units: "just now", "5m ago", "3h ago", "2d ago",
// "1w ago", "4mo ago", "2y ago". A time in the future is "just now".
QString timeAgo(const Timestamp& then, const Timestamp& now);

// 999 → "999", 1500 → "1.5K", 1000000 → "1.0M".
QString compactCount(qint64 count);

// Appends the page's videos whose ids are not yet in `seen`, in order, and records their ids; a repeated
// id keeps its first copy.
void mergeVideos(QList<DiscoverVideo>& videos, QSet<QString>& seen, const QList<DiscoverVideo>& page);

// The home feed's order: live videos first, then newest first by publication in each group.
void sortHomeFeed(QList<DiscoverVideo>& videos);

enum class WatchedFilter { all, unwatched, watched };

struct VisibleVideosQuery {
    bool livesOnly = false; // only live, upcoming and ended broadcasts
    QString filterText; // as typed; trimmed and compared in lower case
    WatchedFilter watched = WatchedFilter::all;
};

// The indices of the videos the list shows, in order.
QList<qsizetype> visibleVideos(const QList<DiscoverVideo>& videos, const VisibleVideosQuery& query,
    const std::function<bool(const QString& videoId)>& isWatched);

// The channel header's statistics ("1.2K subscribers · 40 videos"), empty when neither count is known.
QString channelStatsLine(const ChannelInfo& info);

// The channel header's status line over every loaded video: live now, else the next scheduled start,
// else the latest end of a broadcast, else none.
struct ChannelStatus {
    enum class Kind { liveNow, nextLive, lastLive };
    Kind kind;
    QString text;
};
std::optional<ChannelStatus> channelStatus(const QList<DiscoverVideo>& videos, const Timestamp& now);

// The centred text of an empty list.
QString emptyListText(bool homeFeed, bool anyLoaded, bool livesOnly);

} // namespace corvalis
