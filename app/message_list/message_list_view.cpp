/*
 * Shows chat messages as a vertical list of rows of differing heights, placed by one table, tops_:
 * entry r is the top of row r in content pixels, and the last entry is the height of the whole
 * list. Signals from the model keep that table in step, and painting, hit tests, scrolling and the
 * scroll bar's range read it. Changes made through keepPlace() let the reader's place survive: the
 * message at the top stays put, or the view follows the end. Mouse input becomes taps, a text
 * selection held as message ids and offsets, a long press or a menu.
 */
#include "app/message_list/message_list_view.h"

#include "app/message_list/flat_scroll_bar.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_model.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <utility>

namespace corvalis {

MessageListView::MessageListView(QWidget* parent, Clock& clock)
    : QAbstractItemView(parent)
    , model_(new MessageListModel(this))
    , delegate_(new MessageDelegate(this))
    , clock_(clock)
    , longPress_(clock.createTimer())
{
    auto* bar = new FlatScrollBar(this);
    setVerticalScrollBar(bar);
    // The scroll area takes the bar's attributes from the bar it replaces. The bar fills all of itself, so
    // its repaint (after almost every page) must not paint the cell and the column behind it first.
    bar->setAttribute(Qt::WA_OpaquePaintEvent);
    bar->standBeside(viewport());
    // The rows paint the background they stand on (paintEvent), so the viewport is not filled first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setModel(model_);
    setItemDelegate(delegate_);
    delegate_->trackRows(model_);
    // After the delegate's own row tracking, so a new row's height is measured afresh.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
        [this](const QModelIndex& parent, int first, int last) {
            // Only top-level rows are in tops_, so a change under a valid parent is not for this
            // table.
            if (!parent.isValid())
                rowsCame(first, last);
        });
    connect(model_, &QAbstractItemModel::rowsRemoved, this,
        [this](const QModelIndex& parent, int first, int last) {
            if (!parent.isValid())
                rowsWent(first, last);
        });
    connect(model_, &QAbstractItemModel::dataChanged, this,
        [this](const QModelIndex& from, const QModelIndex& to) { rowsChanged(from.row(), to.row()); });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { doItemsLayout(); });
    connect(model_, &QAbstractItemModel::layoutChanged, this, [this] { doItemsLayout(); });
    connect(model_, &QAbstractItemModel::rowsMoved, this, [this] { doItemsLayout(); });
    // Another look may set other fonts in the rows.
    connect(&hollin::HollinLook::instance(), &hollin::HollinLook::themeChanged, this,
        [this] { keepPlace([this] { doItemsLayout(); }); });
    // tops_ is in pixels and verticalOffset() is the bar's value taken as it is, so the bar must
    // count pixels and not items.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking no move events arrive while no button is down, and mouseMoveEvent() needs
    // those to set the cursor shape.
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalScrollBar()->setSingleStep(20);

    delegate_->setSelectionOf([this](const QString& id) { return selectionIn(id); });
    connect(delegate_, &MessageDelegate::avatarReady, this, &MessageListView::repaintAvatarRows);
    // The model emits messagesChanged before dataChanged, so the delegate has dropped the stale
    // layouts by the time rowsChanged() asks for the new heights.
    connect(model_, &MessageListModel::messagesChanged, delegate_, &MessageDelegate::invalidate);
    // Being at the end depends on both the bar's value and its maximum: rows arriving below can
    // end it without any scrolling, so the range is watched too.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageListView::updateAtEnd);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MessageListView::updateAtEnd);
    connect(longPress_.get(), &ClockTimer::timeout, this, &MessageListView::onLongPress);
    connect(
        &hollin::HollinLook::instance(), &hollin::HollinLook::zoomChanged, this, &MessageListView::applyZoom);
    // zoomChanged tells only of later changes, so the zoom already in force is read here.
    delegate_->setZoom(hollin::HollinThemes::zoom());
}

MessageListView::~MessageListView() = default;

QList<ChatMessage> MessageListView::messages() const { return model_->messages(); }

void MessageListView::setCallbacks(TileCallbacks callbacks)
{
    // Which callbacks there are decides the buttons a row has, and so its height.
    keepPlace([&] {
        delegate_->setCallbacks(std::move(callbacks));
        doItemsLayout();
    });
}

// The layout is only scheduled here; keepPlace() runs it before it works out the new place. The
// setters below that schedule one rely on the same.
void MessageListView::setExtraRows(ExtraRows rows)
{
    keepPlace([&] {
        delegate_->setExtraRows(std::move(rows));
        scheduleDelayedItemsLayout();
    });
}

// Assumes that the new function changes no row's height: nothing is measured again, only rows
// whose state differs are repainted.
void MessageListView::setRowState(std::function<TileRowState(const ChatMessage&)> rowState)
{
    delegate_->setRowState(std::move(rowState));
    refreshRows();
}

void MessageListView::setHighlightTerms(QStringList terms)
{
    // Setting the same terms again would measure every row and repaint the whole viewport for
    // nothing.
    if (terms == delegate_->highlightTerms())
        return;
    keepPlace([&] {
        delegate_->setHighlightTerms(std::move(terms));
        scheduleDelayedItemsLayout();
    });
}

