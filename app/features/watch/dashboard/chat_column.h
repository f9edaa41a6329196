#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "platform/time/clock.h"

#include <QFrame>
#include <QList>
#include <QWidget>

#include <QCoroTask>

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

class ChatController;
class PreparedFeed;
class SavedPrefsStore;

// The top of a column: a drag handle that moves the column, its title, and the options menu ("Edit column &
// cells", the 1, 2 and 4 tile splits, "Remove column").
class ColumnHeader : public QWidget {
    Q_OBJECT
public:
    explicit ColumnHeader(QWidget* parent = nullptr);

    void setTitle(const QString& title);

    QWidget* dragHandle() const { return handle_; }
    ElidedLabel* title() const { return title_; }
    QToolButton* menuButton() const { return menuButton_; }
    QMenu* menu() const { return menu_; }
    // The menu's entry with this text, or none.
    QAction* action(const QString& text) const;

signals:
    void editRequested();
    void splitRequested(int tiles);
    void removeRequested();
    // The handle was dragged far enough to start moving the column.
    void dragStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* handle_ = nullptr;
    ElidedLabel* title_ = nullptr;
    QToolButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QPoint pressAt_;
    bool pressed_ = false;
};

// One dashboard column: a rounded panel of the column's width with its header and its cells stacked top
// to bottom, each getting a share of the height by its weight (round(clamp(height factor, 0.1, 1) × 100)).
//
// The column keeps its cells while it is given new settings: the cell at a place keeps its scroll
// position, follow state and unseen count, and takes the settings of whatever cell now stands there.
class ChatColumn : public QFrame {
    Q_OBJECT
public:
    ChatColumn(ColumnConfig column, int index, ChatController& controller, SavedPrefsStore& store,
        Clock& clock = Clock::system(), QWidget* parent = nullptr);
    ~ChatColumn() override;

    const ColumnConfig& column() const { return column_; }
    int index() const { return index_; }
    void setColumn(ColumnConfig column, int index);
    void setActions(MessageAction onReply, MessageAction onModerate);
    void refresh(const PreparedFeed& feed, ChatCell::Change change);

    ColumnHeader* header() const { return header_; }
    const QList<ChatCell*>& cells() const { return cells_; }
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
    QCoro::Task<void> split(int tiles);

    ColumnConfig column_;
    int index_ = 0;
    ChatController& controller_;
    SavedPrefsStore& store_;
    Clock& clock_;
    MessageAction onReply_;
    MessageAction onModerate_;
    ColumnHeader* header_ = nullptr;
    QVBoxLayout* cellsLayout_ = nullptr;
    QList<ChatCell*> cells_;
    QList<QWidget*> dividers_;
};

} // namespace corvalis
