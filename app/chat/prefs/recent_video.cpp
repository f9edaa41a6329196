/*
 * Turns an opened video's entry into JSON and back.
 */
#include "app/chat/prefs/recent_video.h"

#include "platform/json/json.h"

namespace corvalis {

RecentVideo RecentVideo::fromJson(const Json& object)
{
    return RecentVideo { json::stringOr(object, "videoId"), json::stringOr(object, "title", u"Untitled"),
        json::optString(object, "channelTitle"), json::optString(object, "thumbnailUrl"),
        json::stringOr(object, "openedAt") };
}

Json RecentVideo::toJson() const
{
    // An unset channelTitle or thumbnailUrl is written as null instead of being left out, so each
    // entry carries the same five members.
    return Json { { "videoId", json::fromQString(videoId) }, { "title", json::fromQString(title) },
        { "channelTitle", json::orNull(channelTitle) }, { "thumbnailUrl", json::orNull(thumbnailUrl) },
        { "openedAt", json::fromQString(openedAt) } };
}

} // namespace corvalis
