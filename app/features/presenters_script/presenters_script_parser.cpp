#include "app/features/presenters_script/presenters_script_parser.h"

#include "app/chat/replay/json_syntax.h"
#include "app/chat/replay/ondemand_walker.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace corvalis {

namespace {

using Millis = std::chrono::milliseconds;

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// 2^63 as a double: every double below it (and at or above its negation) converts to a 64-bit integer.
constexpr double kTwoTo63 = 9223372036854775808.0;

bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

bool isWordChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

char16_t asciiLower(char16_t u) { return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u; }

// Whether `s` upper-cased begins with `word` (upper-case ASCII). Upper-casing works character by character,
// and no character upper-cases to nothing, so the first word.size() characters decide.
bool upperStartsWith(QStringView s, QLatin1StringView word)
{
    const QStringView prefix = s.left(word.size());
    bool ascii = true;
    for (QChar c : prefix)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii)
        return prefix.toString().toUpper().startsWith(word);
    if (prefix.size() < word.size())
        return false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        char16_t u = prefix[i].unicode();
        if (u >= u'a' && u <= u'z')
            u = char16_t(u - 32);
        if (u != char16_t(word[i].unicode()))
            return false;
    }
    return true;
}

// 1 to 18 ASCII digits, no sign: at most 999 999 999 999 999 999, which fits 64 bits.
std::optional<qint64> clockPiece(QStringView piece)
{
    if (piece.isEmpty() || piece.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (QChar c : piece) {
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// a * factor + b, or none when that leaves 64 bits.
std::optional<qint64> mulAdd(qint64 a, qint64 factor, qint64 b)
{
    qint64 product = 0;
    qint64 sum = 0;
    if (__builtin_mul_overflow(a, factor, &product) || __builtin_add_overflow(product, b, &sum))
        return std::nullopt;
    return sum;
}

std::optional<qint64> checkedAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::nullopt;
    return sum;
}

// The Latin-1 bytes of a text known to be ASCII, for the number readers.
std::string asciiBytes(QStringView text)
{
    std::string out;
    out.reserve(size_t(text.size()));
    for (QChar c : text)
        out.push_back(char(c.unicode()));
    return out;
}

enum class NumberRead { notNumber, value, tooLarge };

// An optional sign and ASCII digits.
NumberRead readWhole(QStringView text, qint64& out)
{
    qsizetype i = 0;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    if (i == text.size())
        return NumberRead::notNumber;
    for (qsizetype k = i; k < text.size(); ++k) {
        if (!isDigit(text[k]))
            return NumberRead::notNumber;
    }
    const std::string bytes = asciiBytes(text[0] == u'+' ? text.mid(1) : text);
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), out);
    if (error != std::errc() || end != bytes.data() + bytes.size())
        return NumberRead::tooLarge;
    return NumberRead::value;
}

// A decimal number: sign, digits with an optional fraction (or a fraction alone), an optional exponent.
NumberRead readDecimal(QStringView text, double& out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    const qsizetype intStart = i;
    while (i < n && isDigit(text[i]))
        ++i;
    qsizetype digits = i - intStart;
    if (i < n && text[i] == u'.') {
        ++i;
        const qsizetype fracStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        digits += i - fracStart;
    }
    if (digits == 0)
        return NumberRead::notNumber;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-'))
            ++i;
        const qsizetype expStart = i;
        while (i < n && isDigit(text[i]))
            ++i;
        if (i == expStart)
            return NumberRead::notNumber;
    }
    if (i != n)
        return NumberRead::notNumber;
    const std::string bytes = asciiBytes(text[0] == u'+' ? text.mid(1) : text);
    const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), out);
    if (error != std::errc() || end != bytes.data() + bytes.size() || !std::isfinite(out))
        return NumberRead::tooLarge;
    return NumberRead::value;
}

// The first `c` at or after `from`, or -1. Lines, timings and tiny cues are short, where the library's
// vector search costs more to set up than to run: the first characters are looked at one by one.
qsizetype nextOf(QStringView text, qsizetype from, char16_t c)
{
    const qsizetype near = std::min(text.size(), from + 32);
    for (qsizetype i = from; i < near; ++i) {
        if (text[i].unicode() == c)
            return i;
    }
    return near == text.size() ? -1 : text.indexOf(QChar(c), near);
}

// The last `c` before `before`, or -1; the same for looking back.
qsizetype previousOf(QStringView text, qsizetype before, char16_t c)
{
    const qsizetype near = std::max<qsizetype>(0, before - 32);
    for (qsizetype i = before - 1; i >= near; --i) {
        if (text[i].unicode() == c)
            return i;
    }
    return near == 0 ? -1 : text.lastIndexOf(QChar(c), near - 1);
}

// Cuts the text at every line break followed by any spaces and tabs and another line break, as the
// expression "\n[ \t]*\n" would, left to right.
template <typename F> void forEachBlock(QStringView text, F&& onBlock)
{
    const qsizetype n = text.size();
    qsizetype blockStart = 0;
    qsizetype from = 0;
    while (true) {
        const qsizetype lineBreak = nextOf(text, from, u'\n');
        if (lineBreak < 0)
            break;
        qsizetype j = lineBreak + 1;
        while (j < n && (text[j] == u' ' || text[j] == u'\t'))
            ++j;
        if (j < n && text[j] == u'\n') {
            onBlock(text.mid(blockStart, lineBreak - blockStart));
            blockStart = j + 1;
            from = j + 1;
        } else {
            from = lineBreak + 1;
        }
    }
    onBlock(text.mid(blockStart));
}

// Where "-->" first stands in `text` from `from`, or -1. Looked for by its "-", which the fast search for one
// character finds.
qsizetype arrowAt(QStringView text, qsizetype from = 0)
{
    for (qsizetype at = nextOf(text, from, u'-'); at >= 0; at = nextOf(text, at + 1, u'-')) {
        if (at + 2 < text.size() && text[at + 1] == u'-' && text[at + 2] == u'>')
            return at;
    }
    return -1;
}

