#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/youtube/youtube_api.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/core/consent/write_consent_gate.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace corvalis {

class AppDependencies;
class ChatController;
class Clock;
class MessageScheduler;
class PresenceRepository;
class SavedPrefsStore;
class SharedCommentsRepository;
class VideoWindow;

// What the Watch screen's writes reach beyond the preferences store.
struct WatchActionServices {
    YoutubeApiOptions youtube;
    // Runs the Google account chooser again; never fails.
    std::function<QCoro::Task<void>()> switchAccount;
    // The signed-in user, or none.
    std::function<std::optional<QString>()> signedInUid;
    SharedCommentsRepository* sharedComments = nullptr; // null: sharing does nothing
    PresenceRepository* presence = nullptr;
    // Replaces the consent dialog (tests); empty shows it.
    WriteConsentAsk ask;
    // The clock of the auto-messages countdown; the system clock when null.
    Clock* clock = nullptr;

    // The app's services: the Google sign-in's tokens and account chooser, the cloud identity, the shared
    // comments and presence repositories.
    static WatchActionServices from(const AppDependencies& deps);
};

// Everything the Watch screen writes into the live chat or its settings on the user's behalf: the
// composer's post, the scheduler's post, the choice of the posting channel, replies, moderation, the
// flagged messages' sheet (copy, share with friends, unflag) and arming the scheduler.
//
// The screen makes one with itself as `screen` (dialogs, sheets and notices go over its window) and tells it
// what it currently shows:
//
//     actions_ = new WatchActions(prefs, WatchActionServices::from(deps), this);
//     actions_->setController(controller_);         // and again whenever the controller is replaced
//     actions_->setScheduler(scheduler_);
//     actions_->setVideoWindow(video_);             // sheets hold a quarter or full player down to mini
//     actions_->setSharingProbe([this] { return sharing_; });
//     connect(actions_, &WatchActions::sharingStarted, this, [this] { sharing_ = true; rebuild(); });
//     scheduler post action: [a = QPointer(actions_)](QString t) { return WatchActions::autoPostVia(a, t); }
//     column reply action:    [this](const ChatMessage& m) { actions_->reply(m); }
//     column moderate action: [this](const ChatMessage& m) { actions_->moderate(m); }
//
// Every write the user starts passes the write-consent gate first. Each operation runs once at a time: a
// second request for the same thing while the first waits for its answer is ignored, so a double click
// never writes twice. Every task here catches its failures and shows them; none throws.
class WatchActions : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kTimeOutSeconds = 300;

    WatchActions(SavedPrefsStore& prefs, WatchActionServices services, QWidget* screen);
    ~WatchActions() override;

    void setController(ChatController* controller);
    ChatController* controller() const;
    void setScheduler(MessageScheduler* scheduler);
    MessageScheduler* scheduler() const;
    void setVideoWindow(VideoWindow* video);
    // Whether the user's presence is shared already (the screen keeps that flag).
    void setSharingProbe(std::function<bool()> isSharing);

    SavedPrefsStore& prefs() const { return prefs_; }
    const WatchActionServices& services() const { return services_; }
    QWidget* screen() const { return screen_; }

    // The composer's post: none on success, else the text to show (the composer keeps its text then).
    QCoro::Task<std::optional<QString>> postComment(QString text);
    // The scheduler's post: as postComment without the consent gate (arming passed it).
    QCoro::Task<std::optional<QString>> autoPost(QString text);
    // The same through a pointer that may be gone by the time the scheduler fires.
    static QCoro::Task<std::optional<QString>> autoPostVia(QPointer<WatchActions> actions, QString text);

    // The composer's "Switch channel": confirm, choose the account, read its channel and keep it.
    QCoro::Task<void> switchPostingChannel();
    // A column's reply action: the reply sheet with "@<author> " filled in, then the post.
    QCoro::Task<void> reply(ChatMessage message);
    // A column's moderate action: delete the message, time its author out for 5 minutes, or ban them.
    QCoro::Task<void> moderate(ChatMessage message);

    // The header's flagged button: the sheet of pertinent comments.
    QCoro::Task<void> showFlagged();
    // The flagged sheet's "Share with friends": the flagged messages to the shared comments, and the
    // presence when it is not shared yet. Nothing without a resolution or while signed out.
    QCoro::Task<void> shareFlaggedWithFriends();

    // The auto-messages sheet's switch: arming asks the gate ("auto-post messages"), disarming asks nothing.
    QCoro::Task<void> armScheduler(bool armed);
    // The header's auto-messages button: the sheet, whose "Manage scheduled messages" closes it and pushes
    // the scheduled messages screen.
    QCoro::Task<void> showAutoMessages();

    // Whether that operation waits for its answer now: "switch", "share", "arm", "reply:<id>",
    // "moderate:<id>".
    bool isBusy(const QString& key) const { return busy_.contains(key); }

signals:
    // Sharing flagged messages started sharing the presence too.
    void sharingStarted();
    // An operation started or ended.
    void busyChanged();

private:
    // Marks `key` busy for the lifetime of the guard; false when it already was.
    class BusyGuard;
    bool claim(const QString& key);
    void release(const QString& key);

    std::optional<QString> liveChatId() const;
    void notify(const QString& text) const;
    QCoro::Task<bool> consent(QString actionText);
    QCoro::Task<void> showFlaggedSheet();
    QCoro::Task<void> showAutoMessagesSheet();

    SavedPrefsStore& prefs_;
    WatchActionServices services_;
    QPointer<QWidget> screen_;
    YoutubeWriteService write_;
    QPointer<ChatController> controller_;
    QPointer<MessageScheduler> scheduler_;
    QPointer<VideoWindow> video_;
    std::function<bool()> isSharing_;
    QSet<QString> busy_;
};

// The text of a failed write: a refusal's own message, else `prefix` and the error.
QString writeFailureText(const std::exception& error, const QString& prefix);

} // namespace corvalis
