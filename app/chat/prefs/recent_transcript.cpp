/*
 * Reads and writes a loaded transcript's entry as JSON; toJson writes the member names that
 * fromJson looks up, so renaming one side alone loses stored values.
 */
#include "app/chat/prefs/recent_transcript.h"

#include "platform/json/json.h"

namespace corvalis {

RecentTranscript RecentTranscript::fromJson(const Json& object)
{
    return RecentTranscript { json::stringOr(object, "name", u"transcript"),
        json::intOr(object, "messageCount", 0), json::stringOr(object, "importedAt") };
}

Json RecentTranscript::toJson() const
{
    return Json { { "name", json::fromQString(name) }, { "messageCount", messageCount },
        { "importedAt", json::fromQString(importedAt) } };
}

} // namespace corvalis