// A zero or negative zoom counts as 1.0, since it would leave rows without a usable size.
void MessageListView::setZoom(double zoom)
{
    zoom_ = zoom > 0 ? zoom : 1.0;
    applyZoom();
}

void MessageListView::applyZoom()
{
    keepPlace([&] {
        delegate_->setZoom(zoom_ * hollin::HollinThemes::zoom());
        scheduleDelayedItemsLayout();
    });
}

void MessageListView::refreshRows()
{
    // Row state changes never change a row's height, only what is drawn in it, so only the rows on screen
    // whose state is not the one they were painted with are painted again (rows the caller draws itself
    // always are: what they show is the caller's).
    const QModelIndex first = indexAt(QPoint(1, 0));
    if (!first.isValid()) {
        paintedStates_.clear();
        return;
    }
    QHash<QString, TileRowState> shown;
    const int height = viewport()->height();
    for (int row = first.row(); row < model_->rowCount(); ++row) {
        const QRect rect = visualRect(model_->index(row));
        if (rect.top() >= height)
            break;
        const ChatMessage& message = model_->messageAt(row);
        if (delegate_->isExtraRow(message)) {
            viewport()->update(rect);
            continue;
        }
        const auto painted = paintedStates_.constFind(message.id);
        // No noted state means that what is on screen for this row is not known, so it is painted.
        // It is left out of the new table too; paintEvent() adds it once it is really painted.
        if (painted == paintedStates_.cend()) {
            viewport()->update(rect);
            continue;
        }
        if (*painted != delegate_->rowStateOf(message))
            viewport()->update(rect);
        // The state kept is the one last painted, not the new one: until the paint event comes,
        // the screen still shows the old state, and a further call must compare with that.
        shown.insert(message.id, *painted);
    }
    // Rows that are off screen drop out here. They are painted afresh when scrolled back, so an
    // old note about them would be of no use.
    paintedStates_ = std::move(shown);
}

void MessageListView::setMessages(const QList<ChatMessage>& messages)
{
    setMessages(SharedMessage::wrap(messages));
}

void MessageListView::resetMessages(const QList<ChatMessage>& messages)
{
    resetMessages(SharedMessage::wrap(messages));
}

void MessageListView::setMessages(QList<SharedMessage> messages)
{
    keepPlace([&] { model_->setMessages(std::move(messages)); });
    // A selection is two message ids with offsets, so it survives rows moving. It ends when the
    // message at either end has left the list, since there is then no row to measure it from.
    if (anchor_ && (model_->rowOf(anchor_->id) < 0 || !focus_ || model_->rowOf(focus_->id) < 0))
        clearTextSelection();
}

void MessageListView::applyDelta(int dropped, QList<SharedMessage> messages)
{
    // Nothing dropped and the same count means that no row comes or goes when the list fits, so
    // the layout and the scroll work of keepPlace() are spared.
    if (dropped == 0 && messages.size() == model_->rowCount()) {
        model_->applyDelta(0, std::move(messages));
        return;
    }
    keepPlace([&] { model_->applyDelta(dropped, std::move(messages)); });
    if (anchor_ && (model_->rowOf(anchor_->id) < 0 || !focus_ || model_->rowOf(focus_->id) < 0))
        clearTextSelection();
}

void MessageListView::applyEdit(
    const QList<int>& removed, const QList<int>& inserted, QList<SharedMessage> messages)
{
    if (removed.isEmpty() && inserted.isEmpty() && messages.size() == model_->rowCount()) {
        model_->applyEdit(removed, inserted, std::move(messages));
        return;
    }
    keepPlace([&] { model_->applyEdit(removed, inserted, std::move(messages)); });
    if (anchor_ && (model_->rowOf(anchor_->id) < 0 || !focus_ || model_->rowOf(focus_->id) < 0))
        clearTextSelection();
}

// Unlike setMessages() this keeps neither place nor selection: the list is a new one. The model's
// reset signal lays out the rows, and the end state is then reported against the new range.
void MessageListView::resetMessages(QList<SharedMessage> messages)
{
    clearTextSelection();
    model_->resetMessages(std::move(messages));
    executeDelayedItemsLayout();
    updateAtEnd();
}

// Being within kFollowSlack pixels of the maximum counts as the end, so a reader who stopped just
// short of it still follows new messages.
bool MessageListView::isAtEnd() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - kFollowSlack;
}

void MessageListView::scrollToEnd()
{
    // A pending layout would change the maximum after the jump and leave the view short of the
    // end, so it is run first.
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    updateAtEnd();
}

void MessageListView::updateAtEnd()
{
    // A change reports where it left the view once it is done, so nothing reacting to the report (a cell
    // letting go of its held rows) runs while the rows and the scroll bar disagree.
    if (settling_)
        return;
    const bool atEnd = isAtEnd();
    if (atEnd == atEnd_)
        return;
    atEnd_ = atEnd;
    emit atEndChanged(atEnd);
}

