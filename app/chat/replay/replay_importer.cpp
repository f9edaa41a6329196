#include "app/chat/replay/replay_importer.h"

#include "app/chat/replay/chat_downloader_reader.h"
#include "app/chat/replay/json_syntax.h"
#include "app/chat/replay/large_pages.h"
#include "app/chat/replay/ondemand_walker.h"
#include "app/chat/replay/replay_text.h"
#include "app/chat/replay/yt_dlp_line_reader.h"
#include "platform/json/json.h"

#include <QFile>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif
#if defined(Q_OS_UNIX)
#include <cerrno>
#include <unistd.h>
#endif

namespace corvalis {

namespace {

using replay::od::document;
using replay::od::parser;

// Text is read in chunks of about this size: the unit of work handed to a thread, of progress, of checking
// for cancellation and of giving mapped pages back.
constexpr size_t chunkBytes = 1 << 20;
// Pages of a mapped file that have been read are handed back in steps of about this size.
constexpr size_t releaseBytes = 8 << 20;
// Lines are read on several threads for a text of at least this size per thread, at most this many.
constexpr size_t minimumBytesPerThread = 8 << 20;
constexpr unsigned maximumThreads = 8;

// The first "\r" or "\n" at or after `p`; `end` when there is none.
const char* lineEnd(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const auto ends = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, newline), _mm_cmpeq_epi8(bytes, carriageReturn));
    };
    // Lines are long (a kilobyte or two): sixty-four bytes are looked at in one step, and only a step that
    // holds a line end is looked at again sixteen bytes at a time.
    while (end - p >= 64) {
        // The text is read once, front to back, mostly from memory: asking for it well ahead keeps the
        // reading from waiting for it (the processor's own look-ahead stops at every page).
        __builtin_prefetch(p + 2048);
        const __m128i any
            = _mm_or_si128(_mm_or_si128(ends(p), ends(p + 16)), _mm_or_si128(ends(p + 32), ends(p + 48)));
        if (_mm_movemask_epi8(any))
            break;
        p += 64;
    }
    while (end - p >= 16) {
        if (const int mask = _mm_movemask_epi8(ends(p)))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Past the line end at `p` ("\r\n" counts as one); `p` must be `end` or at a "\r" or "\n".
const char* pastLineEnd(const char* p, const char* end)
{
    if (p == end)
        return p;
    if (*p == '\r' && p + 1 < end && p[1] == '\n')
        return p + 2;
    return p + 1;
}

// The first place at or after `p` where a line begins; `end` when no line begins after `p`.
const char* lineStartFrom(const char* begin, const char* p, const char* end)
{
    while (p < end) {
        if (p == begin || p[-1] == '\n' || (p[-1] == '\r' && *p != '\n'))
            return p;
        // Inside a line, or between the two bytes of a "\r\n".
        p = pastLineEnd(lineEnd(p, end), end);
    }
    return end;
}

// What every reading thread of one import shares: the caller's control, how far the import got, and
// whether the text is a mapping of the import's own whose pages may be given back once read.
class Reading {
public:
    Reading(std::string_view text, const ReplayImportControl& control, bool ownMapping)
        : text_(text)
        , control_(control)
        , ownMapping_(ownMapping)
    {
#if defined(Q_OS_LINUX)
        pageSize_ = size_t(sysconf(_SC_PAGESIZE));
#endif
    }

    bool cancelled() const { return control_.cancel && control_.cancel->load(std::memory_order_relaxed); }

    // `bytes` from the start of the text are read. Called one at a time, in increasing order.
    void reached(qint64 bytes)
    {
        if (bytes <= reported_)
            return;
        reported_ = bytes;
        if (control_.progress)
            control_.progress(bytes, qint64(text_.size()));
    }
    void finished() { reached(qint64(text_.size())); }

    // Everything before `done` is read and will not be needed again. A mapped file's pages stay in the
    // system's file cache, so handing them back costs nothing, and reading one again (as the parser's
    // look-ahead past a neighbouring chunk may) only maps it in again. They are handed back a few
    // megabytes at a time: each call also makes every core that runs one of the import's threads drop its
    // cached page mappings. Called one at a time, in increasing order.
    void releaseBefore([[maybe_unused]] const char* done)
    {
#if defined(Q_OS_LINUX)
        if (!ownMapping_ || pageSize_ == 0 || done - released_ < std::ptrdiff_t(releaseBytes))
            return;
        const auto first = (quintptr(released_) + pageSize_ - 1) / pageSize_ * pageSize_;
        const auto last = quintptr(done) / pageSize_ * pageSize_;
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
        released_ = done;
#endif
    }

    // The bytes from `begin` to `end` are about to be read: a mapped file's pages are mapped in with one
    // call rather than one fault at a time.
    void prepare([[maybe_unused]] const char* begin, [[maybe_unused]] const char* end) const
    {
#if defined(Q_OS_LINUX) && defined(MADV_POPULATE_READ)
        if (!ownMapping_ || pageSize_ == 0)
            return;
        const auto first = quintptr(begin) / pageSize_ * pageSize_;
        const auto last = std::min(quintptr(end), quintptr(text_.data() + text_.size()));
        // A system too old for it says so, and the pages are faulted in as they are read.
        if (last > first)
            madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_READ);
#endif
    }

    std::string_view text() const { return text_; }

    // The file the text is a mapping of, when there is one: where the chunks start is probed in it rather
    // than in the mapping, whose pages the probes would map in, and several threads read their lines from
    // it; -1 otherwise.
    int file() const { return file_; }
    void setFile(int descriptor) { file_ = descriptor; }
    // Set when reading the file failed; what errno said.
    void failed(int error)
    {
        int none = 0;
        error_.compare_exchange_strong(none, error);
    }
    int error() const { return error_.load(); }

private:
    std::string_view text_;
    const ReplayImportControl& control_;
    bool ownMapping_;
    int file_ = -1;
    std::atomic<int> error_ { 0 };
    size_t pageSize_ = 0;
    const char* released_ = text_.data();
    qint64 reported_ = -1;
};

