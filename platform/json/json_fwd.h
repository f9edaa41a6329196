#pragma once

// The JSON value type and the format error, without the JSON library itself. Headers that only declare
// functions taking or returning a Json (a record's fromJson and toJson) include this one: the full library
// costs every file that includes it several seconds to compile, and most of those files never touch a value.
// Files that read, build or write values include platform/json/json.h.

#include <nlohmann/json_fwd.hpp>

#include <stdexcept>

namespace corvalis {

using Json = nlohmann::ordered_json;

namespace json {

// A JSON value of the wrong shape: thrown by the readers and by every record's fromJson.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace json

using json::FormatError;

} // namespace corvalis
