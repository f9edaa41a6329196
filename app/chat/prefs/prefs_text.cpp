/*
 * Turns text lists, text maps and moderator sets into JSON text and reads the two map forms back
 * from parsed JSON. The maps keep their own key order, which sets the order in which keys are
 * written.
 */
#include "app/chat/prefs/prefs_text.h"

#include "platform/json/json.h"

namespace corvalis::prefs_text {

// The cases follow the order of the alternatives in KeyValueStore::Value, so a change there must
// be repeated here.
QString typeName(const KeyValueStore::Value& value)
{
    switch (value.index()) {
    case 0:
        return QStringLiteral("text");
    case 1:
        return QStringLiteral("a bool");
    case 2:
        return QStringLiteral("an integer");
    case 3:
        return QStringLiteral("a real");
    default:
        return QStringLiteral("a list of texts");
    }
}

QString textArrayText(const QStringList& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(json::fromQString(text));
    return json::dumpString(array);
}

QString textMapText(const InsertionOrderedMap<QString>& map)
{
    Json object = Json::object();
    for (const QString& key : map.keys())
        object[key.toStdString()] = json::fromQString(map.value(key).value_or(QString()));
    return json::dumpString(object);
}

InsertionOrderedMap<QString> textMapFromJson(const Json& value)
{
    json::expectObject(value);
    InsertionOrderedMap<QString> map;
    // One value that is not text rejects the whole map, unlike channelModsFromJson, which skips
    // bad entries.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_string())
            throw json::FormatError(it.key() + ": expected text");
        map.insert(QString::fromStdString(it.key()), json::toQString(it.value()));
    }
    return map;
}

QString channelModsText(const InsertionOrderedMap<OrderedTextSet>& mods)
{
    Json object = Json::object();
    for (const QString& channel : mods.keys()) {
        Json ids = Json::array();
        // The set needs a named local, because toList() returns a reference into it that the loop
        // goes on using.
        const OrderedTextSet set = mods.value(channel).value_or(OrderedTextSet {});
        for (const QString& id : set.toList())
            ids.push_back(json::fromQString(id));
        object[channel.toStdString()] = std::move(ids);
    }
    return json::dumpString(object);
}

InsertionOrderedMap<OrderedTextSet> channelModsFromJson(const Json& value)
{
    InsertionOrderedMap<OrderedTextSet> mods;
    if (!value.is_object())
        return mods;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!it.value().is_array())
            continue;
        OrderedTextSet ids;
        // Elements that are not text are kept as their JSON text and duplicates collapse, so [7,
        // "7"] gives the single id "7". An empty array still adds its channel, with an empty set.
        for (const Json& element : it.value())
            ids.insert(elementText(element));
        mods.insert(QString::fromStdString(it.key()), ids);
    }
    return mods;
}

QString elementText(const Json& element)
{
    return element.is_string() ? json::toQString(element) : json::dumpString(element);
}

} // namespace corvalis::prefs_text
