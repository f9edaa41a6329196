#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

#include <optional>

namespace corvalis {

// A video the user opened. `openedAt` is the caller's ISO-8601 UTC text, kept as given.
struct RecentVideo {
    QString videoId;
    QString title = QStringLiteral("Untitled");
    std::optional<QString> channelTitle;
    std::optional<QString> thumbnailUrl;
    QString openedAt;

    static RecentVideo fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const RecentVideo&) const = default;
};

} // namespace corvalis
