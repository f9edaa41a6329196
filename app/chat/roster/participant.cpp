/*
 * Folds a feed's messages into one entry per author, then sorts the entries by name. A single pass
 * fills the list together with a hash from author key to list position, so a repeated author is
 * found without a search. The initials are gathered separately and follow the order of the list
 * passed in.
 */
#include "app/chat/roster/participant.h"

#include <QHash>

#include <algorithm>
#include <vector>

namespace corvalis {

QString Participant::initial() const
{
    // Upper-casing comes first so that "kate" matches A-Z too. Accented letters do not match:
    // "Éva" gives "V".
    const QString upper = name.trimmed().toUpper();
    for (QChar c : upper) {
        if (c >= u'A' && c <= u'Z')
            return QString(c);
    }
    return QStringLiteral("#");
}

QList<Participant> deriveParticipants(const QList<ChatMessage>& messages, bool ascending)
{
    QList<Participant> participants;
    QHash<QString, qsizetype> byKey;
    for (const ChatMessage& m : messages) {
        // The prefixes keep ids and names from colliding: the id "bob" gives "c:bob", the name
        // "Bob" without an id "n:bob".
        const QString key = m.authorChannelId && !m.authorChannelId->isEmpty()
            ? QStringLiteral("c:") + *m.authorChannelId
            : QStringLiteral("n:") + m.authorName.toLower();
        auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            // The size before the append is the new entry's index. An index stays valid when the
            // list grows and moves its elements; a pointer would not. The count starts at 0
            // because the shared code below counts this first message too.
            it = byKey.insert(key, participants.size());
            Participant first;
            first.name = m.authorName;
            first.photoUrl = m.authorPhotoUrl;
            first.channelId = m.authorChannelId;
            participants.append(first);
        }
        Participant& p = participants[*it];
        ++p.messageCount;
        // A role once seen stays set, even if later messages lack it.
        p.isOwner = p.isOwner || m.authorIsOwner;
        p.isModerator = p.isModerator || m.authorIsModerator;
        p.isMember = p.isMember || m.authorIsMember;
        if (m.authorPhotoUrl && !m.authorPhotoUrl->isEmpty())
            p.photoUrl = m.authorPhotoUrl;
    }

    // Sort on keys worked out once rather than lower-casing inside the comparison.
    std::vector<std::pair<QString, qsizetype>> order;
    order.reserve(size_t(participants.size()));
    for (qsizetype i = 0; i < participants.size(); ++i)
        order.emplace_back(participants[i].name.toLower(), i);
    // Descending swaps the operands rather than reversing the result, so authors with equal
    // lower-cased names stay in order of first message both ways.
    std::stable_sort(order.begin(), order.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    QList<Participant> sorted;
    sorted.reserve(participants.size());
    for (const auto& [lower, index] : order)
        sorted.append(participants[index]);
    return sorted;
}

QStringList participantInitials(const QList<Participant>& participants)
{
    QStringList initials;
    for (const Participant& p : participants) {
        const QString initial = p.initial();
        // A linear search is enough: initial() can give at most 27 values, A-Z and "#".
        if (!initials.contains(initial))
            initials.append(initial);
    }
    return initials;
}

} // namespace corvalis