// Runs a change to the rows and then puts the view back. The message at the top is remembered by
// id, with its distance from the viewport's top; afterwards its new top in tops_ gives the new
// scroll value. While the change runs, the row handlers only note what moved, so the repaint can
// be limited to what differs.
void MessageListView::keepPlace(const std::function<void()>& change)
{
    // A change made inside another one just runs: the outer call has already noted the place and
    // will restore it.
    if (settling_) {
        change();
        return;
    }
    executeDelayedItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    // An empty list is at its end too, but must not count as following, or its first rows would
    // jump to the bottom.
    const bool follow = autoFollow_ && isAtEnd() && model_->rowCount() > 0;
    QString anchorId;
    int anchorTop = 0;
    if (const QModelIndex first = indexAt(QPoint(1, 0)); first.isValid()) {
        anchorId = model_->messageAt(first.row()).id;
        anchorTop = visualRect(first).top();
    }
    const int before = bar->value();
    // placing_ covers only the change and its layout, and makes the row handlers take notes.
    // settling_ lasts until the scroll bar is set as well, and holds back end reports and
    // scrollTo().
    settling_ = true;
    placing_ = true;
    moved_.clear();
    movedAtEnd_.reset();
    relaidOut_ = false;
    change();
    executeDelayedItemsLayout();
    placing_ = false;

    const int anchorRow = anchorId.isEmpty() ? -1 : model_->rowOf(anchorId);
    // Example: ten rows of 100 in a viewport of 300, scrolled to 250. Row 2 is at the top with
    // anchorTop 200 - 250 = -50. If two rows go from the top, that message is row 0 with top 0, so
    // still is 0 + 50 = 50: the bar moves from 250 to 50 and no pixel on screen changes.
    const int maximum = std::max(0, tops_.constLast() - viewport()->height());
    // Where what is painted stays where it is, and where the view must go.
    const int still = anchorRow >= 0 ? tops_.at(anchorRow) - anchorTop : before;
    int target = still;
    if (follow)
        target = maximum;
    target = std::clamp(target, 0, maximum);
    // The first place from which the rows on screen may differ from what is painted: below the message
    // at the top only, since nothing above it is on screen.
    std::optional<int> dirty;
    // Everything is painted again when all rows were measured anew, when the message at the top is
    // gone, or when the bar cannot take the value that would leave the picture where it is.
    if (relaidOut_ || (anchorRow < 0 && !anchorId.isEmpty()) || still < 0 || still > maximum) {
        dirty = 0;
    } else {
        const int anchorY = anchorRow >= 0 ? tops_.at(anchorRow) : -1;
        const auto consider = [&](int y, bool afterGap) {
            // A change above the top message is off screen. At that message's own top, a new or
            // changed row must be painted, but a gap that closed just above it only moved it, and
            // it looks as before.
            if (anchorRow < 0 || y > anchorY || (!afterGap && y == anchorY))
                dirty = dirty ? std::min(*dirty, y) : y;
        };
        for (const Moved& moved : std::as_const(moved_)) {
            // A noted message that a later step of the same change removed has no row now; that
            // removal left a note of its own.
            if (const int row = model_->rowOf(moved.id); row >= 0)
                consider(tops_.at(row), moved.afterGap);
        }
        if (movedAtEnd_)
            consider(tops_.constLast(), *movedAtEnd_);
        // From content pixels to viewport pixels, as seen with the bar at still.
        if (dirty)
            *dirty -= still;
    }
    moved_.clear();
    movedAtEnd_.reset();

    // The scroll bar first goes to where nothing on screen moves; from there the view scrolls what is
    // painted to where it must be, and only what that uncovers and what changed is painted.
    auto* scrollBar = qobject_cast<FlatScrollBar*>(bar);
    if (scrollBar)
        scrollBar->hold();
    // While this is set scrollContentsBy() does nothing, so the range and the value can change
    // without shifting what is painted.
    shifting_ = true;
    const int width = laidOutWidth_;
    updateGeometries();
    if (laidOutWidth_ != width) {
        // The scroll bar came or went, and the rows were laid out again at the viewport's new width:
        // everything is painted again where the message at the top keeps its place.
        const int row = anchorId.isEmpty() ? -1 : model_->rowOf(anchorId);
        const int end = std::max(0, tops_.constLast() - viewport()->height());
        bar->setValue(follow ? end : row >= 0 ? std::clamp(tops_.at(row) - anchorTop, 0, end) : before);
        shifting_ = false;
        if (scrollBar)
            scrollBar->release();
        viewport()->update();
        settling_ = false;
        updateAtEnd();
        return;
    }
    bar->setValue(still);
    // When the whole viewport is to be painted anyway, shifting the old picture to the target
    // first would be wasted work.
    shifting_ = dirty && *dirty <= 0;
    bar->setValue(target);
    shifting_ = false;
    if (scrollBar)
        scrollBar->release();
    if (dirty) {
        // The dirty edge was measured with the bar at still and has moved along with the picture.
        // Example: still 600, target 800 and first change at 300 give 300 + 600 - 800 = 100, so
        // the viewport is painted from y 100 down.
        const int y = *dirty <= 0 ? 0 : *dirty + still - target;
        if (y < viewport()->height())
            viewport()->update(QRect(0, std::max(0, y), viewport()->width(), viewport()->height()));
    }
    // Reported only now, when tops_, the range and the value agree; a listener may change the rows
    // again from here.
    settling_ = false;
    updateAtEnd();
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    // Asked before the base class updates the range: with the new height the same value might no
    // longer count as the end.
    const bool follow = autoFollow_ && isAtEnd();
    QAbstractItemView::resizeEvent(event);
    // Row heights depend on the width alone, as text wraps to it. A change of height only needs
    // the new range, which the base class asks updateGeometries() for.
    if (viewport()->width() != laidOutWidth_)
        doItemsLayout();
    if (follow) {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    updateAtEnd();
}

// The option used for measuring. The width is what counts, and the height of 0 is only a
// placeholder, as the height is what sizeHint() is asked for.
QStyleOptionViewItem MessageListView::rowOption() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(0, 0, viewport()->width(), 0);
    return option;
}

