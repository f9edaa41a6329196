/*
 * Turns dragging a column's header into a request to reorder the row. start() packs the column's
 * index as decimal text under mimeType_; eventFilter(), installed on the row, reads it back on the
 * drop, has slotAt() turn the x position into a slot and emits moveRequested. No widget is moved
 * here, and columns_() is asked anew each time, so a new order counts from the next call.
 */
#include "app/features/watch/dashboard/column_drag.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

namespace corvalis {

ColumnDrag::ColumnDrag(
    QWidget* row, QString mimeType, std::function<QList<QWidget*>()> columns, QObject* parent)
    : QObject(parent)
    , row_(row)
    , mimeType_(std::move(mimeType))
    , columns_(std::move(columns))
{
    row_->setAcceptDrops(true);
    row_->installEventFilter(this);
}

int ColumnDrag::slotAt(int x) const
{
    // Counts the columns whose centre lies left of x: with centres at 100, 300 and 500, x = 320
    // gives slot 2.
    int slot = 0;
    for (const QWidget* column : columns_()) {
        if (x > column->geometry().center().x())
            ++slot;
    }
    return slot;
}

void ColumnDrag::start(int index, QWidget* header)
{
    const QList<QWidget*> columns = columns_();
    if (index < 0 || index >= columns.size())
        return;
    auto* mime = new QMimeData;
    mime->setData(mimeType_, QByteArray::number(index));
    auto* drag = new QDrag(columns[index]);
    drag->setMimeData(mime);
    if (header)
        drag->setPixmap(header->grab());
    drag->exec(Qt::MoveAction);
}

bool ColumnDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != row_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (e->mimeData()->hasFormat(mimeType_))
            e->acceptProposedAction();
        // A drag of another format ends here too, unaccepted, and the row's own handler does not
        // see it.
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasFormat(mimeType_))
            return true;
        bool ok = false;
        const int from = e->mimeData()->data(mimeType_).toInt(&ok);
        const int to = slotAt(e->position().toPoint().x());
        e->acceptProposedAction();
        // Dropping a column on either side of itself leaves it where it is.
        if (ok && from >= 0 && from < columns_().size() && to != from && to != from + 1)
            emit moveRequested(from, to);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace corvalis

#include "moc_column_drag.cpp"
