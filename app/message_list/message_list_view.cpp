#include "app/message_list/message_list_view.h"

#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_model.h"
#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>

namespace corvalis {

MessageListView::MessageListView(QWidget* parent, Clock& clock)
    : QListView(parent)
    , model_(new MessageListModel(this))
    , delegate_(new MessageDelegate(this))
    , clock_(clock)
    , longPress_(clock.createTimer())
{
    setModel(model_);
    setItemDelegate(delegate_);
    delegate_->trackRows(model_);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    verticalScrollBar()->setSingleStep(20);

    delegate_->setSelectionOf([this](const QString& id) { return selectionIn(id); });
    connect(delegate_, &MessageDelegate::avatarReady, this, &MessageListView::repaintAvatarRows);
    connect(model_, &MessageListModel::messagesChanged, delegate_, &MessageDelegate::invalidate);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageListView::updateAtEnd);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &MessageListView::updateAtEnd);
    connect(longPress_.get(), &ClockTimer::timeout, this, &MessageListView::onLongPress);
    connect(
        &hollin::HollinLook::instance(), &hollin::HollinLook::zoomChanged, this, &MessageListView::applyZoom);
    delegate_->setZoom(hollin::HollinThemes::zoom());
}

MessageListView::~MessageListView() = default;

QList<ChatMessage> MessageListView::messages() const { return model_->messages(); }

void MessageListView::setCallbacks(TileCallbacks callbacks)
{
    delegate_->setCallbacks(std::move(callbacks));
    refreshRows();
}

void MessageListView::setExtraRows(ExtraRows rows)
{
    keepPlace([&] {
        delegate_->setExtraRows(std::move(rows));
        scheduleDelayedItemsLayout();
    });
}

void MessageListView::setRowState(std::function<TileRowState(const ChatMessage&)> rowState)
{
    delegate_->setRowState(std::move(rowState));
    refreshRows();
}

void MessageListView::setHighlightTerms(QStringList terms)
{
    if (terms == delegate_->highlightTerms())
        return;
    keepPlace([&] {
        delegate_->setHighlightTerms(std::move(terms));
        scheduleDelayedItemsLayout();
    });
}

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
    // Row state changes never change a row's height, only what is drawn in it; layouts whose state
    // differs are made again when drawn.
    viewport()->update();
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
    if (anchor_ && (model_->rowOf(anchor_->id) < 0 || !focus_ || model_->rowOf(focus_->id) < 0))
        clearTextSelection();
}

void MessageListView::applyDelta(int dropped, QList<SharedMessage> messages)
{
    if (dropped == 0 && messages.size() == model_->rowCount()) {
        model_->applyDelta(0, std::move(messages));
        return;
    }
    keepPlace([&] { model_->applyDelta(dropped, std::move(messages)); });
    if (anchor_ && (model_->rowOf(anchor_->id) < 0 || !focus_ || model_->rowOf(focus_->id) < 0))
        clearTextSelection();
}

void MessageListView::resetMessages(QList<SharedMessage> messages)
{
    clearTextSelection();
    model_->resetMessages(std::move(messages));
    executeDelayedItemsLayout();
    updateAtEnd();
}

bool MessageListView::isAtEnd() const
{
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - kFollowSlack;
}

void MessageListView::scrollToEnd()
{
    executeDelayedItemsLayout();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    updateAtEnd();
}

void MessageListView::updateAtEnd()
{
    const bool atEnd = isAtEnd();
    if (atEnd == atEnd_)
        return;
    atEnd_ = atEnd;
    emit atEndChanged(atEnd);
}

void MessageListView::keepPlace(const std::function<void()>& change)
{
    executeDelayedItemsLayout();
    const bool follow = autoFollow_ && isAtEnd() && model_->rowCount() > 0;
    QString anchorId;
    int anchorTop = 0;
    if (!follow) {
        const QModelIndex first = indexAt(QPoint(1, 0));
        if (first.isValid()) {
            anchorId = model_->messageAt(first.row()).id;
            anchorTop = visualRect(first).top();
        }
    }
    change();
    executeDelayedItemsLayout();
    if (follow) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else if (!anchorId.isEmpty()) {
        const int row = model_->rowOf(anchorId);
        if (row >= 0) {
            const int top = visualRect(model_->index(row)).top();
            verticalScrollBar()->setValue(verticalScrollBar()->value() + (top - anchorTop));
        }
    }
    updateAtEnd();
}

void MessageListView::resizeEvent(QResizeEvent* event)
{
    const bool follow = autoFollow_ && isAtEnd();
    QListView::resizeEvent(event);
    if (follow) {
        executeDelayedItemsLayout();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    }
    updateAtEnd();
}

QRect MessageListView::rowRect(int row) const
{
    return row >= 0 && row < model_->rowCount() ? visualRect(model_->index(row)) : QRect();
}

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
    const QPoint inside(std::clamp(local.x(), layout.textRect.left(), layout.textRect.right()), local.y());
    const TileHit hit = ChatMessageTile::hitTest(layout, inside);
    return TextPoint { message.id, hit.part == TilePart::text ? hit.textOffset : 0 };
}

void MessageListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        if (event->button() != Qt::RightButton)
            clearTextSelection();
        return;
    }
    const Hit hit = hitAt(event->position().toPoint());
    press_.reset();
    if (hit.row < 0) {
        clearTextSelection();
        return;
    }
    press_
        = Press { QPersistentModelIndex(model_->index(hit.row)), hit.hit.part, event->position().toPoint() };
    if (hit.hit.part == TilePart::text) {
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
    press_.reset();
    if (press.held || !press.index.isValid())
        return;
    const Hit hit = hitAt(event->position().toPoint());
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
    if (event == QKeySequence::Copy) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

QMenu* MessageListView::createContextMenu(QWidget* parent, std::optional<QPoint> at)
{
    std::optional<ChatMessage> message;
    if (at) {
        const Hit hit = hitAt(*at);
        if (hit.row >= 0 && !delegate_->isExtraRow(model_->messageAt(hit.row)))
            message = model_->messageAt(hit.row);
    }
    auto* menu = new QMenu(parent);
    const QString selected = selectedText();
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
        menu->addAction(QStringLiteral("Moderate ") + message->authorName + QStringLiteral("…"), menu,
            [self, m = *message] {
                if (self && self->delegate_->callbacks().onModerate)
                    self->delegate_->callbacks().onModerate(m);
            });
    }
    return menu;
}

void MessageListView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createContextMenu(this, event->pos());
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

bool MessageListView::hasTextSelection() const { return !selectedText().isEmpty(); }

std::optional<std::pair<int, int>> MessageListView::selectionIn(const QString& id) const
{
    const auto selection = orderedSelection();
    if (!selection)
        return std::nullopt;
    const int row = model_->rowOf(id);
    const auto [first, last] = *selection;
    if (row < first.first || row > last.first || delegate_->isExtraRow(model_->messageAt(row)))
        return std::nullopt;
    const int length = int(model_->messageAt(row).text.size());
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

void MessageListView::repaintAvatarRows(const QString& url)
{
    for (int row : visibleRowsWithAvatar(url))
        viewport()->update(visualRect(model_->index(row)));
}

} // namespace corvalis

#include "moc_message_list_view.cpp"
