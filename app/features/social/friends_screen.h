#pragma once

#include "app/features/social/data/social_models.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvalis {

class FriendsStream;
class SocialRepository;
class TitleBar;

namespace cloud {
class CloudAuth;
}

// The friends list split as the screen shows it, each part in the list's order. An entry that fits none
// (an unknown status or direction) is in none.
struct FriendSections {
    QList<Friend> requests; // incoming, unanswered
    QList<Friend> friends; // accepted
    QList<Friend> sent; // outgoing, unanswered

    static FriendSections of(const QList<Friend>& list);
};

// The pushed "Friends" page: the user's own friend code with copy, adding a friend by code, and the
// requests, friends and sent requests as the friends list streams them.
class FriendsScreen : public QWidget {
    Q_OBJECT
public:
    // `social` must outlive the screen; `auth` gives the signed-in user (none: signed out).
    FriendsScreen(SocialRepository& social, cloud::CloudAuth* auth, QWidget* parent = nullptr);
    ~FriendsScreen() override;

    static const QString kRequestSent;
    static const QString kCodeCopied;
    static const QString kCodeUnavailable;

    // As a person sees them.
    TitleBar* titleBar() const { return titleBar_; }
    QLabel* codeLabel() const { return code_; }
    QToolButton* copyButton() const { return copy_; }
    // Shown under the code while the user has none to hand out.
    QLabel* codeUnavailableLabel() const { return codeUnavailable_; }
    QLineEdit* codeBox() const { return box_; }
    QPushButton* addButton() const { return add_; }
    bool isBusy() const { return busy_; }
    // True until the first list has come.
    bool isWaitingForList() const;
    // The rows of the friends area, top to bottom, each with the object name "friendRow" and the
    // friend's uid as its "uid" property; section labels are QLabels named "friendsSection".
    QWidget* friendsArea() const { return area_; }
    const FriendSections& sections() const { return sections_; }

private:
    void follow();
    void showCode();
    void showFriends(const QList<Friend>& list);
    QWidget* friendRow(const Friend& entry, const QString& line);
    QCoro::Task<void> addByCode();
    QCoro::Task<void> confirmRemove(Friend entry);
    void copyCode();
    QString uid() const;

    SocialRepository& social_;
    QPointer<cloud::CloudAuth> auth_;
    QPointer<FriendsStream> stream_;
    FriendSections sections_;
    bool busy_ = false;

    TitleBar* titleBar_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* codeUnavailable_ = nullptr;
    QToolButton* copy_ = nullptr;
    QLineEdit* box_ = nullptr;
    QPushButton* add_ = nullptr;
    QStackedWidget* areaStack_ = nullptr;
    QWidget* area_ = nullptr;
    QVBoxLayout* areaColumn_ = nullptr;
};

} // namespace corvalis
