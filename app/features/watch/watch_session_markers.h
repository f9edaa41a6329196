#pragma once

#include "app/chat/controller/chat_status.h"
#include "app/chat/repository/chat_repository_records.h"

#include <QString>

#include <optional>

namespace corvalis {

// What the Watch screen knows about its chat session at one notification.
struct WatchSessionView {
    ChatStatus status = ChatStatus::idle;
    bool paused = false;
    std::optional<ChatResolution> resolution;
    std::optional<QString> replayLabel;
    qsizetype messageCount = 0;

    // Live, not paused, and with a live chat to post into.
    bool isLive() const;
    // A resolved video, or a replay being shown.
    bool hasFeed() const;
    bool isTranscript() const { return status == ChatStatus::replayImport; }
    // The key a layout is bound to: "__transcript__" for a replay, else the resolved channel, else "".
    QString channelId() const;
    // The resolved title, else the replay's label, else the channel's title, else "Saved chat".
    QString feedTitle() const;
};

// The key under which the layout for imported replays and saved chats is bound.
inline const QString kTranscriptChannelKey = QStringLiteral("__transcript__");

// The Watch screen's memory of what it already did for its session, so that each side effect happens once:
// the scheduler's restart and the like state per live video, the auto-like per video, the bound layout per
// channel, and the offer to save an ended stream per stream. Widget-free: the screen asks it on every
// notification of its controller and carries out the steps it answers, in their order.
class WatchSessionMarkers {
public:
    // What one notification asks of the screen.
    struct Steps {
        // A video went live (or came back from a pause): liked is reset, the scheduler restarts its clock.
        bool newLiveVideo = false;
        // Rate this video "like" (the opt-ins were checked by the caller).
        std::optional<QString> autoLike;
        // Apply the layout bound to this channel, when one is bound.
        std::optional<QString> applyLayoutFor;
        // Offer to save the ended stream's chat.
        bool offerEndSave = false;
    };

    // `mayAutoLike`: both the auto-like and the posting opt-ins are on.
    Steps onChanged(const WatchSessionView& session, bool mayAutoLike);

    // A replay was loaded and the layout bound to replays applied.
    void noteTranscriptLayout() { layoutChannel_ = kTranscriptChannelKey; }
    // "Clear chat": the session is over, every marker is forgotten.
    void clear();
    // Told the controller's status on every notification, before the session's view is taken. A connect
    // keeps the last resolution until its own arrives, and keeps it when it fails before that: the last
    // stream's title, actions and donations then stand for nothing on screen and are not shown.
    void noteStatus(ChatStatus status);
    bool resolutionIsCurrent() const { return !resolutionOfEarlierConnect_; }

    bool liked() const { return liked_; }
    void setLiked(bool liked) { liked_ = liked; }
    std::optional<QString> liveVideoId() const { return liveVideoId_; }
    std::optional<QString> layoutChannel() const { return layoutChannel_; }
    std::optional<QString> autoLikedFor() const { return autoLikedFor_; }
    std::optional<QString> endSaveOfferedFor() const { return endSaveOfferedFor_; }

private:
    std::optional<QString> maybeAutoLike(const QString& videoId, bool mayAutoLike);
    std::optional<QString> maybeApplyChannelLayout(const std::optional<QString>& channelId);
    bool maybeOfferEndSave(const WatchSessionView& session);

    std::optional<QString> liveVideoId_;
    // The last video that was live in this session; unlike liveVideoId_ it outlives a pause, so that a
    // resume is not taken for a new session.
    std::optional<QString> sessionVideoId_;
    std::optional<QString> layoutChannel_;
    std::optional<QString> autoLikedFor_;
    std::optional<QString> endSaveOfferedFor_;
    bool liked_ = false;
    bool resolutionOfEarlierConnect_ = false;
};

} // namespace corvalis