// The line of `text` that holds position `at`: from the line break before it to the one after it.
QStringView lineAround(QStringView text, qsizetype at)
{
    const qsizetype begin = previousOf(text, at, u'\n') + 1;
    const qsizetype end = nextOf(text, at, u'\n');
    return text.mid(begin, (end < 0 ? text.size() : end) - begin);
}

// Each line of `text`, in order.
template <typename F> void forEachLine(QStringView text, F&& onLine)
{
    qsizetype start = 0;
    while (true) {
        const qsizetype lineBreak = nextOf(text, start, u'\n');
        if (lineBreak < 0)
            break;
        onLine(text.mid(start, lineBreak - start));
        start = lineBreak + 1;
    }
    onLine(text.mid(start));
}

bool isBlank(QStringView line)
{
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c.isSpace(); });
}

// The next position of one character at or after a query position. Queries must not go backwards; each
// stretch of text is then searched once, however many queries there are.
class NextOf {
public:
    NextOf(QStringView text, char16_t c)
        : text_(text)
        , c_(c)
    {
    }
    qsizetype from(qsizetype at)
    {
        if (exhausted_)
            return -1;
        if (found_ >= at)
            return found_;
        found_ = text_.indexOf(QChar(c_), at);
        exhausted_ = found_ < 0;
        return found_;
    }

private:
    QStringView text_;
    char16_t c_;
    qsizetype found_ = -1;
    bool exhausted_ = false;
};

// Moves [from, to) of `d` back to `written` (never after `from`) and advances `written` past it.
void moveBack(char16_t* d, qsizetype from, qsizetype to, qsizetype& written)
{
    if (written != from)
        std::memmove(d + written, d + from, size_t(to - from) * sizeof(char16_t));
    written += to - from;
}

// One pass of "replace every match", in place: `match(text, i)` is asked at every position holding `trigger`
// and gives the match's length (0 for none); `replacement` takes each match's place. No replacement is
// longer than its match, so the text is written behind where it is read and never grows, and a matcher
// only reads at and after the position it is asked about, which nothing has been written over yet.
template <typename Match>
QString replaceMatches(QString text, char16_t trigger, QStringView replacement, Match&& match)
{
    qsizetype at = QStringView(text).indexOf(QChar(trigger));
    if (at < 0)
        return text;
    char16_t* const d = reinterpret_cast<char16_t*>(text.data());
    const QStringView view(text);
    qsizetype written = at;
    qsizetype copied = at;
    while (at >= 0) {
        const qsizetype length = match(view, at);
        if (length > 0) {
            Q_ASSERT(replacement.size() <= length);
            moveBack(d, copied, at, written);
            std::copy(replacement.utf16(), replacement.utf16() + replacement.size(), d + written);
            written += replacement.size();
            copied = at + length;
            at = view.indexOf(QChar(trigger), copied);
        } else {
            at = view.indexOf(QChar(trigger), at + 1);
        }
    }
    moveBack(d, copied, view.size(), written);
    text.truncate(written);
    return text;
}

// The number of ASCII digits from `at`, counting at most `cap`.
qsizetype digitRun(QStringView s, qsizetype at, qsizetype cap)
{
    qsizetype k = at;
    while (k < s.size() && k - at < cap && isDigit(s[k]))
        ++k;
    return k - at;
}

// "<\d{1,2}:\d{2}:\d{2}[.,]\d{1,3}>" at `i`.
qsizetype inlineTimestampAt(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    qsizetype j = i + 1;
    qsizetype d = digitRun(s, j, 3);
    if (d < 1 || d > 2)
        return 0;
    j += d;
    for (int field = 0; field < 2; ++field) {
        if (j >= n || s[j] != u':')
            return 0;
        ++j;
        if (digitRun(s, j, 3) != 2)
            return 0;
        j += 2;
    }
    if (j >= n || (s[j] != u'.' && s[j] != u','))
        return 0;
    ++j;
    d = digitRun(s, j, 4);
    if (d < 1 || d > 3)
        return 0;
    j += d;
    if (j >= n || s[j] != u'>')
        return 0;
    return j + 1 - i;
}

// "<br\s*/?>", case-insensitive, at `i`.
qsizetype lineBreakTagAt(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    if (i + 2 >= n || asciiLower(s[i + 1].unicode()) != u'b' || asciiLower(s[i + 2].unicode()) != u'r')
        return 0;
    qsizetype j = i + 3;
    while (j < n && s[j].isSpace())
        ++j;
    if (j < n && s[j] == u'/')
        ++j;
    if (j >= n || s[j] != u'>')
        return 0;
    return j + 1 - i;
}

// White space runs made one space, none at either end; in place, as the text never grows.
QString collapseSpaces(QString text)
{
    const qsizetype n = text.size();
    char16_t* const d = reinterpret_cast<char16_t*>(text.data());
    qsizetype w = 0;
    bool pendingSpace = false;
    for (qsizetype r = 0; r < n; ++r) {
        const char16_t c = d[r];
        if (QChar(c).isSpace()) {
            pendingSpace = w > 0;
            continue;
        }
        if (pendingSpace) {
            d[w++] = u' ';
            pendingSpace = false;
        }
        d[w++] = c;
    }
    text.truncate(w);
    return text;
}

