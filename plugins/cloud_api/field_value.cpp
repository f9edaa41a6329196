/*
 * Makes and recognises the one-key JSON objects that stand for special values in document data.
 */
#include "plugins/cloud_api/field_value.h"

#include <nlohmann/json.hpp>

namespace corvalis::cloud {

namespace {
bool isTagged(const nlohmann::ordered_json& value, const char* key)
{
    // A map that holds the key among others does not count. The order matters too: at() is reached
    // only after contains() has held, so it cannot throw.
    return value.is_object() && value.size() == 1 && value.contains(key) && value.at(key).is_string();
}
} // namespace

nlohmann::ordered_json FieldValue::serverTimestamp()
{
    return nlohmann::ordered_json::object({ { kServerTimestampKey, "REQUEST_TIME" } });
}

bool FieldValue::isServerTimestamp(const nlohmann::ordered_json& value)
{
    return isTagged(value, kServerTimestampKey);
}

// The text is stored as given, so the caller must supply a well-formed time.
nlohmann::ordered_json FieldValue::timestamp(const QString& rfc3339)
{
    return nlohmann::ordered_json::object({ { kTimestampKey, rfc3339.toStdString() } });
}

bool FieldValue::isTimestamp(const nlohmann::ordered_json& value) { return isTagged(value, kTimestampKey); }

std::optional<QString> FieldValue::timestampText(const nlohmann::ordered_json& value)
{
    if (!isTimestamp(value))
        return std::nullopt;
    return QString::fromStdString(value.at(kTimestampKey).get<std::string>());
}

} // namespace corvalis::cloud