#if defined(Q_OS_UNIX)
// One thread's copy of the chunk it reads, with room for the JSON parser's look-ahead after it. When several
// threads read, a chunk of lines is read from the file rather than from its mapping: mapping the pages in,
// and handing them back once read (which makes every core that runs one of the import's threads drop its
// cached page mappings), costs more than copying the bytes, and the copies take no memory beyond this
// buffer.
class ChunkBuffer {
public:
    ChunkBuffer() = default;
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    ~ChunkBuffer() { replay::LargePages::free(data_); }

    // The `size` bytes at `offset` of the file, followed by the parser's padding; fewer when the file has
    // become shorter meanwhile. Empty with `error` set when reading fails.
    std::string_view read(int file, qint64 offset, size_t size, int& error)
    {
        if (!reserve(size + simdjson::SIMDJSON_PADDING)) {
            error = ENOMEM;
            return {};
        }
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(file, data_ + done, size - done, off_t(offset + qint64(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                return {};
            }
            if (n == 0)
                break;
            done += size_t(n);
        }
        std::memset(data_ + done, ' ', simdjson::SIMDJSON_PADDING);
        return { data_, done };
    }
    // Where the padding after the bytes read last ends.
    const char* end(std::string_view read) const
    {
        return read.data() + read.size() + simdjson::SIMDJSON_PADDING;
    }

private:
    bool reserve(size_t bytes)
    {
        if (bytes <= capacity_)
            return true;
        // In large pages: a few hundred small pages per chunk would each be faulted in on their own.
        size_t capacity = bytes;
        void* data = replay::LargePages::allocate(capacity);
        if (!data)
            return false;
        replay::LargePages::free(data_);
        data_ = static_cast<char*>(data);
        capacity_ = capacity;
        return true;
    }

    char* data_ = nullptr;
    size_t capacity_ = 0;
};
#endif

// Parses one entry (a line or an array item) of a text in place: simdjson reads up to SIMDJSON_PADDING
// bytes past a document, and the text that follows serves as that padding (it is only read); only an entry
// that ends too close to the end of the text is copied.
class EntryParser {
public:
    // False when the entry is not JSON. Without `checkGrammar` the entry's grammar is known to be good and
    // `escapes` must already be set.
    bool parse(std::string_view entry, const char* textEnd, bool checkGrammar, document& doc, bool& escapes)
    {
        simdjson::padded_string_view view;
        const size_t room = size_t(textEnd - entry.data());
        if (room - entry.size() >= simdjson::SIMDJSON_PADDING) {
            view = simdjson::padded_string_view(entry.data(), entry.size(), room);
        } else {
            copy_ = simdjson::padded_string(entry.data(), entry.size());
            view = copy_;
        }
        // The parser's first stage checks the UTF-8 and the strings; JsonSyntax the grammar.
        if (parser_.iterate(view).get(doc)) {
            if (simdjson::validate_utf8(entry.data(), entry.size()))
                return false;
            // Bytes that are not UTF-8 become U+FFFD and the entry is read again, as if the file had been
            // decoded as a whole first; no other entry pays for it.
            const QByteArray repaired = json::utf8Text(entry).toUtf8();
            copy_ = simdjson::padded_string(repaired.constData(), size_t(repaired.size()));
            view = copy_;
            if (parser_.iterate(view).get(doc))
                return false;
        }
        return !checkGrammar
            || replay::JsonSyntax::isValid(std::string_view(view.data(), view.length()), escapes);
    }

