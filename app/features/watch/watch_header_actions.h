#pragma once

#include "app/chat/controller/chat_status.h"

#include <QList>
#include <QString>

namespace corvalis {

// The Watch screen's header actions, in the order they stand.
enum class WatchAction {
    liveDot,
    pauseResume,
    video,
    friends,
    share,
    like,
    autoMessages,
    participants,
    donations,
    layout,
    flagged,
    display,
    save,
    clear,
};

// How an action looks: its icon, its tooltip, and whether it is in its "on" colour (sharing in green, a like
// or the display push in the primary colour, flags in orange).
struct WatchActionLook {
    WatchAction action = WatchAction::friends;
    QString icon;
    QString tooltip;
    bool highlighted = false;

    friend bool operator==(const WatchActionLook&, const WatchActionLook&) = default;
};

// Everything the header is decided from.
struct WatchHeaderState {
    ChatStatus status = ChatStatus::idle;
    bool paused = false;
    bool hasResolution = false;
    bool isLive = false;
    bool hasFeed = false;
    bool hasMessages = false;
    bool videoShown = false;
    bool sharing = false;
    bool liked = false;
    bool unsavedLayout = false;
    int flaggedCount = 0;
    bool sendingToDisplay = false;
};

// The shown actions, in order; a shown action is always enabled.
QList<WatchActionLook> watchHeaderActions(const WatchHeaderState& state);

// The count on a badge: "999+" above 999.
QString badgeCount(qsizetype count);

} // namespace corvalis