// The code point of the digits of a numeric character reference, or none when they do not read in their
// base or give no valid code point (0, a surrogate, above U+10FFFF). Never overflows: reading stops as soon
// as the value leaves the range of code points.
std::optional<char32_t> referencedCodePoint(QStringView digits, bool hex)
{
    char32_t value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = 0;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (hex && u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (hex && u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * (hex ? 16 : 10) + char32_t(digit);
        if (value > 0x10FFFF)
            return std::nullopt;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return value;
}

bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

// Every "\r\n" to "\n", then every other "\r" to "\n", in place: only a text with a "\r" is touched.
void normaliseLineEnds(QString& text)
{
    const qsizetype firstReturn = text.indexOf(u'\r');
    if (firstReturn < 0)
        return;
    QChar* d = text.data();
    const qsizetype n = text.size();
    qsizetype out = firstReturn;
    for (qsizetype i = firstReturn; i < n; ++i) {
        if (d[i] != u'\r')
            d[out++] = d[i];
        else if (i + 1 >= n || d[i + 1] != u'\n')
            d[out++] = QLatin1Char('\n');
    }
    text.truncate(out);
}

// The length of "#(x?)([0-9a-fA-F]+);" at `at` (a numeric character reference after its "&"); 0 for none.
qsizetype numericReferenceAt(QStringView s, qsizetype at)
{
    const qsizetype n = s.size();
    if (at >= n || s[at] != u'#')
        return 0;
    qsizetype j = at + 1;
    if (j < n && s[j] == u'x')
        ++j;
    const qsizetype digitsStart = j;
    while (j < n && isHexDigit(s[j]))
        ++j;
    if (j == digitsStart || j >= n || s[j] != u';')
        return 0;
    return j + 1 - at;
}

// ---- json3

using replay::OnDemandWalker;

struct Json3Time {
    enum class State { absent, value, bad };
    State state = State::absent;
    qint64 value = 0;
};

// A JSON number's token (its grammar already checked), a fractional one truncated toward zero; one whose
// whole part does not fit 64 bits cannot be a time. The whole part is taken from the digits themselves: a
// double holds no 64-bit integer near the ends of the range exactly (-9223372036854775809 would read as
// -2^63), and a tiny fraction such as 1e-400, which a double cannot hold, is still 0.
Json3Time json3Time(std::string_view token)
{
    const char* p = token.data();
    const char* const end = p + token.size();
    // Most are whole numbers: read as one.
    qint64 whole = 0;
    const auto [wholeStop, wholeError] = std::from_chars(p, end, whole);
    if (wholeError == std::errc() && wholeStop == end)
        return { Json3Time::State::value, whole };

    const Json3Time bad { Json3Time::State::bad, 0 };
    const bool negative = p < end && *p == '-';
    if (negative)
        ++p;
    // The digits before and after the point as one run, and how many of them stand before it.
    std::string digits;
    qint64 pointAt = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        digits.push_back(*p);
        ++pointAt;
    }
    if (p < end && *p == '.') {
        for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
            digits.push_back(*p);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+'))
            ++p;
        // Capped far beyond any time, so that it never overflows: the answer is the same.
        qint64 exponent = 0;
        for (; p < end && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min<qint64>(exponent * 10 + (*p - '0'), 1'000'000'000);
        pointAt += down ? -exponent : exponent;
    }
    if (p != end)
        return bad;
    // Leading zeros say nothing.
    size_t first = 0;
    while (first < digits.size() && digits[first] == '0') {
        ++first;
        --pointAt;
    }
    if (first == digits.size() || pointAt <= 0)
        return { Json3Time::State::value, 0 };
    // A whole part of 20 digits or more, without a leading zero, is at least 10^19 > 2^63.
    if (pointAt > 19)
        return bad;
    quint64 magnitude = 0;
    for (qint64 k = 0; k < pointAt; ++k) {
        const size_t at = first + size_t(k);
        magnitude = magnitude * 10 + quint64(at < digits.size() ? digits[at] - '0' : 0);
    }
    const quint64 limit = negative ? quint64(1) << 63 : (quint64(1) << 63) - 1;
    if (magnitude > limit)
        return bad;
    return { Json3Time::State::value, negative ? qint64(0 - magnitude) : qint64(magnitude) };
}

} // namespace

// ---- parse

ScriptParseResult PresentersScriptParser::parse(const QString& text)
{
    QString normalised = text; // shared: copied only when a line end changes
    normaliseLineEnds(normalised);
    QStringView view(normalised);
    if (view.startsWith(QChar(0xFEFF)))
        view = view.mid(1);
    return parseNormalised(view);
}

ScriptParseResult PresentersScriptParser::parseNormalised(QStringView view)
{
    qsizetype first = 0;
    while (first < view.size() && view[first].isSpace())
        ++first;
    if (first == view.size())
        return {};
    const QStringView trimmed = view.mid(first);

    ScriptParseResult result;
    if (trimmed.front() == u'{')
        result = parseJson3(view);
    else if (trimmed.front() == u'<')
        result = parseSrv(view);
    else if (upperStartsWith(trimmed, QLatin1StringView("WEBVTT")))
        result = parseVtt(view);
    else
        result = parseSrt(view);
    return finalise(std::move(result));
}

ScriptParseResult PresentersScriptParser::parseUtf8(QByteArray bytes, qsizetype stretchBytes)
{
    QByteArrayView view(bytes);
    // The byte-order mark the text would begin with; one more after it is a character of the text.
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    // The same decoder over the whole text, in order, decodes each stretch as decoding the whole would.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);

    // How the text begins, past white space, decoded: enough to choose the reader.
    QString lead;
    {
        QStringDecoder probe(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        constexpr qsizetype step = 4096;
        for (qsizetype at = 0; at < view.size() && lead.size() < 6; at += step) {
            lead += probe.decode(view.sliced(at, std::min(step, view.size() - at)));
            qsizetype first = 0;
            while (first < lead.size() && lead[first].isSpace())
                ++first;
            lead.remove(0, first);
        }
    }
    if (lead.isEmpty())
        return {};

    if (lead.front() == u'{' && simdjson::validate_utf8(view.data(), size_t(view.size()))) {
        // Read where it lies. Line ends play no part in JSON outside strings, and inside them either is a
        // raw control character: no need to normalise them.
        return finalise(parseJson3Utf8(std::string_view(view.data(), size_t(view.size()))));
    }

    if (lead.front() == u'{' || lead.front() == u'<') {
        // An element or a JSON value may run anywhere in the text: decoded whole.
        QString text = decoder.decode(view);
        bytes = QByteArray();
        normaliseLineEnds(text);
        return parseNormalised(text);
    }

    // SubRip and WebVTT read block by block, and a block never runs past a blank line: the text is
    // decoded and read a stretch of whole blocks at a time, cut where the block splitting itself cuts.
    const bool vtt = upperStartsWith(lead, QLatin1StringView("WEBVTT"));
    ScriptParseResult result;
    // Room for a cue per timing arrow, made once: the list of a file of a million small cues would
    // otherwise grow by copies of itself. No cue takes fewer than 8 bytes ("0-->\na\n\n"), which bounds the
    // room for a file of arrows alone.
    {
        const std::string_view all(view.data(), size_t(view.size()));
        qsizetype arrows = 0;
        for (size_t at = all.find("-->"); at != std::string_view::npos; at = all.find("-->", at + 3))
            ++arrows;
        result.cues.reserve(std::min(arrows, view.size() / 8));
    }
    const auto read = [&](qsizetype begin, qsizetype end, qsizetype next, bool last) {
        QString text = decoder.decode(view.sliced(begin, next - begin));
        // After the last stretch the bytes are of no more use (when the caller moved them in, they go now):
        // a file of one long cue is then held decoded and as the cue's text, never three times.
        if (last)
            bytes = QByteArray();
        // The separator after the stretch is ASCII, one code unit a byte, and ends the decoded text.
        text.chop(next - end);
        normaliseLineEnds(text);
        ScriptParseResult part = vtt ? parseVtt(text) : parseSrt(text);
        result.cues.append(std::move(part.cues));
        result.skipped += part.skipped;
        if (part.format)
            result.format = part.format;
    };
    const qsizetype n = view.size();
    const auto isLineEnd = [&](qsizetype i) { return view[i] == '\n' || view[i] == '\r'; };
    // A line end as the normalised text has it: "\r\n", "\r" or "\n".
    const auto lineEndLength
        = [&](qsizetype i) { return view[i] == '\r' && i + 1 < n && view[i + 1] == '\n' ? 2 : 1; };
    qsizetype stretch = 0;
    qsizetype at = 0;
    while (at < n) {
        qsizetype lineBreak = at;
        while (lineBreak < n && !isLineEnd(lineBreak))
            ++lineBreak;
        if (lineBreak == n)
            break;
        qsizetype j = lineBreak + lineEndLength(lineBreak);
        while (j < n && (view[j] == ' ' || view[j] == '\t'))
            ++j;
        if (j < n && isLineEnd(j)) {
            const qsizetype next = j + lineEndLength(j);
            if (lineBreak - stretch >= stretchBytes) {
                read(stretch, lineBreak, next, false);
                stretch = next;
            }
            at = next;
        } else {
            at = lineBreak + lineEndLength(lineBreak);
        }
    }
    read(stretch, n, n, true);
    return finalise(std::move(result));
}

// ---- SubRip and WebVTT

ScriptParseResult PresentersScriptParser::parseSrt(QStringView text)
{
    ScriptParseResult result;
    forEachBlock(text, [&](QStringView block) {
        // The timing line is the first line that holds "-->" (such a line is never blank); the lines before
        // it (the sequence number) are not used.
        const qsizetype arrow = arrowAt(block);
        if (arrow < 0)
            return;
        const QStringView timingLine = lineAround(block, arrow);
        const std::optional<Timing> timing = parseArrowTiming(timingLine);
        if (!timing) {
            ++result.skipped;
            return;
        }
        // Every line after it that is not blank, as it stands, joined with single spaces.
        const qsizetype after = timingLine.data() - block.data() + timingLine.size() + 1;
        const QStringView rest = after <= block.size() ? block.mid(after) : QStringView();
        QString joined;
        joined.reserve(rest.size());
        forEachLine(rest, [&](QStringView line) {
            if (isBlank(line))
                return;
            if (!joined.isEmpty())
                joined.append(QLatin1Char(' '));
            joined.append(line);
        });
        QString cueText = clean(std::move(joined));
        if (cueText.isEmpty())
            return;
        result.cues.append(ScriptCue { timing->start, timing->end, std::move(cueText) });
    });
    if (!result.cues.isEmpty() || result.skipped > 0)
        result.format = ScriptFormat::srt;
    return result;
}

ScriptParseResult PresentersScriptParser::parseVtt(QStringView text)
{
    ScriptParseResult result;
    forEachBlock(text, [&](QStringView block) {
        const qsizetype firstBreak = nextOf(block, 0, u'\n');
        const QStringView head = firstBreak < 0 ? block : block.left(firstBreak);
        if (upperStartsWith(head, QLatin1StringView("WEBVTT")))
            return;
        const QStringView trimmedHead = head.trimmed();
        for (const char* word : { "NOTE", "STYLE", "REGION" }) {
            if (upperStartsWith(trimmedHead, QLatin1StringView(word)))
                return;
        }
        // The timing line is line 0 when it holds "-->", else line 1 (after a cue identifier).
        QStringView timingLine = head;
        if (arrowAt(head) < 0) {
            if (firstBreak < 0)
                return;
            timingLine = lineAround(block, firstBreak + 1);
            if (arrowAt(timingLine) < 0)
                return;
        }
        const std::optional<Timing> timing = parseArrowTiming(timingLine);
        if (!timing) {
            ++result.skipped;
            return;
        }
        // Every line after it, blank ones too, joined with single spaces.
        const qsizetype after = timingLine.data() - block.data() + timingLine.size() + 1;
        QString joined = after <= block.size() ? block.mid(after).toString() : QString();
        std::replace(joined.begin(), joined.end(), QChar(u'\n'), QChar(u' '));
        QString cueText = clean(std::move(joined));
        if (cueText.isEmpty())
            return;
        result.cues.append(ScriptCue { timing->start, timing->end, std::move(cueText) });
    });
    if (!result.cues.isEmpty() || result.skipped > 0)
        result.format = ScriptFormat::vtt;
    return result;
}

std::optional<PresentersScriptParser::Timing> PresentersScriptParser::parseArrowTiming(QStringView line)
{
    const qsizetype firstArrow = arrowAt(line);
    if (firstArrow < 0)
        return std::nullopt;
    const QStringView rest = line.mid(firstArrow + 3);
    const qsizetype secondArrow = arrowAt(rest);
    const QStringView second = (secondArrow < 0 ? rest : rest.left(secondArrow)).trimmed();

    const std::optional<Millis> start = parseClock(line.left(firstArrow).trimmed());
    if (!start)
        return std::nullopt;
    qsizetype tokenEnd = 0;
    while (tokenEnd < second.size() && !second[tokenEnd].isSpace())
        ++tokenEnd;
    const std::optional<Millis> end = parseClock(second.left(tokenEnd));
    return Timing { *start, end.value_or(*start) };
}

std::optional<PresentersScriptParser::Millis> PresentersScriptParser::parseClock(QStringView text)
{
    const QStringView t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;

    // A decimal comma reads as a decimal point.
    qsizetype point = 0;
    while (point < t.size() && t[point] != u'.' && t[point] != u',')
        ++point;
    qint64 millis = 0;
    if (point < t.size()) {
        const QStringView fraction = t.mid(point + 1);
        for (qsizetype k = 0; k < 3; ++k) {
            const QChar c = k < fraction.size() ? fraction[k] : QChar(u'0');
            if (!isDigit(c)) {
                millis = 0;
                break;
            }
            millis = millis * 10 + (c.unicode() - u'0');
        }
    }
    const QStringView clock = t.left(point);

    QVarLengthArray<QStringView, 4> pieces;
    qsizetype pieceCount = 0;
    qsizetype start = 0;
    while (true) {
        const qsizetype colon = nextOf(clock, start, u':');
        const QStringView piece = colon < 0 ? clock.mid(start) : clock.mid(start, colon - start);
        if (pieces.size() < 3)
            pieces.append(piece);
        ++pieceCount;
        if (colon < 0)
            break;
        start = colon + 1;
    }

    qint64 hours = 0;
    qint64 minutes = 0;
    std::optional<qint64> seconds;
    if (pieceCount == 3) {
        const auto h = clockPiece(pieces[0]);
        const auto m = clockPiece(pieces[1]);
        seconds = clockPiece(pieces[2]);
        if (!h || !m)
            return std::nullopt;
        hours = *h;
        minutes = *m;
    } else if (pieceCount == 2) {
        const auto m = clockPiece(pieces[0]);
        seconds = clockPiece(pieces[1]);
        if (!m)
            return std::nullopt;
        minutes = *m;
    } else {
        seconds = clockPiece(pieces[0]);
    }
    if (!seconds)
        return std::nullopt;

    std::optional<qint64> total = mulAdd(hours, 60, minutes);
    if (total)
        total = mulAdd(*total, 60, *seconds);
    if (total)
        total = mulAdd(*total, 1000, millis);
    if (!total)
        return std::nullopt;
    return Millis(*total);
}

// ---- srv3 and srv1

ScriptParseResult PresentersScriptParser::parseSrv(QStringView text)
{
    ScriptParseResult result;
    const qsizetype n = text.size();
    NextOf nextGt(text, u'>');
    // The next closing tag of each name, case-insensitive; searched forward only, as the queries only grow.
    struct Closing {
        QLatin1StringView name;
        qsizetype found = -1;
        bool exhausted = false;
    };
    Closing closings[] = { { QLatin1StringView("p") }, { QLatin1StringView("text") } };
    const auto closingFrom = [&](Closing& closing, qsizetype at) -> qsizetype {
        if (closing.exhausted)
            return -1;
        if (closing.found >= at)
            return closing.found;
        const qsizetype length = closing.name.size();
        for (qsizetype i = text.indexOf(QLatin1StringView("</"), at); i >= 0;
             i = text.indexOf(QLatin1StringView("</"), i + 1)) {
            if (i + 2 + length >= n)
                break;
            bool same = true;
            for (qsizetype k = 0; k < length && same; ++k)
                same = asciiLower(text[i + 2 + k].unicode()) == char16_t(closing.name[k].unicode());
            if (same && text[i + 2 + length] == u'>') {
                closing.found = i;
                return i;
            }
        }
        closing.exhausted = true;
        return -1;
    };

    qsizetype at = 0;
    while (at < n) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        int which = -1;
        if (open + 1 < n && asciiLower(text[open + 1].unicode()) == u'p')
            which = 0;
        else if (open + 4 < n && asciiLower(text[open + 1].unicode()) == u't'
            && asciiLower(text[open + 2].unicode()) == u'e' && asciiLower(text[open + 3].unicode()) == u'x'
            && asciiLower(text[open + 4].unicode()) == u't')
            which = 1;
        const qsizetype nameEnd = which < 0 ? 0 : open + 1 + closings[which].name.size();
        if (which < 0 || (nameEnd < n && isWordChar(text[nameEnd]))) {
            at = open + 1;
            continue;
        }
        const qsizetype gt = nextGt.from(nameEnd);
        if (gt < 0)
            break; // no later element can end its opening tag either
        const qsizetype close = closingFrom(closings[which], gt + 1);
        if (close < 0) {
            at = open + 1;
            continue;
        }
        const QStringView attributes = text.mid(nameEnd, gt - nameEnd);
        const QStringView content = text.mid(gt + 1, close - gt - 1);
        at = close + 3 + closings[which].name.size();

        QString cueText = clean(content);
        if (cueText.isEmpty())
            continue;
        const SrvTime start = srvTime(attributes, QLatin1StringView("t"), QLatin1StringView("start"));
        const SrvTime length = srvTime(attributes, QLatin1StringView("d"), QLatin1StringView("dur"));
        if (start.state != SrvTime::State::time || length.state == SrvTime::State::unreadable) {
            ++result.skipped;
            continue;
        }
        Millis end = start.value;
        if (length.state == SrvTime::State::time) {
            const std::optional<qint64> sum = checkedAdd(start.value.count(), length.value.count());
            if (!sum) {
                ++result.skipped;
                continue;
            }
            end = Millis(*sum);
        }
        result.cues.append(ScriptCue { start.value, end, std::move(cueText) });
    }
    if (!result.cues.isEmpty() || result.skipped > 0)
        result.format = ScriptFormat::srv3;
    return result;
}

PresentersScriptParser::SrvTime PresentersScriptParser::srvTime(
    QStringView attributes, QLatin1StringView millisName, QLatin1StringView secondsName)
{
    if (const std::optional<QStringView> millis = attr(attributes, millisName)) {
        qint64 value = 0;
        switch (readWhole(*millis, value)) {
        case NumberRead::value:
            return { SrvTime::State::time, Millis(value) };
        case NumberRead::tooLarge:
            return { SrvTime::State::unreadable, Millis(0) };
        case NumberRead::notNumber:
            break;
        }
    }
    if (const std::optional<QStringView> seconds = attr(attributes, secondsName)) {
        double value = 0;
        switch (readDecimal(*seconds, value)) {
        case NumberRead::value: {
            const double rounded = std::round(value * 1000.0); // halves away from zero
            if (!(rounded < kTwoTo63 && rounded >= -kTwoTo63))
                return { SrvTime::State::unreadable, Millis(0) };
            return { SrvTime::State::time, Millis(qint64(rounded)) };
        }
        case NumberRead::tooLarge:
            return { SrvTime::State::unreadable, Millis(0) };
        case NumberRead::notNumber:
            break;
        }
    }
    return {};
}

std::optional<QStringView> PresentersScriptParser::attr(QStringView attributes, QLatin1StringView name)
{
    const qsizetype n = attributes.size();
    for (qsizetype at = 0; at + name.size() <= n; ++at) {
        if (at > 0 && isWordChar(attributes[at - 1]))
            continue;
        bool same = true;
        for (qsizetype k = 0; k < name.size() && same; ++k)
            same = asciiLower(attributes[at + k].unicode()) == char16_t(name[k].unicode());
        if (!same)
            continue;
        qsizetype j = at + name.size();
        while (j < n && attributes[j].isSpace())
            ++j;
        if (j >= n || attributes[j] != u'=')
            continue;
        ++j;
        while (j < n && attributes[j].isSpace())
            ++j;
        if (j >= n || attributes[j] != u'"')
            continue;
        const qsizetype valueStart = j + 1;
        const qsizetype quote = attributes.indexOf(u'"', valueStart);
        if (quote < 0)
            return std::nullopt; // no later name can have a closing quote either
        return attributes.mid(valueStart, quote - valueStart);
    }
    return std::nullopt;
}

// ---- json3

ScriptParseResult PresentersScriptParser::parseJson3(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    return parseJson3Utf8(std::string_view(utf8.constData(), size_t(utf8.size())));
}

ScriptParseResult PresentersScriptParser::parseJson3Utf8(std::string_view json)
{
    using replay::JsonScan;
    const ScriptParseResult unusable { {}, 1, std::nullopt };
    struct Event {
        QString text;
        Millis start;
        Millis end;
    };
    QList<Event> events;
    qsizetype skipped = 0;

    // One pass that checks the grammar and takes each event's texts and times as it goes, so that nothing
    // but the events is built. Strings with raw control characters are read leniently: a text that is not
    // JSON as a whole still gives the events before the place where its grammar is lost (a file cut off,
    // or damaged part way); after that place nothing is sure, so nothing is guessed at.
    const char* const end = json.data() + json.size();
    bool cut = false;
    bool damaged = false; // a raw control character somewhere: not JSON as a whole
    bool eventsIsList = false;
    bool anyEvent = false;
    bool cutInEvent = false;
    const auto string = [&](const char* p, std::string_view& content, bool& hasEscapes, bool& isDamaged) {
        bool stringEscapes = false;
        const char* after = JsonScan::string(p, end, true, stringEscapes, isDamaged, cut);
        if (after)
            content = std::string_view(p + 1, size_t(after - 1 - (p + 1)));
        hasEscapes = hasEscapes || stringEscapes;
        return after;
    };
    const auto skip = [&](const char* p, bool& isDamaged) {
        bool ignored = false;
        return JsonScan::value(p, end, true, ignored, isDamaged, cut);
    };
    // A key compared whole, its escapes decoded when it has any.
    const auto keyIs = [](std::string_view raw, bool keyEscapes, QLatin1StringView name) {
        if (!keyEscapes)
            return raw == std::string_view(name.data(), size_t(name.size()));
        QString decoded;
        return OnDemandWalker::decodeString(raw, decoded) && decoded == name;
    };
    // The members of the object at `p` ("{"), each handed to onMember(key, keyEscapes, value position),
    // which gives the position after the value.
    const auto members = [&](const char* p, auto&& onMember) -> const char* {
        p = JsonScan::space(p + 1, end);
        if (p < end && *p == '}')
            return p + 1;
        while (true) {
            if (p == end) {
                cut = true;
                return nullptr;
            }
            if (*p != '"')
                return nullptr;
            std::string_view key;
            bool keyEscapes = false;
            bool keyDamaged = false;
            p = string(p, key, keyEscapes, keyDamaged);
            if (!p)
                return nullptr;
            damaged = damaged || keyDamaged;
            p = JsonScan::space(p, end);
            if (p == end || *p != ':') {
                cut = p == end;
                return nullptr;
            }
            p = JsonScan::space(p + 1, end);
            if (p == end) {
                cut = true;
                return nullptr;
            }
            p = onMember(key, keyEscapes, p);
            if (!p)
                return nullptr;
            p = JsonScan::space(p, end);
            if (p == end) {
                cut = true;
                return nullptr;
            }
            if (*p == '}')
                return p + 1;
            if (*p != ',')
                return nullptr;
            p = JsonScan::space(p + 1, end);
        }
    };
    // The elements of the array at `p` ("["), each handed to onElement(position).
    const auto elements = [&](const char* p, auto&& onElement) -> const char* {
        p = JsonScan::space(p + 1, end);
        if (p < end && *p == ']')
            return p + 1;
        while (true) {
            if (p == end) {
                cut = true;
                return nullptr;
            }
            p = onElement(p);
            if (!p)
                return nullptr;
            p = JsonScan::space(p, end);
            if (p == end) {
                cut = true;
                return nullptr;
            }
            if (*p == ']')
                return p + 1;
            if (*p != ',')
                return nullptr;
            p = JsonScan::space(p + 1, end);
        }
    };
    // "tStartMs" or "dDurationMs": a number, a fractional one truncated toward zero; null is absent.
    const auto time = [&](const char* p, Json3Time& out, bool& isDamaged) -> const char* {
        if (*p == '-' || (*p >= '0' && *p <= '9')) {
            const char* after = JsonScan::number(p, end, cut);
            if (after)
                out = json3Time(std::string_view(p, size_t(after - p)));
            return after;
        }
        if (*p == 'n') {
            out = {};
            return JsonScan::literal(p, end, cut);
        }
        out = { Json3Time::State::bad, 0 };
        return skip(p, isDamaged);
    };

    const auto event = [&](const char* p) -> const char* {
        bool eventDamaged = false;
        if (*p != '{') {
            p = skip(p, eventDamaged);
            if (p)
                ++skipped;
            damaged = damaged || eventDamaged;
            return p;
        }
        bool segsIsList = false;
        bool textEscapes = false;
        QVarLengthArray<replay::RawText, 16> pieces;
        Json3Time start;
        Json3Time length;
        p = members(p, [&](std::string_view key, bool keyEscapes, const char* at) -> const char* {
            if (keyIs(key, keyEscapes, QLatin1StringView("segs"))) {
                pieces.clear();
                segsIsList = *at == '[';
                if (!segsIsList)
                    return skip(at, eventDamaged);
                return elements(at, [&](const char* seg) -> const char* {
                    if (*seg != '{')
                        return skip(seg, eventDamaged);
                    std::optional<replay::RawText> piece;
                    const char* after = members(seg,
                        [&](std::string_view segKey, bool segKeyEscapes, const char* value) -> const char* {
                            if (!keyIs(segKey, segKeyEscapes, QLatin1StringView("utf8")))
                                return skip(value, eventDamaged);
                            piece.reset();
                            if (*value != '"')
                                return skip(value, eventDamaged);
                            std::string_view content;
                            const char* next = string(value, content, textEscapes, eventDamaged);
                            if (next)
                                piece = replay::RawText { content, true };
                            return next;
                        });
                    if (after && piece)
                        pieces.append(*piece);
                    return after;
                });
            }
            if (keyIs(key, keyEscapes, QLatin1StringView("tStartMs")))
                return time(at, start, eventDamaged);
            if (keyIs(key, keyEscapes, QLatin1StringView("dDurationMs")))
                return time(at, length, eventDamaged);
            return skip(at, eventDamaged);
        });
        if (!p) {
            cutInEvent = cut;
            return nullptr;
        }
        anyEvent = true;
        if (eventDamaged) {
            // Its text holds a raw control character: what it says is not sure.
            damaged = true;
            ++skipped;
            return p;
        }
        if (!segsIsList)
            return p;
        // A line break or a space alone (every other event of automatic captions) cleans to nothing.
        const bool blank = std::all_of(pieces.cbegin(), pieces.cend(), [](const replay::RawText& piece) {
            const std::string_view raw = piece.raw;
            for (size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == ' ')
                    continue;
                if (!piece.quoted || raw[i] != '\\' || i + 1 == raw.size()
                    || std::strchr("nrtf", raw[i + 1]) == nullptr)
                    return false;
                ++i;
            }
            return true;
        });
        if (blank)
            return p;
        bool ok = true;
        QString cueText = clean(OnDemandWalker::decodeJoinedText(
            pieces.constData(), size_t(pieces.size()), textEscapes, nullptr, ok));
        if (!ok) {
            ++skipped;
            return p;
        }
        if (cueText.isEmpty())
            return p;
        if (start.state == Json3Time::State::bad || length.state == Json3Time::State::bad) {
            ++skipped;
            return p;
        }
        qint64 cueEnd = start.value;
        if (length.value >= 1) {
            const std::optional<qint64> sum = checkedAdd(start.value, length.value);
            if (!sum) {
                ++skipped;
                return p;
            }
            cueEnd = *sum;
        }
        events.append(Event { std::move(cueText), Millis(start.value), Millis(cueEnd) });
        return p;
    };

    const char* p = JsonScan::space(json.data(), end);
    bool whole = false;
    if (p < end && *p == '{') {
        // A later "events" replaces an earlier one, as a JSON object keeps the last value of a key.
        p = members(p, [&](std::string_view key, bool keyEscapes, const char* at) -> const char* {
            if (!keyIs(key, keyEscapes, QLatin1StringView("events"))) {
                bool otherDamaged = false;
                const char* after = skip(at, otherDamaged);
                damaged = damaged || otherDamaged;
                return after;
            }
            events.clear();
            skipped = 0;
            anyEvent = false;
            eventsIsList = *at == '[';
            if (!eventsIsList) {
                bool otherDamaged = false;
                const char* after = skip(at, otherDamaged);
                damaged = damaged || otherDamaged;
                return after;
            }
            return elements(at, event);
        });
        whole = p && JsonScan::space(p, end) == end && !damaged;
    }
    if (whole) {
        if (!eventsIsList)
            return unusable;
    } else {
        if (!anyEvent)
            return unusable;
        // The event that was cut off, or whatever the lost grammar hid, is one entry that could not be read.
        if (!p && (!cut || cutInEvent))
            ++skipped;
    }

    // Captions that grow word by word keep only their fullest form; a repeat of the line kept last goes.
    ScriptParseResult result;
    result.skipped = skipped;
    result.format = ScriptFormat::json3;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString& line = events[i].text;
        if (i + 1 < events.size()) {
            const QString& next = events[i + 1].text;
            if (next.size() > line.size() && next.startsWith(line))
                continue;
        }
        if (!result.cues.isEmpty() && result.cues.constLast().text == line)
            continue;
        result.cues.append(ScriptCue { events[i].start, events[i].end, line });
    }
    return result;
}

