#pragma once

#include "app/chat/controller/chat_status.h"
#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"
#include "app/chat/filter/filter_settings.h"
#include "app/chat/repository/chat_repository_records.h"
#include "platform/time/clock.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace corvalis {

class ChatAuthorMemory;
class ChatRepository;
class ChatSessionBackend;
class DonationSink;
class SavedPrefsStore;

// One chat session and its feed: a live chat polled page by page (reconnecting when it runs dry), the
// comments of a video paged through once and on demand, or a replay shown without any network.
//
// When a live chat runs dry it is resolved again (three attempts since the last good resolve). A video that
// now resolves to its comments has ended: the session ends with its feed kept, instead of paging the
// comments as if they were a chat.
//
// A change notifier: changed() is emitted synchronously after every change of observable state, and only
// then (a page of nothing new notifies nothing). Screens read the getters on every notification and keep
// no copies. The lists are handed out as implicitly shared values: reading the whole feed costs nothing,
// and the controller's next change never shows through a list already handed out.
//
// Each connect, loadReplay or clearSession (and every disconnect) starts a new session. An answer that
// arrives for an earlier session is dropped: it never reaches the new session's feed, donations, status
// or timer.
//
// The async operations never throw: every failure ends in a status (and an error text) or is retried, as
// the session's rules say. Everything runs on the UI thread.
class ChatController : public QObject {
    Q_OBJECT
public:
    // The newest messages a live feed or a replay keeps; a comments feed has no cap.
    static constexpr int kFeedCap = 1000;
    // Comment pages one paging run fetches at most.
    static constexpr int kMaxCommentPages = 100;
    // Reconnect attempts since the last successful resolve.
    static constexpr int kMaxReconnectAttempts = 3;
    // The server's polling interval is held within these: a day's wait, or one no timer can hold, would
    // leave a session that says live and never polls again.
    static constexpr std::chrono::milliseconds kMinPollInterval { 1000 };
    static constexpr std::chrono::milliseconds kMaxPollInterval { 60000 };
    static constexpr std::chrono::milliseconds kRetryAfterFailure { 5000 };
    // Pages in a row that cannot be read before the session ends in the error state.
    static constexpr int kMaxUnreadablePages = 3;
    static constexpr std::chrono::milliseconds kPollAfterReconnect { 2000 };
    static constexpr std::chrono::milliseconds kReconnectAfterFailure { 4000 };

