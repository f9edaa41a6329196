#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// A chat replay transcript the user loaded, identified by its name.
struct RecentTranscript {
    QString name = QStringLiteral("transcript");
    qint64 messageCount = 0;
    QString importedAt;

    static RecentTranscript fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const RecentTranscript&) const = default;
};

} // namespace corvalis
