// Any bytes given to the replay reader: it must never crash, hang or fail, it must read them as it reads the
// same text decoded first, every message it builds must survive the record's own JSON form, and its grammar
// check must agree with a second JSON parser.

#include "app/chat/replay/json_syntax.h"
#include "app/chat/replay/replay_importer.h"
#include "platform/json/json.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

void fail(const char* what, std::string_view detail)
{
    std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
    std::abort();
}

// The grammar check runs after simdjson's first stage has accepted the bytes; together they must decide as
// a strict JSON parser does. That parser refuses lone surrogate escapes and numbers too large for a double,
// which JSON's grammar allows, takes a NUL byte for the end of the text and skips a leading byte-order
// mark, so such texts are left out.
void compareGrammar(std::string_view text)
{
    simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(text.data(), text.size());
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc) || text.find('\0') != std::string_view::npos
        || text.substr(0, 3) == "\xEF\xBB\xBF")
        return;
    for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
        if (at + 2 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D'))
            return;
    }
    bool strict = true;
    try {
        (void)nlohmann::json::parse(text);
    } catch (const nlohmann::json::out_of_range&) {
        return;
    } catch (const nlohmann::json::exception&) {
        strict = false;
    }
    bool escapes = false;
    const bool valid = corvalis::replay::JsonSyntax::isValid(text, escapes);
    if (valid != strict)
        fail(valid ? "accepted text that is not JSON" : "refused JSON", text);
    if (valid && escapes != (text.find('\\') != std::string_view::npos))
        fail("escapes reported wrongly", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareGrammar(text);

    const corvalis::ReplayImportResult result
        = corvalis::ReplayImporter::parse(QByteArrayView(text.data(), qsizetype(size)));
    if (result.skipped < 0 || (!result.format && !result.messages.isEmpty()))
        fail("inconsistent result", text);

    // Bytes that are not UTF-8 are mended entry by entry; the result must be the one of decoding the whole
    // text first.
    const corvalis::ReplayImportResult decoded
        = corvalis::ReplayImporter::parse(QString::fromUtf8(text.data(), qsizetype(size)));
    if (decoded.skipped != result.skipped || decoded.format != result.format
        || decoded.messages.size() != result.messages.size())
        fail("differs from the decoded text", text);
    for (qsizetype i = 0; i < result.messages.size(); ++i) {
        if (decoded.messages[i].toJson() != result.messages[i].toJson())
            fail("a message differs from the decoded text's", text);
    }
    for (const corvalis::ChatMessage& message : result.messages) {
        const corvalis::Json written = message.toJson();
        const std::string dumped = written.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        corvalis::ChatMessage reread;
        try {
            reread = corvalis::ChatMessage::fromJson(corvalis::Json::parse(dumped));
        } catch (const std::exception& error) {
            fail(error.what(), dumped);
        }
        if (reread.toJson() != written)
            fail("a built message does not read back as written", dumped);
    }
    return 0;
}
