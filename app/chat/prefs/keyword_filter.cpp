/*
 * Maps a KeywordFilter to and from a JSON object with three text keys.
 */
#include "app/chat/prefs/keyword_filter.h"

#include "platform/json/json.h"

namespace corvalis {

KeywordFilter KeywordFilter::fromJson(const Json& object)
{
    // Filled by position; swapped texts would still compile, as all are QString.
    return KeywordFilter { json::requireString(object, "id"), json::requireString(object, "label"),
        json::requireString(object, "keyword") };
}

Json KeywordFilter::toJson() const
{
    return Json { { "id", json::fromQString(id) }, { "label", json::fromQString(label) },
        { "keyword", json::fromQString(keyword) } };
}

} // namespace corvalis
