/*
 * Turns a message's author flags and event kind into what a row shows: a role with its colour,
 * icon and badge label, and the colour that marks paid and membership events. Nothing is kept
 * between calls, so each result depends on the arguments alone.
 */
#include "app/message_list/chat_role.h"

#include <algorithm>
#include <array>

namespace corvalis {

ChatRoleStyle ChatRoleStyle::of(ChatRole role, bool dark)
{
    switch (role) {
    case ChatRole::owner:
        return { QColor(dark ? 0xFFD54F : 0xC79100), QStringLiteral("star"), QStringLiteral("CREATOR") };
    case ChatRole::moderator:
        return { QColor(dark ? 0x64B5F6 : 0x1565C0), QStringLiteral("build"), QStringLiteral("MOD") };
    case ChatRole::member:
        return { QColor(dark ? 0x66BB6A : 0x1B5E20), QStringLiteral("card_membership"),
            QStringLiteral("MEMBER") };
    case ChatRole::viewer:
        break;
    }
    return {};
}

ChatRole chatRoleOf(bool isOwner, bool isModerator, bool isMember)
{
    if (isOwner)
        return ChatRole::owner;
    if (isModerator)
        return ChatRole::moderator;
    if (isMember)
        return ChatRole::member;
    return ChatRole::viewer;
}

ChatRole chatRoleOf(const ChatMessage& message)
{
    return chatRoleOf(message.authorIsOwner, message.authorIsModerator, message.authorIsMember);
}

namespace EventColours {

// Tiers count from 1 and the table from 0, and the index is clamped at both ends: tier 3 reads
// entry 2, tier 0 and a missing tier read entry 0, and tier 9 reads entry 6, the last.
QColor tier(std::optional<qint64> paidTier)
{
    static constexpr std::array<QRgb, 7> kTiers { 0xFF1565C0, 0xFF00B8D4, 0xFF00BFA5, 0xFFFFD600, 0xFFFF6D00,
        0xFFE91E63, 0xFFD50000 };
    const qint64 index = std::clamp<qint64>(paidTier.value_or(1) - 1, 0, qint64(kTiers.size()) - 1);
    return QColor::fromRgba(kTiers[size_t(index)]);
}

std::optional<QColor> highlightColour(const ChatMessage& message)
{
    switch (message.eventKind) {
    case ChatEventKind::membership:
        return QColor::fromRgba(kMembership);
    case ChatEventKind::superChat:
    case ChatEventKind::superSticker:
        return tier(message.paidTier);
    case ChatEventKind::text:
        break;
    }
    return std::nullopt;
}

} // namespace EventColours

} // namespace corvalis
