/*
 * Declares the rule dialog and the screen that opens it. The screen calls the static ask(), which
 * shows the dialog and, once it closes, hands back a rule or nothing; the screen alone writes to
 * the store. The dialog's getters expose its live draft and controls to outside code.
 */
#pragma once

#include "app/chat/prefs/scheduled_message.h"
#include "app/features/lists/list_page.h"
#include "app/features/lists/list_rules.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QAbstractButton;
class QPushButton;

namespace corvalis {

class SavedPrefsStore;

// The add and edit dialog of one auto-post rule. It closes with the rule to store, or with nothing.
class EditRuleDialog : public QWidget {
    Q_OBJECT
public:
    explicit EditRuleDialog(std::optional<ScheduledMessage> rule, QWidget* parent = nullptr);

    // Gives nothing when from is null or the dialog is cancelled. Passing no rule opens the dialog
    // for a new one.
    static QCoro::Task<std::optional<ScheduledMessage>> ask(
        QWidget* from, std::optional<ScheduledMessage> rule);

    const RuleDraft& draft() const { return draft_; }
    QLineEdit* messageField() const { return text_; }
    QAbstractButton* repeatButton() const { return repeat_; }
    QAbstractButton* onceButton() const { return once_; }
    QLabel* promptLabel() const { return prompt_; }
    QLineEdit* minutesField() const { return minutes_; }
    QLineEdit* secondsField() const { return seconds_; }
    QLabel* floorWarningLabel() const { return floorWarning_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();
    void save();

    // The rule as it was opened, which supplies the id and enabled state on saving. It must stay
    // declared before draft_, which is initialised from it.
    std::optional<ScheduledMessage> rule_;
    RuleDraft draft_;
    // Shared with the waiting ask(), so the answer can outlive the dialog.
    std::shared_ptr<std::optional<ScheduledMessage>> result_;
    QLineEdit* text_ = nullptr;
    QLabel* count_ = nullptr;
    QAbstractButton* repeat_ = nullptr;
    QAbstractButton* once_ = nullptr;
    QLabel* prompt_ = nullptr;
    QLineEdit* minutes_ = nullptr;
    QLineEdit* seconds_ = nullptr;
    QLabel* floorWarning_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};

// The auto-post rules: switch them on and off, remove, add and edit them.
class ScheduledMessagesScreen : public ListPage {
    Q_OBJECT
public:
    explicit ScheduledMessagesScreen(SavedPrefsStore& prefs, QWidget* parent = nullptr);

private:
    QCoro::Task<void> add();
    QCoro::Task<void> edit(ScheduledMessage rule);
    void rebuild();

    SavedPrefsStore& prefs_;
};

} // namespace corvalis