// ---- text

QString PresentersScriptParser::clean(QStringView text) { return clean(text.toString()); }

QString PresentersScriptParser::clean(QString out)
{
    // Most cues hold no tag, override or entity at all: one look for their first characters spares the
    // passes below.
    const bool plain = std::none_of(out.cbegin(), out.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return u == u'<' || u == u'{' || u == u'&';
    });
    if (plain)
        return collapseSpaces(std::move(out));
    out = replaceMatches(std::move(out), u'<', QStringView(), inlineTimestampAt);
    out = replaceMatches(std::move(out), u'{', QStringView(),
        [next = std::optional<NextOf>()](QStringView s, qsizetype i) mutable -> qsizetype {
            if (i + 1 >= s.size() || s[i + 1] != u'\\')
                return 0;
            if (!next)
                next.emplace(s, u'}');
            const qsizetype close = next->from(i + 2);
            return close < 0 ? 0 : close + 1 - i;
        });
    out = replaceMatches(std::move(out), u'<', u" ", lineBreakTagAt);
    out = replaceMatches(std::move(out), u'<', QStringView(),
        [next = std::optional<NextOf>()](QStringView s, qsizetype i) mutable -> qsizetype {
            if (!next)
                next.emplace(s, u'>');
            const qsizetype close = next->from(i + 1);
            return close <= i + 1 ? 0 : close + 1 - i;
        });
    if (out.contains(u'&'))
        out = decodeEntities(std::move(out));
    out = collapseSpaces(std::move(out));
    // Cleaned in place, the text still holds the room its tags took (most of an automatic caption's
    // line): a cue kept for the whole session gives it back.
    if (out.capacity() > out.size() + out.size() / 8 + 16)
        out.squeeze();
    return out;
}

