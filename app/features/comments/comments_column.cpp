/*
 * Draws a column card and keeps its stack of comments cells in step with the column's settings.
 * rebuildCells() matches cells to settings by position, reusing widgets so that their scroll place
 * and flips survive, and then lays them out again with dividers between. The reply action, shared
 * layouts, search text and replies switch are both passed to the present cells and stored, because
 * cells created later must start with the same values. Header signals are passed on to the owner,
 * which makes the actual edit.
 */
#include "app/features/comments/comments_column.h"

#include "app/features/watch/dashboard/chat_column.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace corvalis {

CommentsColumn::CommentsColumn(ColumnConfig column, int index, ChatController& controller,
    SavedPrefsStore& store, Clock& clock, QWidget* parent)
    : QFrame(parent)
    , column_(std::move(column))
    , index_(index)
    , controller_(controller)
    , store_(store)
    , clock_(clock)
    , header_(new ColumnHeader(this))
{
    // The dashboard's header; a comment column is never split into tiles, so its menu holds only editing
    // and removal.
    QMenu* menu = header_->menu();
    // A copy of the list, so removing actions from the menu does not disturb the loop.
    const QList<QAction*> actions = menu->actions();
    bool keptSeparator = false;
    for (QAction* action : actions) {
        const QString text = hollin::shownMnemonicText(action->text());
        if (text == QLatin1String("Edit column & cells") || text == QLatin1String("Remove column"))
            continue;
        // The first separator stays and later ones go: Edit, X, separator, Y, separator, Remove
        // becomes Edit, separator, Remove. The kept actions are found by their text, so rewording
        // them in the dashboard's header would drop them here.
        if (action->isSeparator() && !keptSeparator) {
            keptSeparator = true;
            continue;
        }
        menu->removeAction(action);
    }

    auto* layout = new QVBoxLayout(this);
    // Leaves room for the one-pixel outline drawn by paintEvent().
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(new hollin::HollinDivider(this));
    cellsLayout_ = new QVBoxLayout;
    cellsLayout_->setContentsMargins(0, 0, 0, 0);
    cellsLayout_->setSpacing(0);
    layout->addLayout(cellsLayout_, 1);

    connect(header_, &ColumnHeader::editRequested, this, &CommentsColumn::editRequested);
    connect(header_, &ColumnHeader::removeRequested, this, &CommentsColumn::removeRequested);
    // Reads index_ when the drag starts, so a column that has moved reports its present place.
    connect(header_, &ColumnHeader::dragStarted, this, [this] { emit dragStarted(index_); });
    rebuildCells();
}

CommentsColumn::~CommentsColumn() = default;

void CommentsColumn::setColumn(ColumnConfig column, int index)
{
    // Set before the early return: a column can move while its settings stay equal.
    index_ = index;
    if (column == column_)
        return;
    column_ = std::move(column);
    rebuildCells();
}

void CommentsColumn::rebuildCells()
{
    hollin::setFixedWidth(this, qRound(column_.width));
    header_->setTitle(column_.title());

    for (QWidget* divider : std::as_const(dividers_))
        delete divider;
    dividers_.clear();
    // Surplus cells go from the end. From three cells to two, the third widget is deleted and the
    // first two take the new settings, whichever cell was removed from the column.
    while (cells_.size() > column_.cells.size())
        delete cells_.takeLast();
    for (int i = 0; i < column_.cells.size(); ++i) {
        if (i < cells_.size()) {
            cells_[i]->setCell(column_.cells[i]);
        } else {
            auto* cell = new CommentsCell(column_.cells[i], controller_, store_, clock_, this);
            cell->setReplyAction(onReply_);
            if (layouts_)
                cell->shareLayouts(layouts_);
            // The constructor built the cell with an empty search and replies on; this applies the
            // column's current values.
            cell->refresh(search_, showReplies_);
            cells_.append(cell);
        }
    }
    // Deleting a layout item leaves its widget alive, so the cells survive while their order,
    // dividers and weights are set afresh.
    while (cellsLayout_->count() > 0)
        delete cellsLayout_->takeAt(0);
    for (int i = 0; i < cells_.size(); ++i) {
        if (i > 0) {
            auto* line = new hollin::HollinDivider(this);
            dividers_.append(line);
            cellsLayout_->addWidget(line);
        }
        cellsLayout_->addWidget(cells_[i], cells_[i]->cell().layoutWeight());
    }
}

QList<int> CommentsColumn::cellWeights() const
{
    QList<int> weights;
    for (int i = 0; i < cellsLayout_->count(); ++i) {
        // Dividers share the layout, so they are skipped to keep the weights in line with cells().
        if (qobject_cast<CommentsCell*>(cellsLayout_->itemAt(i)->widget()))
            weights.append(cellsLayout_->stretch(i));
    }
    return weights;
}

void CommentsColumn::setReplyAction(CommentAction onReply)
{
    onReply_ = std::move(onReply);
    for (CommentsCell* cell : std::as_const(cells_))
        cell->setReplyAction(onReply_);
}

void CommentsColumn::shareLayouts(std::shared_ptr<LayoutCache> layouts)
{
    layouts_ = std::move(layouts);
    for (CommentsCell* cell : std::as_const(cells_))
        cell->shareLayouts(layouts_);
}

void CommentsColumn::refresh(const QString& search, bool showReplies)
{
    search_ = search;
    showReplies_ = showReplies;
    for (CommentsCell* cell : std::as_const(cells_))
        cell->refresh(search_, showReplies_);
}

void CommentsColumn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = hollin::HollinThemes::current().colours;
    p.setPen(QPen(QColor::fromRgba(c.outlineVariant), 1));
    p.setBrush(QColor::fromRgba(c.surfaceContainerLow));
    // The half-pixel inset centres the one-pixel pen on whole pixels: a 300-pixel card is outlined
    // from 0.5 to 299.5.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), hollin::dpF(12), hollin::dpF(12));
}

} // namespace corvalis

#include "moc_comments_column.cpp"