    // The entry checked whole and built by simdjson's own parser, in one pass; false when the parser
    // refuses it (it is then read with parse(), which decides: the parser also refuses what is JSON but
    // beyond what it holds, such as numbers too large for it, lone surrogate escapes or bytes that are not
    // UTF-8).
    bool build(std::string_view entry, const char* textEnd)
    {
        // The parser's buffers grow to the largest entry it is given: a line of many megabytes is read
        // on demand instead, in far less memory.
        if (entry.size() > maximumBuiltBytes)
            return false;
        const size_t room = size_t(textEnd - entry.data());
        if (room - entry.size() >= simdjson::SIMDJSON_PADDING)
            return !builder_.parse(entry.data(), entry.size(), false).error();
        copy_ = simdjson::padded_string(entry.data(), entry.size());
        return !builder_.parse(copy_.data(), copy_.size(), false).error();
    }
    // What build() built last, until the next entry is built.
    const simdjson::dom::document& built() const { return builder_.doc; }

    // The entry indexed by simdjson's first stage and its grammar checked over the index; false when the
    // first stage refuses it or the check does not find it JSON (it is then read with parse(), which
    // decides). `out` holds until the next entry.
    bool index(std::string_view entry, const char* textEnd, replay::IndexedText& out)
    {
        // The index takes four bytes for every byte of the largest entry it was given.
        if (entry.size() > maximumBuiltBytes)
            return false;
        // Strings with escapes are decoded by the parser that builds the document in the same pass, and
        // an author written with escapes is found again only among decoded texts: such a line is quicker
        // built.
        if (std::memchr(entry.data(), '\\', entry.size()))
            return false;
        const char* data = entry.data();
        if (size_t(textEnd - entry.data()) - entry.size() < simdjson::SIMDJSON_PADDING) {
            copy_ = simdjson::padded_string(entry.data(), entry.size());
            data = copy_.data();
        }
        if (!stage1_ || stage1_->capacity() < entry.size()) {
            const size_t capacity = std::max(entry.size(), size_t(16) << 10);
            const auto error = stage1_
                ? stage1_->allocate(capacity, simdjson::DEFAULT_MAX_DEPTH)
                : simdjson::get_active_implementation()->create_dom_parser_implementation(
                    capacity, simdjson::DEFAULT_MAX_DEPTH, stage1_);
            if (error) {
                stage1_.reset();
                return false;
            }
        }
        if (stage1_->stage1(
                reinterpret_cast<const uint8_t*>(data), entry.size(), simdjson::stage1_mode::regular))
            return false;
        const size_t count = stage1_->n_structural_indexes;
        if (closing_.size() < count)
            closing_.resize(std::max(count, closing_.size() * 2));
        const std::string_view text(data, entry.size());
        const uint32_t* indexes = stage1_->structural_indexes.get();
        if (replay::JsonSyntax::checkIndexed(text, indexes, count, false, closing_.data())
            != replay::JsonSyntax::Indexed::valid)
            return false;
        out = { text, indexes, count, closing_.data(), false };
        return true;
    }

private:
    static constexpr size_t maximumBuiltBytes = 256 << 10;

