// Any bytes given to the replay reader: it must never crash, hang or fail, it must read them as it reads the
// same text decoded first, every message it builds must survive the record's own JSON form, its grammar
// checks must agree with a second JSON parser and with each other, and a line must read the same through
// simdjson's index as on demand.

#include "app/chat/replay/json_syntax.h"
#include "app/chat/replay/replay_importer.h"
#include "app/chat/replay/yt_dlp_line_reader.h"
#include "platform/json/json.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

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

// The grammar checked over simdjson's first-stage index decides as the check over the bytes wherever it
// decides at all, and a text it accepts reads to the same message through the index as on demand.
void compareIndexed(std::string_view text)
{
    static std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1;
    if (!stage1
        && simdjson::get_active_implementation()->create_dom_parser_implementation(1 << 17, 1024, stage1))
        std::abort();
    const simdjson::padded_string padded(text.data(), text.size());
    if (text.size() > stage1->capacity()
        || stage1->stage1(
            reinterpret_cast<const uint8_t*>(padded.data()), text.size(), simdjson::stage1_mode::regular))
        return;
    const size_t count = stage1->n_structural_indexes;
    std::vector<uint32_t> closing(count + 1);
    const bool backslash = std::memchr(text.data(), '\\', text.size()) != nullptr;
    using Indexed = corvalis::replay::JsonSyntax::Indexed;
    const std::string_view view(padded.data(), text.size());
    const Indexed verdict = corvalis::replay::JsonSyntax::checkIndexed(
        view, stage1->structural_indexes.get(), count, backslash, closing.data());
    bool escapes = false;
    const bool valid = corvalis::replay::JsonSyntax::isValid(text, escapes);
    if (verdict == Indexed::unsure)
        return;
    if ((verdict == Indexed::valid) != valid)
        fail(valid ? "the index check refused JSON" : "the index check accepted text that is not JSON", text);
    if (!valid)
        return;
    corvalis::replay::YtDlpLineReader byIndex, onDemand;
    corvalis::ChatMessage viaIndex, read;
    const corvalis::replay::IndexedText indexed { view, stage1->structural_indexes.get(), count,
        closing.data(), backslash };
    using Read = corvalis::replay::YtDlpLineReader::Read;
    const Read fromIndex = byIndex.read(indexed, viaIndex);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    if (parser.iterate(padded).get(doc))
        return;
    const bool gave = onDemand.read(doc, escapes, read);
    if (fromIndex == Read::fromText)
        return;
    if ((fromIndex == Read::message) != gave || (gave && viaIndex.toJson() != read.toJson()))
        fail("reads otherwise through the index", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    compareGrammar(text);
    compareIndexed(text);
    // And each line on its own, as the reader of lines meets it.
    for (size_t begin = 0; begin < size;) {
        const size_t end = std::min(text.find_first_of("\r\n", begin), size);
        if (end - begin < size)
            compareIndexed(text.substr(begin, end - begin));
        begin = end + 1;
    }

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
