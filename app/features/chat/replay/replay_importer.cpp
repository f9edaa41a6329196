#include "app/features/chat/replay/replay_importer.h"

#include "app/features/chat/replay/chat_downloader_reader.h"
#include "app/features/chat/replay/json_syntax.h"
#include "app/features/chat/replay/ondemand_walker.h"
#include "app/features/chat/replay/replay_text.h"
#include "app/features/chat/replay/yt_dlp_line_reader.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>
#include <vector>

namespace corvalis {

namespace {

using replay::od::document;
using replay::od::parser;

// Lines are read in parallel in parts of at least this size, at most this many at once.
constexpr size_t minimumPartBytes = 8 << 20;
constexpr unsigned maximumParts = 8;

// The number of lines, estimated from the first megabyte, so a message list is allocated about once.
qsizetype estimateLines(std::string_view text)
{
    if (text.empty())
        return 0;
    const std::string_view sample = text.substr(0, 1 << 20);
    qsizetype lines = 1;
    const char* end = sample.data() + sample.size();
    for (const char* p = sample.data(); (p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))));
         ++p)
        ++lines;
    return qsizetype(double(lines) * double(text.size()) / double(sample.size()) * 1.05) + 16;
}

// Both forms read a document only once its text is known to be JSON: the first stage of the parser (in
// iterate) checks the bytes and the strings, JsonSyntax the grammar.
bool isJson(parser& jsonParser, simdjson::padded_string_view view, document& doc, bool& escapes)
{
    return !jsonParser.iterate(view).get(doc)
        && replay::JsonSyntax::isValid(std::string_view(view.data(), view.length()), escapes);
}

// Reads the lines of `part`, which ends where a line ends. `textEnd` is the end of the caller's whole text:
// simdjson reads up to SIMDJSON_PADDING bytes past a document, and the lines that follow serve as that
// padding (they are only read); only a line that ends too close to the end of the text is copied.
ReplayImportResult readLines(std::string_view part, const char* textEnd)
{
    ReplayImportResult result;
    result.format = ReplayFormat::ytDlp;
    result.messages.reserve(estimateLines(part));

    parser jsonParser;
    replay::YtDlpLineReader reader;
    simdjson::padded_string copy;
    const char* const end = part.data() + part.size();
    const char* p = part.data();
    while (p < end) {
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        const char* stop = newline ? newline : end;
        const auto* carriageReturn = static_cast<const char*>(std::memchr(p, '\r', size_t(stop - p)));
        const char* lineEnd = carriageReturn ? carriageReturn : stop;
        const std::string_view line
            = replay::ReplayText::trimmedUtf8(std::string_view(p, size_t(lineEnd - p)));
        p = lineEnd;
        if (p < end && *p == '\r' && p + 1 < end && p[1] == '\n')
            ++p;
        if (p < end)
            ++p;
        if (line.empty())
            continue;

        simdjson::padded_string_view view;
        const size_t room = size_t(textEnd - line.data());
        if (room - line.size() >= simdjson::SIMDJSON_PADDING) {
            view = simdjson::padded_string_view(line.data(), line.size(), room);
        } else {
            copy = simdjson::padded_string(line.data(), line.size());
            view = copy;
        }
        bool escapes = false;
        document doc;
        if (!isJson(jsonParser, view, doc, escapes)) {
            ++result.skipped;
            continue;
        }
        // Built in place: a message is large, and moving 100,000 of them adds up.
        result.messages.resize(result.messages.size() + 1);
        if (!reader.read(doc, escapes, result.messages.last())) {
            result.messages.removeLast();
            ++result.skipped;
        }
    }
    return result;
}

// Splits at line ends into parts of about equal size, one per available core, for a text large enough.
std::vector<std::string_view> partsOf(std::string_view text)
{
    // The cores this process may use (its affinity), not all the machine has.
    const auto cores = unsigned(std::max(1, QThread::idealThreadCount()));
    const auto count
        = size_t(std::min({ cores, maximumParts, unsigned(text.size() / minimumPartBytes) + 1 }));
    std::vector<std::string_view> parts;
    const char* const end = text.data() + text.size();
    const char* begin = text.data();
    for (size_t i = 1; i < count && begin < end; ++i) {
        const char* target = text.data() + text.size() / count * i;
        if (target <= begin)
            continue;
        // A "\n" always ends a line, whatever came before it.
        const auto* newline = static_cast<const char*>(std::memchr(target, '\n', size_t(end - target)));
        if (!newline)
            break;
        parts.emplace_back(begin, size_t(newline + 1 - begin));
        begin = newline + 1;
    }
    parts.emplace_back(begin, size_t(end - begin));
    return parts;
}

ReplayImportResult parseJsonLines(std::string_view text)
{
    const char* const textEnd = text.data() + text.size();
    const std::vector<std::string_view> parts = partsOf(text);
    if (parts.size() == 1)
        return readLines(text, textEnd);

    // The parts share nothing but the text, which they only read; each is read by a thread of its own and
    // the results are joined in file order.
    std::vector<ReplayImportResult> results(parts.size());
    std::vector<std::exception_ptr> errors(parts.size());
    auto readPart = [&](size_t i) {
        try {
            results[i] = readLines(parts[i], textEnd);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    try {
        for (size_t i = 1; i < parts.size(); ++i)
            threads.emplace_back(readPart, i);
    } catch (const std::system_error&) {
        // No more threads to be had: the rest is read here.
    }
    readPart(0);
    for (size_t i = threads.size() + 1; i < parts.size(); ++i)
        readPart(i);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }

    // Each part's list is let go as soon as it is moved, so the joined list and the parts' lists are not
    // all in memory at once.
    ReplayImportResult result;
    result.format = ReplayFormat::ytDlp;
    qsizetype total = 0;
    for (const ReplayImportResult& part : results)
        total += part.messages.size();
    result.messages.reserve(total);
    for (ReplayImportResult& part : results) {
        for (ChatMessage& message : part.messages)
            result.messages.append(std::move(message));
        part.messages = {};
        result.skipped += part.skipped;
    }
    return result;
}

ReplayImportResult parseJsonArray(std::string_view text)
{
    const simdjson::padded_string copy(text.data(), text.size());
    parser jsonParser;
    document doc;
    bool escapes = false;
    if (!isJson(jsonParser, copy, doc, escapes))
        return { {}, 1, std::nullopt };
    return replay::ChatDownloaderReader::read(doc, escapes);
}

} // namespace

ReplayImportResult ReplayImporter::parse(QByteArrayView utf8)
{
    const std::string_view text(utf8.data(), size_t(utf8.size()));
    const std::string_view rest = replay::ReplayText::trimmedLeftUtf8(text);
    if (rest.empty())
        return {};
    if (rest.front() == '[')
        return parseJsonArray(rest);
    return parseJsonLines(text);
}

ReplayImportResult ReplayImporter::parse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(QByteArrayView(utf8));
}

} // namespace corvalis
