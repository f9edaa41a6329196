#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// A labelled keyword. Every field is required when read.
struct KeywordFilter {
    QString id;
    QString label;
    QString keyword;

    static KeywordFilter fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const KeywordFilter&) const = default;
};

} // namespace corvalis