// Measures every row and rebuilds tops_ as running sums: heights 40, 60 and 30 give 0, 40, 100,
// 130. The table has one entry more than there are rows, so an empty list holds a single 0 and
// tops_.constLast() can be read.
void MessageListView::doItemsLayout()
{
    const int rows = model_->rowCount();
    const QStyleOptionViewItem option = rowOption();
    QList<int> tops(rows + 1);
    tops[0] = 0;
    // A negative height from an invalid size hint counts as 0: the tops must not decrease, since
    // indexAt() searches them by halves.
    for (int row = 0; row < rows; ++row)
        tops[row + 1] = tops[row] + std::max(0, delegate_->sizeHint(option, model_->index(row)).height());
    tops_ = std::move(tops);
    laidOutWidth_ = viewport()->width();
    if (placing_) {
        relaidOut_ = true;
        QAbstractItemView::doItemsLayout();
        return;
    }
    // Sets the scroll bar and repaints everything.
    QAbstractItemView::doItemsLayout();
}

// Adds new rows to tops_, measuring only those. Example: with tops 0, 40, 100, a row of height 30
// inserted at 1 gives 0, 40, 70, 130.
void MessageListView::rowsCame(int first, int last)
{
    const int count = last - first + 1;
    // The table must be exactly this one insertion behind the model. If not, its entries cannot be
    // matched to rows, and it is built afresh.
    if (first < 0 || count <= 0 || first >= tops_.size() || tops_.size() + count != model_->rowCount() + 1) {
        doItemsLayout();
        return;
    }
    const QStyleOptionViewItem option = rowOption();
    QList<int> heights(count);
    int added = 0;
    for (int i = 0; i < count; ++i) {
        heights[i] = std::max(0, delegate_->sizeHint(option, model_->index(first + i)).height());
        added += heights[i];
    }
    tops_.insert(first + 1, count, 0);
    for (int i = 0; i < count; ++i)
        tops_[first + 1 + i] = tops_[first + i] + heights[i];
    for (qsizetype row = first + count + 1; row < tops_.size(); ++row)
        tops_[row] += added;
    noteMoved(first, false);
}

// Takes rows out of tops_ without measuring any. Example: with tops 0, 40, 100, 130, removing row
// 1 takes out the entry 100 and moves the rest up by 60, which leaves 0, 40, 70.
void MessageListView::rowsWent(int first, int last)
{
    const int count = last - first + 1;
    if (first < 0 || count <= 0 || last + 1 >= tops_.size()
        || tops_.size() - count != model_->rowCount() + 1) {
        doItemsLayout();
        return;
    }
    const int gone = tops_.at(last + 1) - tops_.at(first);
    // The entry at first stays: it is now the top of the row that closed the gap, or the end of
    // the list.
    tops_.remove(first + 1, count);
    for (qsizetype row = first + 1; row < tops_.size(); ++row)
        tops_[row] -= gone;
    noteMoved(first, true);
}

// Measures the changed rows again and shifts those below by the difference. Example: with tops 0,
// 40, 100, 130, row 1 growing from 60 to 80 gives 0, 40, 120, 150.
void MessageListView::rowsChanged(int first, int last)
{
    if (first < 0 || last < first || last + 1 >= tops_.size() || tops_.size() != model_->rowCount() + 1)
        return;
    const QStyleOptionViewItem option = rowOption();
    const int oldEnd = tops_.at(last + 1);
    for (int row = first; row <= last; ++row)
        tops_[row + 1] = tops_[row] + std::max(0, delegate_->sizeHint(option, model_->index(row)).height());
    if (const int grown = tops_.at(last + 1) - oldEnd; grown != 0) {
        // Starts at last + 2 because the entry at last + 1 was already rewritten by the loop
        // above.
        for (qsizetype row = last + 2; row < tops_.size(); ++row)
            tops_[row] += grown;
    }
    noteMoved(first, false);
}

