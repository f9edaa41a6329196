#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

#include <optional>

namespace corvalis {

// The signed-in user's own channel on the video service, as cached on this device.
struct MyChannel {
    QString channelId; // required
    QString title; // required
    std::optional<QString> handle;
    std::optional<QString> thumbnailUrl;

    static MyChannel fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const MyChannel&) const = default;
};

} // namespace corvalis
