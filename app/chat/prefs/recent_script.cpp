/*
 * Maps an imported script's entry to JSON and back; the fallbacks "script" and 0 repeat the
 * struct's own defaults, so keep both in step.
 */
#include "app/chat/prefs/recent_script.h"

#include "platform/json/json.h"

namespace corvalis {

RecentScript RecentScript::fromJson(const Json& object)
{
    return RecentScript { json::stringOr(object, "name", u"script"), json::intOr(object, "cueCount", 0),
        json::stringOr(object, "importedAt") };
}

Json RecentScript::toJson() const
{
    return Json { { "name", json::fromQString(name) }, { "cueCount", cueCount },
        { "importedAt", json::fromQString(importedAt) } };
}

} // namespace corvalis
