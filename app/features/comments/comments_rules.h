#pragma once

#include "app/chat/controller/chat_status.h"
#include "app/chat/data/chat_message.h"
#include "app/features/watch/video/video_mode.h"

#include <QString>

#include <optional>

namespace corvalis {

// The comments screen's memory of its video window: the mode drawn now, the size it comes back in, and the
// video it last opened for by itself.
class CommentsVideoMemory {
public:
    VideoMode mode() const { return mode_; }
    VideoMode remembered() const { return remembered_; }
    std::optional<QString> lastVideoId() const { return lastVideoId_; }

    // A controller notification with the resolution's video id ("" without one). A video not seen last
    // opens the window at the remembered size; the same video again leaves the window as the user left
    // it. True when the mode changed.
    bool onResolved(const QString& videoId);
    // The header's switch: a hidden window comes back at the remembered size; a shown one is remembered
    // and hidden.
    void toggle();
    // The window's own size control.
    void onModeChanged(VideoMode mode);

private:
    VideoMode mode_ = VideoMode::hidden;
    VideoMode remembered_ = VideoMode::quarter;
    std::optional<QString> lastVideoId_;
};

// Which header actions the comments screen shows.
struct CommentsHeaderState {
    bool videoSwitch = false; // the resolution has a video id
    bool repliesSwitch = false; // vodComments
    bool participants = false; // vodComments
    bool flagged = false; // vodComments
    bool clear = false; // vodComments, error or quotaExceeded

    static CommentsHeaderState of(ChatStatus status, const QString& videoId);
};

struct CommentsTexts {
    // The comments banner's text over `count` comments and replies.
    static QString banner(bool loading, bool moreToLoad, qsizetype count);
    // The label of the banner's button: "Load the rest", or "All loaded" once nothing is left.
    static QString bannerButton(bool moreToLoad);
};

// Who a reply goes to, from the comment it was started on.
struct ReplyTarget {
    // The thread's top comment: a reply's parent id, else the comment's own id.
    QString parentId;
    // The thread top's author: a reply's parent author, else the comment's author.
    QString threadTopAuthor;

    static ReplyTarget of(const ChatMessage& comment);
    // "@" and the comment's author without any leading "@", then a space.
    static QString prefill(const ChatMessage& comment);
    // What an accepted reply is known by when YouTube named no id: "local-reply-<comment id>-<hash of the
    // text as entered>", stable while the app runs.
    static QString localId(const QString& commentId, const QString& enteredText);
};

} // namespace corvalis
