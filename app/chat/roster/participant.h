#pragma once

#include "app/chat/data/chat_message.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvalis {

// Everyone who wrote in a feed, one entry per author.
struct Participant {
    QString name; // as on the author's first message
    std::optional<QString> photoUrl; // the latest non-empty one
    std::optional<QString> channelId; // as on the first message
    bool isOwner = false;
    bool isModerator = false;
    bool isMember = false;
    qint64 messageCount = 0;

    // The first letter A-Z of the trimmed, upper-cased name, wherever it stands ("42kate" gives "K"); "#"
    // when there is none.
    QString initial() const;
};

// Authors are told apart by channel id; authors without one are merged by name, ignoring letter case.
// Sorted by lower-cased name, A-Z when `ascending`, else Z-A.
QList<Participant> deriveParticipants(const QList<ChatMessage>& messages, bool ascending = true);

// The participants' initials, each once, in order of first occurrence.
QStringList participantInitials(const QList<Participant>& participants);

} // namespace corvalis
