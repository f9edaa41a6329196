#include "app/features/comments/comments_columns_row.h"

#include "app/features/chat/dashboard/chat_column.h"
#include "app/features/chat/widgets/layout_cache.h"
#include "app/features/comments/comments_column.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QMimeData>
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
    row_->setAcceptDrops(true);
    row_->installEventFilter(this);
    setWidget(row_);
}

CommentsColumnsRow::~CommentsColumnsRow() = default;

CommentsColumn* CommentsColumnsRow::makeColumn(const ColumnConfig& config, int index)
{
    auto* column = new CommentsColumn(config, index, controller_, store_, clock_, row_);
    column->setReplyAction(onReply_);
    column->shareLayouts(layouts_);
    column->refresh(search_, showReplies_);
    QPointer<CommentsColumn> guarded(column);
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
        CommentsColumn* column = existing.take(columns[i].id);
        if (column)
            column->setColumn(columns[i], i);
        else
            column = makeColumn(columns[i], i);
        next.append(column);
    }
    for (CommentsColumn* gone : std::as_const(existing))
        delete gone;
    columns_ = next;
    relayout();
}

void CommentsColumnsRow::relayout()
{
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

int CommentsColumnsRow::slotAt(int x) const
{
    int slot = 0;
    for (CommentsColumn* column : columns_) {
        if (x > column->geometry().center().x())
            ++slot;
    }
    return slot;
}

void CommentsColumnsRow::startDrag(int index)
{
    if (index < 0 || index >= columns_.size())
        return;
    auto* mime = new QMimeData;
    mime->setData(kColumnMime, QByteArray::number(index));
    auto* drag = new QDrag(columns_[index]);
    drag->setMimeData(mime);
    drag->setPixmap(columns_[index]->header()->grab());
    drag->exec(Qt::MoveAction);
}

bool CommentsColumnsRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != row_)
        return QScrollArea::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (e->mimeData()->hasFormat(kColumnMime))
            e->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasFormat(kColumnMime))
            return true;
        bool ok = false;
        const int from = e->mimeData()->data(kColumnMime).toInt(&ok);
        const int to = slotAt(e->position().toPoint().x());
        e->acceptProposedAction();
        // Dropping a column on either side of itself leaves it where it is.
        if (ok && from >= 0 && from < columns_.size() && to != from && to != from + 1)
            emit moveRequested(from, to);
        return true;
    }
    default:
        return QScrollArea::eventFilter(watched, event);
    }
}

} // namespace corvalis