// Notes the first row from which the picture may differ; afterGap tells that rows were removed
// just above it. Outside keepPlace() nobody collects the notes, so the range is set and everything
// is repainted at once.
void MessageListView::noteMoved(int row, bool afterGap)
{
    if (!placing_) {
        updateGeometries();
        viewport()->update();
        return;
    }
    // Kept by id, since later steps of the same change may renumber the rows. A change at the very
    // end has no row to name and goes to movedAtEnd_, which stays true only if every such note was
    // a removal.
    if (row < model_->rowCount())
        moved_.append(Moved { model_->messageAt(row).id, afterGap });
    else
        movedAtEnd_ = movedAtEnd_.value_or(true) && afterGap;
}

// The rectangle is in viewport coordinates and may lie outside the viewport. It is empty for an
// index of another model or a row that tops_ does not hold yet.
QRect MessageListView::visualRect(const QModelIndex& index) const
{
    const int row = index.isValid() && index.model() == model_ ? index.row() : -1;
    if (row < 0 || row + 1 >= tops_.size())
        return {};
    return QRect(0, tops_.at(row) - verticalOffset(), viewport()->width(), tops_.at(row + 1) - tops_.at(row));
}

QModelIndex MessageListView::indexAt(const QPoint& point) const
{
    if (point.x() < 0 || point.x() >= viewport()->width() || tops_.size() < 2)
        return {};
    const int y = point.y() + verticalOffset();
    if (y < 0 || y >= tops_.constLast())
        return {};
    // The last row whose top is at or above y.
    const auto it = std::upper_bound(tops_.cbegin(), tops_.cend() - 1, y);
    const int row = int(it - tops_.cbegin()) - 1;
    return row >= 0 && row < model_->rowCount() ? model_->index(row) : QModelIndex();
}

void MessageListView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    // While rows come and go the view's place is keepPlace()'s to set (the item view asks to show its
    // current row when that row leaves).
    if (settling_)
        return;
    executeDelayedItemsLayout();
    const int row = index.isValid() && index.model() == model_ ? index.row() : -1;
    if (row < 0 || row + 1 >= tops_.size())
        return;
    const int top = tops_.at(row);
    const int height = tops_.at(row + 1) - top;
    const int view = viewport()->height();
    const int value = verticalOffset();
    int target = value;
    switch (hint) {
    case PositionAtTop:
        target = top;
        break;
    case PositionAtBottom:
        target = top + height - view;
        break;
    case PositionAtCenter:
        target = top + height / 2 - view / 2;
        break;
    case EnsureVisible:
        if (top < value)
            target = top;
        else if (top + height > value + view)
            target = std::min(top, top + height - view);
        break;
    }
    verticalScrollBar()->setValue(target);
}

int MessageListView::verticalOffset() const { return verticalScrollBar()->value(); }

// Sets the bar's range from tops_, so the table must be up to date first. A narrower range can
// pull the value in, and a bar that appears or goes can change the viewport's width and so cause a
// new layout.
void MessageListView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    const int view = viewport()->height();
    bar->setSingleStep(20);
    bar->setPageStep(std::max(1, view));
    bar->setRange(0, std::max(0, tops_.constLast() - view));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void MessageListView::scrollContentsBy(int dx, int dy)
{
    if (shifting_)
        return;
    // What is painted moves, and only what that uncovers is painted (the item view's own default repaints
    // the whole viewport).
    viewport()->scroll(dx, dy);
}

QModelIndex MessageListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = model_->rowCount();
    if (rows == 0)
        return {};
    // Without a current row the keys start from the message at the top of the viewport.
    const QModelIndex current = currentIndex().isValid() ? currentIndex() : indexAt(QPoint(1, 0));
    const int row = current.isValid() ? current.row() : 0;
    // A page is the viewport's height of rows.
    const auto rowAtY = [this, rows](int y) {
        const auto it = std::upper_bound(tops_.cbegin(), tops_.cend() - 1, std::max(0, y));
        return std::clamp(int(it - tops_.cbegin()) - 1, 0, rows - 1);
    };
    switch (action) {
    case MoveUp:
    case MovePrevious:
        return model_->index(std::max(0, row - 1));
    case MoveDown:
    case MoveNext:
        return model_->index(std::min(rows - 1, row + 1));
    case MovePageUp:
        // Example: from a row whose top is 400, in a viewport of 300, page up goes to the row that
        // holds y 100. Past either end it stops at the first or the last row.
        return model_->index(rowAtY(tops_.at(row) - viewport()->height()));
    case MovePageDown:
        return model_->index(rowAtY(tops_.at(row) + viewport()->height()));
    case MoveHome:
        return model_->index(0);
    case MoveEnd:
        return model_->index(rows - 1);
    default:
        return current;
    }
}

