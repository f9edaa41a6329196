#pragma once

#include "app/chat/data/chat_message.h"

#include <QString>

#include <optional>

namespace corvalis::replay {

// What the wording of a membership event says. Replay files carry no structured membership details, only
// the banner texts the chat showed ("Welcome to Gold!", "Member for 6 months", "Gifted 5 memberships").
struct MembershipInfo {
    MembershipType type = MembershipType::unknown;
    std::optional<QString> levelName;
    std::optional<qint64> months;
    std::optional<qint64> giftCount;
    QString text; // the wording chosen, or "Membership" when the event has none

    // The first of the three texts that is not blank decides.
    static MembershipInfo from(
        const QString& headerSubtext, const QString& primaryText, const QString& messageText);
};

} // namespace corvalis::replay
