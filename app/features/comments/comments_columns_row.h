#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/comments/comments_cell.h"
#include "platform/time/clock.h"

#include <QList>
#include <QScrollArea>
#include <QString>

#include <memory>

class QHBoxLayout;

namespace corvalis {

class ColumnDrag;
class ChatController;
class CommentsColumn;
class LayoutCache;
class SavedPrefsStore;

// The comments screen's row of columns: it scrolls sideways with its scroll bar always shown, holds one
// CommentsColumn per configuration (matched by id, so a column keeps its cells' scroll places and flipped
// threads when the columns are reordered or edited) and, after the last one, a widget of the screen's (the
// add-column tile). Columns move by their header's drag handle; the row says where one was dropped.
class CommentsColumnsRow : public QScrollArea {
    Q_OBJECT
public:
    CommentsColumnsRow(ChatController& controller, SavedPrefsStore& store, Clock& clock = Clock::system(),
        QWidget* parent = nullptr);
    ~CommentsColumnsRow() override;

    void setColumns(QList<ColumnConfig> columns);
    void setTrailingWidget(QWidget* widget);
    void setReplyAction(CommentAction onReply);
    // Redraws every cell with the screen's search text and replies switch.
    void refresh(const QString& search, bool showReplies);

    const QList<CommentsColumn*>& columns() const { return columns_; }
    // The slot (0 … number of columns) a column dropped at x, in the row's coordinates, goes to.
    int slotAt(int x) const;

signals:
    void editRequested(const ColumnConfig& column);
    void removeRequested(const QString& columnId);
    // Move the column at `from` to the slot `to`, counted before it is taken out (as the store takes it).
    void moveRequested(int from, int to);

private:
    CommentsColumn* makeColumn(const ColumnConfig& column, int index);
    void relayout();
    void startDrag(int index);

    ChatController& controller_;
    SavedPrefsStore& store_;
    Clock& clock_;
    std::shared_ptr<LayoutCache> layouts_;
    CommentAction onReply_;
    QString search_;
    bool showReplies_ = true;
    QWidget* row_ = nullptr;
    ColumnDrag* drag_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QWidget* trailing_ = nullptr;
    QList<CommentsColumn*> columns_;
};

} // namespace corvalis