void MessageListView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The viewport is not filled before it paints: the rows cover their own rectangles (from their pictures,
    // or over the background the delegate fills), and below the last row the background is filled here.
    const QBrush background = viewport()->palette().brush(viewport()->backgroundRole());
    option.backgroundBrush = background;
    const QRect area = event->rect();
    const int below = tops_.constLast() - verticalOffset();
    // QRect's bottom() is the last pixel inside the rectangle, hence the 1 added to the height.
    if (below <= area.bottom())
        painter.fillRect(QRect(area.left(), below, area.width(), area.bottom() + 1 - below), background);
    const QModelIndex first = indexAt(QPoint(1, std::max(0, area.top())));
    if (!first.isValid())
        return;
    // What the window shows is noted, not what a grab or a render of the list elsewhere drew.
    QBackingStore* store = viewport()->window()->backingStore();
    const bool intoWindow
        = store && painter.paintEngine() && painter.paintEngine()->paintDevice() == store->paintDevice();
    for (int row = first.row(); row < model_->rowCount(); ++row) {
        const QModelIndex index = model_->index(row);
        option.rect = visualRect(index);
        if (option.rect.top() > area.bottom())
            break;
        delegate_->paint(&painter, option, index);
        const ChatMessage& message = model_->messageAt(row);
        if (!intoWindow || delegate_->isExtraRow(message))
            continue;
        // A row painted in part shows the state it was painted with only where that is the state it had.
        const TileRowState state = delegate_->rowStateOf(message);
        const QRect onScreen = option.rect & viewport()->rect();
        // The region is compared, not its bounding rectangle, as one event may cover several
        // separate strips. A row painted only in part with a new state loses its note, so
        // refreshRows() will paint it in full.
        if (event->region().intersected(onScreen) == QRegion(onScreen))
            paintedStates_.insert(message.id, state);
        else if (const auto held = paintedStates_.constFind(message.id);
                 held != paintedStates_.cend() && *held != state)
            paintedStates_.erase(held);
    }
}

QRect MessageListView::rowRect(int row) const
{
    return row >= 0 && row < model_->rowCount() ? visualRect(model_->index(row)) : QRect();
}

// Null for a row out of range and for a row that the caller draws, which has no tile layout.
const TileLayout* MessageListView::rowLayout(int row) const
{
    if (row < 0 || row >= model_->rowCount() || delegate_->isExtraRow(model_->messageAt(row)))
        return nullptr;
    return &delegate_->layoutFor(model_->messageAt(row), rowRect(row).width());
}

MessageListView::Hit MessageListView::hitAt(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return {};
    const QRect rect = visualRect(index);
    return { index.row(),
        delegate_->hitTest(model_->messageAt(index.row()), rect.width(), pos - rect.topLeft()) };
}

// The text position nearest to a point, for dragging a selection. Only the height picks the row,
// so the pointer may leave the list sideways. Above a message's text the offset is 0, below it the
// text's length, so dragging past a message takes all of it.
std::optional<MessageListView::TextPoint> MessageListView::textPointAt(QPoint pos) const
{
    if (model_->rowCount() == 0)
        return std::nullopt;
    // Above or below the rows: the first or the last message.
    QModelIndex index = indexAt(QPoint(1, std::clamp(pos.y(), 0, viewport()->height() - 1)));
    if (!index.isValid())
        index = model_->index(pos.y() < 0 ? 0 : model_->rowCount() - 1);
    const ChatMessage& message = model_->messageAt(index.row());
    if (delegate_->isExtraRow(message))
        return TextPoint { message.id, 0 };
    const QRect rect = visualRect(index);
    const TileLayout& layout = delegate_->layoutFor(message, rect.width());
    const QPoint local = pos - rect.topLeft();
    if (!layout.text)
        return TextPoint { message.id, 0 };
    if (local.y() < layout.textRect.top())
        return TextPoint { message.id, 0 };
    if (local.y() > layout.textRect.bottom())
        return TextPoint { message.id, int(message.text.size()) };
    // Held within the text's sides, so that a pointer in the margin still finds a place on the
    // line beside it.
    const QPoint inside(std::clamp(local.x(), layout.textRect.left(), layout.textRect.right()), local.y());
    const TileHit hit = ChatMessageTile::hitTest(layout, inside);
    return TextPoint { message.id, hit.part == TilePart::text ? hit.textOffset : 0 };
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    // The menu is for the message under the press: the rows, or the list itself, may move before the menu
    // opens (on release, a page arriving, a bar appearing above the list).
    menuPress_.reset();
    if (event->button() == Qt::RightButton) {
        // Stored even when no message is under the press: an empty message inside a set menuPress_
        // means a press beside the rows, while an unset one means no press at all. The text
        // selection is left alone, so that the menu can copy it.
        menuPress_ = MenuPress { messageAt(pos) };
        return;
    }
    if (event->button() != Qt::LeftButton) {
        clearTextSelection();
        return;
    }
    const Hit hit = hitAt(pos);
    press_.reset();
    if (hit.row < 0) {
        clearTextSelection();
        return;
    }
    // The index is persistent, so it follows the message when rows come or go before the release,
    // and turns invalid if that row is removed.
    press_
        = Press { QPersistentModelIndex(model_->index(hit.row)), hit.hit.part, event->position().toPoint() };
    if (hit.hit.part == TilePart::text) {
        // Both ends start at the same place, which orderedSelection() treats as no selection until
        // a drag moves focus_.
        anchor_ = focus_ = TextPoint { model_->messageAt(hit.row).id, hit.hit.textOffset };
        selecting_ = true;
        viewport()->update();
    } else {
        clearTextSelection();
    }
    if (delegate_->callbacks().onModerate && !delegate_->isExtraRow(model_->messageAt(hit.row)))
        longPress_->start(
            std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()));
}

