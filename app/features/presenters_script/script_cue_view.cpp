/*
 * Scrolls and paints rows of differing height from a position kept as a pair: the row top_ and the
 * pixels of it above the viewport, offset_. The wheel, the keys and the scroll bar change the
 * pair, clampToEnd() brings it back into bounds, syncScrollBar() copies the row to the bar, and
 * the repaint walks down from top_ until the viewport is full. New code that moves the pair needs
 * the same order, since painting and hit testing use it unchecked.
 */
#include "app/features/presenters_script/script_cue_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

namespace corvalis {

ScriptCueView::ScriptCueView(QWidget* parent)
    : QAbstractItemView(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAutoScroll(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held, and the hover would not follow
    // the pointer.
    viewport()->setMouseTracking(true);
}

int ScriptCueView::rowCount() const { return model() ? model()->rowCount(rootIndex()) : 0; }

int ScriptCueView::rowHeight(int row) const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // At least one pixel, so that each row moves the walks below on; with heights of zero they
    // would run through the whole list.
    return std::max(1, itemDelegate()->sizeHint(option, model()->index(row, 0, rootIndex())).height());
}

QRect ScriptCueView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model() || index.row() < top_)
        return {};
    const int bottom = viewport()->height();
    int y = -offset_;
    for (int row = top_; row < rowCount() && y < bottom; ++row) {
        const int height = rowHeight(row);
        if (row == index.row())
            return QRect(0, y, viewport()->width(), height);
        y += height;
    }
    return {};
}

QModelIndex ScriptCueView::indexAt(const QPoint& point) const
{
    // A negative y has to be refused here: the top row may reach above the viewport and would
    // otherwise be hit.
    if (!model() || point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const int bottom = viewport()->height();
    int y = -offset_;
    for (int row = top_; row < rowCount() && y < bottom; ++row) {
        // The row's bottom is added before the test. With offset_ 10 and heights 30 and 50, the
        // first row ends at 20: y 19 hits it, y 20 the second.
        y += rowHeight(row);
        if (point.y() < y)
            return model()->index(row, 0, rootIndex());
    }
    return {};
}

void ScriptCueView::scrollTo(const QModelIndex& index, ScrollHint)
{
    if (!index.isValid() || index.model() != model())
        return;
    // A top row partly scrolled off counts as visible, as only its bottom is tested. Any other row
    // not fully in view goes to the top, whatever the hint, unless the end of the list pulls it
    // lower.
    if (visualRect(index).isValid() && visualRect(index).bottom() < viewport()->height())
        return;
    top_ = index.row();
    offset_ = 0;
    clampToEnd();
    syncScrollBar();
    viewport()->update();
}

void ScriptCueView::reset()
{
    QAbstractItemView::reset();
    // A new list (a new script, another filter) starts at its first line.
    top_ = 0;
    offset_ = 0;
    hover_ = QPersistentModelIndex();
    updateGeometries();
    viewport()->update();
}

void ScriptCueView::doItemsLayout()
{
    // The base class's layout calls updateGeometries(), which writes top_ to the bar, so the
    // position is put in bounds first.
    clampToEnd();
    QAbstractItemView::doItemsLayout();
    syncScrollBar();
}

void ScriptCueView::clampToEnd()
{
    const int rows = rowCount();
    if (rows == 0) {
        top_ = 0;
        offset_ = 0;
        return;
    }
    top_ = std::clamp(top_, 0, rows - 1);
    offset_ = std::max(0, offset_);
    // Turns surplus pixels into whole rows: with rows of 30, an offset of 70 becomes two rows
    // further and 10 pixels.
    while (top_ < rows - 1 && offset_ >= rowHeight(top_)) {
        offset_ -= rowHeight(top_);
        ++top_;
    }
    const int height = viewport()->height();
    int filled = -offset_;
    for (int row = top_; row < rows && filled < height; ++row)
        filled += rowHeight(row);
    if (filled >= height)
        return;
    // The rows below do not reach the bottom: back by what they lack, as far as the first row.
    offset_ -= height - filled;
    // In a viewport of 100 with rows of 30, standing on the last row leaves 70 lacking: offset_
    // goes from -70 over -40 and -10 to 20, three rows earlier.
    while (offset_ < 0 && top_ > 0) {
        --top_;
        offset_ += rowHeight(top_);
    }
    // Still negative only at row 0, when the whole list is shorter than the viewport; it then
    // starts at the top edge.
    offset_ = std::max(0, offset_);
}

void ScriptCueView::scrollByPixels(int pixels)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    offset_ += pixels;
    // Upwards, rows are borrowed here: offset 5 moved by -20 gives -15, and a previous row of 30
    // makes it 15. Downwards, clampToEnd() does the carrying.
    while (offset_ < 0 && top_ > 0) {
        --top_;
        offset_ += rowHeight(top_);
    }
    offset_ = std::max(0, offset_);
    clampToEnd();
    syncScrollBar();
    viewport()->update();
}

