#pragma once

#include "app/chat/data/shared_message.h"
#include "app/message_list/chat_message_tile.h"
#include "app/message_list/message_delegate.h"
#include "platform/time/clock.h"

#include <QAbstractItemView>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

class QMenu;

namespace corvalis {

class MessageListModel;

// A list of chat messages drawn as ChatMessageTiles: the one list every message view uses (dashboard cells,
// comments cells, flagged sheets, the display page). It owns its model and its delegate.
//
// Feeding it:
//   view->setCallbacks({ .onAuthorTap = …, .onReply = …, .onModerate = …, .onToggleFlag = … });
//   view->setRowState([&](const ChatMessage& m) { return TileRowState { controller.isFlagged(m.id), … }; });
//   view->setHighlightTerms(terms);          // the cell's topics and search text
//   view->setMessages(filteredFeed);         // on every change notification: applied by difference
//   view->resetMessages(filteredFeed);       // when the cell's filter itself changed
//
// Row state and callbacks are read when a row is drawn or clicked; after the state behind them changes
// (a flag toggled, a watch list edited) call refreshRows().
//
// Scrolling is per pixel. The list lays its rows out itself, one below the other, and keeps each row's top
// as rows come and go: rows that arrive are measured alone, never the whole list again, and a change that
// moves what is on screen scrolls the pixels already painted and paints only the rows that came, went or
// changed. The view is at its end when it is within kFollowSlack pixels of the bottom;
// atEndChanged() reports every change. A list at its end stays there when rows arrive (unless
// setAutoFollow(false), as a most-liked cell wants); otherwise the first visible message keeps its place on
// screen while rows come and go above it.
//
// Mouse: a click on the avatar or the name calls onAuthorTap, on the flag or reply button their callbacks,
// and a press held still for the platform's press-and-hold time calls onModerate. Dragging over the message
// texts selects characters across rows; Ctrl+C and the context menu's "Copy" put the selection on the
// clipboard, one message per line. A right-click opens the context menu, which also moderates.
class MessageListView : public QAbstractItemView {
    Q_OBJECT
public:
    static constexpr int kFollowSlack = 48;

    explicit MessageListView(QWidget* parent = nullptr, Clock& clock = Clock::system());
    ~MessageListView() override;

    MessageListModel* messageModel() const { return model_; }
    MessageDelegate* messageDelegate() const { return delegate_; }

    void setMessages(QList<SharedMessage> messages);
    // A live list's change as its source tells it (MessageListModel::applyDelta): `dropped` rows left the
    // front, the rest of `messages` past the kept ones arrived at the end.
    void applyDelta(int dropped, QList<SharedMessage> messages);
    // A sorted list's change as its source tells it (MessageListModel::applyEdit).
    void applyEdit(const QList<int>& removed, const QList<int>& inserted, QList<SharedMessage> messages);
    void resetMessages(QList<SharedMessage> messages);
    // Plain records: the list makes its own shared ones of them.
    void setMessages(const QList<ChatMessage>& messages);
    void resetMessages(const QList<ChatMessage>& messages);
    // Copies of the shown messages, in row order.
    QList<ChatMessage> messages() const;

    void setCallbacks(TileCallbacks callbacks);
    // Rows among the messages that are not messages (see ExtraRows); a click anywhere on one calls its
    // onTap.
    void setExtraRows(ExtraRows rows);
    void setRowState(std::function<TileRowState(const ChatMessage&)> rowState);
    void setHighlightTerms(QStringList terms);
    // The messages' scale over the app-wide zoom, which the list follows by itself.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    // Repaints the rows whose per-row state changed.
    void refreshRows();

    bool isAtEnd() const;
    void scrollToEnd();
    bool autoFollow() const { return autoFollow_; }
    void setAutoFollow(bool follow) { autoFollow_ = follow; }

