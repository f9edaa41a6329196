/*
 * Carries out the writes made from the Watch screen as coroutines that survive the screen closing
 * while they wait. A typical operation fixes the chat id from the current controller, claims a
 * busy key, waits for consent and perhaps a sheet, checks that it still exists and is shown, then
 * writes and turns the outcome into a notice. The screen, controller, scheduler and video window
 * are held in guarded pointers, since they can go or be replaced during a wait. A post under way
 * uses a local copy of the write service, so it needs nothing from this object.
 */
#include "app/features/watch/actions/watch_actions.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/schedule/message_scheduler.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/auth/google_auth.h"
#include "app/features/lists/scheduled_messages_screen.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/shared_comments_repository.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/flagged_sheet.h"
#include "app/features/watch/actions/write_sheets.h"
#include "app/features/watch/video/video_window.h"
#include "platform/router/router.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QDebug>

namespace corvalis {

namespace {

// Returned as an error text, not thrown, when a post has no chat to go to.
const QString kNotConnected = QStringLiteral("Not connected to a live chat.");

// For exceptions not derived from std::exception, which carry no text that could be shown.
QString unknownError() { return QStringLiteral("unknown error"); }

} // namespace

// A refusal stands alone without the prefix. With the prefix "Could not post: ", a
// YoutubeWriteException shows just its own message, while another exception shows "Could not post:
// " followed by its error text.
QString writeFailureText(const std::exception& error, const QString& prefix)
{
    if (const auto* refusal = dynamic_cast<const YoutubeWriteException*>(&error))
        return refusal->message();
    return prefix + errorText(error);
}

// Binds the platform's sign-in objects into plain functions. Where the platform has no such object
// the function stays unset, so callers test switchAccount and signedInUid before calling them;
// calling an empty std::function would throw.
WatchActionServices WatchActionServices::from(const AppDependencies& deps)
{
    WatchActionServices services;
    if (auth::GoogleAuth* google = deps.platform().googleAuth) {
        // The closures can outlive the sign-in object, so they hold a guarded pointer and test it
        // at each call. Once the object is gone the token request answers none and the account
        // switch does nothing.
        QPointer<auth::GoogleAuth> guarded(google);
        services.youtube.tokenForScopes
            = [guarded](QStringList scopes) -> QCoro::Task<std::optional<QString>> {
            if (!guarded)
                co_return std::nullopt;
            co_return co_await guarded->tokenForScopes(std::move(scopes));
        };
        services.switchAccount = [guarded]() -> QCoro::Task<void> {
            if (guarded)
                co_await guarded->switchAccount();
        };
    }
    if (cloud::CloudAuth* cloudAuth = deps.platform().cloudAuth) {
        QPointer<cloud::CloudAuth> guarded(cloudAuth);
        services.signedInUid = [guarded]() -> std::optional<QString> {
            if (!guarded)
                return std::nullopt;
            // Read at each call and not stored, so a sign-in or sign-out after construction is
            // seen by the next operation.
            if (const auto user = guarded->currentUser())
                return user->uid;
            return std::nullopt;
        };
    }
    services.clock = deps.platform().clock;
    services.sharedComments = deps.sharedComments();
    services.presence = deps.presence();
    return services;
}

// The screen is the QObject parent and deletes this object with itself, which is why the
// coroutines below keep a QPointer to it across waits. write_ is built from the member services_,
// not from the parameter, which has been moved from by then; this relies on services_ being
// declared before write_.
WatchActions::WatchActions(SavedPrefsStore& prefs, WatchActionServices services, QWidget* screen)
    : QObject(screen)
    , prefs_(prefs)
    , services_(std::move(services))
    , screen_(screen)
    , write_(services_.youtube)
{
}

WatchActions::~WatchActions() = default;

void WatchActions::setController(ChatController* controller) { controller_ = controller; }

ChatController* WatchActions::controller() const { return controller_.data(); }

MessageScheduler* WatchActions::scheduler() const { return scheduler_.data(); }

void WatchActions::setScheduler(MessageScheduler* scheduler) { scheduler_ = scheduler; }

void WatchActions::setVideoWindow(VideoWindow* video) { video_ = video; }

void WatchActions::setSharingProbe(std::function<bool()> isSharing) { isSharing_ = std::move(isSharing); }

// Takes the key if it is free. With "reply:abc" already in the set, a second claim returns false
// and emits nothing, while "reply:xyz" still succeeds, so replies to different messages can run
// side by side.
bool WatchActions::claim(const QString& key)
{
    if (busy_.contains(key))
        return false;
    busy_.insert(key);
    emit busyChanged();
    return true;
}

// The signal follows an actual removal, so releasing a key that is not held stays silent.
void WatchActions::release(const QString& key)
{
    if (busy_.remove(key))
        emit busyChanged();
}

// Releases its key when the operation ends, unless the actions went first.
class WatchActions::BusyGuard {
public:
    BusyGuard(WatchActions* actions, QString key)
        : actions_(actions)
        , key_(std::move(key))
    {
        claimed_ = actions->claim(key_);
    }
    // The check of claimed_ matters: a guard that failed to claim must leave the key alone,
    // because it belongs to the operation still running. As a local of a coroutine the guard lives
    // across its waits and is destroyed on every way out, exceptions included.
    ~BusyGuard()
    {
        if (claimed_ && actions_)
            actions_->release(key_);
    }
    // A copy would release the same key a second time, possibly while a later operation holds it.
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;
    explicit operator bool() const { return claimed_; }

private:
    QPointer<WatchActions> actions_;
    QString key_;
    bool claimed_ = false;
};

// None covers three cases alike: no controller, no resolution yet, or a resolution with an empty
// chat id. Callers can pass on the returned id without testing it for emptiness.
std::optional<QString> WatchActions::liveChatId() const
{
    if (!controller_)
        return std::nullopt;
    const std::optional<ChatResolution> resolution = controller_->resolution();
    if (!resolution || resolution->liveChatId.isEmpty())
        return std::nullopt;
    return resolution->liveChatId;
}

// Drops the text when the screen is not shown. Operations whose outcome must appear even then
// fetch the notice host themselves before writing.
void WatchActions::notify(const QString& text) const
{
    if (!isShown(screen_))
        return;
    if (NoticeHost* notices = NoticeHost::of(screen_))
        notices->show(text);
}

QCoro::Task<bool> WatchActions::consent(QString actionText)
{
    // The gate's own failure (the opt-in could not be stored) still answers: it is on for this run.
    try {
        // A non-empty `ask` stands in for the dialog. The screen and the preferences are passed
        // on, so the gate can both ask and store the answer.
        co_return co_await ensureWriteFeaturesConsent(screen_.data(), prefs_, actionText, services_.ask);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[watch] consent opt-in not stored:" << error.what();
        co_return prefs_.writeFeaturesEnabled();
    }
}

QCoro::Task<std::optional<QString>> WatchActions::postComment(QString text)
{
    // Fixed before the consent question, so the comment goes to the chat that was current when it
    // was sent, even if the controller is replaced while the question is open.
    const std::optional<QString> chat = liveChatId();
    if (!chat)
        co_return kNotConnected;
    // One send at a time is the composer's to keep: it holds its text until this answers.
    QPointer<WatchActions> self(this);
    // Copied before the first wait. The copy lives in the coroutine's frame and keeps the post
    // independent of this object's lifetime.
    YoutubeWriteService write = write_;
    const bool granted = co_await consent(QStringLiteral("post a comment"));
    if (!self)
        co_return std::nullopt;
    if (!granted)
        co_return QStringLiteral("Permission to post was not granted.");
    try {
        co_await write.postMessage(*chat, text);
        co_return std::nullopt;
    } catch (const std::exception& error) {
        co_return writeFailureText(error, QStringLiteral("Could not post: "));
    } catch (...) {
        co_return QStringLiteral("Could not post: ") + unknownError();
    }
}

// Asks for no consent, so it must be reached through a scheduler that armScheduler has armed. It
// needs no `self` check because nothing of this object is touched once the post begins to wait.
QCoro::Task<std::optional<QString>> WatchActions::autoPost(QString text)
{
    const std::optional<QString> chat = liveChatId();
    if (!chat)
        co_return kNotConnected;
    YoutubeWriteService write = write_;
    try {
        co_await write.postMessage(*chat, text);
        co_return std::nullopt;
    } catch (const std::exception& error) {
        co_return writeFailureText(error, QStringLiteral("Could not post: "));
    } catch (...) {
        co_return QStringLiteral("Could not post: ") + unknownError();
    }
}

// Static, with the pointer passed by value, so the call is valid even when the object is gone; the
// scheduler then receives an error text as for a missing chat.
QCoro::Task<std::optional<QString>> WatchActions::autoPostVia(QPointer<WatchActions> actions, QString text)
{
    if (!actions)
        co_return kNotConnected;
    co_return co_await actions->autoPost(std::move(text));
}

QCoro::Task<void> WatchActions::switchPostingChannel()
{
    // One key for the whole flow, from the confirmation to the final notice, so a second click
    // cannot open another dialog or sign-in.
    BusyGuard busy(this, QStringLiteral("switch"));
    if (!busy)
        co_return;
    QPointer<WatchActions> self(this);
    const bool confirmed = co_await ConfirmDialog::ask(screen_.data(),
        { QStringLiteral("Post as a different channel?"),
            QStringLiteral(
                "Your browser will open Google’s sign-in. Pick the account and then the channel you "
                "want to post as (e.g. your Brand channel). You stay signed in to the app — only the "
                "YouTube channel your posts, likes and subscriptions use changes."),
            QStringLiteral("Choose channel"), false });
    if (!self || !confirmed)
        co_return;
    SavedPrefsStore& prefs = prefs_;
    // The coroutine lambda's captures live inside the std::function. This local copy keeps them
    // alive while its task waits, even if this object and its services_ are destroyed in the
    // meantime.
    const auto switchAccount = services_.switchAccount;
    YoutubeReadService read(services_.youtube);
    QString notice;
    try {
        if (switchAccount)
            co_await switchAccount();
        // Must come after the account switch, so that the channel read is that of the newly chosen
        // account. Without a switchAccount function the current account's channel is read again.
        const std::optional<MyChannel> channel = co_await read.fetchMyChannel();
        if (channel)
            co_await prefs.saveMyChannel(*channel);
        notice = channel ? QStringLiteral("Now posting as %1.").arg(channel->title)
                         : QStringLiteral("Channel updated.");
    } catch (const std::exception& error) {
        notice = QStringLiteral("Could not switch: ") + errorText(error);
    } catch (...) {
        notice = QStringLiteral("Could not switch: ") + unknownError();
    }
    // The channel is stored even if the screen has closed by now; only the notice needs this
    // object.
    if (self)
        notify(notice);
}

QCoro::Task<void> WatchActions::reply(ChatMessage message)
{
    const std::optional<QString> chat = liveChatId();
    if (!chat)
        co_return;
    // The key includes the message id, so a second reply to the same message is ignored while its
    // sheet is open.
    BusyGuard busy(this, QStringLiteral("reply:") + message.id);
    if (!busy)
        co_return;
    QPointer<WatchActions> self(this);
    const bool granted = co_await consent(QStringLiteral("reply"));
    // Checked again after each wait: the sheet needs a visible screen, and a refusal ends the
    // reply without a notice.
    if (!self || !granted || !isShown(screen_))
        co_return;
    const std::optional<QString> typed = co_await ReplySheet::ask(screen_.data(), message.authorName);
    if (!self || !typed)
        co_return;
    // A reply of spaces alone trims to nothing and is dropped silently.
    const QString text = typed->trimmed();
    if (text.isEmpty() || !isShown(screen_))
        co_return;
    // The notice follows the reply even when the screen closes meanwhile.
    QPointer<NoticeHost> notices = NoticeHost::of(screen_);
    YoutubeWriteService write = write_;
    QString notice;
    try {
        co_await write.postMessage(*chat, text);
        notice = QStringLiteral("Reply sent");
    } catch (const std::exception& error) {
        notice = writeFailureText(error, QStringLiteral("Could not send: "));
    } catch (...) {
        notice = QStringLiteral("Could not send: ") + unknownError();
    }
    if (notices)
        notices->show(notice);
}

QCoro::Task<void> WatchActions::moderate(ChatMessage message)
{
    const std::optional<QString> chat = liveChatId();
    if (!chat)
        co_return;
    BusyGuard busy(this, QStringLiteral("moderate:") + message.id);
    if (!busy)
        co_return;
    QPointer<WatchActions> self(this);
    const bool granted = co_await consent(QStringLiteral("moderate chat"));
    if (!self || !granted || !isShown(screen_))
        co_return;
    const std::optional<ModerationChoice> choice
        = co_await ModerateSheet::ask(screen_.data(), message.authorName);
    // A dismissed sheet gives no choice and ends here, before anything is written.
    if (!self || !choice || !isShown(screen_))
        co_return;
    QPointer<NoticeHost> notices = NoticeHost::of(screen_);
    const auto show = [&notices](const QString& text) {
        if (notices)
            notices->show(text);
    };
    const QString channelId = message.authorChannelId.value_or(QString()).trimmed();
    // Deleting needs just the message id, so it goes ahead without an author channel. A time-out
    // or ban addresses the channel, and a missing or blank id is reported before any request is
    // made.
    if (*choice != ModerationChoice::deleteMessage && channelId.isEmpty()) {
        show(QStringLiteral("Can’t identify that user’s channel."));
        co_return;
    }
    YoutubeWriteService write = write_;
    QString notice;
    try {
        switch (*choice) {
        case ModerationChoice::deleteMessage:
            // The local removal waits for the service to succeed. If the deletion throws, control
            // jumps to the catch blocks and the message stays in the columns.
            co_await write.deleteMessage(message.id);
            // Gone from the chat, so gone from the columns; the screen may have closed meanwhile.
            if (self && controller_)
                controller_->removeMessage(message.id);
            notice = QStringLiteral("Message deleted");
            break;
        case ModerationChoice::timeOut:
            // The constant is 300 seconds, which is the 5 minutes named in the notice; change both
            // together.
            co_await write.banUser(channelId, *chat, kTimeOutSeconds);
            notice = message.authorName + QStringLiteral(" timed out for 5 minutes");
            break;
        case ModerationChoice::ban:
            // The absent duration is what tells a ban from a time-out, since both use the same
            // call.
            co_await write.banUser(channelId, *chat, std::nullopt);
            notice = message.authorName + QStringLiteral(" banned");
            break;
        }
    } catch (const std::exception& error) {
        notice = writeFailureText(error, QStringLiteral("Action failed: "));
    } catch (...) {
        notice = QStringLiteral("Action failed: ") + unknownError();
    }
    show(notice);
}

QCoro::Task<void> WatchActions::showFlagged()
{
    if (!controller_ || !screen_)
        co_return;
    // The lambda is no coroutine itself: it just returns the member's task, so that task does not
    // depend on the lambda's captures staying alive. The video window receives it as the work to
    // run while the video is held down.
    auto sheet = [this] { return showFlaggedSheet(); };
    co_await VideoWindow::suppressVideoDuring(video_, std::move(sheet));
}

QCoro::Task<void> WatchActions::showFlaggedSheet()
{
    QPointer<WatchActions> self(this);
    // The sheet may still offer sharing after this object is gone, so the action tests the pointer
    // and then does nothing.
    FlaggedSheet::ShareAction share = [self]() -> QCoro::Task<void> {
        if (self)
            co_await self->shareFlaggedWithFriends();
    };
    co_await FlaggedSheet::show(screen_.data(), *controller_, std::move(share));
}

QCoro::Task<void> WatchActions::shareFlaggedWithFriends()
{
    if (!controller_)
        co_return;
    const std::optional<ChatResolution> resolution = controller_->resolution();
    const std::optional<QString> uid = services_.signedInUid ? services_.signedInUid() : std::nullopt;
    if (!resolution || !uid || !services_.sharedComments)
        co_return;
    BusyGuard busy(this, QStringLiteral("share"));
    if (!busy)
        co_return;
    QPointer<WatchActions> self(this);
    QPointer<NoticeHost> notices = NoticeHost::of(screen_);
    QPointer<SharedCommentsRepository> sharedComments = services_.sharedComments;
    QPointer<PresenceRepository> presence = services_.presence;
    // A copy taken before the first wait, so flags changed during the upload do not alter what is
    // shared.
    const QList<ChatMessage> flagged = controller_->flaggedMessages();
    // Read before the upload; an unset probe counts as not sharing, so the presence is then shared
    // as well.
    const bool alreadySharing = isSharing_ && isSharing_();
    QString notice = QStringLiteral("Shared with your friends who are watching this feed.");
    try {
        // The comments go first. If this throws, the presence is not shared and sharingStarted is
        // not emitted.
        co_await sharedComments->shareAll(*uid, *resolution, flagged);
        if (!alreadySharing && presence) {
            co_await presence->share(*uid, *resolution);
            if (self && isShown(screen_))
                emit sharingStarted();
        }
    } catch (const std::exception& error) {
        notice = QStringLiteral("Could not share: ") + errorText(error);
    } catch (...) {
        notice = QStringLiteral("Could not share: ") + unknownError();
    }
    if (self && isShown(screen_) && notices)
        notices->show(notice);
}

QCoro::Task<void> WatchActions::armScheduler(bool armed)
{
    if (!scheduler_)
        co_return;
    // Disarming comes before the busy guard and the consent question, so it works at once even
    // while an arming request is waiting.
    if (!armed) {
        scheduler_->setArmed(false);
        co_return;
    }
    BusyGuard busy(this, QStringLiteral("arm"));
    if (!busy)
        co_return;
    QPointer<WatchActions> self(this);
    const bool granted = co_await consent(QStringLiteral("auto-post messages"));
    // The scheduler is tested again because it may have been destroyed or unset while the question
    // was open.
    if (!self || !granted || !isShown(screen_) || !scheduler_)
        co_return;
    scheduler_->setArmed(true);
}

QCoro::Task<void> WatchActions::showAutoMessages()
{
    if (!scheduler_ || !screen_)
        co_return;
    auto sheet = [this] { return showAutoMessagesSheet(); };
    co_await VideoWindow::suppressVideoDuring(video_, std::move(sheet));
}

QCoro::Task<void> WatchActions::showAutoMessagesSheet()
{
    QPointer<WatchActions> self(this);
    auto* content
        = new AutoMessagesSheet(*scheduler_, prefs_, services_.clock ? *services_.clock : Clock::system());
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle.
    content->setArmAction([self](bool armed) {
        if (self)
            self->armScheduler(armed);
    });
    QPointer<Router> router = Router::of(screen_);
    SavedPrefsStore* prefs = &prefs_;
    QPointer<AutoMessagesSheet> sheet(content);
    // The open sheet is finished before the new screen is pushed. The lambda uses captured
    // pointers and not `this`, so the navigation does not depend on this object.
    content->setManageAction([sheet, router, prefs] {
        if (sheet)
            if (BottomSheet* open = BottomSheet::of(sheet))
                open->finish();
        if (router)
            router->push(new ScheduledMessagesScreen(*prefs));
    });
    co_await showBottomSheet(screen_.data(), content);
}

} // namespace corvalis

#include "moc_watch_actions.cpp"