void MessageListView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // A held button may tremble a little; only a move of the platform's drag distance stops the
    // long press.
    if (press_ && (pos - press_->at).manhattanLength() >= QApplication::startDragDistance())
        longPress_->stop();
    if (selecting_ && (event->buttons() & Qt::LeftButton)) {
        if (const auto point = textPointAt(pos)) {
            focus_ = point;
            viewport()->update();
        }
        return;
    }
    if (event->buttons() == Qt::NoButton) {
        const Hit hit = hitAt(pos);
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (hit.row >= 0 && delegate_->isExtraRow(model_->messageAt(hit.row)))
            shape = Qt::PointingHandCursor;
        switch (hit.hit.part) {
        case TilePart::avatar:
        case TilePart::name:
        case TilePart::flagButton:
            shape = Qt::PointingHandCursor;
            break;
        case TilePart::replyButton:
            shape = delegate_->callbacks().onReply ? Qt::PointingHandCursor : Qt::ArrowCursor;
            break;
        case TilePart::text:
            shape = Qt::IBeamCursor;
            break;
        default:
            break;
        }
        viewport()->setCursor(shape);
    }
}

void MessageListView::mouseReleaseEvent(QMouseEvent* event)
{
    longPress_->stop();
    selecting_ = false;
    if (event->button() != Qt::LeftButton || !press_)
        return;
    const Press press = *press_;
    // Cleared before any callback runs, so that code called from there finds no press still under
    // way.
    press_.reset();
    // A long press has already acted on this press, and a row that went leaves nothing to tap.
    if (press.held || !press.index.isValid())
        return;
    const Hit hit = hitAt(event->position().toPoint());
    // A tap counts only if it ends on the same part of the same message that it began on.
    if (hit.row != press.index.row() || hit.hit.part != press.part)
        return;
    // The callback may change the rows; it gets its own copy of the message.
    const ChatMessage message = model_->messageAt(hit.row);
    if (delegate_->isExtraRow(message)) {
        if (delegate_->extraRows().onTap)
            delegate_->extraRows().onTap(message);
        return;
    }
    const TileCallbacks& callbacks = delegate_->callbacks();
    switch (hit.hit.part) {
    case TilePart::avatar:
    case TilePart::name:
        if (callbacks.onAuthorTap)
            callbacks.onAuthorTap(message);
        break;
    case TilePart::flagButton:
        if (callbacks.onToggleFlag)
            callbacks.onToggleFlag(message);
        viewport()->update();
        break;
    case TilePart::replyButton:
        if (callbacks.onReply)
            callbacks.onReply(message);
        break;
    default:
        break;
    }
}

void MessageListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A second click is a click again, not the item view's edit or activation.
    mousePressEvent(event);
}

// The row may have gone, or the callback may have been taken away, since the press began. Marking
// the press as held keeps the release that follows from also counting as a tap.
void MessageListView::onLongPress()
{
    if (!press_ || !press_->index.isValid() || !delegate_->callbacks().onModerate)
        return;
    press_->held = true;
    selecting_ = false;
    clearTextSelection();
    const ChatMessage message = model_->messageAt(press_->index.row());
    delegate_->callbacks().onModerate(message);
}

