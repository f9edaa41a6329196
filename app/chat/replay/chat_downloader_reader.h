#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/replay/ondemand_walker.h"

namespace corvalis::replay {

// The items of a chat-downloader export (one JSON array of simplified chat items), of which only the chat
// text is read. Each item is read as a document of its own, so a large array never has to be parsed as a
// whole.
class ChatDownloaderReader {
public:
    // The item's text must be valid JSON (JsonSyntax); `escapes` tells whether it holds a backslash. Fills
    // `out` and returns true when the item gives a message. The texts are kept in `texts`.
    static bool read(od::document& item, bool escapes, ChatMessage& out, TextStore& texts);
};

} // namespace corvalis::replay
