#pragma once

#include "app/chat/data/chat_message.h"

#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

// The two saved-replay forms, in this order.
enum class ReplayFormat { ytDlp, chatDownloader };

// "ReplayFormat." followed by the name.
QString toString(ReplayFormat format);

// What a replay file gave: the messages in file order, how many entries could not be used, and which form
// was read (none when the text was blank, or began with "[" without being a JSON array).
struct ReplayImportResult {
    QList<ChatMessage> messages;
    qint64 skipped = 0;
    std::optional<ReplayFormat> format;
    // The chat-downloader array ends early: the text ends before the array does (a download cut off part
    // way) or stops being JSON somewhere (a stray byte, zero bytes left by a crash, more text after the
    // array). The whole items before that place were read; the item cut off inside is counted as skipped,
    // and so is whatever holds the damage.
    bool endsEarly = false;

    qsizetype count() const { return messages.size(); }
    bool isEmpty() const { return messages.isEmpty(); }
};

} // namespace corvalis
