#pragma once

#include "app/chat/youtube/youtube_read_service.h"
#include "app/features/lists/channel_actions_sheet.h"
#include "app/features/lists/list_page.h"

#include <QCoroTask>

#include <optional>

class QLineEdit;
class QToolButton;

namespace corvalis {

class SavedPrefsStore;

// The user's YouTube subscriptions from the device's cache: search, sort, star as favourites, go to a
// channel's live, open its actions; loaded from YouTube only when asked.
class SubscriptionsScreen : public ListPage {
    Q_OBJECT
public:
    SubscriptionsScreen(ChannelListServices services, SavedPrefsStore& prefs, QWidget* parent = nullptr);

    QToolButton* sortButton() const { return sort_; }
    QToolButton* refreshButton() const { return refresh_; }
    QLineEdit* searchField() const { return search_; }
    bool isRefreshing() const { return refreshing_; }
    QList<SubscribedChannel> visible() const;

    QCoro::Task<void> refresh();

private:
    QCoro::Task<void> goLive(SubscribedChannel channel);
    void rebuild();
    QWidget* message(const QString& icon, const QString& title, const QString& text, QPushButton* action);

    ChannelListServices services_;
    SavedPrefsStore& prefs_;
    YoutubeReadService read_;
    std::optional<QString> error_;
    bool refreshing_ = false;
    std::optional<QString> goingLiveId_;
    QString query_;
    bool ascending_ = true;
    QToolButton* sort_ = nullptr;
    QToolButton* refresh_ = nullptr;
    QWidget* searchRow_ = nullptr;
    QLineEdit* search_ = nullptr;
};

} // namespace corvalis
