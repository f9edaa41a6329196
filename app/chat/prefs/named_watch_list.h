#pragma once

#include <QString>
#include <QStringList>

#include "platform/json/json_fwd.h"

namespace corvalis {

// A named list of chat authors to watch. Members are lower-case author names; the store keeps them sorted.
struct NamedWatchList {
    QString id = QStringLiteral("list");
    QString name = QStringLiteral("Watch list");
    QStringList members;

    // Lower-cases the name but does not trim it, as members are stored.
    bool contains(const QString& authorName) const;

    // Throws json::FormatError on a field of the wrong type.
    static NamedWatchList fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const NamedWatchList&) const = default;
};

} // namespace corvalis
