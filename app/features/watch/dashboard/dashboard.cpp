/*
 * Shows the chat columns side by side in one scrolling row and gives them all the same filtered
 * feed. Controller and store signals, the search text, the topics and the actions all lead to
 * refresh(), which runs prepare() on feed_ and then has each column draw from it. setColumns()
 * matches the held columns to a new list by id and is the one place that lays out the row, so
 * setTrailingWidget() goes through it too. The cells share one layout cache, and refresh() removes
 * the layouts of dropped messages from it.
 */
#include "app/features/watch/dashboard/dashboard.h"

#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/column_drag.h"
#include "app/message_list/layout_cache.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPointer>

namespace corvalis {

namespace {

const QString kColumnMime = QStringLiteral("application/x-corvalis-column-index");

} // namespace

Dashboard::Dashboard(ChatController& controller, SavedPrefsStore& store, Clock& clock, QWidget* parent)
    : QScrollArea(parent)
    , controller_(controller)
    , store_(store)
    , clock_(clock)
    , layouts_(std::make_shared<LayoutCache>())
    , row_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(8, 8, 8, 8);
    rowLayout_->setSpacing(8);
    rowLayout_->addStretch(1);
    // The list is read from columns_ each time the drag asks for it, so it is current after every
    // setColumns().
    drag_ = new ColumnDrag(
        row_, kColumnMime, [this] { return QList<QWidget*>(columns_.cbegin(), columns_.cend()); }, this);
    connect(drag_, &ColumnDrag::moveRequested, this, &Dashboard::moveRequested);
    // Handed over after the layout is in place, as QScrollArea wants it; from here on the scroll
    // area owns row_.
    setWidget(row_);

    connect(&controller_, &ChatController::changed, this, [this] { refresh(ChatCell::Change::feed); });
    connect(
        &store_, &SavedPrefsStore::hiddenAuthorsChanged, this, [this] { refresh(ChatCell::Change::people); });
    connect(&store_, &SavedPrefsStore::watchListsChanged, this, [this] {
        collectWatchedNames();
        refresh(ChatCell::Change::people);
    });
    // The names must be there before prepare(), which marks the watched authors from them.
    collectWatchedNames();
    prepare();
}

Dashboard::~Dashboard() = default;

void Dashboard::collectWatchedNames()
{
    // Rebuilt from nothing rather than edited: a name taken off one list must stay while another
    // list still has it, and the set holds a name on two lists once.
    watchedNames_.clear();
    for (const NamedWatchList& list : store_.watchLists()) {
        for (const QString& member : list.members)
            watchedNames_.insert(member);
    }
}

void Dashboard::prepare()
{
    feed_.prepare(controller_.allMessages(), store_.hiddenAuthors(), searchText_, topics_, watchedNames_);
}

void Dashboard::refresh(ChatCell::Change change)
{
    // Must come first, since the columns below read feed_. They are refreshed even when prepare()
    // finds nothing new, because `change` may concern something outside the shared filters.
    prepare();
    // No cell shows a message that left the feed again, so its layouts only took room from the shown ones.
    if (feed_.generation() != evictedGeneration_ && !feed_.dropped().isEmpty()) {
        // A prepare() that finds no change leaves both dropped() and the generation as they were.
        // Remembering the generation keeps later refreshes from removing the same ids again.
        evictedGeneration_ = feed_.generation();
        QSet<QString> gone;
        gone.reserve(feed_.dropped().size());
        for (const SharedMessage& m : feed_.dropped())
            gone.insert(m->id);
        layouts_->remove(gone);
    }
    for (ChatColumn* column : std::as_const(columns_))
        column->refresh(feed_, change);
}

ChatColumn* Dashboard::makeColumn(const ColumnConfig& config, int index)
{
    auto* column = new ChatColumn(config, index, controller_, store_, clock_, row_);
    column->setActions(onReply_, onModerate_);
    // The column is read when its signal fires, not when it is connected, so one that setColumns()
    // has reused reports its present config and id.
    QPointer<ChatColumn> guarded(column);
    connect(column, &ChatColumn::editRequested, this, [this, guarded] {
        if (guarded)
            emit editRequested(guarded->column());
    });
    connect(column, &ChatColumn::removeRequested, this, [this, guarded] {
        if (guarded)
            emit removeRequested(guarded->column().id);
    });
    connect(column, &ChatColumn::dragStarted, this, &Dashboard::startDrag);
    return column;
}

