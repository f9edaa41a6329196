/*
 * Picks one banner text and derives the membership type, its number and the level name from it by
 * keyword search, so the result depends on English wording.
 */
#include "app/chat/replay/membership_info.h"

#include "app/chat/replay/replay_text.h"

namespace corvalis::replay {

MembershipInfo MembershipInfo::from(
    const QString& headerSubtext, const QString& primaryText, const QString& messageText)
{
    QString wording;
    for (const QString* candidate : { &headerSubtext, &primaryText, &messageText }) {
        if (!ReplayText::isBlank(*candidate)) {
            wording = *candidate;
            break;
        }
    }

    MembershipInfo info;
    const QString lower = wording.toLower();
    // The first matching branch wins, so a gift text that also mentions months stays a gift and
    // leaves `months` unset. A wording matching no branch keeps the type `unknown`.
    if (lower.contains(u"gifted")) {
        info.type = MembershipType::gift;
        info.giftCount = ReplayText::firstInt(wording);
    } else if (lower.contains(u"member for") || lower.contains(u"month")) {
        info.type = MembershipType::milestone;
        info.months = ReplayText::firstInt(wording);
    } else if (lower.contains(u"welcome") || lower.contains(u"new member")) {
        info.type = MembershipType::newMember;
    }
    info.levelName = ReplayText::levelName(wording);
    info.text = wording.isEmpty() ? QStringLiteral("Membership") : wording;
    return info;
}

} // namespace corvalis::replay
