#pragma once

#include <QMetaType>

#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"
#include "app/chat/filter/chat_lens.h"
#include "app/chat/filter/copy_arg.h"
#include "app/chat/filter/filter_settings.h"
#include "platform/json/json_fwd.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis {

// Display order of a cell; stored by name.
enum class CellSort { newest, mostLiked };

struct CellSortX {
    static QString name(CellSort sort);
    // newest: the feed as it is (oldest first). mostLiked: by like count, highest first, a missing count
    // below any present one; equal counts keep their feed order.
    static QList<ChatMessage> order(CellSort sort, const QList<ChatMessage>& messages);
    static QList<SharedMessage> order(CellSort sort, const QList<SharedMessage>& messages);
};

// The changes a CellConfig::copyWith may make. A field left out keeps the cell's value; for `keyword` and
// `watchListId` an explicit std::nullopt clears it, while for the others nullopt keeps the old value.
struct CellChanges {
    std::optional<double> heightFactor {};
    std::optional<bool> hideSpam {};
    CopyArg<QString> keyword {};
    std::optional<ChatLens> lens {};
    std::optional<CellSort> sort {};
    std::optional<QString> title {};
    CopyArg<QString> watchListId {};
};

// One filtered, sorted view of the chat feed inside a column.
struct CellConfig {
    QString id;
    QString title;
    ChatLens lens = ChatLens::all;
    std::optional<QString> watchListId;
    bool hideSpam = false;
    std::optional<QString> topic;
    std::optional<QString> keyword;
    std::optional<QString> authorName;
    bool authorMentions = false;
    double heightFactor = 1.0; // nominally 0.1 to 1.0, not clamped here
    CellSort sort = CellSort::newest;

    // Throws json::FormatError when "id" or "title" is not text or another key holds the wrong type.
    static CellConfig fromJson(const Json& object);
    // All eleven keys in a fixed order, absent values as null and reals with their point, so two layouts
    // compare by their JSON text.
    Json toJson() const;

    CellConfig copyWith(const CellChanges& changes) const;
    // The cell's share of its column when laid out: the factor clamped to 0.1..1.0, times 100, rounded
    // half away from zero (0.25 gives 25; a stored 0 or 3 gives 10 or 100).
    int layoutWeight() const;
    // The cell as a filter; the caller supplies the lower-case watch-list members.
    FilterSettings toFilterSettings(const QStringList& watchListMembers) const;

    friend bool operator==(const CellConfig&, const CellConfig&) = default;
};

// A dashboard or comments column: an id, a width and its stacked cells, top to bottom.
struct ColumnConfig {
    QString id;
    double width = 300.0;
    QList<CellConfig> cells;

    // Reads the current form and the older single-view form (no list under "cells"). After reading there
    // is always at least one cell. Throws json::FormatError; one bad cell fails the whole column.
    static ColumnConfig fromJson(const Json& object);
    Json toJson() const; // exactly "id", "width", "cells"

    // The first cell's title, or "Column" without cells.
    QString title() const;
    ColumnConfig copyWith(QList<CellConfig> newCells) const;

    friend bool operator==(const ColumnConfig&, const ColumnConfig&) = default;
};

} // namespace corvalis

// Cells travel in QVariants: test rows and item data.
Q_DECLARE_METATYPE(corvalis::CellConfig)
