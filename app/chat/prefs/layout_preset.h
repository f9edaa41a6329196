#pragma once

#include "app/chat/prefs/column_config.h"
#include "platform/json/json_fwd.h"

#include <QList>
#include <QString>

namespace corvalis {

// A saved dashboard layout, which channels can be bound to.
struct LayoutPreset {
    QString id; // required
    QString name; // required
    QList<ColumnConfig> columns;

    // "2 columns · All, Questions": the column count, then the titles of the first four cells over all
    // columns.
    QString summary() const;

    // Throws json::FormatError; a column that cannot be read fails the whole preset.
    static LayoutPreset fromJson(const Json& object);
    Json toJson() const;

    bool operator==(const LayoutPreset&) const = default;
};

} // namespace corvalis
