#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/prefs/column_config.h"
#include "app/features/display/display_channel_repository.h"
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis {

class ChatController;
class SavedPrefsStore;

namespace cloud {
class CloudAuth;
class CloudFirestore;
} // namespace cloud

// What the pusher reads from its screen at every push; each is asked when needed, never kept.
struct DisplayInputs {
    // The signed-in user, or none.
    std::function<std::optional<QString>()> signedInUid;
    // The flagged messages, in flagging order.
    std::function<QList<ChatMessage>()> flagged;
    // The whole feed, oldest first.
    std::function<QList<ChatMessage>()> feed;
    std::function<QList<ColumnConfig>()> columns;
    // The lower-cased members of a watch list; empty when the list is gone.
    std::function<QStringList(const QString& listId)> watchListMembers;
    // Whether an author's messages are hidden everywhere.
    std::function<bool(const QString& authorName)> isHidden;

    // The Watch screen's form: its controller, the preferences store and the cloud identity, all of which
    // must outlive the pusher.
    static DisplayInputs from(ChatController& controller, SavedPrefsStore& prefs, cloud::CloudAuth& auth);
};

// One row of the display menu's source choice.
struct DisplaySourceChoice {
    QString value; // kFlagged or a column id
    QString label;
    friend bool operator==(const DisplaySourceChoice&, const DisplaySourceChoice&) = default;
};

// The Watch screen's side of the display: whether it sends, what it sends, and the pushes themselves.
// Widget-free; the screen owns one, and calls
//   - setSendToDisplay(on) from the menu's switch,
//   - setSource(value) when a source row is chosen,
//   - maybePush() on every change notification of its chat,
//   - hideForClose() when it closes.
//
// Pushes are at least kMinInterval apart, by the given clock. A change inside that window is not sent at
// once; the display then gets one more push when the window ends, carrying the state at that moment, so it
// never stays behind the last change. Turning sending on or choosing another source pushes at once.
// Writes are not awaited and their failures are only logged: the next push tries again.
class DisplayPusher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kMinInterval { 2000 };
    static constexpr int kMaxMessages = 50;
    static inline const QString kFlagged = QStringLiteral("flagged");

    DisplayPusher(cloud::CloudFirestore& db, DisplayInputs inputs, Clock& clock = Clock::system(),
        QObject* parent = nullptr);
    ~DisplayPusher() override;

    bool sendToDisplay() const { return send_; }
    QString source() const { return source_; }

    // On: pushes at once. Off: hides the display (when signed in) and drops a push still to come.
    void setSendToDisplay(bool on);
    // Pushes the new source's messages at once (while sending).
    void setSource(const QString& source);
    // Pushes now when sending, signed in and outside the window after the last push; otherwise notes the
    // change for the push at the window's end.
    void maybePush();
    // The screen is closing: hides the display when sending and signed in; nothing is pushed after.
    void hideForClose();

    // At most the kMaxMessages newest of the chosen messages, oldest first: the flagged messages, or the
    // feed through the chosen column's first cell, without hidden authors.
    QList<ChatMessage> displayMessages() const;
    // "Flagged messages", the chosen column's title, or "Messages" when that column is gone.
    QString displaySourceLabel() const;
    // "Flagged messages", then one row per dashboard column: "Column: <first cell's title>", or "Column"
    // for a column without cells.
    QList<DisplaySourceChoice> sourceChoices() const;

    DisplayChannelRepository& repository() { return display_; }

    // Whether a push waits for the end of the window.
    bool hasTrailingPush() const;

signals:
    // After every change of sending or source.
    void changed();

private:
    void pushNow(const QString& uid);
    void onWindowEnd();

    DisplayChannelRepository display_;
    DisplayInputs inputs_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> trailing_;
    bool send_ = false;
    QString source_ = kFlagged;
    std::optional<Timestamp> lastPushAt_;
    bool dropped_ = false;
    bool closed_ = false;
};

} // namespace corvalis
