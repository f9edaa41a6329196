// Watch lists, dashboard and comments columns, layout presets and their channel bindings.
#include "app/chat/prefs/saved_prefs_store.h"

#include "app/chat/prefs/prefs_keys.h"
#include "app/chat/prefs/saved_prefs_store_records.h"
#include "app/chat/prefs/slug.h"
#include "platform/json/json.h"

#include <algorithm>

namespace corvalis {

namespace keys = prefs_keys;

// Since QList shares its data until written to, the round trip makes every ColumnConfig anew from
// JSON. Only what toJson writes and fromJson reads survives the copy, so a new column field has to
// pass through both, or saving and applying a preset would lose it.
QList<ColumnConfig> SavedPrefsStore::deepCopy(const QList<ColumnConfig>& columns)
{
    // Through the JSON form, so that a preset and the dashboard never share anything.
    QList<ColumnConfig> copies;
    copies.reserve(columns.size());
    for (const ColumnConfig& column : columns)
        copies.append(ColumnConfig::fromJson(column.toJson()));
    return copies;
}

// Gives one text for a whole list of columns, so that currentLayoutMatchesPreset can compare two
// layouts as strings. The array keeps the list order, so the same columns in another order give
// another text.
QString SavedPrefsStore::columnsJsonText(const QList<ColumnConfig>& columns)
{
    Json array = Json::array();
    for (const ColumnConfig& column : columns)
        array.push_back(column.toJson());
    return json::dumpString(array);
}

// ---- watch lists -------------------------------------------------------------------------------------

std::optional<NamedWatchList> SavedPrefsStore::listById(const QString& id) const
{
    for (const NamedWatchList& list : watchLists_) {
        if (list.id == id)
            return list;
    }
    return std::nullopt;
}

QCoro::Task<NamedWatchList> SavedPrefsStore::createList(QString name)
{
    // The ids already in use go to slug::make along with the name, because the other operations
    // find a list by its id alone. The list starts without members.
    const NamedWatchList list { slug::make(name, u"list", idsOf(watchLists_)), name.trimmed(), {} };
    QList<NamedWatchList> next = watchLists_;
    next.append(list);
    watchLists_ = next;
    emit watchListsChanged();
    persistLists();
    co_return list;
}

QCoro::Task<void> SavedPrefsStore::renameList(QString id, QString name)
{
    QList<NamedWatchList> next = watchLists_;
    // An id that matches no list changes nothing here, yet the signal still fires and the lists
    // are stored again.
    for (NamedWatchList& list : next) {
        if (list.id == id)
            list.name = name.trimmed();
    }
    watchLists_ = next;
    emit watchListsChanged();
    persistLists();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::deleteList(QString id)
{
    QList<NamedWatchList> next = watchLists_;
    next.removeIf([&id](const NamedWatchList& list) { return list.id == id; });
    // Deleting the last list puts the default one in its place, so the user is not left without a
    // watch list.
    if (next.isEmpty())
        next = { defaultWatchList() };
    watchLists_ = next;
    emit watchListsChanged();
    persistLists();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::addToList(QString id, QString name)
{
    // Members are kept in lower case. removeFromList and isWatchedAnywhere lower their argument
    // the same way before an exact comparison, so a member stored in mixed case would not be found
    // by them.
    const QString member = name.toLower();
    QList<NamedWatchList> next = watchLists_;
    for (NamedWatchList& list : next) {
        // A name that is already a member is skipped, which keeps each name in the list once.
        if (list.id != id || list.members.contains(member))
            continue;
        list.members.append(member);
        // QString's operator< compares UTF-16 code units, the order the members are kept in.
        std::sort(list.members.begin(), list.members.end());
    }
    watchLists_ = next;
    emit watchListsChanged();
    persistLists();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeFromList(QString id, QString name)
{
    const QString member = name.toLower();
    QList<NamedWatchList> next = watchLists_;
    for (NamedWatchList& list : next) {
        if (list.id == id)
            list.members.removeAll(member);
    }
    watchLists_ = next;
    emit watchListsChanged();
    persistLists();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::toggleInList(QString id, QString name)
{
    // This is a copy of the list, so it stays valid while the add or remove below replaces
    // watchLists_. An unknown id ends here without a signal or a write.
    const auto list = listById(id);
    if (!list)
        co_return;
    if (list->contains(name))
        co_await removeFromList(id, name);
    else
        co_await addToList(id, name);
}

bool SavedPrefsStore::isWatchedAnywhere(const QString& name) const
{
    const QString member = name.toLower();
    return std::any_of(watchLists_.cbegin(), watchLists_.cend(),
        [&member](const NamedWatchList& list) { return list.members.contains(member); });
}

// ---- columns -----------------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::addColumn(ColumnConfig column)
{
    // The column's id is taken as given; newColumnId makes one from the ids in use. Ids should
    // differ within the dashboard, since updateColumn and removeColumn act on every column that
    // has the id.
    QList<ColumnConfig> next = dashboardColumns_;
    next.append(column);
    dashboardColumns_ = next;
    emit dashboardColumnsChanged();
    persistColumns();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeColumn(QString id)
{
    QList<ColumnConfig> next = dashboardColumns_;
    next.removeIf([&id](const ColumnConfig& column) { return column.id == id; });
    // Removing the last column brings back the default columns instead of leaving an empty
    // dashboard.
    if (next.isEmpty())
        next = defaultDashboardColumns();
    dashboardColumns_ = next;
    emit dashboardColumnsChanged();
    persistColumns();
    co_return;
}

// Shared by moveColumn and moveCommentColumn. The list is taken by reference and assigned at the
// end, so it must be a member of the store, and `comments` must agree with it: the flag alone
// decides which signal fires and which list is stored.
QCoro::Task<void> SavedPrefsStore::moveIn(QList<ColumnConfig>& columns, int from, int to, bool comments)
{
    if (from < 0 || from >= columns.size())
        co_return;
    QList<ColumnConfig> next = columns;
    const ColumnConfig moved = next.takeAt(from);
    // The slot is counted before the removal, so a move to the right loses one. With A B C D, from
    // 0 and to 2 the target is 1, giving B A C D. The upper bound is the size after the removal,
    // which means the end: to 9 becomes 8, is clamped to 3 and gives B C D A.
    const int target = std::clamp(to > from ? to - 1 : to, 0, int(next.size()));
    next.insert(target, moved);
    columns = next;
    if (comments) {
        emit commentColumnsChanged();
        persistCommentColumns();
    } else {
        emit dashboardColumnsChanged();
        persistColumns();
    }
}

QCoro::Task<void> SavedPrefsStore::moveColumn(int from, int to)
{
    // Not a coroutine itself: it hands on the task of moveIn. The reference passed is to a member,
    // so it does not dangle when this function returns.
    return moveIn(dashboardColumns_, from, to, false);
}

QCoro::Task<void> SavedPrefsStore::updateColumn(ColumnConfig column)
{
    QList<ColumnConfig> next = dashboardColumns_;
    for (ColumnConfig& existing : next) {
        if (existing.id == column.id)
            existing = column;
    }
    dashboardColumns_ = next;
    emit dashboardColumnsChanged();
    persistColumns();
    co_return;
}

QString SavedPrefsStore::newColumnId() const { return slug::make(u"col", u"col", idsOf(dashboardColumns_)); }

QCoro::Task<void> SavedPrefsStore::splitColumnIntoTiles(QString columnId, int count)
{
    // A count below one would leave a column without cells (and a division by zero).
    if (count < 1 || dashboardColumns_.isEmpty())
        co_return;
    const auto found = std::find_if(dashboardColumns_.cbegin(), dashboardColumns_.cend(),
        [&columnId](const ColumnConfig& column) { return column.id == columnId; });
    // A reference into dashboardColumns_, so it may be used only until updateColumn replaces that
    // list. The last use is copyWith, whose result is passed by value.
    const ColumnConfig& column = found != dashboardColumns_.cend() ? *found : dashboardColumns_.first();
    const double share = 1.0 / count;
    QList<CellConfig> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i) {
        // Existing cells keep their content and position and get only the new height. Splitting a
        // column of one cell into 3 keeps that cell, adds two with the endings _t1 and _t2, and
        // sets all three to a third. With a smaller count than before, the cells past it are
        // dropped.
        if (i < column.cells.size()) {
            CellConfig kept = column.cells.at(i);
            kept.heightFactor = share;
            cells.append(kept);
            continue;
        }
        CellConfig cell;
        cell.id = columnId + QStringLiteral("_t") + QString::number(i);
        cell.title = QStringLiteral("All");
        cell.lens = ChatLens::all;
        cell.heightFactor = share;
        cells.append(cell);
    }
    // updateColumn finds its target by id, so the copy has to carry the id of the column it
    // replaces.
    co_await updateColumn(column.copyWith(cells));
}

ColumnConfig SavedPrefsStore::buildAuthorColumn(
    const QString& authorName, bool includeMentions, bool wide) const
{
    const QString name = authorName.trimmed();
    // Ids from both the dashboard and the comments columns count as taken, so the new column can
    // be added to either list without a clash. Nothing is reserved: the id is free only as long as
    // no other column with it is added first.
    QSet<QString> used = idsOf(dashboardColumns_);
    used.unite(idsOf(commentColumns_));
    const QString prefix = includeMentions ? QStringLiteral("convo-") : QStringLiteral("by-");
    const QString id = slug::unique(prefix + slug::base(name, u"user"), used);

    CellConfig cell;
    // The column and its single cell share one id.
    cell.id = id;
    cell.title = name;
    cell.lens = ChatLens::all;
    cell.authorName = name;
    cell.authorMentions = includeMentions;
    ColumnConfig column;
    column.id = id;
    column.width = wide ? 420 : 300;
    column.cells = { cell };
    return column;
}

QCoro::Task<void> SavedPrefsStore::addCommentColumn(ColumnConfig column)
{
    // A column whose id is already taken gets a new one, with the old id serving as the name to
    // build it from. The caller's copy keeps the old id.
    if (idsOf(commentColumns_).contains(column.id))
        column.id = newCommentColumnId(column.id);
    QList<ColumnConfig> next = commentColumns_;
    next.append(column);
    commentColumns_ = next;
    emit commentColumnsChanged();
    persistCommentColumns();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::removeCommentColumn(QString id)
{
    QList<ColumnConfig> next = commentColumns_;
    next.removeIf([&id](const ColumnConfig& column) { return column.id == id; });
    // As on the dashboard, removing the last column restores the defaults.
    if (next.isEmpty())
        next = defaultCommentColumns();
    commentColumns_ = next;
    emit commentColumnsChanged();
    persistCommentColumns();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::moveCommentColumn(int from, int to)
{
    return moveIn(commentColumns_, from, to, true);
}

QCoro::Task<void> SavedPrefsStore::updateCommentColumn(ColumnConfig column)
{
    QList<ColumnConfig> next = commentColumns_;
    for (ColumnConfig& existing : next) {
        if (existing.id == column.id)
            existing = column;
    }
    commentColumns_ = next;
    emit commentColumnsChanged();
    persistCommentColumns();
    co_return;
}

QString SavedPrefsStore::newCommentColumnId(const QString& name) const
{
    return slug::make(name, u"col", idsOf(commentColumns_));
}

// ---- layout presets ----------------------------------------------------------------------------------

std::optional<LayoutPreset> SavedPrefsStore::presetById(const QString& id) const
{
    for (const LayoutPreset& preset : layoutPresets_) {
        if (preset.id == id)
            return preset;
    }
    return std::nullopt;
}

QCoro::Task<LayoutPreset> SavedPrefsStore::saveLayoutPreset(
    std::optional<QString> id, std::optional<QString> name)
{
    // A snapshot of the dashboard only; the comments columns are not part of a preset. Later
    // changes to the dashboard do not reach the preset until it is saved again.
    const QList<ColumnConfig> columns = deepCopy(dashboardColumns_);
    QList<LayoutPreset> next = layoutPresets_;
    // A known id overwrites that preset in place, keeping its id and position, and its name too
    // when none is given.
    if (id) {
        for (LayoutPreset& preset : next) {
            if (preset.id != *id)
                continue;
            preset.columns = columns;
            if (name)
                preset.name = *name;
            const LayoutPreset updated = preset;
            layoutPresets_ = next;
            emit layoutPresetsChanged();
            persistRecords(keys::layoutPresets, layoutPresets_);
            co_return updated;
        }
    }
    // Reached without an id, and also with an id that no preset has. The preset then gets a newly
    // made id, not the one passed in, so callers should go on with the id of the returned preset.
    const LayoutPreset created { slug::make(name.value_or(QStringLiteral("layout")), u"layout", idsOf(next)),
        name ? name->trimmed() : QStringLiteral("Layout"), columns };
    next.append(created);
    layoutPresets_ = next;
    emit layoutPresetsChanged();
    persistRecords(keys::layoutPresets, layoutPresets_);
    co_return created;
}

QCoro::Task<void> SavedPrefsStore::renameLayoutPreset(QString id, QString name)
{
    QList<LayoutPreset> next = layoutPresets_;
    for (LayoutPreset& preset : next) {
        if (preset.id == id)
            preset.name = name.trimmed();
    }
    layoutPresets_ = next;
    emit layoutPresetsChanged();
    persistRecords(keys::layoutPresets, layoutPresets_);
    co_return;
}

QCoro::Task<void> SavedPrefsStore::deleteLayoutPreset(QString id)
{
    QList<LayoutPreset> presets = layoutPresets_;
    presets.removeIf([&id](const LayoutPreset& preset) { return preset.id == id; });
    TextMap bindings = channelLayoutBindings_;
    // The loop walks the keys of the member and removes from the copy, so the removal does not
    // disturb the iteration. Dropping these bindings keeps channels from pointing to the deleted
    // preset.
    for (const QString& channel : channelLayoutBindings_.keys()) {
        if (bindings.value(channel) == id)
            bindings.remove(channel);
    }
    // Both members are replaced before either signal fires, so a slot reacting to the first one
    // does not see the preset gone while its bindings remain.
    layoutPresets_ = presets;
    channelLayoutBindings_ = bindings;
    emit layoutPresetsChanged();
    emit channelLayoutBindingsChanged();
    // Deleting the last preset or binding leaves an empty value as a legitimate result, hence
    // allowEmpty for both writes.
    persistRecords(keys::layoutPresets, layoutPresets_, true);
    persistChannelBindings(true);
    co_return;
}

QCoro::Task<bool> SavedPrefsStore::applyLayoutPreset(QString id)
{
    const auto preset = presetById(id);
    if (!preset)
        co_return false;
    // The dashboard gets its own copy, so editing columns afterwards leaves the preset as it was
    // saved. A preset without columns gives the default ones.
    QList<ColumnConfig> columns = deepCopy(preset->columns);
    if (columns.isEmpty())
        columns = defaultDashboardColumns();
    dashboardColumns_ = columns;
    emit dashboardColumnsChanged();
    persistColumns();
    co_return true;
}

bool SavedPrefsStore::currentLayoutMatchesPreset(const QString& id) const
{
    const auto preset = presetById(id);
    // Every detail that toJson writes counts, so even a changed width or order makes the layout
    // differ. An unknown preset id gives false.
    return preset && columnsJsonText(dashboardColumns_) == columnsJsonText(preset->columns);
}

// ---- channel bindings --------------------------------------------------------------------------------

QCoro::Task<void> SavedPrefsStore::bindChannelToPreset(QString channelId, QString presetId)
{
    TextMap next = channelLayoutBindings_;
    // The preset id is stored without checking that such a preset exists.
    next.insert(channelId, presetId);
    channelLayoutBindings_ = next;
    emit channelLayoutBindingsChanged();
    persistChannelBindings();
    co_return;
}

QCoro::Task<void> SavedPrefsStore::unbindChannel(QString channelId)
{
    TextMap next = channelLayoutBindings_;
    next.remove(channelId);
    channelLayoutBindings_ = next;
    emit channelLayoutBindingsChanged();
    persistChannelBindings(true);
    co_return;
}

std::optional<QString> SavedPrefsStore::presetIdForChannel(const QString& channelId) const
{
    // Gives the id as it was bound, which need not belong to an existing preset; applyLayoutPreset
    // answers false for such an id and leaves the dashboard alone.
    return channelLayoutBindings_.value(channelId);
}

} // namespace corvalis
