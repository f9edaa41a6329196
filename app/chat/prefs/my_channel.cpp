/*
 * Maps a MyChannel to and from a JSON object whose handle and thumbnail may be absent.
 */
#include "app/chat/prefs/my_channel.h"

#include "platform/json/json.h"

namespace corvalis {

MyChannel MyChannel::fromJson(const Json& object)
{
    // Filled by position, so the two required texts must come before the optional ones.
    return MyChannel { json::requireString(object, "channelId"), json::requireString(object, "title"),
        json::optString(object, "handle"), json::optString(object, "thumbnailUrl") };
}

Json MyChannel::toJson() const
{
    return Json { { "channelId", json::fromQString(channelId) }, { "title", json::fromQString(title) },
        { "handle", json::orNull(handle) }, { "thumbnailUrl", json::orNull(thumbnailUrl) } };
}

} // namespace corvalis