    parser parser_;
    simdjson::dom::parser builder_;
    std::unique_ptr<simdjson::internal::dom_parser_implementation> stage1_;
    std::vector<uint32_t> closing_;
    simdjson::padded_string copy_;
};

// Asks for large pages for memory about to be filled: tens of megabytes of messages would otherwise be
// faulted in four kilobytes at a time, which costs more than writing them.
template <typename T> void adviseLargePages([[maybe_unused]] T* begin, [[maybe_unused]] qsizetype count)
{
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
    constexpr quintptr large = quintptr(2) << 20;
    const auto first = (quintptr(begin) + large - 1) & ~(large - 1);
    const auto last = (quintptr(begin + count)) & ~(large - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

// Grows the result's list to hold what the rest of the text is likely to give, judged from what the text so
// far gave, so that the large list of a large file is allocated about once. Room not used is never
// touched, so it costs address space, not memory.
void makeRoom(QList<ChatMessage>& messages, qsizetype adding, qint64 bytesDone, qint64 bytesTotal)
{
    const qsizetype needed = messages.size() + adding;
    if (needed <= messages.capacity())
        return;
    const double perByte = double(needed) / double(std::max<qint64>(bytesDone, 1));
    messages.reserve(std::max(needed, qsizetype(perByte * double(bytesTotal) * 1.1) + 16));
    adviseLargePages(messages.data() + messages.size(), messages.capacity() - messages.size());
}

// The whole text's result, grown as makeRoom() judges while a single thread reads the text in order.
class ResultSink {
public:
    ResultSink(ReplayImportResult& result, qint64 total)
        : result_(result)
        , total_(total)
    {
    }
    // `done`: how far into the whole text the line just read ends.
    ChatMessage& add(qint64 done)
    {
        makeRoom(result_.messages, 1, done, total_);
        // Built in place: a message is large, and moving 100,000 of them adds up.
        result_.messages.resize(result_.messages.size() + 1);
        return result_.messages.last();
    }
    void removeLast() { result_.messages.removeLast(); }
    void skip() { ++result_.skipped; }

private:
    ReplayImportResult& result_;
    qint64 total_;
};

// Reads the lines of `chunk`, which begins and ends where lines do and is followed by readable bytes up to
// `textEnd`; `offset` is where the chunk begins in the whole text.
// With `cutTail`, the chunk ends inside a line that runs on past maximumEntryBytes: its start, the chunk's
// last piece, is counted as skipped.
//
// A line is read the quickest way that holds for it: through the first stage's index, its grammar checked
// token by token, when it has no escapes (most lines); built as a document when it has; on demand from its
// text when neither takes it, which decides.
template <typename Sink>
void readLines(std::string_view chunk, qint64 offset, const char* textEnd, EntryParser& entries,
    replay::YtDlpLineReader& reader, Sink& sink, bool cutTail = false)
{
    const char* const end = chunk.data() + chunk.size();
    const char* p = chunk.data();
    while (p < end) {
        const char* stop = lineEnd(p, end);
        const size_t length = size_t(stop - p);
        const std::string_view line = replay::ReplayText::trimmedUtf8(std::string_view(p, length));
        p = pastLineEnd(stop, end);
        if (length > ReplayImporter::maximumEntryBytes || (cutTail && stop == end)) {
            sink.skip();
            continue;
        }
        if (line.empty())
            continue;
        replay::IndexedText indexed;
        const bool isIndexed = entries.index(line, textEnd, indexed);
        if (isIndexed || entries.build(line, textEnd)) {
            using Read = replay::YtDlpLineReader::Read;
            ChatMessage& message = sink.add(offset + (p - chunk.data()));
            const Read read
                = isIndexed ? reader.read(indexed, message) : reader.read(entries.built(), message);
            if (read == Read::message)
                continue;
            sink.removeLast();
            if (read == Read::none) {
                sink.skip();
                continue;
            }
        }
        document doc;
        bool escapes = false;
        if (!entries.parse(line, textEnd, true, doc, escapes)) {
            sink.skip();
            continue;
        }
        if (!reader.read(doc, escapes, sink.add(offset + (p - chunk.data())))) {
            sink.removeLast();
            sink.skip();
        }
    }
}

#if defined(Q_OS_UNIX)
// Where the first line at or after `at` begins in the file, read a window at a time: the same place
// lineStartFrom() finds in the text. The file's size when no line begins after `at`; -1 with `error` set
// when reading fails.
qint64 fileLineStartFrom(int file, qint64 at, qint64 size, int& error)
{
    if (at <= 0)
        return 0;
    constexpr size_t windowBytes = 16 << 10;
    char window[windowBytes + 1];
    // From the byte before `at`: a line begins right after a line end, "\r\n" counting as one.
    qint64 from = at - 1;
    while (from < size) {
        const ssize_t n
            = ::pread(file, window, size_t(std::min<qint64>(windowBytes, size - from)), off_t(from));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            return -1;
        }
        if (n == 0)
            return size; // shortened meanwhile
        const char* found = lineEnd(window, window + n);
        if (found == window + n) {
            from += n;
            continue;
        }
        const qint64 end = from + (found - window);
        if (*found == '\n' || end + 1 >= size)
            return std::min(end + 1, size);
        char next = 0;
        if (found + 1 < window + n) {
            next = found[1];
        } else {
            ssize_t one;
            while ((one = ::pread(file, &next, 1, off_t(end + 1))) < 0 && errno == EINTR) { }
            if (one < 0) {
                error = errno;
                return -1;
            }
        }
        return next == '\n' ? std::min(end + 2, size) : end + 1;
    }
    return size;
}
#endif

// Where the chunks begin, as offsets into the text: about every chunkBytes, moved on to where a line
// begins. Linear in the text whatever its line ends, also for a line far longer than a chunk. A file is
// probed with reads of a few kilobytes instead of through its mapping, of which the lines never touch a
// page. Empty when reading the file fails.
//
// A chunk whose last line runs on past maximumEntryBytes is read only up to the chunk boundary inside
// that line (`cuts`, one per chunk, -1 for a chunk read whole): the line is skipped unread, so a file of
// junk without line ends is never held.
struct Chunks {
    std::vector<qint64> starts; // and the text's size after the last
    std::vector<qint64> cuts;
};

Chunks chunkStarts(const Reading& reading, int& error)
{
    const std::string_view text = reading.text();
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const auto size = qint64(text.size());
    Chunks chunks;
    chunks.starts.push_back(0);
    chunks.cuts.push_back(-1);
    for (qint64 at = qint64(chunkBytes); at < size; at += qint64(chunkBytes)) {
        const qint64 from = std::max(at, chunks.starts.back());
        qint64 start = 0;
#if defined(Q_OS_UNIX)
        if (reading.file() >= 0) {
            start = fileLineStartFrom(reading.file(), from, size, error);
            if (start < 0)
                return {};
        } else
#endif
            start = lineStartFrom(begin, begin + from, end) - begin;
        // The line holding `at` began before it and ends at most two bytes (its line end) before `start`.
        if (from == at && start - at >= qint64(ReplayImporter::maximumEntryBytes) + 2)
            chunks.cuts.back() = at;
        if (start == size)
            break;
        if (start != chunks.starts.back()) {
            chunks.starts.push_back(start);
            chunks.cuts.push_back(-1);
        }
    }
    chunks.starts.push_back(size);
    return chunks;
}

// Where the lists of the chunks being read get their first room: a few of them share a large page, which
// a chunk of lines of the usual length does not outgrow. Freed with the last list, at the end of the import.
class MessageRoom {
public:
    static constexpr size_t sliceBytes = replay::LargePages::pageBytes / 4;

    MessageRoom() = default;
    MessageRoom(const MessageRoom&) = delete;
    MessageRoom& operator=(const MessageRoom&) = delete;
    ~MessageRoom()
    {
        for (void* page : pages_)
            replay::LargePages::free(page);
    }

    void* take()
    {
        const std::lock_guard lock(taking_);
        if (next_ == end_) {
            size_t bytes = replay::LargePages::pageBytes;
            next_ = static_cast<char*>(replay::LargePages::allocate(bytes));
            if (!next_)
                throw std::bad_alloc();
            pages_.push_back(next_);
            end_ = next_ + bytes;
        }
        void* slice = next_;
        next_ += sliceBytes;
        return slice;
    }

private:
    std::mutex taking_;
    std::vector<void*> pages_;
    char* next_ = nullptr;
    char* end_ = nullptr;
};

// One chunk's messages until they join the result, in large pages (see LargePages): the lists of the few
// chunks being read at a time are used again for later chunks, so that their memory is faulted in once.
class MessageBuffer {
public:
    explicit MessageBuffer(MessageRoom* room = nullptr)
        : room_(room)
    {
    }
    MessageBuffer(MessageBuffer&& other) noexcept
        : room_(other.room_)
        , data_(std::exchange(other.data_, nullptr))
        , size_(std::exchange(other.size_, 0))
        , capacity_(std::exchange(other.capacity_, 0))
        , ownsData_(std::exchange(other.ownsData_, false))
    {
    }
    MessageBuffer& operator=(MessageBuffer&& other) noexcept
    {
        std::swap(room_, other.room_);
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(ownsData_, other.ownsData_);
        return *this;
    }
    ~MessageBuffer()
    {
        clear();
        if (ownsData_)
            replay::LargePages::free(data_);
    }

    qsizetype size() const { return qsizetype(size_); }
    ChatMessage* begin() { return data_; }
    ChatMessage* end() { return data_ + size_; }

    // A new default message at the end.
    ChatMessage& add()
    {
        if (size_ == capacity_)
            grow();
        return *new (data_ + size_++) ChatMessage;
    }
    void removeLast() { data_[--size_].~ChatMessage(); }
    void clear()
    {
        std::destroy(data_, data_ + size_);
        size_ = 0;
    }

private:
    void grow()
    {
        // The first room comes from the shared pages; a list that outgrows it gets pages of its own.
        const bool fromRoom = !data_ && room_;
        size_t bytes = MessageRoom::sliceBytes;
        ChatMessage* data = nullptr;
        if (fromRoom) {
            data = static_cast<ChatMessage*>(room_->take());
        } else {
            bytes = std::max(capacity_ * 2 * sizeof(ChatMessage), bytes);
            data = static_cast<ChatMessage*>(replay::LargePages::allocate(bytes));
            if (!data)
                throw std::bad_alloc();
        }
        std::uninitialized_move(data_, data_ + size_, data);
        std::destroy(data_, data_ + size_);
        if (ownsData_)
            replay::LargePages::free(data_);
        ownsData_ = !fromRoom;
        data_ = data;
        capacity_ = bytes / sizeof(ChatMessage);
    }

    MessageRoom* room_;
    ChatMessage* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool ownsData_ = false;
};

// The result's list while the chunks join it: each chunk is given its place in file order, and its messages
// are moved there by the thread that joined it, with no lock held, so that the threads fill (and fault in)
// the list side by side. Its room, in large pages, is allocated ahead for what the text is likely to give.
class PlacedMessages {
public:
    PlacedMessages() = default;
    PlacedMessages(const PlacedMessages&) = delete;
    PlacedMessages& operator=(const PlacedMessages&) = delete;
    ~PlacedMessages() { release(); }

    ChatMessage* data() const { return data_; }
    qsizetype size() const { return placed_; }
    bool fits(qsizetype count) const { return placed_ + count <= capacity_; }
    // Where `count` messages go; they must fit.
    qsizetype place(qsizetype count)
    {
        const qsizetype at = placed_;
        placed_ += count;
        return at;
    }
    // Room for `capacity` messages in all. Every message placed so far must be in its place.
    void reserve(qsizetype capacity)
    {
        // Allocated with a large page to spare, so that the messages can start at (about) a large page
        // boundary: the pages before the first boundary would be faulted in four kilobytes at a time.
        constexpr auto large = quintptr(replay::LargePages::pageBytes);
        const qsizetype spare = qsizetype(large / sizeof(ChatMessage)) + 1;
        auto [header, begin] = QTypedArrayData<ChatMessage>::allocate(capacity + spare);
        if (!header)
            qBadAlloc();
        const auto boundary = (quintptr(begin) + large - 1) & ~(large - 1);
        ChatMessage* data
            = begin + (boundary - quintptr(begin) + sizeof(ChatMessage) - 1) / sizeof(ChatMessage);
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
        const auto last = quintptr(data + capacity) & ~(large - 1);
        if (last > boundary)
            madvise(reinterpret_cast<void*>(boundary), last - boundary, MADV_HUGEPAGE);
#endif
        std::uninitialized_move(data_, data_ + placed_, data);
        std::destroy(data_, data_ + placed_);
        if (header_)
            QTypedArrayData<ChatMessage>::deallocate(header_);
        header_ = header;
        data_ = data;
        capacity_ = capacity;
    }
    // The messages placed, every one of them in its place, as a list.
    QList<ChatMessage> take()
    {
        if (!header_)
            return {};
        QList<ChatMessage> messages(QArrayDataPointer<ChatMessage>(header_, data_, placed_));
        header_ = nullptr;
        data_ = nullptr;
        placed_ = capacity_ = 0;
        return messages;
    }

private:
    void release()
    {
        std::destroy(data_, data_ + placed_);
        if (header_)
            QTypedArrayData<ChatMessage>::deallocate(header_);
    }

    QTypedArrayData<ChatMessage>* header_ = nullptr;
    ChatMessage* data_ = nullptr;
    qsizetype placed_ = 0;
    qsizetype capacity_ = 0;
};

// One chunk's messages and skipped lines, until they join the result.
struct Part {
    MessageBuffer messages;
    qint64 skipped = 0;

    ChatMessage& add(qint64 /*done*/) { return messages.add(); }
    void removeLast() { messages.removeLast(); }
    void skip() { ++skipped; }
};

// The lines of the text, in chunks shared out among a few threads as they become free. Each chunk's
// messages join the result, in file order, as soon as the chunks before it have joined, so the result's
// list and the chunks' lists are never all in memory at once.
ReplayImportResult parseJsonLines(Reading& reading)
{
    const std::string_view text = reading.text();
    const char* const textEnd = text.data() + text.size();
    const auto total = qint64(text.size());
    int error = 0;
    const Chunks chunking = chunkStarts(reading, error);
    if (error) {
        reading.failed(error);
        return {};
    }
    const std::vector<qint64>& starts = chunking.starts;
    const size_t chunks = starts.size() - 1;
    // The cores this process may use (its affinity), not all the machine has.
    const auto cores = unsigned(std::max(1, QThread::idealThreadCount()));
    const auto threadCount = std::min(
        { size_t(cores), size_t(maximumThreads), text.size() / minimumBytesPerThread + 1, chunks });
    // A single thread reads straight from the mapping: with no other thread of the import to drop its
    // cached page mappings when pages are handed back, mapping them in costs less than copying them. Pages
    // of the text are handed back only when the lines are read from them.
    const bool fromText = reading.file() < 0 || threadCount == 1;

    ReplayImportResult result;
    result.format = ReplayFormat::ytDlp;
    std::mutex joining;
    // A thread reads no chunk this far past the first one not joined yet: when the thread that reads that
    // one is held up (the system gives its core to another program), the others would otherwise keep the
    // messages of every chunk they read meanwhile.
    const size_t ahead = 4 * threadCount;
    std::condition_variable joinedMore;
    MessageRoom room;
    std::vector<std::optional<Part>> waiting(chunks);
    std::vector<MessageBuffer> spare; // the joined chunks' emptied lists

    size_t joined = 0;
    std::atomic<size_t> nextChunk { 0 };
    std::atomic<bool> stopped { false };
    std::vector<std::exception_ptr> errors(threadCount);

    // Every thread stops at its next chunk; those waiting to read one stop waiting.
    auto stop = [&] {
        const std::lock_guard lock(joining);
        stopped = true;
        joinedMore.notify_all();
    };
    auto reached = [&](size_t chunk) {
        if (fromText)
            reading.releaseBefore(text.data() + starts[chunk]);
        reading.reached(starts[chunk]);
    };
    // A chunk that joins is given its place in the list, in file order, by whichever thread joins it; the
    // messages are moved there after the lock is let go. The list grows only while no messages are being
    // moved, by the thread that found it full.
    PlacedMessages messages;
    size_t moving = 0; // threads moving messages to their places
    bool growing = false;
    struct Placed {
        MessageBuffer messages;
        qsizetype at;
    };
    auto join = [&](size_t index, Part&& part) {
        std::unique_lock lock(joining);
        waiting[index] = std::move(part);
        while (true) {
            std::vector<Placed> mine;
            bool full = false;
            while (!growing && joined < chunks && waiting[joined]) {
                Part& next = *waiting[joined];
                if (!messages.fits(next.messages.size())) {
                    full = true;
                    break;
                }
                result.skipped += next.skipped;
                const qsizetype count = next.messages.size();
                mine.push_back({ std::move(next.messages), messages.size() });
                messages.place(count);
                waiting[joined].reset();
                ++joined;
                reached(joined);
            }
            joinedMore.notify_all();
            if (!mine.empty()) {
                ++moving;
                ChatMessage* const base = messages.data();
                lock.unlock();
                for (Placed& placed : mine) {
                    std::uninitialized_move(placed.messages.begin(), placed.messages.end(), base + placed.at);
                    // Its memory is used again for a later chunk, as it is already faulted in.
                    placed.messages.clear();
                }
                lock.lock();
                --moving;
                joinedMore.notify_all();
                for (Placed& placed : mine)
                    spare.push_back(std::move(placed.messages));
            }
            // Whoever grows the list places what is waiting once it has.
            if (!full || growing)
                return;
            growing = true;
            joinedMore.wait(lock, [&] { return moving == 0 || stopped.load(std::memory_order_relaxed); });
            if (stopped.load(std::memory_order_relaxed)) {
                // A thread that failed may never have finished moving its messages.
                growing = false;
                return;
            }
            if (joined < chunks && waiting[joined] && !messages.fits(waiting[joined]->messages.size())) {
                // As many as the text so far gives per byte, and a tenth more, so that it grows about once.
                const qsizetype needed = messages.size() + waiting[joined]->messages.size();
                const double perByte = double(needed) / double(starts[joined + 1]);
                messages.reserve(std::max(needed, qsizetype(perByte * double(total) * 1.1) + 16));
            }
            growing = false;
        }
    };
    auto work = [&](size_t thread) {
        try {
            EntryParser entries;
            replay::YtDlpLineReader reader(text.size() / threadCount);
#if defined(Q_OS_UNIX)
            ChunkBuffer buffer;
#endif
            while (!stopped.load(std::memory_order_relaxed)) {
                if (reading.cancelled()) {
                    stop();
                    break;
                }
                const size_t index = nextChunk.fetch_add(1);
                if (index >= chunks)
                    break;
                const qint64 offset = starts[index];
                const qint64 cut = chunking.cuts[index];
                const qint64 readTo = cut >= 0 ? cut : starts[index + 1];
                std::string_view chunk(text.data() + offset, size_t(readTo - offset));
                const char* chunkEnd = textEnd;
#if defined(Q_OS_UNIX)
                if (!fromText) {
                    int error = 0;
                    chunk = buffer.read(reading.file(), offset, chunk.size(), error);
                    if (error) {
                        reading.failed(error);
                        stop();
                        break;
                    }
                    chunkEnd = buffer.end(chunk);
                }
#endif
                if (fromText)
                    reading.prepare(chunk.data(), chunk.data() + chunk.size() + simdjson::SIMDJSON_PADDING);
                if (threadCount == 1) {
                    // A single thread reads in file order, straight into the result.
                    ResultSink sink(result, total);
                    readLines(chunk, offset, chunkEnd, entries, reader, sink, cut >= 0);
                    joined = index + 1;
                    reached(joined);
                    continue;
                }
                Part part { MessageBuffer(&room) };
                {
                    std::unique_lock lock(joining);
                    // The thread that reads the chunk waited for is never held here: its index is below.
                    joinedMore.wait(lock,
                        [&] { return index < joined + ahead || stopped.load(std::memory_order_relaxed); });
                    if (!spare.empty()) {
                        part.messages = std::move(spare.back());
                        spare.pop_back();
                    }
                }
                readLines(chunk, offset, chunkEnd, entries, reader, part, cut >= 0);
                join(index, std::move(part));
            }
        } catch (...) {
            errors[thread] = std::current_exception();
            stop();
        }
    };

    std::vector<std::thread> threads;
    try {
        for (size_t i = 1; i < threadCount; ++i)
            threads.emplace_back(work, i);
    } catch (const std::system_error&) {
        // No more threads to be had: those there are read the rest.
    }
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& error : errors) {
        if (error)
            std::rethrow_exception(error);
    }
    if (reading.cancelled() || reading.error() || joined < chunks)
        return {};
    if (threadCount > 1)
        result.messages = messages.take();
    return result;
}

// A chat-downloader array, checked and read in one pass: each item is parsed as a document of its own as
// soon as its grammar has been checked, so the parser never holds the whole text. Whether the text is JSON
// at all is known only at its end; until then the messages are kept on trust. A text that ends inside the
// array, or stops being JSON anywhere (a stray byte in an item, the zero bytes a crash during a download
// leaves, a second value after the array), keeps the whole items before that place: they were checked
// whole.
ReplayImportResult parseJsonArray(Reading& reading, std::string_view array)
{
    const std::string_view text = reading.text();
    const char* const textEnd = text.data() + text.size();
    ReplayImportResult result;
    EntryParser entries;
    // The texts take about a sixteenth as many code units as the file has bytes.
    replay::TextStore texts(qsizetype(text.size() / 16));
    const char* chunkStart = array.data();
    bool cutInItem = false;
    const auto outcome = replay::JsonSyntax::forEachElement(
        array,
        [&](std::string_view item, bool escapes) {
            if (size_t(item.data() - chunkStart) >= chunkBytes) {
                if (reading.cancelled())
                    return false;
                reading.releaseBefore(item.data());
                reading.reached(item.data() - text.data());
                chunkStart = item.data();
            }
            if (item.size() > ReplayImporter::maximumEntryBytes) {
                ++result.skipped;
                return true;
            }
            document doc;
            makeRoom(result.messages, 1, item.data() + item.size() - text.data(), qint64(text.size()));
            result.messages.resize(result.messages.size() + 1);
            if (!entries.parse(item, textEnd, false, doc, escapes)
                || !replay::ChatDownloaderReader::read(doc, escapes, result.messages.last(), texts)) {
                result.messages.removeLast();
                ++result.skipped;
            }
            return true;
        },
        &cutInItem);
    switch (outcome) {
    case replay::JsonSyntax::Outcome::valid:
        result.format = ReplayFormat::chatDownloader;
        return result;
    case replay::JsonSyntax::Outcome::truncated:
        // Cut before a single item was whole, it is as much not a list as any other text that is not.
        if (result.messages.isEmpty() && result.skipped == 0)
            break;
        result.format = ReplayFormat::chatDownloader;
        result.endsEarly = true;
        if (cutInItem)
            ++result.skipped;
        return result;
    case replay::JsonSyntax::Outcome::invalid:
        // Damaged before a single item was whole, it is not a list at all.
        if (result.messages.isEmpty() && result.skipped == 0)
            break;
        // Whatever holds the damage (the item, or the bytes where the next one or the array's end was due)
        // counts as one entry skipped; nothing after it is read, as its extent is no longer known.
        result.format = ReplayFormat::chatDownloader;
        result.endsEarly = true;
        ++result.skipped;
        return result;
    case replay::JsonSyntax::Outcome::stopped:
        return {};
    }
    return { {}, 1, std::nullopt };
}

ReplayImportResult parseText(Reading& reading)
{
    const std::string_view text = reading.text();
    const std::string_view rest = replay::ReplayText::trimmedLeftUtf8(text);
    ReplayImportResult result;
    if (rest.empty())
        result = {};
    else if (rest.front() == '[')
        result = parseJsonArray(reading, rest);
    else
        result = parseJsonLines(reading);
    if (reading.cancelled() || reading.error())
        return {};
    reading.finished();
    return result;
}

} // namespace

