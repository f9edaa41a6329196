/*
 * Converts a saved-chats list entry to and from JSON under the same four member names; an absent
 * title or count falls back to the default the struct itself declares.
 */
#include "app/chat/prefs/recent_saved_chat.h"

#include "platform/json/json.h"

namespace corvalis {

RecentSavedChat RecentSavedChat::fromJson(const Json& object)
{
    return RecentSavedChat { json::stringOr(object, "id"), json::stringOr(object, "title", u"Saved chat"),
        json::intOr(object, "messageCount", 0), json::stringOr(object, "savedAt") };
}

Json RecentSavedChat::toJson() const
{
    return Json { { "id", json::fromQString(id) }, { "title", json::fromQString(title) },
        { "messageCount", messageCount }, { "savedAt", json::fromQString(savedAt) } };
}

} // namespace corvalis
