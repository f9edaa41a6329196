#pragma once

#include "app/features/lists/list_page.h"

#include <QCoroTask>

class QLineEdit;

namespace corvalis {

class SavedPrefsStore;

// The authors hidden in every chat and comments view, each with "Unhide".
class HiddenUsersScreen : public ListPage {
    Q_OBJECT
public:
    explicit HiddenUsersScreen(SavedPrefsStore& prefs, QWidget* parent = nullptr);

private:
    void rebuild();
    SavedPrefsStore& prefs_;
};

// The words the topic chips never offer: an input row to add one and the sorted list to remove them.
class IgnoredWordsScreen : public ListPage {
    Q_OBJECT
public:
    explicit IgnoredWordsScreen(SavedPrefsStore& prefs, QWidget* parent = nullptr);

    QLineEdit* wordField() const { return field_; }

private:
    QCoro::Task<void> add();
    void rebuild();
    SavedPrefsStore& prefs_;
    QLineEdit* field_ = nullptr;
};

} // namespace corvalis
