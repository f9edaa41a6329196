#include "app/features/watch/watch_session_markers.h"

namespace corvalis {

bool WatchSessionView::isLive() const
{
    return status == ChatStatus::live && !paused && resolution && !resolution->liveChatId.isEmpty();
}

bool WatchSessionView::hasFeed() const
{
    return resolution.has_value() || status == ChatStatus::replayImport;
}

QString WatchSessionView::channelId() const
{
    if (status == ChatStatus::replayImport)
        return kTranscriptChannelKey;
    if (resolution && resolution->channelId)
        return *resolution->channelId;
    return {};
}

QString WatchSessionView::feedTitle() const
{
    if (resolution && resolution->title)
        return *resolution->title;
    if (replayLabel)
        return *replayLabel;
    if (resolution && resolution->channelTitle)
        return *resolution->channelTitle;
    return QStringLiteral("Saved chat");
}

WatchSessionMarkers::Steps WatchSessionMarkers::onChanged(const WatchSessionView& session, bool mayAutoLike)
{
    Steps steps;
    const std::optional<QString> candidate
        = session.isLive() ? std::optional<QString>(session.resolution->videoId) : std::nullopt;
    if (candidate && candidate != liveVideoId_) {
        // Coming back from a pause is the same session: the layout the user may have changed since it was
        // applied stays theirs. Another video is a new session, and its channel's layout applies again.
        if (candidate != sessionVideoId_) {
            layoutChannel_.reset();
            sessionVideoId_ = candidate;
        }
        liveVideoId_ = candidate;
        liked_ = false;
        steps.newLiveVideo = true;
        steps.autoLike = maybeAutoLike(*candidate, mayAutoLike);
        steps.applyLayoutFor = maybeApplyChannelLayout(session.resolution->channelId);
    } else if (!candidate && liveVideoId_) {
        liveVideoId_.reset();
    }
    steps.offerEndSave = maybeOfferEndSave(session);
    return steps;
}

void WatchSessionMarkers::noteStatus(ChatStatus status)
{
    switch (status) {
    case ChatStatus::connecting:
        resolutionOfEarlierConnect_ = true;
        break;
    case ChatStatus::error:
    case ChatStatus::quotaExceeded:
        // Either ends a connect that never resolved, or a session that did: whichever it was holds.
        break;
    default:
        resolutionOfEarlierConnect_ = false;
    }
}

void WatchSessionMarkers::clear()
{
    liveVideoId_.reset();
    sessionVideoId_.reset();
    layoutChannel_.reset();
    autoLikedFor_.reset();
    endSaveOfferedFor_.reset();
    liked_ = false;
}

std::optional<QString> WatchSessionMarkers::maybeAutoLike(const QString& videoId, bool mayAutoLike)
{
    if (!mayAutoLike || videoId.isEmpty() || videoId == autoLikedFor_)
        return std::nullopt;
    // Marked before the call, so that a failed like is not tried again for this video.
    autoLikedFor_ = videoId;
    return videoId;
}

std::optional<QString> WatchSessionMarkers::maybeApplyChannelLayout(const std::optional<QString>& channelId)
{
    if (!channelId || channelId->isEmpty() || channelId == layoutChannel_)
        return std::nullopt;
    layoutChannel_ = channelId;
    return channelId;
}

bool WatchSessionMarkers::maybeOfferEndSave(const WatchSessionView& session)
{
    if (session.status != ChatStatus::ended)
        return false;
    std::optional<QString> key = session.replayLabel;
    if (session.resolution && !session.resolution->videoId.isEmpty())
        key = session.resolution->videoId;
    if (!key || key->isEmpty() || key == endSaveOfferedFor_ || session.messageCount < 1)
        return false;
    endSaveOfferedFor_ = key;
    return true;
}

} // namespace corvalis
