#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

#include <optional>

namespace corvalis {

// One of the user's subscriptions on the video service, as cached on this device.
struct SubscribedChannel {
    QString channelId; // required
    QString title; // required
    std::optional<QString> thumbnailUrl;
    std::optional<QString> subscriptionId;

    static SubscribedChannel fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const SubscribedChannel&) const = default;
};

} // namespace corvalis
