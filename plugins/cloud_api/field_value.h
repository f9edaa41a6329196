#pragma once

#include "plugins/cloud_api/cloud_export.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace corvalis::cloud {

// Special values inside document data (nlohmann::ordered_json). The database reserves field names of
// the form __name__, so these one-key objects can never be real maps:
//   {"__serverTimestamp__": "REQUEST_TIME"}  written as the server's time of the write (a field only,
//                                             not inside an array);
//   {"__timestamp__": "<RFC 3339 text>"}      a stored time stamp, read back with the service's text
//                                             (UTC, "Z", up to nine fractional digits) and written as
//                                             a time stamp again.
// Every other JSON value maps to the database's own type: integers to integers, reals to doubles, so a
// value read back has the type it was written with.
struct CORVALIS_CLOUD_API FieldValue {
    static nlohmann::ordered_json serverTimestamp();
    static bool isServerTimestamp(const nlohmann::ordered_json& value);

    static nlohmann::ordered_json timestamp(const QString& rfc3339);
    static bool isTimestamp(const nlohmann::ordered_json& value);
    // The time stamp's text, or none when the value is not a time stamp.
    static std::optional<QString> timestampText(const nlohmann::ordered_json& value);

    static constexpr const char* kServerTimestampKey = "__serverTimestamp__";
    static constexpr const char* kTimestampKey = "__timestamp__";
};

} // namespace corvalis::cloud
