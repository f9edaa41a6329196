/*
 * Converts columns and their cells to and from JSON, orders messages for display, and turns a cell
 * into a layout weight or a FilterSettings. ColumnConfig::fromJson hands each element of "cells"
 * to CellConfig::fromJson, or builds a single cell from the column object itself when there is no
 * such list. Writing uses the "cells" form in either case, so an older column changes shape once
 * it is read and saved.
 */
#include "app/chat/prefs/column_config.h"

#include "platform/json/json.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvalis {

namespace {

constexpr double defaultWidth = 300.0;

// A missing key, a value that is not text and an unknown name all give newest, so a bad sort does
// not fail the cell the way a bad id does.
CellSort sortFrom(const Json& object)
{
    const Json* value = json::find(object, "sort");
    return value && value->is_string() && json::toQString(*value) == u"mostLiked" ? CellSort::mostLiked
                                                                                  : CellSort::newest;
}

ChatLens lensFrom(const Json& object)
{
    const auto name = json::optString(object, "lens");
    return name ? ChatLensX::fromName(*name) : ChatLens::all;
}

// The fields not set here keep the defaults of CellConfig, such as newest order and a height
// factor of 1.0.
CellConfig singleCell(const QString& id, const QString& title)
{
    CellConfig cell;
    cell.id = id;
    cell.title = title;
    return cell;
}

} // namespace

QString CellSortX::name(CellSort sort)
{
    return sort == CellSort::mostLiked ? QStringLiteral("mostLiked") : QStringLiteral("newest");
}