void MessageListView::keyPressEvent(QKeyEvent* event)
{
    // Handled before the item view sees it, whose own copy would take the current row's text
    // instead of the selection. With nothing selected the clipboard stays as it was.
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

std::optional<ChatMessage> MessageListView::messageAt(QPoint viewportPos) const
{
    const Hit hit = hitAt(viewportPos);
    if (hit.row < 0 || delegate_->isExtraRow(model_->messageAt(hit.row)))
        return std::nullopt;
    return model_->messageAt(hit.row);
}

// The menu is neither shown nor deleted here: the caller does that, or the parent deletes it.
// Without a position, or with one that is on no message, it offers only the copying of selected
// text.
QMenu* MessageListView::createContextMenu(QWidget* parent, std::optional<QPoint> at)
{
    return menuFor(parent, at ? messageAt(*at) : std::nullopt);
}

QMenu* MessageListView::menuFor(QWidget* parent, const std::optional<ChatMessage>& message)
{
    auto* menu = new QMenu(parent);
    const QString selected = selectedText();
    // The selection goes before the message under the pointer. The text is taken now, so a
    // selection that changes while the menu is open does not change what is copied.
    const QString text = !selected.isEmpty() ? selected : message ? message->text : QString();
    QAction* copy = menu->addAction(QStringLiteral("Copy"), menu, [text] {
        if (!text.isEmpty())
            QGuiApplication::clipboard()->setText(text);
    });
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutVisibleInContextMenu(true);
    copy->setEnabled(!text.isEmpty());
    if (message && delegate_->callbacks().onModerate) {
        menu->addSeparator();
        // The callbacks may be replaced while the menu is open: the action asks for the current one.
        QPointer<MessageListView> self(this);
        menu->addAction(
            hollin::mnemonicFree(QStringLiteral("Moderate ") + message->authorName + QStringLiteral("…")),
            menu, [self, m = *message] {
                if (self && self->delegate_->callbacks().onModerate)
                    self->delegate_->callbacks().onModerate(m);
            });
    }
    return menu;
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    // Taken out and cleared in one step, so a menu opened later by the keyboard does not get the
    // message of an old press.
    std::optional<MenuPress> press = std::exchange(menuPress_, std::nullopt);
    QMenu* menu = press && event->reason() == QContextMenuEvent::Mouse
        ? menuFor(this, press->message)
        : createContextMenu(this, event->pos());
    // popup() returns at once, so the menu cannot be deleted here and has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void MessageListView::selectText(TextPoint from, TextPoint to)
{
    anchor_ = std::move(from);
    focus_ = std::move(to);
    viewport()->update();
}

void MessageListView::clearTextSelection()
{
    if (!anchor_ && !focus_)
        return;
    anchor_.reset();
    focus_.reset();
    viewport()->update();
}

// The two ends as (row, offset) pairs, the earlier first. Rows compare before offsets, so a drag
// upwards from row 5, offset 3 to row 2, offset 7 becomes (2, 7) and (5, 3). Nothing is returned
// when an end has no row or both are the same place.
std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> MessageListView::orderedSelection() const
{
    if (!anchor_ || !focus_)
        return std::nullopt;
    const int a = model_->rowOf(anchor_->id);
    const int f = model_->rowOf(focus_->id);
    if (a < 0 || f < 0)
        return std::nullopt;
    std::pair<int, int> first { a, anchor_->offset };
    std::pair<int, int> last { f, focus_->offset };
    if (last < first)
        std::swap(first, last);
    if (first == last)
        return std::nullopt;
    return std::pair { first, last };
}

// Asks for the text and not just for two different ends: from the end of one message to the start
// of the next the ends differ, yet no character is selected.
bool MessageListView::hasTextSelection() const { return !selectedText().isEmpty(); }

// The selected part of one message, which the delegate asks for by id. For a selection from (2, 7)
// to (5, 3), row 2 gives 7 to its end, rows 3 and 4 their whole text, and row 5 gives 0 to 3.
std::optional<std::pair<int, int>> MessageListView::selectionIn(const QString& id) const
{
    const auto selection = orderedSelection();
    if (!selection)
        return std::nullopt;
    const int row = model_->rowOf(id);
    const auto [first, last] = *selection;
    // An unknown id has row -1, which is below any first row, so the first test returns before
    // messageAt() is reached.
    if (row < first.first || row > last.first || delegate_->isExtraRow(model_->messageAt(row)))
        return std::nullopt;
    const int length = int(model_->messageAt(row).text.size());
    // The offsets are from when the selection was made, and the text may have changed since: an
    // offset of 12 in a text now 8 long becomes 8.
    const int start = row == first.first ? std::clamp(first.second, 0, length) : 0;
    const int end = row == last.first ? std::clamp(last.second, 0, length) : length;
    if (end <= start)
        return std::nullopt;
    return std::pair { start, end };
}

QString MessageListView::selectedText() const
{
    const auto selection = orderedSelection();
    if (!selection)
        return {};
    QStringList pieces;
    for (int row = selection->first.first; row <= selection->second.first; ++row) {
        const ChatMessage& message = model_->messageAt(row);
        // Messages without selected characters and rows the caller draws add no piece, so they
        // leave no blank line in the result.
        if (const auto range = selectionIn(message.id))
            pieces.append(message.text.sliced(range->first, range->second - range->first));
    }
    return pieces.join(QLatin1Char('\n'));
}

void MessageListView::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

QList<int> MessageListView::visibleRowsWithAvatar(const QString& url) const
{
    QList<int> rows;
    const QModelIndex first = indexAt(QPoint(1, 0));
    if (!first.isValid())
        return rows;
    for (int row = first.row(); row < model_->rowCount(); ++row) {
        const QRect rect = visualRect(model_->index(row));
        if (rect.top() >= viewport()->height())
            break;
        if (model_->messageAt(row).authorPhotoUrl == url)
            rows.append(row);
    }
    return rows;
}

// Only paints: a picture that arrives is taken not to change any row's height, so tops_ stays as
// it is. Rows off screen need nothing, as they are painted when they scroll in.
void MessageListView::repaintAvatarRows(const QString& url)
{
    for (int row : visibleRowsWithAvatar(url))
        viewport()->update(visualRect(model_->index(row)));
}

} // namespace corvalis

#include "moc_message_list_view.cpp"
