/*
 * Builds one dashboard column: a header with a drag handle, title and options menu above a
 * vertical stack of chat cells. The header only emits signals; the column passes edit, remove and
 * drag requests on and sends a split to the preferences store itself. New settings arrive through
 * setColumn, which reuses the cells it can, while setActions and refresh are handed down to each
 * cell. A rebuild does not refresh the cells, so the caller has to follow changed settings with a
 * refresh.
 */
#include "app/features/watch/dashboard/chat_column.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

using hollin::role;
using hollin::scheme;

QFrame* rule(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("hollinDivider"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

// ---- ColumnHeader ------------------------------------------------------------------------------------

ColumnHeader::ColumnHeader(QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(4);

    auto* handle = new QLabel(this);
    handle->setPixmap(MaterialIcons::icon(QStringLiteral("drag_indicator"), role(scheme().onSurfaceVariant))
                          .pixmap(18, 18));
    handle->setCursor(Qt::OpenHandCursor);
    handle->setToolTip(QStringLiteral("Drag to move the column"));
    // A label has no drag signal of its own, so the header watches the handle's mouse events in
    // eventFilter.
    handle->installEventFilter(this);
    handle_ = handle;
    row->addWidget(handle);

    title_ = new ElidedLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    row->addWidget(title_, 1);

    menu_ = new QMenu(this);
    connect(hollin::addMenuItem(menu_, QStringLiteral("Edit column & cells")), &QAction::triggered, this,
        &ColumnHeader::editRequested);
    menu_->addSeparator();
    const std::pair<const char*, int> splits[]
        = { { "1 tile (single view)", 1 }, { "Split into 2 tiles", 2 }, { "Split into 4 tiles", 4 } };
    for (const auto& [label, tiles] : splits) {
        connect(hollin::addMenuItem(menu_, QString::fromUtf8(label)), &QAction::triggered, this,
            [this, tiles = tiles] { emit splitRequested(tiles); });
    }
    menu_->addSeparator();
    connect(hollin::addMenuItem(menu_, QStringLiteral("Remove column")), &QAction::triggered, this,
        &ColumnHeader::removeRequested);

    menuButton_ = new QToolButton(this);
    menuButton_->setIcon(MaterialIcons::icon(QStringLiteral("more_vert")));
    menuButton_->setToolTip(QStringLiteral("Column options"));
    menuButton_->setAccessibleName(QStringLiteral("Column options"));
    menuButton_->setAutoRaise(true);
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menuButton_->setMenu(menu_);
    row->addWidget(menuButton_);
}

void ColumnHeader::setTitle(const QString& title) { title_->setFullText(title); }

QAction* ColumnHeader::action(const QString& text) const
{
    for (QAction* a : menu_->actions()) {
        if (hollin::shownMnemonicText(a->text()) == text)
            return a;
    }
    return nullptr;
}

// Turns a left press and a long enough move on the handle into one dragStarted. Returning true
// keeps these mouse events from the label; the handle's other events take the default path.
bool ColumnHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != handle_)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            pressed_ = true;
            pressAt_ = e->position().toPoint();
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The distance is horizontal plus vertical, measured from the press: with a start distance
        // of 10, a move of 6 across and 4 down is enough. The press is cleared before the signal
        // goes out, so further moves emit nothing until the next press.
        if (pressed_
            && (e->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            pressed_ = false;
            emit dragStarted();
        }
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// ---- ChatColumn --------------------------------------------------------------------------------------

ChatColumn::ChatColumn(ColumnConfig column, int index, ChatController& controller, SavedPrefsStore& store,
    Clock& clock, QWidget* parent)
    : QFrame(parent)
    , column_(std::move(column))
    , index_(index)
    , controller_(controller)
    , store_(store)
    , clock_(clock)
    , header_(new ColumnHeader(this))
{
    auto* layout = new QVBoxLayout(this);
    // One pixel on each side stays free of children, so the outline drawn in paintEvent is not
    // covered.
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(rule(this));
    cellsLayout_ = new QVBoxLayout;
    cellsLayout_->setContentsMargins(0, 0, 0, 0);
    cellsLayout_->setSpacing(0);
    layout->addLayout(cellsLayout_, 1);

    connect(header_, &ColumnHeader::editRequested, this, &ChatColumn::editRequested);
    connect(header_, &ColumnHeader::removeRequested, this, &ChatColumn::removeRequested);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle,
    // which is why split has to catch failures itself.
    connect(header_, &ColumnHeader::splitRequested, this, [this](int tiles) { split(tiles); });
    connect(header_, &ColumnHeader::dragStarted, this, [this] { emit dragStarted(index_); });
    rebuildCells();
}

ChatColumn::~ChatColumn() = default;

void ChatColumn::setColumn(ColumnConfig column, int index)
{
    // Taken before the comparison, because a column can move without its settings changing and
    // dragStarted has to report the new place.
    index_ = index;
    if (column == column_)
        return;
    column_ = std::move(column);
    rebuildCells();
}

// Matches cells to settings by position. Going from 4 cells to 2 deletes the last two and gives
// the first two the new settings; going from 1 to 2 keeps the first and creates one.
void ChatColumn::rebuildCells()
{
    hollin::setFixedWidth(this, qRound(column_.width));
    header_->setTitle(column_.title());

    for (QWidget* divider : std::as_const(dividers_))
        delete divider;
    dividers_.clear();
    while (cells_.size() > column_.cells.size())
        delete cells_.takeLast();
    for (int i = 0; i < column_.cells.size(); ++i) {
        if (i < cells_.size()) {
            cells_[i]->setCell(column_.cells[i]);
        } else {
            auto* cell = new ChatCell(column_.cells[i], controller_, store_, clock_, this);
            // A cell created now missed earlier setActions calls, so it gets the stored callbacks
            // here.
            cell->setActions(onReply_, onModerate_);
            cells_.append(cell);
        }
    }
    // Lay them out again in order, with a rule between two cells.
    while (cellsLayout_->count() > 0)
        delete cellsLayout_->takeAt(0);
    for (int i = 0; i < cells_.size(); ++i) {
        if (i > 0) {
            QFrame* line = rule(this);
            dividers_.append(line);
            cellsLayout_->addWidget(line);
        }
        // The weight is the stretch factor: weights of 100 and 50 share the spare height two to
        // one.
        cellsLayout_->addWidget(cells_[i], cells_[i]->cell().layoutWeight());
    }
}

// Reads the stretches back from the layout itself; the cast skips the dividers, which also sit
// there.
QList<int> ChatColumn::cellWeights() const
{
    QList<int> weights;
    for (int i = 0; i < cellsLayout_->count(); ++i) {
        if (qobject_cast<ChatCell*>(cellsLayout_->itemAt(i)->widget()))
            weights.append(cellsLayout_->stretch(i));
    }
    return weights;
}

void ChatColumn::setActions(MessageAction onReply, MessageAction onModerate)
{
    onReply_ = std::move(onReply);
    onModerate_ = std::move(onModerate);
    for (ChatCell* cell : std::as_const(cells_))
        cell->setActions(onReply_, onModerate_);
}

void ChatColumn::refresh(const PreparedFeed& feed, ChatCell::Change change)
{
    for (ChatCell* cell : std::as_const(cells_))
        cell->refresh(feed, change);
}

// Only asks the store to split; the cells here change when setColumn brings the new settings. A
// failure is logged and leaves the column as it is.
QCoro::Task<void> ChatColumn::split(int tiles)
{
    try {
        co_await store_.splitColumnIntoTiles(column_.id, tiles);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[dashboard] splitting the column failed:" << e.what();
    }
}

void ChatColumn::paintEvent(QPaintEvent* event)
{
    constexpr qreal kRadius = 12;
    QPainter p(this);
    const auto& c = scheme();
    const QColor fill = role(c.surfaceContainerLow);
    // A cell's count or chip changing repaints what lies behind it, every page. Inside the outline and clear
    // of the rounded corners the column is its fill alone, which is filled plainly: the antialiased outline
    // costs its whole length and area whatever the clip.
    const QRegion region = event->region();
    const int clear = int(kRadius) + 2;
    // Two overlapping rectangles form a cross that leaves out the one pixel edge and a 14 pixel
    // square at each corner. In a 300 by 600 column they span x 1 to 298 with y 14 to 585, and x
    // 14 to 285 with y 1 to 598.
    const QRegion plain
        = QRegion(rect().adjusted(1, clear, -1, -clear)) + QRegion(rect().adjusted(clear, 1, -clear, -1));
    // One pixel outside the cross, or a translucent fill, sends the whole event to the full
    // drawing below.
    if (fill.alpha() == 255 && region.subtracted(plain).isEmpty()) {
        for (const QRect& r : region)
            p.fillRect(r, fill);
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(role(c.outlineVariant), 1));
    p.setBrush(fill);
    // The half pixel inset centres the one pixel pen on the edge pixels, so the straight sides
    // stay sharp and inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

} // namespace corvalis

#include "moc_chat_column.cpp"