QString PresentersScriptParser::decodeEntities(QString text)
{
    // The named entities after "&amp;", without their "&", and what each becomes.
    static const std::pair<QLatin1StringView, char16_t> kNamed[] = {
        { QLatin1StringView("lt;"), u'<' },
        { QLatin1StringView("gt;"), u'>' },
        { QLatin1StringView("quot;"), u'"' },
        { QLatin1StringView("#39;"), u'\'' },
        { QLatin1StringView("apos;"), u'\'' },
        { QLatin1StringView("nbsp;"), u' ' },
    };
    // One pass that gives what the replacements in turn would ("&amp;" over the whole text, then each of
    // the others, then the numeric references), without going over the text once per entity. Only the
    // "&amp;" step makes a new "&"; the characters the others give cannot start or end an entity. So at
    // each "&" of the text, after an "&amp;" comes what follows it in the text, read once more as one of
    // the others or a numeric reference; a replacement's own result is never read again ("&amp;amp;"
    // gives "&amp;"). Every entity is longer than what it gives (a reference of a character beyond the
    // first plane, two code units, takes at least eight), so the text is decoded in place, written behind
    // where it is read.
    qsizetype at = QStringView(text).indexOf(u'&');
    if (at < 0)
        return text;
    char16_t* const d = reinterpret_cast<char16_t*>(text.data());
    const QStringView s(text);
    qsizetype written = at;
    qsizetype copied = at;
    while (at >= 0) {
        moveBack(d, copied, at, written);
        qsizetype j = at + 1;
        if (s.mid(j).startsWith(QLatin1StringView("amp;")))
            j += 4;
        bool named = false;
        for (const auto& [name, character] : kNamed) {
            if (s.mid(j).startsWith(name)) {
                d[written++] = character;
                j += name.size();
                named = true;
                break;
            }
        }
        if (!named) {
            const qsizetype reference = numericReferenceAt(s, j);
            std::optional<char32_t> codePoint;
            if (reference > 0) {
                const bool hex = s[j + 1] == u'x';
                const qsizetype digitsStart = j + (hex ? 2 : 1);
                codePoint = referencedCodePoint(s.mid(digitsStart, j + reference - 1 - digitsStart), hex);
            }
            if (codePoint) {
                if (QChar::requiresSurrogates(*codePoint)) {
                    d[written++] = QChar::highSurrogate(*codePoint);
                    d[written++] = QChar::lowSurrogate(*codePoint);
                } else {
                    d[written++] = char16_t(*codePoint);
                }
                j += reference;
            } else {
                d[written++] = u'&';
            }
        }
        copied = j;
        at = s.indexOf(u'&', j);
    }
    moveBack(d, copied, s.size(), written);
    text.truncate(written);
    return text;
}

// ---- finalising

ScriptParseResult PresentersScriptParser::finalise(ScriptParseResult result)
{
    if (result.cues.isEmpty())
        return result;
    // Stable, so lines that start together keep the file's order. Most files are in order already, and
    // sorting them would cost half the list again in memory.
    const auto earlier = [](const ScriptCue& a, const ScriptCue& b) { return a.start < b.start; };
    if (!std::is_sorted(result.cues.cbegin(), result.cues.cend(), earlier))
        std::stable_sort(result.cues.begin(), result.cues.end(), earlier);
    for (qsizetype i = 0; i < result.cues.size(); ++i) {
        ScriptCue& cue = result.cues[i];
        if (cue.end > cue.start)
            continue;
        if (i + 1 < result.cues.size()) {
            cue.end = result.cues[i + 1].start;
        } else {
            const qint64 start = cue.start.count();
            cue.end = Millis(start > kMax - 2000 ? kMax : start + 2000);
        }
    }
    return result;
}

} // namespace corvalis
