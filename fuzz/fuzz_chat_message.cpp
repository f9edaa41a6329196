// Any JSON given to the chat record's reader, read as a backend answer is (tolerantly): it either builds a
// record or throws json::FormatError, and a record it builds writes a form that reads back to the same
// record.

#include "app/chat/data/chat_message.h"
#include "platform/json/json.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<corvalis::Json> json
        = corvalis::json::tryParseTolerant(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!json) // not JSON even when mended
        return 0;

    corvalis::ChatMessage message;
    try {
        message = corvalis::ChatMessage::fromJson(*json);
    } catch (const corvalis::json::FormatError&) {
        return 0;
    }
    (void)message.isHighlightEvent();
    (void)message.membershipLabel();

    const corvalis::Json written = message.toJson();
    const std::string dumped = written.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    try {
        const corvalis::ChatMessage reread = corvalis::ChatMessage::fromJson(corvalis::Json::parse(dumped));
        if (reread.toJson() != written) {
            std::fprintf(stderr, "does not read back as written: %s\n", dumped.c_str());
            std::abort();
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "written form does not read back (%s): %s\n", error.what(), dumped.c_str());
        std::abort();
    }
    return 0;
}
