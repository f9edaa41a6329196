/*
 * Decides which header actions the watch page shows, and with which icon name, tooltip and "on"
 * flag, from one snapshot of its state. Nothing is kept between calls, so equal states give equal
 * lists, which can be compared to see whether the header has changed. An action that does not
 * apply is left out of the list instead of being added as disabled. The order of the blocks is the
 * order of the result, so moving a block moves its action.
 */
#include "app/features/watch/watch_header_actions.h"

namespace corvalis {

QList<WatchActionLook> watchHeaderActions(const WatchHeaderState& s)
{
    using A = WatchAction;
    QList<WatchActionLook> out;
    const auto add = [&out](A action, QString icon, QString tooltip, bool highlighted = false) {
        out.append({ action, std::move(icon), std::move(tooltip), highlighted });
    };
    const bool live = s.status == ChatStatus::live;
    // Pausing removes the dot, while the block below keeps its button and turns it into the way to
    // resume.
    if (live && !s.paused)
        add(A::liveDot, {}, {});
    if (s.hasResolution && (live || s.paused)) {
        if (s.paused)
            add(A::pauseResume, QStringLiteral("play_arrow"), QStringLiteral("Resume live feed"));
        else
            add(A::pauseResume, QStringLiteral("stop"), QStringLiteral("Stop live feed"));
    }
    if (s.hasResolution) {
        if (s.videoShown)
            add(A::video, QStringLiteral("smart_display"), QStringLiteral("Hide video"), true);
        else
            add(A::video, QStringLiteral("personal_video"), QStringLiteral("Show video"));
    }
    add(A::friends, QStringLiteral("people"), QStringLiteral("What friends are watching"));
    if (s.hasResolution) {
        if (s.sharing)
            add(A::share, QStringLiteral("share"), QStringLiteral("Sharing with friends — tap to stop"),
                true);
        else
            add(A::share, QStringLiteral("share"), QStringLiteral("Share this feed with friends"));
    }
    // The like depends on the isLive flag, not on the chat status behind the live dot, so it can
    // stand while the chat is in another state.
    if (s.isLive) {
        if (s.liked)
            add(A::like, QStringLiteral("thumb_up"), QStringLiteral("Liked — tap to un-like"), true);
        else
            add(A::like, QStringLiteral("thumb_up_off_alt"), QStringLiteral("Like this video"));
    }
    if (s.hasResolution)
        add(A::autoMessages, QStringLiteral("schedule"), QStringLiteral("Scheduled auto-messages"));
    if (s.hasFeed) {
        add(A::participants, QStringLiteral("groups"), QStringLiteral("Who’s in the chat"));
        add(A::donations, QStringLiteral("volunteer_activism"), QStringLiteral("Donations report"));
        add(A::layout, QStringLiteral("dashboard"),
            s.unsavedLayout ? QStringLiteral("Layout for this channel (unsaved changes)")
                            : QStringLiteral("Layout for this channel"),
            s.unsavedLayout);
        add(A::flagged, s.flaggedCount > 0 ? QStringLiteral("flag") : QStringLiteral("outlined_flag"),
            QStringLiteral("Pertinent comments"), s.flaggedCount > 0);
        if (s.sendingToDisplay)
            add(A::display, QStringLiteral("cast_connected"),
                QStringLiteral("Sending to display — tap to manage"), true);
        else
            add(A::display, QStringLiteral("cast"), QStringLiteral("Send messages to a display screen"));
    }
    if (s.status != ChatStatus::replayImport && s.hasMessages)
        add(A::save, QStringLiteral("bookmark_border"), QStringLiteral("Save this chat to reopen later"));
    // An ended, failed, over-quota or imported chat can be cleared even without a resolution.
    if (s.hasResolution || s.status == ChatStatus::ended || s.status == ChatStatus::error
        || s.status == ChatStatus::quotaExceeded || s.status == ChatStatus::replayImport)
        add(A::clear, QStringLiteral("clear_all"), QStringLiteral("Clear chat"));
    return out;
}

// 999 is still written out; 1000 is the first count cut to "999+".
QString badgeCount(qsizetype count) { return count > 999 ? QStringLiteral("999+") : QString::number(count); }

} // namespace corvalis
