#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// A channel in the user's favourites. `handleOrUrl` is the channel's @handle, address or id as the user
// entered it. Every field is required when read.
struct FavouriteChannel {
    QString id;
    QString name;
    QString handleOrUrl;

    static FavouriteChannel fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const FavouriteChannel&) const = default;
};

} // namespace corvalis