    // The collaborators must outlive the controller. Without `donations` (the comments screen) nothing
    // the session shows is recorded as a donation.
    ChatController(ChatSessionBackend& backend, ChatAuthorMemory& authors, DonationSink* donations = nullptr,
        Clock& clock = Clock::system(), QObject* parent = nullptr);
    // The app's form: the shared repository and preferences store.
    ChatController(ChatRepository& repository, SavedPrefsStore& prefs, DonationSink* donations = nullptr,
        Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~ChatController() override;

    // ---- what screens read -----------------------------------------------------------------------------
    ChatStatus status() const { return status_; }
    // The text shown in the error state.
    std::optional<QString> error() const { return error_; }
    // What the input resolved to; the previous one stays while a new connect resolves, and when it fails.
    std::optional<ChatResolution> resolution() const { return resolution_; }
    // The session's follow-an-author filter; only its author ever changes.
    FilterSettings filter() const { return filter_; }
    bool paused() const { return paused_; }
    bool loadingComments() const { return loadingComments_; }
    // The label of the loaded replay or saved chat.
    std::optional<QString> replayLabel() const { return replayLabel_; }
    // The next page's cursor. With status vodComments, present while more comments can be loaded.
    std::optional<QString> cursor() const { return cursor_; }
    // The trimmed input of the last connect.
    std::optional<QString> lastInput() const { return lastInput_; }
    bool isDisposed() const { return disposed_; }
    // True while the next poll or reconnect waits for its time; false while an answer is on its way.
    bool isWaitingToPoll() const;

    // The feed in arrival order (optimistic replies where they were inserted).
    QList<ChatMessage> allMessages() const { return messages_; }
    // The channel's donations: the donation store's stored events of the resolved channel, then this
    // session's highlight events (a stored id keeps its place and takes the session's record). Only the
    // session's events without a store or without a channel id.
    QList<ChatMessage> donations() const;
    // How many donations() holds, without making the list (the screen's badge asks on every change).
    qsizetype donationCount() const;
    QList<ChatMessage> flaggedMessages() const { return flagged_; }

    // ---- sessions ------------------------------------------------------------------------------------
    // Starts a new session from a video address or id (trimmed): resolves it, then polls the live chat or,
    // for a comments resolution, pages through the comments. Completes when the first page (or the whole
    // comments run) is in. The flagged messages, the filter and the pause flag carry over.
    QCoro::Task<void> connect(QString input, bool forceComments = false);
    // connect() again with the last input and comments flag; nothing without a last input.
    QCoro::Task<void> retry();
    // Stops polling; the status stays. Nothing when already paused.
    void pause();
    // Nothing unless paused. Polls at once when live, else connects again with the last input (without
    // the comments flag).
    QCoro::Task<void> resume();
    // Pages on through the comments from the saved cursor (from the first page again when all were
    // loaded; only comments not yet in the feed are added). Only in vodComments while no page loads.
    QCoro::Task<void> refreshComments();
    // Shows a replay or a saved chat: the messages (once per id, the newest kFeedCap kept) under the label.
    // Nothing is recorded as a donation and no moderators are remembered.
    void loadReplay(const QList<ChatMessage>& messages, const QString& label);
    // What loadReplay makes of a replay's messages, worked out ahead. It touches nothing of a controller,
    // so a long replay can be prepared on a worker thread; loading it then costs the UI thread only what
    // the feed keeps, not a pass over every message.
    struct PreparedReplay {
        QList<ChatMessage> feed; // once per id, the newest kFeedCap
        QSet<QString> feedIds;
        QList<ChatMessage> donations; // the highlight events, once per id
        QSet<QString> donationIds;
        QList<QPair<QString, std::optional<QString>>> avatars; // each author's last photo
    };
    static PreparedReplay prepareReplay(const QList<ChatMessage>& messages);
    void loadReplay(PreparedReplay replay, const QString& label);
    // The messages with pound amounts filled in for the Super Chats and Super Stickers paid in another
    // currency, as the backend converts them; the given list unchanged when the conversion fails.
    QCoro::Task<QList<ChatMessage>> convertImportedAmounts(QList<ChatMessage> messages);
    // Back to an empty idle session; the flagged messages go too, the followed author stays.
    void clearSession();
    // Cancels the pending poll or reconnect and drops answers still on their way; live or connecting
    // becomes idle. No notification.
    void disconnect();
    // Nothing starts and nothing notifies any more.
    void dispose();

    // ---- flags ---------------------------------------------------------------------------------------
    bool isFlagged(const QString& id) const { return flaggedIds_.contains(id); }
    void toggleFlag(const ChatMessage& message);
    void clearFlagged();
    // "<author>: <text>" per flagged message, in flagging order, joined by "\n".
    QString flaggedAsText() const;

    // ---- the feed ------------------------------------------------------------------------------------
    // Shows a reply the user just posted: right after the last message that is the parent or one of its
    // replies, else at the end. Nothing when the id is already in the feed.
    void insertOptimisticReply(const QString& authorName, const std::optional<QString>& authorPhotoUrl,
        const QString& id, const QString& parentAuthorName, const QString& parentId, const QString& text);
    // Takes a message the user deleted out of the feed, so that it leaves every list drawn from it. Its id
    // stays seen: a later page that still carries it does not bring it back. A message the feed already let
    // go is still noted (removedIds), for the lists that keep such messages for a reader; nothing when the id
    // was already removed.
    void removeMessage(const QString& id);
    // The messages of this feed the user deleted, whether the feed still held them or not.
    const QSet<QString>& removedIds() const { return removedIds_; }
    // Changes each time the feed starts again (connect, loadReplay, clearSession): a list that keeps
    // messages the feed let go keeps them only while this stays the same.
    quint64 feedRun() const { return feedRun_; }
    // Follows the author, or nobody when the filter already follows that name (in any letter case).
    void toggleFollowedAuthor(const QString& name);

signals:
    void changed();

private:
    enum class TimerAction { poll, reconnect };

    void notify();
    // True while `session` is still the current one.
    bool isCurrent(quint64 session) const { return session == session_; }
    void startNewSession();
    void resetFeed();

    QCoro::Task<void> pollOnce(quint64 session);
    QCoro::Task<void> tryReconnect(quint64 session);
    QCoro::Task<void> loadAllCommentPages(quint64 session);
    QCoro::Task<void> loadCommentsPage(quint64 session);
    void scheduleNext(std::chrono::milliseconds interval);
    void scheduleReconnect();
    void armTimer(TimerAction action, std::chrono::milliseconds interval);
    void cancelTimer();
    void onTimer();
    // Stops the live path in a final state.
    void finish(ChatStatus status, std::optional<QString> error = std::nullopt);

    // Appends the unseen messages and collects the unseen highlight events; true when any was appended.
    // `capped`: then drops the oldest so that at most kFeedCap remain.
    bool appendUnseen(const QList<ChatMessage>& messages, bool collectDonations, bool capped);
    void persistDonations();
    void rememberAvatars(const QList<ChatMessage>& messages);
    void rememberAvatars(QList<QPair<QString, std::optional<QString>>> avatars);
    static QList<QPair<QString, std::optional<QString>>> avatarsOf(const QList<ChatMessage>& messages);
    void rememberMods(const QList<ChatMessage>& messages);

    struct OwnedServices;
    struct DonationTexts;
    std::unique_ptr<OwnedServices> owned_;
    ChatSessionBackend& backend_;
    ChatAuthorMemory& authors_;
    DonationSink* donationSink_ = nullptr;
    Clock& clock_;
    std::unique_ptr<ClockTimer> timer_;
    TimerAction timerAction_ = TimerAction::poll;
    quint64 session_ = 0;

    ChatStatus status_ = ChatStatus::idle;
    std::optional<QString> error_;
    std::optional<ChatResolution> resolution_;
    FilterSettings filter_;
    QList<ChatMessage> messages_;
    QSet<QString> seenIds_;
    QSet<QString> removedIds_;
    quint64 feedRun_ = 0;
    // Shared with the donation store, which keeps the same records.
    QList<SharedMessage> sessionDonations_;
    QSet<QString> donationIds_;
    std::unique_ptr<DonationTexts> donationTexts_;
    std::optional<QString> cursor_;
    bool disposed_ = false;
    bool paused_ = false;
    std::optional<QString> lastInput_;
    bool forceComments_ = false;
    int reconnectAttempts_ = 0;
    int unreadablePages_ = 0; // in a row
    QList<ChatMessage> flagged_;
    QSet<QString> flaggedIds_;
    bool loadingComments_ = false;
    std::optional<QString> replayLabel_;
};

} // namespace corvalis
