#pragma once

#include "app/chat/youtube/youtube_api.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QStackedLayout;

namespace hollin {
class HollinButton;
class HollinIconButton;
} // namespace hollin

namespace corvalis {

class ChatTextField;
class ClampedLabel;
class ProgressRing;
class SavedPrefsStore;
class WatchActions;

// What the composer calls.
struct ComposerActions {
    // Posts the trimmed text: none on success, else the text to show.
    std::function<QCoro::Task<std::optional<QString>>(QString text)> post;
    // "Switch channel".
    std::function<void()> switchChannel;
    // Reads the own channel when the store has none yet.
    YoutubeApiOptions youtube;

    // The Watch screen's: WatchActions::postComment, WatchActions::switchPostingChannel, its YouTube access.
    static ComposerActions of(WatchActions& actions);
};

// The strip at the foot of the Watch screen while a live chat is open and not paused: "Posting as <title>"
// (following the store's own channel) with "Switch channel", and a field of one to three lines and at most
// 200 characters that sends on Enter or with "Send comment". One send runs at a time; the button turns into
// a progress ring until the post answers. Success empties the field; an error is shown in a notice and the
// text stays for another try. When first shown without an own channel in the store, it reads it and keeps
// it (failures are ignored).
//
// The screen shows a new composer under the page exactly while the chat is live:
//     composer_ = new WatchComposer(prefs, ComposerActions::of(*actions_), this);
class WatchComposer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 200;

    static QString postingAsText(const SavedPrefsStore& prefs);

    WatchComposer(SavedPrefsStore& prefs, ComposerActions actions, QWidget* parent = nullptr);
    ~WatchComposer() override;

    // Sends the field's text (the Enter key and the button run it).
    QCoro::Task<void> send();
    bool isSending() const { return sending_; }

    ClampedLabel* postingAsLabel() const { return postingAs_; }
    hollin::HollinButton* switchButton() const { return switch_; }
    ChatTextField* field() const { return field_; }
    hollin::HollinIconButton* sendButton() const { return sendButton_; }
    ProgressRing* progressRing() const { return ring_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setSending(bool sending);
    void refreshPostingAs();
    static QCoro::Task<void> fetchMyChannel(SavedPrefsStore* prefs, YoutubeApiOptions youtube);

    SavedPrefsStore& prefs_;
    ComposerActions actions_;
    bool sending_ = false;
    bool fetched_ = false;
    ClampedLabel* postingAs_ = nullptr;
    hollin::HollinButton* switch_ = nullptr;
    ChatTextField* field_ = nullptr;
    QStackedLayout* sendSlot_ = nullptr;
    hollin::HollinIconButton* sendButton_ = nullptr;
    ProgressRing* ring_ = nullptr;
};

} // namespace corvalis
