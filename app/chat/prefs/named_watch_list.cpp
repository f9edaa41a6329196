/*
 * Reads and writes a watch list as JSON and tests whether an author is on it.
 */
#include "app/chat/prefs/named_watch_list.h"

#include "platform/json/json.h"

namespace corvalis {

bool NamedWatchList::contains(const QString& authorName) const
{
    // Only the argument is lower-cased, so a member matches only if it is stored in lower case.
    return members.contains(authorName.toLower());
}

NamedWatchList NamedWatchList::fromJson(const Json& object)
{
    NamedWatchList list;
    list.id = json::stringOr(object, "id", u"list");
    list.name = json::stringOr(object, "name", u"Watch list");
    // Older clients wrote members loosely; an element that is not a name is dropped, not the whole list.
    if (const Json* members = json::optArray(object, "members"); members && members->is_array()) {
        // Members are taken in file order as written, without lower-casing, sorting or removing
        // duplicates.
        for (const Json& member : *members) {
            if (member.is_string())
                list.members.append(json::toQString(member));
        }
    } else if (members) {
        throw json::FormatError("members: expected a list, got an object");
    }
    return list;
}

Json NamedWatchList::toJson() const
{
    Json members = Json::array();
    // The local array hides the field of the same name, hence this->.
    for (const QString& member : this->members)
        members.push_back(json::fromQString(member));
    return Json { { "id", json::fromQString(id) }, { "name", json::fromQString(name) },
        { "members", members } };
}

} // namespace corvalis
