/*
 * Translates one chat event between its JSON form and the ChatMessage record, and derives the
 * short membership text from that record. Reading and writing mirror each other key by key: the
 * two enums go through paired text tables, and values equal to the record's defaults are mostly
 * left out when written. A new field therefore needs a line in both fromJson and toJson, and a new
 * enum value a branch in both of its tables, or it is lost on the next save and load.
 */
#include "app/chat/data/chat_message.h"

#include "platform/json/json.h"

namespace corvalis {

namespace {

// Absent and unrecognised kinds both become text, so an event of a kind this table lacks is still
// read as a message. Its original kind is not kept: toJson then writes no eventKind at all.
ChatEventKind eventKindFrom(const std::optional<QString>& value)
{
    if (!value)
        return ChatEventKind::text;
    if (*value == u"superChat")
        return ChatEventKind::superChat;
    if (*value == u"superSticker")
        return ChatEventKind::superSticker;
    if (*value == u"membership")
        return ChatEventKind::membership;
    return ChatEventKind::text;
}

// The null result for text tells toJson to omit the key, which eventKindFrom reads back as text.
// The strings must match that function's exactly, including letter case.
const char* eventKindValue(ChatEventKind kind)
{
    switch (kind) {
    case ChatEventKind::superChat:
        return "superChat";
    case ChatEventKind::superSticker:
        return "superSticker";
    case ChatEventKind::membership:
        return "membership";
    case ChatEventKind::text:
        break;
    }
    // Reached only by breaking out of the switch. Having no default branch lets compilers that
    // check enum switches warn when a new kind is not handled.
    return nullptr;
}

// Read independently of the event kind, so a message that is no membership simply ends up with
// unknown here.
MembershipType membershipTypeFrom(const std::optional<QString>& value)
{
    if (!value)
        return MembershipType::unknown;
    if (*value == u"new")
        return MembershipType::newMember;
    if (*value == u"gift")
        return MembershipType::gift;
    if (*value == u"giftReceived")
        return MembershipType::giftReceived;
    if (*value == u"milestone")
        return MembershipType::milestone;
    return MembershipType::unknown;
}

// Inverse of membershipTypeFrom. Note that newMember is spelled "new" in JSON, and that unknown
// gives null so that the key is omitted.
const char* membershipTypeValue(MembershipType type)
{
    switch (type) {
    case MembershipType::newMember:
        return "new";
    case MembershipType::gift:
        return "gift";
    case MembershipType::giftReceived:
        return "giftReceived";
    case MembershipType::milestone:
        return "milestone";
    case MembershipType::unknown:
        break;
    }
    return nullptr;
}

// Text needs its own overload because a QString has to be converted for Json; overload resolution
// prefers this non-template over the template below for OptionalText.
void putIfPresent(Json& out, const char* key, const OptionalText& value)
{
    if (value)
        out[key] = json::fromQString(*value);
}

// Tests presence, not value: an optional holding false or 0 is still written.
template <typename Optional> void putIfPresent(Json& out, const char* key, const Optional& value)
{
    if (value)
        out[key] = *value;
}

void putIfTrue(Json& out, const char* key, bool value)
{
    if (value)
        out[key] = true;
}

} // namespace

// A throw from any of these reads abandons the half-filled record, so callers get a complete
// message or none.
ChatMessage ChatMessage::fromJson(const Json& object)
{
    json::expectObject(object, "chat message");
    ChatMessage m;
    m.id = json::requireString(object, "id");
    m.authorName = json::stringOr(object, "authorName", u"Unknown");
    m.authorPhotoUrl = json::optString(object, "authorPhotoUrl");
    m.authorChannelId = json::optString(object, "authorChannelId");
    m.text = json::stringOr(object, "text");
    // A time that does not read as ISO-8601 is not worth losing the event over: it falls back to the
    // epoch. Another JSON type, though, means the record is damaged.
    if (const auto published = json::optString(object, "publishedAt"))
        m.publishedAt = Timestamp::parseIso(*published).value_or(Timestamp());
    m.authorIsModerator = json::boolOr(object, "authorIsModerator");
    m.authorIsOwner = json::boolOr(object, "authorIsOwner");
    m.authorIsMember = json::boolOr(object, "authorIsMember");
    m.parentAuthorName = json::optString(object, "parentAuthorName");
    m.parentId = json::optString(object, "parentId");
    m.likeCount = json::optInt(object, "likeCount");
    m.eventKind = eventKindFrom(json::optString(object, "eventKind"));
    m.paidAmount = json::optString(object, "paidAmount");
    m.paidTier = json::optInt(object, "paidTier");
    m.paidAmountGbp = json::optString(object, "paidAmountGbp");
    m.paidCurrency = json::optString(object, "paidCurrency");
    m.paidGbpValue = json::optReal(object, "paidGbpValue");
    m.membershipType = membershipTypeFrom(json::optString(object, "membershipType"));
    m.memberLevelName = json::optString(object, "memberLevelName");
    m.memberMonths = json::optInt(object, "memberMonths");
    m.memberIsUpgrade = json::optBool(object, "memberIsUpgrade");
    m.giftCount = json::optInt(object, "giftCount");
    m.giftLevelName = json::optString(object, "giftLevelName");
    m.gifterChannelId = json::optString(object, "gifterChannelId");
    return m;
}

Json ChatMessage::toJson() const
{
    Json out = Json::object();
    out["id"] = json::fromQString(id);
    out["authorName"] = json::fromQString(authorName);
    putIfPresent(out, "authorPhotoUrl", authorPhotoUrl);
    putIfPresent(out, "authorChannelId", authorChannelId);
    out["text"] = json::fromQString(text);
    // Written even when the time was missing or unreadable on input, so such a message leaves with
    // an explicit epoch time.
    out["publishedAt"] = json::fromQString(publishedAt.toIso());
    putIfTrue(out, "authorIsModerator", authorIsModerator);
    putIfTrue(out, "authorIsOwner", authorIsOwner);
    putIfTrue(out, "authorIsMember", authorIsMember);
    putIfPresent(out, "parentAuthorName", parentAuthorName);
    putIfPresent(out, "parentId", parentId);
    // Zero likes count as nothing to store: a likeCount of 0 is dropped here and reads back as
    // absent, while 3 survives.
    if (likeCount && *likeCount > 0)
        out["likeCount"] = *likeCount;
    if (const char* kind = eventKindValue(eventKind))
        out["eventKind"] = kind;
    putIfPresent(out, "paidAmount", paidAmount);
    putIfPresent(out, "paidTier", paidTier);
    putIfPresent(out, "paidAmountGbp", paidAmountGbp);
    putIfPresent(out, "paidCurrency", paidCurrency);
    putIfPresent(out, "paidGbpValue", paidGbpValue);
    if (const char* type = membershipTypeValue(membershipType))
        out["membershipType"] = type;
    putIfPresent(out, "memberLevelName", memberLevelName);
    putIfPresent(out, "memberMonths", memberMonths);
    // Here false differs from absent and is kept, unlike the author flags above, which are written
    // only when true.
    putIfPresent(out, "memberIsUpgrade", memberIsUpgrade);
    putIfPresent(out, "giftCount", giftCount);
    putIfPresent(out, "giftLevelName", giftLevelName);
    putIfPresent(out, "gifterChannelId", gifterChannelId);
    return out;
}

bool ChatMessage::isHighlightEvent() const
{
    return eventKind == ChatEventKind::superChat || eventKind == ChatEventKind::superSticker
        || eventKind == ChatEventKind::membership;
}

// Picks a base wording by membership type and, where one is known, adds the level name.
QString ChatMessage::membershipLabel() const
{
    if (eventKind != ChatEventKind::membership)
        return {};
    static const QString separator = QStringLiteral(" · ");
    // Takes the label by value, so it can append to its own copy; without a level the label comes
    // back unchanged.
    const auto withLevel = [](QString label, const OptionalText& level) {
        if (level)
            label += separator + *level;
        return label;
    };
    switch (membershipType) {
    case MembershipType::newMember:
        // An absent upgrade flag counts as a new member.
        return withLevel(
            memberIsUpgrade.value_or(false) ? QStringLiteral("Upgraded") : QStringLiteral("New member"),
            memberLevelName);
    case MembershipType::gift:
        // The gift's own level wins over the member's level. With giftCount 5, no giftLevelName
        // and memberLevelName "Gold" the result is "Gifted 5 · Gold"; a missing count shows as 0.
        return withLevel(QStringLiteral("Gifted ") + QString::number(giftCount.value_or(0)),
            giftLevelName ? giftLevelName : memberLevelName);
    case MembershipType::giftReceived:
        return memberLevelName ? QStringLiteral("Gift received (") + *memberLevelName + u')'
                               : QStringLiteral("Gift received");
    case MembershipType::milestone:
        return withLevel(memberMonths
                ? QStringLiteral("Member ") + QString::number(*memberMonths) + QStringLiteral(" months")
                : QStringLiteral("Member milestone"),
            memberLevelName);
    case MembershipType::unknown:
        break;
    }
    // Covers the unknown type, and shows no level even when memberLevelName is set.
    return QStringLiteral("Membership");
}

} // namespace corvalis