namespace {

template <typename Message> QList<Message> ordered(CellSort sort, const QList<Message>& messages)
{
    if (sort == CellSort::newest)
        return messages;
    // Like counts are sorted together with feed positions, so each message is copied just once,
    // into the result.
    std::vector<std::pair<qint64, qsizetype>> ranked;
    ranked.reserve(size_t(messages.size()));
    // The -1 ranks a missing count below a real 0: counts of 5, none and 0 come out as positions
    // 0, 2, 1.
    for (qsizetype i = 0; i < messages.size(); ++i)
        ranked.emplace_back(recordOf(messages[i]).likeCount.value_or(-1), i);
    // Only the counts are compared; the stable sort is what keeps equal counts in feed order. The
    // comparison must stay strict, since the algorithm does not allow >= here.
    std::stable_sort(
        ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<Message> out;
    out.reserve(messages.size());
    for (const auto& [likes, index] : ranked)
        out.append(messages[index]);
    return out;
}

} // namespace

QList<ChatMessage> CellSortX::order(CellSort sort, const QList<ChatMessage>& messages)
{
    return ordered(sort, messages);
}

QList<SharedMessage> CellSortX::order(CellSort sort, const QList<SharedMessage>& messages)
{
    return ordered(sort, messages);
}

CellConfig CellConfig::fromJson(const Json& object)
{
    json::expectObject(object, "cell");
    CellConfig cell;
    cell.id = json::requireString(object, "id");
    cell.title = json::requireString(object, "title");
    cell.lens = lensFrom(object);
    cell.watchListId = json::optString(object, "watchListId");
    cell.hideSpam = json::boolOr(object, "hideSpam");
    cell.topic = json::optString(object, "topic");
    cell.keyword = json::optString(object, "keyword");
    cell.authorName = json::optString(object, "authorName");
    cell.authorMentions = json::boolOr(object, "authorMentions");
    cell.heightFactor = json::realOr(object, "heightFactor", 1.0);
    cell.sort = sortFrom(object);
    return cell;
}

Json CellConfig::toJson() const
{
    Json out = Json::object();
    out["id"] = json::fromQString(id);
    out["title"] = json::fromQString(title);
    out["lens"] = json::fromQString(ChatLensX::name(lens));
    out["watchListId"] = json::orNull(watchListId);
    out["hideSpam"] = hideSpam;
    out["topic"] = json::orNull(topic);
    out["keyword"] = json::orNull(keyword);
    out["authorName"] = json::orNull(authorName);
    out["authorMentions"] = authorMentions;
    out["heightFactor"] = heightFactor;
    out["sort"] = json::fromQString(CellSortX::name(sort));
    return out;
}

// The id, topic, authorName and authorMentions have no counterpart in CellChanges, so they come
// over only through the copy of the whole cell.
CellConfig CellConfig::copyWith(const CellChanges& changes) const
{
    CellConfig copy = *this;
    copy.heightFactor = changes.heightFactor.value_or(heightFactor);
    copy.hideSpam = changes.hideSpam.value_or(hideSpam);
    copy.keyword = changes.keyword.applyTo(keyword);
    copy.lens = changes.lens.value_or(lens);
    copy.sort = changes.sort.value_or(sort);
    copy.title = changes.title.value_or(title);
    copy.watchListId = changes.watchListId.applyTo(watchListId);
    return copy;
}

int CellConfig::layoutWeight() const
{
    // Written so that a NaN factor falls to the minimum as well.
    const double factor = heightFactor > 1.0 ? 1.0 : (heightFactor >= 0.1 ? heightFactor : 0.1);
    // The clamped factor keeps the product within 10 to 100, so the conversion to int cannot
    // overflow; 0.376 gives 37.6 and so 38.
    return int(std::lround(factor * 100.0));
}

// The cell's watchListId is not passed on, so the caller has to look up the members that belong to
// it.
FilterSettings CellConfig::toFilterSettings(const QStringList& watchListMembers) const
{
    FilterSettings s;
    s.lens = lens;
    s.hideSpam = hideSpam;
    s.topic = topic;
    // A name of spaces only leaves the author filter unset, while " Ann " filters on "Ann".
    if (authorName) {
        const QString trimmed = authorName->trimmed();
        if (!trimmed.isEmpty())
            s.author = trimmed;
    }
    // Set even when there is no author name, from the cell's flag inverted.
    s.authorExact = !authorMentions;
    s.watchListMembers = watchListMembers;
    s.keyword = keyword;
    return s;
}

ColumnConfig ColumnConfig::fromJson(const Json& object)
{
    json::expectObject(object, "column");
    ColumnConfig column;
    column.id = json::requireString(object, "id");

    // Any "cells" value that is not an array, null included, sends the object down the older path
    // below.
    const auto cells = object.find("cells");
    if (cells != object.end() && cells->is_array()) {
        column.width = json::realOr(object, "width", defaultWidth);
        for (const Json& cell : *cells) {
            json::expectObject(cell, "cell");
            column.cells.append(CellConfig::fromJson(cell));
        }
        // An empty list gets one cell that borrows the column's id, which upholds the rule that a
        // column has a cell after reading.
        if (column.cells.isEmpty())
            column.cells.append(singleCell(column.id, QStringLiteral("All")));
        return column;
    }

    // The older single-view form: the object itself describes the one cell, and its width is not trusted.
    column.width = defaultWidth;
    // Only the keys read below are taken from the older form; sort, author fields and height
    // factor keep their defaults even if the object holds them.
    CellConfig cell = singleCell(column.id, json::stringOr(object, "title", u"Column"));
    cell.lens = lensFrom(object);
    cell.watchListId = json::optString(object, "watchListId");
    cell.hideSpam = json::boolOr(object, "hideSpam");
    cell.topic = json::optString(object, "topic");
    cell.keyword = json::optString(object, "keyword");
    column.cells.append(cell);
    return column;
}

Json ColumnConfig::toJson() const
{
    Json out = Json::object();
    out["id"] = json::fromQString(id);
    out["width"] = width;
    Json list = Json::array();
    for (const CellConfig& cell : cells)
        list.push_back(cell.toJson());
    out["cells"] = std::move(list);
    return out;
}

QString ColumnConfig::title() const
{
    // The check must come first, because front() on an empty list is undefined.
    return cells.isEmpty() ? QStringLiteral("Column") : cells.front().title;
}

// The new cells replace the old ones entirely, and an empty list is accepted as it is.
ColumnConfig ColumnConfig::copyWith(QList<CellConfig> newCells) const
{
    ColumnConfig copy;
    copy.id = id;
    copy.width = width;
    copy.cells = std::move(newCells);
    return copy;
}

} // namespace corvalis
