#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/filter/mined_topic.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace corvalis {

// What the chat is talking about: the words and two-word phrases that the latest messages repeat, best
// first. The same input always gives the same topics.
class TopicMiner {
public:
    static constexpr qsizetype window = 400;
    static constexpr qint64 minimumCount = 3;
    static constexpr double dominance = 0.6;
    static constexpr qsizetype maximumTopics = 8;

    // `messages` is the feed oldest first; only the last `window` are read. Chatters' names
    // (`knownAuthors`) and the user's `ignoredWords` never become topics.
    static QList<MinedTopic> mine(const QList<ChatMessage>& messages, const QSet<QString>& knownAuthors,
        const QSet<QString>& ignoredWords);

    // True when `topics` is empty or the lower-cased text contains one of them; topics are compared as
    // given, so pass them lower-cased.
    static bool matchesAny(QStringView text, const QSet<QString>& topics);
};

} // namespace corvalis
