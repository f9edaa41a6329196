#pragma once

#include "app/chat/prefs/insertion_ordered_map.h"
#include "app/chat/prefs/ordered_text_set.h"
#include "platform/json/json_fwd.h"
#include "platform/kvstore/key_value_store.h"

#include <QString>
#include <QStringList>

// The stored text forms the preferences store shares between its local file and the cloud mirror.
namespace corvalis::prefs_text {

// "text", "a bool", … for log lines about a value of the wrong type.
QString typeName(const KeyValueStore::Value& value);

// A JSON array of the texts, e.g. ["a","b"].
QString textArrayText(const QStringList& texts);

// A JSON object of texts, in the map's order.
QString textMapText(const InsertionOrderedMap<QString>& map);
// Throws json::FormatError unless `value` is an object whose values are all texts.
InsertionOrderedMap<QString> textMapFromJson(const Json& value);

// Channel id → array of moderator channel ids.
QString channelModsText(const InsertionOrderedMap<OrderedTextSet>& mods);
// Entries whose value is not an array are skipped; a non-object gives an empty map.
InsertionOrderedMap<OrderedTextSet> channelModsFromJson(const Json& value);

// A JSON element as the stored text: a string as it is, anything else as its JSON text.
QString elementText(const Json& element);

} // namespace corvalis::prefs_text
