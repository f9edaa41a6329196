#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/comments/comments_cell.h"
#include "platform/time/clock.h"

#include <QFrame>
#include <QList>

#include <memory>

class QVBoxLayout;

namespace corvalis {

class ChatController;
class ColumnHeader;
class LayoutCache;
class SavedPrefsStore;

// One column of the comments screen: a rounded, outlined card of the column's width with its header (the
// drag handle, the title and "Column options": "Edit column & cells" and "Remove column") and its cells
// stacked top to bottom, each given a share of the height by its weight.
//
// Given new settings, the cell at a place keeps its scroll position and flipped threads and takes the
// settings of whatever cell now stands there.
class CommentsColumn : public QFrame {
    Q_OBJECT
public:
    CommentsColumn(ColumnConfig column, int index, ChatController& controller, SavedPrefsStore& store,
        Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~CommentsColumn() override;

    const ColumnConfig& column() const { return column_; }
    int index() const { return index_; }
    void setColumn(ColumnConfig column, int index);
    void setReplyAction(CommentAction onReply);
    void shareLayouts(std::shared_ptr<LayoutCache> layouts);
    void refresh(const QString& search, bool showReplies);

    ColumnHeader* header() const { return header_; }
    const QList<CommentsCell*>& cells() const { return cells_; }
    // The layout weight the column gives each cell, in order.
    QList<int> cellWeights() const;

signals:
    void editRequested();
    void removeRequested();
    void dragStarted(int index);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildCells();

    ColumnConfig column_;
    int index_ = 0;
    ChatController& controller_;
    SavedPrefsStore& store_;
    Clock& clock_;
    CommentAction onReply_;
    std::shared_ptr<LayoutCache> layouts_;
    QString search_;
    bool showReplies_ = true;
    ColumnHeader* header_ = nullptr;
    QVBoxLayout* cellsLayout_ = nullptr;
    QList<CommentsCell*> cells_;
    QList<QWidget*> dividers_;
};

} // namespace corvalis
