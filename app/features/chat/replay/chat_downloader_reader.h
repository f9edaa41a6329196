#pragma once

#include "app/features/chat/replay/ondemand_walker.h"
#include "app/features/chat/replay/replay_import_result.h"

namespace corvalis::replay {

// A chat-downloader export: one JSON array of simplified chat items, of which only the chat text is read.
class ChatDownloaderReader {
public:
    // The text must be valid JSON (JsonSyntax); `escapes` tells whether it holds a backslash. A root that
    // is not an array gives no messages, one skipped entry and no format.
    static ReplayImportResult read(od::document& document, bool escapes);
};

} // namespace corvalis::replay
