/*
 * Turns a cached subscription into a JSON object and back: reading insists on the two required
 * texts, while writing puts out all four keys, with null for an optional text that is absent.
 */
#include "app/chat/prefs/subscribed_channel.h"

#include "platform/json/json.h"

namespace corvalis {

SubscribedChannel SubscribedChannel::fromJson(const Json& object)
{
    return SubscribedChannel { json::requireString(object, "channelId"), json::requireString(object, "title"),
        json::optString(object, "thumbnailUrl"), json::optString(object, "subscriptionId") };
}

Json SubscribedChannel::toJson() const
{
    return Json { { "channelId", json::fromQString(channelId) }, { "title", json::fromQString(title) },
        { "thumbnailUrl", json::orNull(thumbnailUrl) }, { "subscriptionId", json::orNull(subscriptionId) } };
}

} // namespace corvalis
