/*
 * Keeps one widget per column configuration in a sideways scrolling row. A new list of
 * configurations is matched by id against the widgets already there: kept columns are updated in
 * place, new ones are built, the rest are deleted, and then the layout is filled again from
 * nothing. The search text, replies switch and reply action are stored as well as passed on, so a
 * column built later starts in the same state as its neighbours. Edit, remove and move requests
 * leave as signals, and the row itself changes only when it is given a new list.
 */
#include "app/features/comments/comments_columns_row.h"

#include "app/features/comments/comments_column.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/column_drag.h"
#include "app/message_list/layout_cache.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPointer>

namespace corvalis {

namespace {

const QString kColumnMime = QStringLiteral("application/x-corvalis-comment-column-index");

} // namespace

CommentsColumnsRow::CommentsColumnsRow(
    ChatController& controller, SavedPrefsStore& store, Clock& clock, QWidget* parent)
    : QScrollArea(parent)
    , controller_(controller)
    , store_(store)
    , clock_(clock)
    , layouts_(std::make_shared<LayoutCache>())
    , row_(new QWidget)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    rowLayout_ = new QHBoxLayout(row_);
    rowLayout_->setContentsMargins(8, 8, 8, 8);
    rowLayout_->setSpacing(8);
    rowLayout_->addStretch(1);
    // The drag helper gets a function and not a list, so it sees the columns as they are when it
    // asks, also after setColumns has replaced them.
    drag_ = new ColumnDrag(
        row_, kColumnMime, [this] { return QList<QWidget*>(columns_.cbegin(), columns_.cend()); }, this);
    connect(drag_, &ColumnDrag::moveRequested, this, &CommentsColumnsRow::moveRequested);
    setWidget(row_);
}

CommentsColumnsRow::~CommentsColumnsRow() = default;

CommentsColumn* CommentsColumnsRow::makeColumn(const ColumnConfig& config, int index)
{
    auto* column = new CommentsColumn(config, index, controller_, store_, clock_, row_);
    column->setReplyAction(onReply_);
    column->shareLayouts(layouts_);
    // Without this a column added during a search would stay unfiltered until the next refresh.
    column->refresh(search_, showReplies_);
    QPointer<CommentsColumn> guarded(column);
    // The configuration is read when the signal fires, because setColumn may have replaced the one
    // the column was built with.
    connect(column, &CommentsColumn::editRequested, this, [this, guarded] {
        if (guarded)
            emit editRequested(guarded->column());
    });
    connect(column, &CommentsColumn::removeRequested, this, [this, guarded] {
        if (guarded)
            emit removeRequested(guarded->column().id);
    });
    connect(column, &CommentsColumn::dragStarted, this, &CommentsColumnsRow::startDrag);
    return column;
}

void CommentsColumnsRow::setColumns(QList<ColumnConfig> columns)
{
    QHash<QString, CommentsColumn*> existing;
    for (CommentsColumn* column : std::as_const(columns_))
        existing.insert(column->column().id, column);
    QList<CommentsColumn*> next;
    for (int i = 0; i < columns.size(); ++i) {
        // take() also removes the entry, so what is left in the hash after the loop is exactly the
        // columns that are no longer wanted.
        CommentsColumn* column = existing.take(columns[i].id);
        if (column)
            column->setColumn(columns[i], i);
        else
            column = makeColumn(columns[i], i);
        next.append(column);
    }
    // A column removed from its own menu is deleted once control is back in the event loop: Qt's menu
    // still writes to itself after the action's handlers return, and would write into freed memory.
    for (CommentsColumn* gone : std::as_const(existing)) {
        // Deletion comes later, so the column is hidden now; relayout no longer places it.
        gone->hide();
        gone->deleteLater();
    }
    columns_ = next;
    relayout();
}

void CommentsColumnsRow::relayout()
{
    // Deleting a layout item frees the item and not its widget, so columns and tile survive and
    // can be added again in their new order.
    while (rowLayout_->count() > 0)
        delete rowLayout_->takeAt(0);
    for (CommentsColumn* column : std::as_const(columns_))
        rowLayout_->addWidget(column);
    if (trailing_)
        rowLayout_->addWidget(trailing_, 0, Qt::AlignTop);
    rowLayout_->addStretch(1);
}

void CommentsColumnsRow::setTrailingWidget(QWidget* widget)
{
    if (trailing_ == widget)
        return;
    // The row deletes the widget it replaces, so a caller must not keep using the old one.
    delete trailing_;
    trailing_ = widget;
    if (trailing_)
        trailing_->setParent(row_);
    relayout();
}

void CommentsColumnsRow::setReplyAction(CommentAction onReply)
{
    onReply_ = std::move(onReply);
    for (CommentsColumn* column : std::as_const(columns_))
        column->setReplyAction(onReply_);
}

void CommentsColumnsRow::refresh(const QString& search, bool showReplies)
{
    search_ = search;
    showReplies_ = showReplies;
    for (CommentsColumn* column : std::as_const(columns_))
        column->refresh(search_, showReplies_);
}

int CommentsColumnsRow::slotAt(int x) const { return drag_->slotAt(x); }

void CommentsColumnsRow::startDrag(int index)
{
    if (index >= 0 && index < columns_.size())
        drag_->start(index, columns_[index]->header());
}

} // namespace corvalis

#include "moc_comments_columns_row.cpp"
