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
    // The text ends before the chat-downloader array does (a download cut off part way): the whole items
    // before the cut were read, and one cut off inside is counted as skipped.
    bool endsEarly = false;

    qsizetype count() const { return messages.size(); }
    bool isEmpty() const { return messages.isEmpty(); }
};

} // namespace corvalis
