#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"
#include "app/chat/filter/filter_settings.h"

#include <QList>

namespace corvalis {

class MessageTextCache;

// Which messages one view shows. Every cell passes the whole feed through apply on every change, so the
// per-message text work (lower-casing, the spam, question and topic tests, the @mentions) comes from a
// MessageTextCache and is done once per message, not once per cell.
class ChatFilterEngine {
public:
    // The messages that pass, in input order. When all of them pass, the result shares the input's data.
    static QList<ChatMessage> apply(const QList<ChatMessage>& messages, const FilterSettings& settings);
    static QList<ChatMessage> apply(
        const QList<ChatMessage>& messages, const FilterSettings& settings, MessageTextCache& cache);
    // The same over shared records: the result holds the input's records, never copies of them.
    static QList<SharedMessage> applyShared(
        const QList<SharedMessage>& messages, const FilterSettings& settings);
    static QList<SharedMessage> applyShared(
        const QList<SharedMessage>& messages, const FilterSettings& settings, MessageTextCache& cache);
};

} // namespace corvalis
