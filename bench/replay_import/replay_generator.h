#pragma once

#include <cstddef>
#include <string>

namespace corvalis::bench {

// Writes a yt-dlp live-chat replay of `lines` lines with the renderer shapes of a real stream (runs, custom
// emoji, badges, thumbnails, tracking clutter, a few per cent paid and membership events, some actions
// that carry no chat message). The same seed gives the same file. Viewers are made up.
struct ReplayGenerator {
    static std::size_t write(const std::string& path, int lines, unsigned seed = 20240301);
    // The same chat as a chat-downloader export: one JSON array of `items` simplified items, indented.
    static std::size_t writeChatDownloader(const std::string& path, int items, unsigned seed = 20240301);
};

} // namespace corvalis::bench
