#pragma once

#include "app/chat/data/optional_number.h"
#include "app/chat/data/optional_text.h"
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
// donations, display documents), so toJson() writes the keys in one fixed order and leaves out what is unset.
//
// A plain record: events are told apart by id only, and a changed event is built anew.
struct ChatMessage {
    QString id;
    QString authorName = QStringLiteral("Unknown");
    OptionalText authorPhotoUrl;
    OptionalText authorChannelId;
    QString text;
    Timestamp publishedAt; // microseconds, UTC or local as read
    OptionalText parentAuthorName;
    OptionalText parentId;
    OptionalNumber<qint64> likeCount;
    OptionalText paidAmount; // as displayed, in the currency paid
    OptionalNumber<qint64> paidTier;
    OptionalText paidAmountGbp; // display text
    OptionalText paidCurrency; // ISO 4217
    OptionalNumber<double> paidGbpValue;
    OptionalText memberLevelName;
    OptionalNumber<qint64> memberMonths;
    OptionalNumber<qint64> giftCount;
    OptionalText giftLevelName;
    OptionalText gifterChannelId;
    // The small values together, so that they share one word instead of padding one each.
    ChatEventKind eventKind = ChatEventKind::text;
    MembershipType membershipType = MembershipType::unknown;
    bool authorIsModerator = false;
    bool authorIsOwner = false;
    bool authorIsMember = false;
    std::optional<bool> memberIsUpgrade;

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
