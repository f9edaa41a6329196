#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// An entry of the saved-chats list; the chat itself lives in a file on the device that saved it.
struct RecentSavedChat {
    QString id;
    QString title = QStringLiteral("Saved chat");
    qint64 messageCount = 0;
    QString savedAt;

    static RecentSavedChat fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const RecentSavedChat&) const = default;
};

} // namespace corvalis
