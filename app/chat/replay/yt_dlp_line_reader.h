#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/replay/index_walker.h"
#include "app/chat/replay/ondemand_walker.h"

#include <memory>

namespace corvalis::replay {

// Reads the lines of one yt-dlp live-chat file: each a JSON object wrapping the chat's raw actions, of which
// the first usable one becomes the line's message. One reader serves a whole file, so that the texts that
// repeat from line to line (author names, avatars, channel ids) are decoded and stored once.
class YtDlpLineReader {
public:
    // `textBytes`: about how much of the file this reader will read, so that it can make room for its
    // texts up front.
    explicit YtDlpLineReader(size_t textBytes = 0);
    ~YtDlpLineReader();
    YtDlpLineReader(const YtDlpLineReader&) = delete;
    YtDlpLineReader& operator=(const YtDlpLineReader&) = delete;

    // The line must be valid JSON (JsonSyntax); `escapes` tells whether it holds a backslash. Fills `out`
    // and returns true when the line gives a message.
    bool read(od::document& document, bool escapes, ChatMessage& out);

    enum class Read {
        message, // `out` holds the line's message
        none, // the line gives no message
        fromText, // the line holds what only its text as written gives: read it with the other read()
    };
    // The line as simdjson's own parser built it, which checked it whole. `out` is left half-filled unless
    // the line gives a message.
    Read read(const simdjson::dom::document& document, ChatMessage& out);
    // The line as simdjson's first stage indexed it, its grammar checked. The same outcomes.
    Read read(const IndexedText& line, ChatMessage& out);

    struct Shared; // what lasts from line to line

private:
    std::unique_ptr<Shared> shared_;
};

} // namespace corvalis::replay
