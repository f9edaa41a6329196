#pragma once

#include "app/chat/prefs/column_config.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/prepared_feed.h"
#include "platform/time/clock.h"

#include <QList>
#include <QScrollArea>
#include <QSet>
#include <QString>

#include <memory>

class QHBoxLayout;

namespace corvalis {

class ColumnDrag;
class ChatColumn;
class LayoutCache;
class ChatController;
class SavedPrefsStore;

// The Watch screen's dashboard: a horizontal, scrolling row of ChatColumns over one chat session.
//
//   auto* dashboard = new Dashboard(controller, store, clock, parent);
//   dashboard->setColumns(store.dashboardColumns());        // again on every dashboardColumnsChanged()
//   dashboard->setSearchText(text); dashboard->setSelectedTopics(topics);
//   dashboard->setActions(onReply, onModerate);             // both empty unless the chat is live
//   connect(dashboard, &Dashboard::editRequested, …);       // showColumnEditor, then store.updateColumn
//   connect(dashboard, &Dashboard::removeRequested, …);     // store.removeColumn (no confirmation)
//   connect(dashboard, &Dashboard::moveRequested, …);       // store.moveColumn(from, to)
//
// The dashboard follows the controller's changed() and the store's hidden authors and watch lists by
// itself, and refilters every cell then. The part of the chain every cell shares (hidden authors, search,
// topics, the lower-cased texts) is worked out once per change for all cells (PreparedFeed). Splitting a
// column into tiles goes straight to the store; the new column list then comes back through setColumns.
//
// Columns are matched by id when the list changes, and cells by their place in the column, so a column
// that stays keeps its cells' scroll positions, follow states and unseen counts.
class Dashboard : public QScrollArea {
    Q_OBJECT
public:
    Dashboard(ChatController& controller, SavedPrefsStore& store, Clock& clock = Clock::system(),
        QWidget* parent = nullptr);
    ~Dashboard() override;

    void setColumns(QList<ColumnConfig> columns);
    // As typed; trimmed and lower-cased here.
    void setSearchText(const QString& text);
    // Lower-case topic words.
    void setSelectedTopics(const QSet<QString>& topics);
    void setActions(MessageAction onReply, MessageAction onModerate);
    // A widget shown after the last column (the screen's "Add column" button); the dashboard owns it.
    void setTrailingWidget(QWidget* widget);

    const QList<ChatColumn*>& columns() const { return columns_; }
    // The rows its cells have still to take in from a large page (ChatCell::pendingRows); 0 when every cell
    // shows all its chain gives.
    int pendingRows() const;
    const PreparedFeed& preparedFeed() const { return feed_; }

    // The slot (0 … number of columns) a column dropped at x, in the row's coordinates, goes to.
    int slotAt(int x) const;

signals:
    void editRequested(const ColumnConfig& column);
    void removeRequested(const QString& columnId);
    // Move the column at `from` to the slot `to`, counted before it is taken out (as moveColumn takes it).
    void moveRequested(int from, int to);

private:
    void refresh(ChatCell::Change change);
    void prepare();
    void collectWatchedNames();
    void startDrag(int index);
    ChatColumn* makeColumn(const ColumnConfig& column, int index);

    ChatController& controller_;
    SavedPrefsStore& store_;
    Clock& clock_;
    PreparedFeed feed_;
    QSet<QString> watchedNames_;
    // One layout per message and width for every cell: the cells show the same messages.
    std::shared_ptr<LayoutCache> layouts_;
    quint64 evictedGeneration_ = 0;
    QString searchText_;
    QSet<QString> topics_;
    MessageAction onReply_;
    MessageAction onModerate_;
    QWidget* row_ = nullptr;
    ColumnDrag* drag_ = nullptr;
    QHBoxLayout* rowLayout_ = nullptr;
    QWidget* trailing_ = nullptr;
    QList<ChatColumn*> columns_;
};

} // namespace corvalis