ReplayImportResult ReplayImporter::parse(QByteArrayView utf8, const ReplayImportControl& control)
{
    Reading reading(std::string_view(utf8.data(), size_t(utf8.size())), control, false);
    return parseText(reading);
}

ReplayImportResult ReplayImporter::parse(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return parse(QByteArrayView(utf8));
}

void ReplayImporter::ownTexts(QList<ChatMessage>& messages)
{
    const auto own = [](QString& text) {
        if (!text.isEmpty())
            text = QString(text.constData(), text.size());
    };
    const auto ownOptional = [&own](OptionalText& text) {
        if (!text)
            return;
        QString owned = *text;
        own(owned);
        text = std::move(owned);
    };
    for (ChatMessage& m : messages) {
        own(m.id);
        own(m.authorName);
        own(m.text);
        for (OptionalText* text :
            { &m.authorPhotoUrl, &m.authorChannelId, &m.parentAuthorName, &m.parentId, &m.paidAmount,
                &m.paidAmountGbp, &m.paidCurrency, &m.memberLevelName, &m.giftLevelName, &m.gifterChannelId })
            ownOptional(*text);
    }
}

ReplayFileImport ReplayImporter::parseFile(const QString& path, const ReplayImportControl& control)
{
    ReplayFileImport import;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        import.outcome = ReplayFileImport::Outcome::unreadable;
        import.error = file.errorString();
        return import;
    }
    const qint64 size = file.size();
    uchar* mapped = size > 0 && !file.isSequential() ? file.map(0, size) : nullptr;
    std::optional<Reading> reading;
    QByteArray bytes;
    if (mapped) {
        reading.emplace(std::string_view(reinterpret_cast<const char*>(mapped), size_t(size)), control, true);
#if defined(Q_OS_UNIX)
        reading->setFile(file.handle());
#endif
    } else {
        // An empty file, or one that cannot be mapped (a pipe, some network file systems): read as a whole.
        bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            import.outcome = ReplayFileImport::Outcome::unreadable;
            import.error = file.errorString();
            return import;
        }
        reading.emplace(std::string_view(bytes.constData(), size_t(bytes.size())), control, false);
    }
    import.result = parseText(*reading);
    if (reading->cancelled()) {
        import.outcome = ReplayFileImport::Outcome::cancelled;
        import.result = {};
    } else if (reading->error()) {
        import.outcome = ReplayFileImport::Outcome::unreadable;
        import.error = qt_error_string(reading->error());
        import.result = {};
    }
    return import;
}

} // namespace corvalis
