#pragma once

#include "app/features/social/data/presence_repository.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace corvalis {

class PresenceRepository;

// The content of the what's-live sheet: the signed-in user's friends who share a live feed, as the
// presence stream lists them. Choosing one closes the sheet with that friend's video id.
class WhatsLiveSheet : public QWidget {
    Q_OBJECT
public:
    // Signed out (an empty uid) or without the presence service, the spinner stays.
    WhatsLiveSheet(PresenceRepository* presence, const QString& uid, QWidget* parent = nullptr);

    static const QString kNobodySharing;

    QLabel* titleLabel() const { return title_; }
    bool isWaiting() const;
    // Shown when the list is empty.
    QLabel* emptyLabel() const { return empty_; }
    // One button per live friend, in order, named "liveFriendRow" with the video id as its "videoId"
    // property.
    QList<QWidget*> rows() const { return rows_; }

    // The line under the name: the title, else the channel title, else "Live stream".
    static QString lineFor(const LiveFriend& live);

private:
    void showList(const QList<LiveFriend>& live);

    QLabel* title_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listColumn_ = nullptr;
    QList<QWidget*> rows_;
    QPointer<LiveFriendsStream> stream_;
};

// Opens the sheet over `context`'s window; a chosen friend's video opens on the Watch route
// "/watch?video=<id>". Completes when the sheet closes.
QCoro::Task<void> showWhatsLiveSheet(QWidget* context);

} // namespace corvalis
