/*
 * Maps a FavouriteChannel to and from a JSON object with three text keys.
 */
#include "app/chat/prefs/favourite_channel.h"

#include "platform/json/json.h"

namespace corvalis {

FavouriteChannel FavouriteChannel::fromJson(const Json& object)
{
    // The braces fill the fields by position, so this order must match the struct.
    return FavouriteChannel { json::requireString(object, "id"), json::requireString(object, "name"),
        json::requireString(object, "handleOrUrl") };
}

Json FavouriteChannel::toJson() const
{
    return Json { { "id", json::fromQString(id) }, { "name", json::fromQString(name) },
        { "handleOrUrl", json::fromQString(handleOrUrl) } };
}

} // namespace corvalis