    // Text selection, by message id and position in its text.
    struct TextPoint {
        QString id;
        int offset = 0;
    };
    void selectText(TextPoint from, TextPoint to);
    void clearTextSelection();
    bool hasTextSelection() const;
    QString selectedText() const;
    // The selected characters of one row, [start, end), or none.
    std::optional<std::pair<int, int>> selectionIn(const QString& id) const;
    void copySelection() const;
    // The context menu for a right-click at `at` (viewport coordinates): "Copy" of the selection, or
    // without one of the text of the message under the pointer (disabled when there is neither); and on a
    // message while the list moderates (onModerate given), "Moderate <author>…", which opens what a long
    // press opens. A right-click's menu is for the message that was under the pointer when the button went
    // down, wherever the rows are when the menu opens.
    QMenu* createContextMenu(QWidget* parent, std::optional<QPoint> at = std::nullopt);

    // The visible rows whose avatar comes from `url`.
    QList<int> visibleRowsWithAvatar(const QString& url) const;
    // The row's rectangle in viewport coordinates and its tile layout, for tests and hit tests.
    QRect rowRect(int row) const;
    const TileLayout* rowLayout(int row) const;

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    // Measures every row again.
    void doItemsLayout() override;

signals:
    void atEndChanged(bool atEnd);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override { }
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    // The changed rows are measured and repainted alone (rowsChanged), never the whole viewport.
    void dataChanged(const QModelIndex&, const QModelIndex&, const QList<int>& = QList<int>()) override { }

private:
    void applyZoom();
    // The rows' places follow the model's changes: tops_[row] is the row's top in the list, and
    // tops_[rowCount] the list's height.
    void rowsCame(int first, int last);
    void rowsWent(int first, int last);
    void rowsChanged(int first, int last);
    // Something on screen from `row` down may differ: inside keepPlace() it is noted, outside the view
    // repaints.
    void noteMoved(int row, bool afterGap);
    QStyleOptionViewItem rowOption() const;

    struct Press {
        QPersistentModelIndex index;
        TilePart part = TilePart::none;
        QPoint at;
        bool held = false; // the long press fired
    };
    struct Hit {
        int row = -1;
        TileHit hit;
    };
    Hit hitAt(QPoint viewportPos) const;
    // The message under the point, not an extra row.
    std::optional<ChatMessage> messageAt(QPoint viewportPos) const;
    QMenu* menuFor(QWidget* parent, const std::optional<ChatMessage>& message);
    std::optional<TextPoint> textPointAt(QPoint viewportPos) const;
    // Runs a change of the rows or of their sizes and keeps the view's place: at the end, or the first
    // visible message where it was.
    void keepPlace(const std::function<void()>& change);
    void updateAtEnd();
    void repaintAvatarRows(const QString& url);
    void onLongPress();
    // Rows in selection order: (row, offset) of both ends, or none.
    std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> orderedSelection() const;

    MessageListModel* model_ = nullptr;
    MessageDelegate* delegate_ = nullptr;
    Clock& clock_;
    std::unique_ptr<ClockTimer> longPress_;
    std::optional<Press> press_;
    // The last right press, until its menu opens: the message under it, or none.
    struct MenuPress {
        std::optional<ChatMessage> message;
    };
    std::optional<MenuPress> menuPress_;
    bool selecting_ = false;
    std::optional<TextPoint> anchor_;
    std::optional<TextPoint> focus_;
    double zoom_ = 1.0;
    bool autoFollow_ = true;
    bool atEnd_ = true;

    QList<int> tops_ { 0 };
    int laidOutWidth_ = -1;
    // Inside keepPlace(): while the change runs, what moved is noted, to be repainted once the view's place
    // is set again; until then nothing else scrolls the view, and the end is reported once, at its end.
    bool placing_ = false;
    bool settling_ = false;
    // The scroll bar is set without moving what is painted.
    bool shifting_ = false;
    // Inside keepPlace(): the first row of each change, by id (numbers change as the change goes on),
    // and whether it is the row after a gap that rows left; a change at the end has no row.
    struct Moved {
        QString id;
        bool afterGap = false;
    };
    QList<Moved> moved_;
    std::optional<bool> movedAtEnd_;
    bool relaidOut_ = false;
    // The state each row on screen was last painted with (refreshRows() repaints the rows it no longer
    // matches).
    QHash<QString, TileRowState> paintedStates_;
};

} // namespace corvalis
