/*
 * Reads and writes a layout as JSON, leaving each column to ColumnConfig, and builds its one-line
 * summary.
 */
#include "app/chat/prefs/layout_preset.h"

#include "platform/json/json.h"

#include <QStringList>

namespace corvalis {

QString LayoutPreset::summary() const
{
    QString text = QString::number(columns.size()) + QStringLiteral(" column");
    if (columns.size() != 1)
        text += u's';
    QStringList titles;
    for (const ColumnConfig& column : columns) {
        for (const CellConfig& cell : column.cells) {
            // This leaves only the inner loop; later columns stop at their first cell, so four
            // titles remain the limit. Columns of three and two cells give three titles and then
            // one.
            if (titles.size() == 4)
                break;
            titles.append(cell.title);
        }
    }
    const QString joined = titles.join(QStringLiteral(", "));
    // Without any title text the separator is left out, as in "0 columns".
    if (!joined.isEmpty())
        text += QStringLiteral(" · ") + joined;
    return text;
}

LayoutPreset LayoutPreset::fromJson(const Json& object)
{
    LayoutPreset preset;
    preset.id = json::requireString(object, "id");
    preset.name = json::requireString(object, "name");
    // When no list is found the preset simply has no columns; an object in its place is refused.
    if (const Json* columns = json::optArray(object, "columns")) {
        if (!columns->is_array())
            throw json::FormatError("columns: expected a list, got an object");
        for (const Json& column : *columns) {
            json::expectObject(column, "columns");
            preset.columns.append(ColumnConfig::fromJson(column));
        }
    }
    return preset;
}

Json LayoutPreset::toJson() const
{
    Json array = Json::array();
    for (const ColumnConfig& column : columns)
        array.push_back(column.toJson());
    return Json { { "id", json::fromQString(id) }, { "name", json::fromQString(name) },
        { "columns", array } };
}

} // namespace corvalis
