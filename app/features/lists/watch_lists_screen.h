#pragma once

#include "app/chat/prefs/named_watch_list.h"
#include "app/features/lists/list_page.h"

#include <QCoroTask>
#include <QSet>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace corvalis {

class SavedPrefsStore;

// The content of the add-people sheet for one list: a field to type a name, and suggestions from the
// cached subscriptions. It reads the list and the cache afresh on every rebuild.
class AddPeopleSheet : public QWidget {
    Q_OBJECT
public:
    AddPeopleSheet(SavedPrefsStore& prefs, QString listId, QString listName, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    // The rows below the field: the add-typed row, the suggestions heading and rows, or the hint.
    QWidget* rowsWidget() const { return rows_; }
    QCoro::Task<void> add(QString text);

private:
    void rebuild();

    SavedPrefsStore& prefs_;
    QString listId_;
    QString listName_;
    QString query_;
    QLineEdit* field_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

// The named watch lists: create, rename, delete, and add or remove people.
class WatchListsScreen : public ListPage {
    Q_OBJECT
public:
    explicit WatchListsScreen(SavedPrefsStore& prefs, QWidget* parent = nullptr);

private:
    QCoro::Task<void> createList();
    QCoro::Task<void> rename(NamedWatchList list);
    QCoro::Task<void> confirmDelete(NamedWatchList list);
    QCoro::Task<void> addPeople(NamedWatchList list);
    QCoro::Task<std::optional<QString>> promptName(QString title, QString initial = {});
    void rebuild();

    SavedPrefsStore& prefs_;
    QSet<QString> expanded_; // list ids whose rows are open
};

} // namespace corvalis