void ScriptCueView::syncScrollBar()
{
    // Setting the bar's value calls back into scrollContentsBy(), which would drop offset_ to 0;
    // the flag makes it return at once.
    syncing_ = true;
    verticalScrollBar()->setValue(top_);
    syncing_ = false;
}

void ScriptCueView::updateGeometries()
{
    // The bar ends at the first row of the last screenful, measured from the end up.
    const int rows = rowCount();
    const int height = viewport()->height();
    int last = rows - 1;
    int filled = 0;
    int shown = 0;
    // Ten rows of 30 in a viewport of 100 stop at row 6 with four shown. An empty list leaves last
    // at -1, hence the floor of 0 for the range.
    for (; last > 0; --last) {
        filled += rowHeight(last);
        ++shown;
        if (filled >= height)
            break;
    }
    syncing_ = true;
    verticalScrollBar()->setRange(0, std::max(0, last));
    verticalScrollBar()->setPageStep(std::max(1, shown));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setValue(top_);
    syncing_ = false;
    QAbstractItemView::updateGeometries();
}

void ScriptCueView::scrollContentsBy(int, int)
{
    if (syncing_)
        return;
    // The bar's value is a row number, so the pixel deltas are of no use and the chosen row is
    // placed flush with the top.
    top_ = verticalScrollBar()->value();
    offset_ = 0;
    clampToEnd();
    syncScrollBar();
    viewport()->update();
}

QModelIndex ScriptCueView::moveCursor(CursorAction, Qt::KeyboardModifiers) { return {}; }

void ScriptCueView::paintEvent(QPaintEvent* event)
{
    if (!model())
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state & ~QStyle::State_MouseOver;
    const int bottom = viewport()->height();
    int y = -offset_;
    for (int row = top_; row < rowCount() && y < bottom; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        const int height = rowHeight(row);
        option.rect = QRect(0, y, viewport()->width(), height);
        // Moved on before the test, so that a row outside the dirty area still takes up its
        // height.
        y += height;
        if (!option.rect.intersects(event->rect()))
            continue;
        option.state = state | (index == hover_ ? QStyle::State_MouseOver : QStyle::State_None);
        itemDelegate()->paint(&painter, option, index);
    }
}

void ScriptCueView::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    // Rows change height with the width: only those on screen and the last screenful are measured again.
    clampToEnd();
    updateGeometries();
    viewport()->update();
}

void ScriptCueView::wheelEvent(QWheelEvent* event)
{
    int pixels = -event->pixelDelta().y();
    // Without a pixel delta the angle counts, 120 to a notch: at 3 lines of 16 pixels, -120 gives
    // 48 towards the end. Multiplying first keeps parts of a notch.
    if (pixels == 0)
        pixels = -event->angleDelta().y() * QApplication::wheelScrollLines() * fontMetrics().height() / 120;
    scrollByPixels(pixels);
    event->accept();
}

void ScriptCueView::keyPressEvent(QKeyEvent* event)
{
    const int line = fontMetrics().height();
    const int page = std::max(line, viewport()->height() - line);
    switch (event->key()) {
    case Qt::Key_Down:
        scrollByPixels(line);
        break;
    case Qt::Key_Up:
        scrollByPixels(-line);
        break;
    case Qt::Key_PageDown:
        scrollByPixels(page);
        break;
    case Qt::Key_PageUp:
        scrollByPixels(-page);
        break;
    case Qt::Key_Home:
        top_ = 0;
        offset_ = 0;
        // A move by nothing, for its clamping, bar update and repaint. End relies on it too: it
        // stands on the last row and is pulled back until the viewport is full.
        scrollByPixels(0);
        break;
    case Qt::Key_End:
        top_ = std::max(0, rowCount() - 1);
        offset_ = 0;
        scrollByPixels(0);
        break;
    default:
        QAbstractItemView::keyPressEvent(event);
        return;
    }
    event->accept();
}

void ScriptCueView::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractItemView::mouseMoveEvent(event);
    setHover(indexAt(event->position().toPoint()));
}

bool ScriptCueView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Leave)
        setHover({});
    return QAbstractItemView::viewportEvent(event);
}

void ScriptCueView::setHover(const QModelIndex& index)
{
    if (QModelIndex(hover_) == index)
        return;
    // Taken while hover_ still names the old row; an invalid index gives an empty rectangle, which
    // repaints nothing.
    const QRect before = visualRect(hover_);
    hover_ = index;
    viewport()->update(before);
    viewport()->update(visualRect(index));
}

} // namespace corvalis

#include "moc_script_cue_view.cpp"