void Dashboard::setColumns(QList<ColumnConfig> columns)
{
    // With A, B, C held and C, A, D given, C and A are kept and told their new places 0 and 1, D
    // is made for place 2, and B stays behind in `existing` to be deleted.
    QHash<QString, ChatColumn*> existing;
    for (ChatColumn* column : std::as_const(columns_))
        existing.insert(column->column().id, column);

    QList<ChatColumn*> next;
    for (int i = 0; i < columns.size(); ++i) {
        // take() also removes the entry, so what is left afterwards are the columns to delete. An
        // id that comes twice finds nothing the second time and gets a new column.
        ChatColumn* column = existing.take(columns[i].id);
        if (column)
            column->setColumn(columns[i], i);
        else
            column = makeColumn(columns[i], i);
        next.append(column);
    }
    // A column removed from its own menu is deleted once control is back in the event loop: Qt's menu
    // still writes to itself after the action's handlers return, and would write into freed memory.
    for (ChatColumn* gone : std::as_const(existing)) {
        // Hidden at once, because the deletion waits for the event loop and the column would stay
        // visible until then.
        gone->hide();
        gone->deleteLater();
    }
    columns_ = next;
    for (ChatColumn* column : std::as_const(columns_)) {
        // Done for the kept columns as well as the new ones, so that all cells draw from the one
        // cache.
        for (ChatCell* cell : column->cells())
            cell->list()->messageDelegate()->shareLayouts(layouts_);
    }

    // Deleting a layout item leaves its widget alone, so the columns and the trailing widget
    // survive and are added again below in their new order.
    while (rowLayout_->count() > 0)
        delete rowLayout_->takeAt(0);
    for (ChatColumn* column : std::as_const(columns_))
        rowLayout_->addWidget(column);
    if (trailing_)
        rowLayout_->addWidget(trailing_, 0, Qt::AlignTop);
    // The stretch takes the spare width after the last widget and keeps a short row at the left.
    rowLayout_->addStretch(1);

    prepare();
    for (ChatColumn* column : std::as_const(columns_))
        column->refresh(feed_, ChatCell::Change::feed);
}

void Dashboard::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    refresh(ChatCell::Change::filter);
}

void Dashboard::setSelectedTopics(const QSet<QString>& topics)
{
    if (topics == topics_)
        return;
    topics_ = topics;
    refresh(ChatCell::Change::filter);
}

void Dashboard::setActions(MessageAction onReply, MessageAction onModerate)
{
    // Stored as well as passed on, because makeColumn() gives them to columns made later.
    onReply_ = std::move(onReply);
    onModerate_ = std::move(onModerate);
    for (ChatColumn* column : std::as_const(columns_))
        column->setActions(onReply_, onModerate_);
    // The chip shows only while live, and the actions change exactly when that does.
    refresh(ChatCell::Change::feed);
}

void Dashboard::setTrailingWidget(QWidget* widget)
{
    if (trailing_ == widget)
        return;
    // The old widget is deleted directly and leaves the layout with that; a null `widget` just
    // removes it.
    delete trailing_;
    trailing_ = widget;
    if (trailing_)
        trailing_->setParent(row_);
    QList<ColumnConfig> configs;
    for (ChatColumn* column : std::as_const(columns_))
        configs.append(column->column());
    // Passing the present configs back lets the columns match by id and stay, while the row is
    // laid out again around the new widget.
    setColumns(configs);
}

int Dashboard::slotAt(int x) const { return drag_->slotAt(x); }

int Dashboard::pendingRows() const
{
    int rows = 0;
    for (const ChatColumn* column : columns_) {
        for (const ChatCell* cell : column->cells())
            rows += cell->pendingRows();
    }
    return rows;
}

void Dashboard::startDrag(int index)
{
    // An index outside the present columns starts no drag.
    if (index >= 0 && index < columns_.size())
        drag_->start(index, columns_[index]->header());
}

} // namespace corvalis

#include "moc_dashboard.cpp"
