#pragma once

#include "app/chat/data/chat_message.h"

#include <QColor>
#include <QString>

#include <optional>

namespace corvalis {

// An author's role for display, highest first.
enum class ChatRole { owner, moderator, member, viewer };

// The colour, icon and badge label a role is shown with; a viewer has none of them.
struct ChatRoleStyle {
    std::optional<QColor> colour;
    std::optional<QString> icon; // an icon name of the Material icon font
    std::optional<QString> label;

    static ChatRoleStyle of(ChatRole role, bool dark);
};

// The role a message's own flags give: owner, else moderator, else member, else viewer.
ChatRole chatRoleOf(const ChatMessage& message);
ChatRole chatRoleOf(bool isOwner, bool isModerator, bool isMember);

// The colours of paid and membership events.
namespace EventColours {
inline constexpr QRgb kMembership = 0xFF0F9D58;
// Super Chat and Super Sticker tiers 1 to 7.
QColor tier(std::optional<qint64> paidTier);
// The colour a Super Chat, Super Sticker or membership is framed in; none for other messages.
std::optional<QColor> highlightColour(const ChatMessage& message);
} // namespace EventColours

} // namespace corvalis
