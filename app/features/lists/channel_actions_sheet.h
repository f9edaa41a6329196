#pragma once

#include "app/chat/youtube/youtube_api.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "platform/router/route_location.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;

namespace hollin {
class HollinListRow;
}

namespace corvalis {

class ApiClient;
class ChatRepository;
class Clock;
class SavedPrefsStore;

// What the channel list screens reach beyond the store: the backend, YouTube and the alert service.
struct ChannelListServices {
    ChatRepository* repository = nullptr;
    ApiClient* api = nullptr; // for the video browser
    Clock* clock = nullptr;
    YoutubeApiOptions youtube;
    PeltaroAdminClientOptions peltaro;
};

// Shows "<name> isn’t live right now.", the backend's message or "Could not check: …" for a failed
// live lookup.
QString liveLookupFailureText(const std::exception& error, const QString& name);
// The Watch screen of a live video; the id travels encoded, whatever the backend sent.
RouteLocation watchLocation(const QString& videoId);
// Routes to the Watch screen of a live video.
void routeToWatch(QWidget* from, const QString& videoId);
// Pushes the video browser of one channel over `from`'s navigation.
void pushChannelVideos(QWidget* from, const ChannelListServices& services, SavedPrefsStore& prefs,
    const QString& channel, const QString& title);

// The sheet's content: browse the channel's videos, go to its live, subscribe or unsubscribe.
class ChannelActions : public QWidget {
    Q_OBJECT
public:
    ChannelActions(ChannelListServices services, SavedPrefsStore& prefs, QString name, QString channel,
        std::optional<QString> liveLookupTarget, std::optional<QString> subscriptionId,
        QWidget* parent = nullptr);

    bool isBusy() const { return busy_; }
    hollin::HollinListRow* seeAllVideosButton() const { return seeAll_; }
    hollin::HollinListRow* goLiveButton() const { return goLive_; }
    hollin::HollinListRow* subscriptionButton() const { return subscription_; }

private:
    void setBusy(bool busy);
    void closeSheet();
    QCoro::Task<void> seeAllVideos();
    QCoro::Task<void> goLive();
    QCoro::Task<void> subscribe();
    QCoro::Task<void> unsubscribe();

    ChannelListServices services_;
    SavedPrefsStore& prefs_;
    QString name_;
    QString channel_;
    QString liveLookupTarget_;
    std::optional<QString> subscriptionId_;
    YoutubeWriteService write_;
    bool busy_ = false;
    QWidget* ring_ = nullptr;
    hollin::HollinListRow* seeAll_ = nullptr;
    hollin::HollinListRow* goLive_ = nullptr;
    hollin::HollinListRow* subscription_ = nullptr;
};

// Opens the actions of one channel in a bottom sheet over `context`; completes when the sheet closes.
QCoro::Task<void> showChannelActionsSheet(QWidget* context, ChannelListServices services, QString channel,
    SavedPrefsStore& prefs, QString name, std::optional<QString> liveLookupTarget = std::nullopt,
    std::optional<QString> subscriptionId = std::nullopt);

} // namespace corvalis
