#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// A presenter's script the user imported, identified by its file name.
struct RecentScript {
    QString name = QStringLiteral("script");
    qint64 cueCount = 0;
    QString importedAt;

    static RecentScript fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const RecentScript&) const = default;
};

} // namespace corvalis
