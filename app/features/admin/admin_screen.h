#pragma once

#include "app/features/admin/admin_records.h"
#include "app/features/admin/admin_repository.h"
#include "app/features/admin/admin_user_list.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace corvalis {

class ApiClient;
class Clock;
class SavedPrefsStore;
class TitleBar;

// "App users": every account of the app with how many were active lately, for administrators. The backend
// decides who may read it; anyone else sees a plain refusal. The whole list is loaded, then searched and
// sorted in memory on every keystroke.
class AdminScreen : public QWidget {
    Q_OBJECT
public:
    // What the body shows, the first that applies.
    enum class Body { loading, forbidden, error, empty, list };

    static const QString kForbiddenText;

    // `api`, `prefs` and `clock` must outlive the screen; the store only serves the header's actions.
    AdminScreen(ApiClient& api, SavedPrefsStore& prefs, Clock& clock, QWidget* parent = nullptr);
    ~AdminScreen() override;

    // Fetches every page of users, then the summary. Never throws: failures become the refusal or the
    // error view.
    QCoro::Task<void> load();

    // The users the search and the sort let through, in order.
    QList<AdminUser> visible() const;
    void setQuery(const QString& text);
    void setSort(AdminSort sort);

    bool isLoading() const { return loading_; }
    bool isForbidden() const { return forbidden_; }
    const std::optional<QString>& error() const { return error_; }
    const std::optional<AdminSummary>& summary() const { return summary_; }
    const QList<AdminUser>& users() const { return users_; }
    AdminSort sort() const { return sort_; }
    Body body() const;

    // The parts a person sees and uses.
    TitleBar* titleBar() const { return titleBar_; }
    QToolButton* refreshButton() const { return refreshButton_; }
    QLabel* messageLabel() const { return messageText_; }
    QLabel* messageIcon() const { return messageIcon_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    QWidget* summaryHeader() const { return summaryHeader_; }
    QList<QLabel*> summaryNumbers() const { return summaryNumbers_; }
    QList<QLabel*> summaryCaptions() const { return summaryCaptions_; }
    QLineEdit* searchField() const { return search_; }
    QToolButton* sortButton() const { return sortButton_; }
    QList<QAction*> sortActions() const { return sortActions_; }
    AdminUserListView* listView() const { return list_; }
    AdminUserListModel* model() const { return model_; }
    QLabel* noMatchLabel() const { return noMatch_; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startLoad();
    void redraw();
    void recolour();

    AdminRepository repository_;
    SavedPrefsStore& prefs_;
    Clock& clock_;

    bool loading_ = true;
    bool forbidden_ = false;
    bool started_ = false;
    std::optional<QString> error_;
    std::optional<AdminSummary> summary_;
    QList<AdminUser> users_;
    QString query_;
    AdminSort sort_ = AdminSort::lastSignIn;

    TitleBar* titleBar_ = nullptr;
    QToolButton* refreshButton_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* progress_ = nullptr;
    QWidget* message_ = nullptr;
    QLabel* messageIcon_ = nullptr;
    QLabel* messageText_ = nullptr;
    QString messageIconName_;
    QPushButton* tryAgain_ = nullptr;
    QWidget* listPage_ = nullptr;
    QWidget* summaryHeader_ = nullptr;
    QList<QLabel*> summaryNumbers_;
    QList<QLabel*> summaryCaptions_;
    QLineEdit* search_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QList<QAction*> sortActions_;
    QStackedWidget* results_ = nullptr;
    AdminUserListView* list_ = nullptr;
    AdminUserListModel* model_ = nullptr;
    QWidget* noMatchView_ = nullptr;
    QLabel* noMatchIcon_ = nullptr;
    QLabel* noMatch_ = nullptr;
};

} // namespace corvalis
