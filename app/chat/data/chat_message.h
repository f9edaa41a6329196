#pragma once

#include "platform/json/json_fwd.h"
#include "platform/time/timestamp.h"

#include <QString>

#include <optional>

namespace corvalis {

// The order is the index of each value.
enum class ChatEventKind { text, superChat, superSticker, membership };
enum class MembershipType { newMember, gift, giftReceived, milestone, unknown };

// One chat event of any kind: a live-chat text, a Super Chat or Super Sticker, a membership event, or a
// video comment or reply. The same JSON form crosses every boundary (backend pages, saved chats, stored
// donations, display documents), so toJson() writes the keys in field order and leaves out what is unset.
//
// A plain record: events are told apart by id only, and a changed event is built anew.
struct ChatMessage {
    QString id;
    QString authorName = QStringLiteral("Unknown");
    std::optional<QString> authorPhotoUrl;
    std::optional<QString> authorChannelId;
    QString text;
    Timestamp publishedAt; // microseconds, UTC or local as read
    bool authorIsModerator = false;
    bool authorIsOwner = false;
    bool authorIsMember = false;
    std::optional<QString> parentAuthorName;
    std::optional<QString> parentId;
    std::optional<qint64> likeCount;
    ChatEventKind eventKind = ChatEventKind::text;
    std::optional<QString> paidAmount; // as displayed, in the currency paid
    std::optional<qint64> paidTier;
    std::optional<QString> paidAmountGbp; // display text
    std::optional<QString> paidCurrency; // ISO 4217
    std::optional<double> paidGbpValue;
    MembershipType membershipType = MembershipType::unknown;
    std::optional<QString> memberLevelName;
    std::optional<qint64> memberMonths;
    std::optional<bool> memberIsUpgrade;
    std::optional<qint64> giftCount;
    std::optional<QString> giftLevelName;
    std::optional<QString> gifterChannelId;

    // Throws json::FormatError when `id` is missing or not text, or when a present key holds the wrong
    // JSON type. Unknown keys are ignored.
    static ChatMessage fromJson(const Json& object);
    Json toJson() const;

    // A Super Chat, a Super Sticker or a membership event.
    bool isHighlightEvent() const;
    // "New member · Gold", "Gifted 5", "Member 12 months · Gold" …; empty for events that are not
    // memberships.
    QString membershipLabel() const;
};

} // namespace corvalis
