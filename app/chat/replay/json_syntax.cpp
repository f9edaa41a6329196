#include "app/chat/replay/json_syntax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalis::replay {

namespace {

// Every helper takes the position and gives the one after what it read, or nullptr when the text is not
// JSON there. Positions are passed by value so that they stay in registers: this loop runs over every byte
// of a file of hundreds of megabytes.

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline const char* skipSpace(const char* p, const char* end) { return JsonScan::space(p, end); }

// The first byte at or after `p` that ends a plain run inside a string: a quote, a backslash or a control
// character; `end` when there is none.
inline const char* stringStop(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i lastControl = _mm_set1_epi8(0x1f);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(bytes, lastControl), lastControl);
        const __m128i stops = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), control);
        if (const int mask = _mm_movemask_epi8(stops))
            return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20)
        ++p;
    return p;
}

// `p` is just past the opening quote.
inline const char* skipString(const char* p, const char* end, bool& escapes)
{
    while (true) {
        p = stringStop(p, end);
        if (p == end)
            return nullptr;
        if (*p == '"')
            return p + 1;
        if (*p != '\\' || end - p < 2)
            return nullptr; // a raw control character, or a backslash at the very end
        escapes = true;
        switch (p[1]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p += 2;
            break;
        case 'u':
            if (end - p < 6 || !isHex(p[2]) || !isHex(p[3]) || !isHex(p[4]) || !isHex(p[5]))
                return nullptr;
            p += 6;
            break;
        default:
            return nullptr;
        }
    }
}

inline const char* skipDigits(const char* p, const char* end)
{
    while (p < end && isDigit(*p))
        ++p;
    return p;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
inline const char* skipNumber(const char* p, const char* end)
{
    if (p < end && *p == '-')
        ++p;
    if (p < end && *p == '0') {
        ++p;
    } else {
        const char* digits = skipDigits(p, end);
        if (digits == p)
            return nullptr;
        p = digits;
    }
    if (p < end && *p == '.') {
        const char* digits = skipDigits(p + 1, end);
        if (digits == p + 1)
            return nullptr;
        p = digits;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char* digits = skipDigits(p, end);
        if (digits == p)
            return nullptr;
        p = digits;
    }
    return p;
}

template <size_t N> inline const char* skipLiteral(const char* p, const char* end, const char (&literal)[N])
{
    if (size_t(end - p) < N - 1 || std::memcmp(p, literal, N - 1) != 0)
        return nullptr;
    return p + N - 1;
}

// Whether a token that did not read failed only because the text ended: what there is of it could still
// begin a good one. Asked once, after a token has failed, so it may be slow. `p` is where the token begins.
bool stringCut(const char* p, const char* end)
{
    ++p; // the opening quote
    while (true) {
        p = stringStop(p, end);
        if (p == end)
            return true;
        if (*p != '\\')
            return false; // a quote (the string read) or a raw control character
        if (end - p < 2)
            return true;
        if (p[1] != 'u') {
            p += 2; // a bad escape fails on its own, whatever follows
            if (p[-1] == 0 || !std::strchr("\"\\/bfnrt", p[-1]))
                return false;
            continue;
        }
        for (int k = 2; k < 6; ++k) {
            if (p + k == end)
                return true;
            if (!isHex(p[k]))
                return false;
        }
        p += 6;
    }
}

bool numberCut(const char* p, const char* end)
{
    // Only a sign, a point or an exponent mark with nothing after it fails at the end.
    if (p < end && *p == '-')
        ++p;
    if (p == end)
        return true;
    const char* digits = *p == '0' ? p + 1 : skipDigits(p, end);
    if (digits == p)
        return false;
    p = digits;
    if (p < end && *p == '.') {
        digits = skipDigits(p + 1, end);
        if (digits == p + 1)
            return digits == end;
        p = digits;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        return skipDigits(p, end) == end;
    }
    return false;
}

bool literalCut(const char* p, const char* end)
{
    for (const char* literal : { "true", "false", "null" }) {
        const size_t length = std::strlen(literal);
        if (size_t(end - p) < length && std::memcmp(p, literal, size_t(end - p)) == 0)
            return true;
    }
    return false;
}

bool tokenCut(const char* p, const char* end)
{
    switch (*p) {
    case '"':
        return stringCut(p, end);
    case 't':
    case 'f':
    case 'n':
        return literalCut(p, end);
    default:
        return numberCut(p, end);
    }
}

// A string read to its closing quote; `p` is just past the opening quote. When `lenient`, a raw control
// character is taken as part of it (and said so in `damaged`): the string's extent is not in doubt.
// nullptr where it does not read; `cut` when the text ended first.
const char* lenientString(
    const char* p, const char* end, bool lenient, bool& escapes, bool& damaged, bool& cut)
{
    while (true) {
        p = stringStop(p, end);
        if (p == end)
            break;
        if (*p == '"')
            return p + 1;
        if (*p != '\\') {
            if (!lenient)
                return nullptr;
            damaged = true;
            ++p;
            continue;
        }
        if (end - p < 2)
            break;
        escapes = true;
        if (p[1] == 'u') {
            for (int k = 2; k < 6; ++k) {
                if (p + k == end) {
                    cut = true;
                    return nullptr;
                }
                if (!isHex(p[k]))
                    return nullptr;
            }
            p += 6;
            continue;
        }
        if (p[1] == 0 || !std::strchr("\"\\/bfnrt", p[1]))
            return nullptr;
        p += 2;
    }
    cut = true;
    return nullptr;
}

// The brackets not yet closed, one bit each (set for "{"), in a word for the usual shallow nesting.
class OpenBrackets {
public:
    bool empty() const { return depth_ == 0; }
    size_t depth() const { return depth_; }
    bool objectOnTop() const
    {
        const size_t top = depth_ - 1;
        return top < 64 ? (bits_ >> top) & 1 : deep_[top - 64];
    }
    void push(bool object)
    {
        if (depth_ < 64)
            bits_ = object ? bits_ | (Word(1) << depth_) : bits_ & ~(Word(1) << depth_);
        else
            deep_.push_back(object);
        ++depth_;
    }
    void pop()
    {
        --depth_;
        if (depth_ >= 64)
            deep_.pop_back();
    }

private:
    using Word = unsigned long long;
    Word bits_ = 0;
    size_t depth_ = 0;
    std::vector<bool> deep_;
};

// Checks one JSON text; `Elements` hears of each element of a root array as soon as it has been checked.
// A text that ends before its root value does, with nothing wrong before that, is `truncated`; `inElement`
// then says whether the end came inside an element of the root array.
template <typename Elements>
JsonSyntax::Outcome check(std::string_view json, bool& escapesOut, Elements& elements, bool& inElement)
{
    using Outcome = JsonSyntax::Outcome;
    bool escapes = false;
    const char* p = json.data();
    const char* const end = p + json.size();
    const char* token = p;
    OpenBrackets open;
    // Where the root array's element being read began, and whether the text before it held a backslash.
    const char* elementBegin = nullptr;
    bool escapesBefore = false;
    const auto cut = [&] {
        inElement = elementBegin != nullptr;
        return Outcome::truncated;
    };

    // Direct jumps between the grammar's few positions keep the branches predictable.
value:
    p = skipSpace(p, end);
    if (p == end)
        return cut();
    if constexpr (Elements::wanted) {
        if (open.depth() == 1) {
            elementBegin = p;
            escapesBefore = escapes;
            escapes = false;
        }
    }
    token = p;
    switch (*p) {
    case '"':
        p = skipString(p + 1, end, escapes);
        break;
    case '{':
        open.push(true);
        p = skipSpace(p + 1, end);
        if (p < end && *p == '}') {
            ++p;
            open.pop();
            goto afterValue;
        }
        goto key;
    case '[':
        open.push(false);
        p = skipSpace(p + 1, end);
        if (p < end && *p == ']') {
            ++p;
            open.pop();
            goto afterValue;
        }
        goto value;
    case 't':
        p = skipLiteral(p, end, "true");
        break;
    case 'f':
        p = skipLiteral(p, end, "false");
        break;
    case 'n':
        p = skipLiteral(p, end, "null");
        break;
    default:
        p = skipNumber(p, end);
        break;
    }
    if (!p)
        return tokenCut(token, end) ? cut() : Outcome::invalid;

afterValue:
    if constexpr (Elements::wanted) {
        if (open.depth() == 1 && elementBegin) {
            if (!elements(std::string_view(elementBegin, size_t(p - elementBegin)), escapes))
                return Outcome::stopped;
            elementBegin = nullptr;
            escapes = escapes || escapesBefore;
        }
    }
    p = skipSpace(p, end);
    if (open.empty()) {
        escapesOut = escapes;
        return p == end ? Outcome::valid : Outcome::invalid;
    }
    if (p == end)
        return cut();
    if (*p == ',') {
        ++p;
        if (!open.objectOnTop())
            goto value;
        goto key;
    }
    if (*p != (open.objectOnTop() ? '}' : ']'))
        return Outcome::invalid;
    ++p;
    open.pop();
    goto afterValue;

key:
    p = skipSpace(p, end);
    if (p == end)
        return cut();
    if (*p != '"')
        return Outcome::invalid;
    token = p;
    p = skipString(p + 1, end, escapes);
    if (!p)
        return stringCut(token, end) ? cut() : Outcome::invalid;
    p = skipSpace(p, end);
    if (p == end)
        return cut();
    if (*p != ':')
        return Outcome::invalid;
    ++p;
    goto value;
}

struct NoElements {
    static constexpr bool wanted = false;
    bool operator()(std::string_view, bool) { return true; }
};

struct EachElement {
    static constexpr bool wanted = true;
    const JsonSyntax::ElementHandler& handler;
    bool operator()(std::string_view element, bool escapes) { return handler(element, escapes); }
};

} // namespace

bool JsonSyntax::isValid(std::string_view json, bool& escapes)
{
    NoElements none;
    bool inElement = false;
    return check(json, escapes, none, inElement) == Outcome::valid;
}

JsonSyntax::Outcome JsonSyntax::forEachElement(
    std::string_view json, const ElementHandler& onElement, bool* cutInElement)
{
    const std::string_view rest = json.substr(std::min(json.find_first_not_of(" \t\n\r"), json.size()));
    if (rest.empty() || rest.front() != '[')
        return Outcome::invalid;
    EachElement each { onElement };
    bool escapes = false;
    bool inElement = false;
    const Outcome outcome = check(json, escapes, each, inElement);
    if (cutInElement)
        *cutInElement = outcome == Outcome::truncated && inElement;
    return outcome;
}

namespace {

inline bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Whether nothing but white space lies from `p` to `q`.
inline bool onlySpace(const char* p, const char* q)
{
    for (; p < q; ++p) {
        if (!isSpace(*p))
            return false;
    }
    return true;
}

// What a token is, by its first byte.
enum TokenClass : uint8_t {
    openObject,
    closeObject,
    openArray,
    closeArray,
    colon,
    comma,
    stringToken,
    scalarToken, // a number or a literal, looked into on its own
    junk,
    tokenClasses
};

constexpr std::array<uint8_t, 256> tokenClassOf = [] {
    std::array<uint8_t, 256> classes {};
    classes.fill(junk);
    classes['{'] = openObject;
    classes['}'] = closeObject;
    classes['['] = openArray;
    classes[']'] = closeArray;
    classes[':'] = colon;
    classes[','] = comma;
    classes['"'] = stringToken;
    for (const char c : { 't', 'f', 'n', '-', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9' })
        classes[uint8_t(c)] = scalarToken;
    return classes;
}();

// Token `at` looked at byte by byte: its stretch up to the next token must be the token and white space.
bool tokenFills(uint8_t tokenClass, const char* text, const char* end, const uint32_t* at, bool escapes)
{
    const char* const begin = text + at[0];
    const char* const next = text + at[1];
    switch (tokenClass) {
    case stringToken:
        if (escapes) {
            bool ignored = false;
            const char* after = skipString(begin + 1, end, ignored);
            return after && onlySpace(after, next);
        } else {
            const char* last = next;
            while (last > begin + 1 && isSpace(last[-1]))
                --last;
            return last > begin + 1 && last[-1] == '"';
        }
    case scalarToken: {
        const char* after = *begin == 't' ? skipLiteral(begin, end, "true")
            : *begin == 'f'               ? skipLiteral(begin, end, "false")
            : *begin == 'n'               ? skipLiteral(begin, end, "null")
                                          : skipNumber(begin, end);
        return after && onlySpace(after, next);
    }
    default:
        return onlySpace(begin + 1, next);
    }
}

// The first stage marks where a token begins but not always where a scalar stops (a quote right after a
// digit begins no token): every token must take all of its stretch up to the next but white space. The
// usual stretch is a one-byte token alone or with one blank after it, or a string whose closing quote is
// right before the next token; anything else is looked at byte by byte.
inline bool oneByteFills(const char* text, const char* end, const uint32_t* at, bool escapes)
{
    const uint32_t stretch = at[1] - at[0];
    return stretch == 1 || (stretch == 2 && text[at[0] + 1] == ' ')
        || tokenFills(comma, text, end, at, escapes);
}
inline bool stringFills(const char* text, const char* end, const uint32_t* at, bool escapes)
{
    return (!escapes && at[1] - at[0] >= 2 && text[at[1] - 1] == '"')
        || tokenFills(stringToken, text, end, at, escapes);
}

// A number or literal: most are a few digits or a literal with nothing after them.
inline bool scalarFills(const char* text, const char* end, const uint32_t* at, bool escapes)
{
    const char* p = text + at[0];
    const char* const next = text + at[1];
    if (*p >= '1' && *p <= '9') {
        while (++p < next && isDigit(*p)) { }
        if (p == next)
            return true;
    } else if ((next - p == 4 && std::memcmp(p, "true", 4) == 0)
        || (next - p == 5 && std::memcmp(p, "false", 5) == 0)) {
        return true;
    }
    return tokenFills(scalarToken, text, end, at, escapes);
}

} // namespace

JsonSyntax::Indexed JsonSyntax::checkIndexed(
    std::string_view json, const uint32_t* indexes, size_t count, bool escapes, uint32_t* closing)
{
    const char* const text = json.data();
    const char* const end = text + json.size();
    // The index ends with the text's size, and the byte there begins no token: a text that ends early
    // meets that end as a token that does not fit, and no step needs to ask whether the index is over.
    if (count == 0 || indexes[count] != json.size() || tokenClassOf[uint8_t(*end)] != junk)
        return Indexed::unsure;
    const uint32_t* const first = indexes;
    const uint32_t* const last = indexes + count;
    const uint32_t* at = first;
    constexpr size_t maximumDepth = 1024;
    // The open brackets' indexes, the top bit set for "{".
    constexpr uint32_t objectBit = uint32_t(1) << 31;
    uint32_t open[maximumDepth];
    size_t depth = 0;
    bool inObject = false;
    uint32_t pos = 0;
    char c = 0;

value:
    pos = *at;
    c = text[pos];
    if (c == '"') {
        if (!stringFills(text, end, at, escapes))
            return Indexed::invalid;
        goto afterValue;
    }
    if (c == '{' || c == '[') {
        if (depth == maximumDepth)
            return Indexed::unsure;
        if (!oneByteFills(text, end, at, escapes))
            return Indexed::invalid;
        inObject = c == '{';
        open[depth++] = uint32_t(at - first) | (inObject ? objectBit : 0);
        pos = *++at;
        c = text[pos];
        if (c == (inObject ? '}' : ']'))
            goto close;
        if (inObject)
            goto key;
        goto value;
    }
    if (tokenClassOf[uint8_t(c)] != scalarToken || !scalarFills(text, end, at, escapes))
        return Indexed::invalid;

afterValue:
    if (depth == 0)
        return at + 1 == last ? Indexed::valid : Indexed::invalid;
    pos = *++at;
    c = text[pos];
    if (c == ',') {
        if (!oneByteFills(text, end, at, escapes))
            return Indexed::invalid;
        ++at;
        if (inObject)
            goto key;
        goto value;
    }
    if (c != (inObject ? '}' : ']'))
        return Indexed::invalid;

close:
    // `at` is at the bracket that closes the innermost open one.
    if (!oneByteFills(text, end, at, escapes))
        return Indexed::invalid;
    --depth;
    closing[open[depth] & ~objectBit] = uint32_t(at - first);
    inObject = depth > 0 && (open[depth - 1] & objectBit);
    goto afterValue;

key:
    pos = *at;
    if (text[pos] != '"' || !stringFills(text, end, at, escapes))
        return Indexed::invalid;
    pos = *++at;
    if (text[pos] != ':' || !oneByteFills(text, end, at, escapes))
        return Indexed::invalid;
    ++at;
    goto value;
}

// One whole value from `p` (white space before it skipped): where it ends, or nullptr where the text
// stops being JSON; `cut` says the text ended first. Strings are read as lenientString() reads them. A
// number that runs to the end of the text may have been cut, and counts as cut.
const char* JsonScan::value(
    const char* p, const char* end, bool lenient, bool& escapes, bool& damaged, bool& cut)
{
    OpenBrackets open;
value:
    p = skipSpace(p, end);
    if (p == end) {
        cut = true;
        return nullptr;
    }
    switch (*p) {
    case '"':
        p = lenientString(p + 1, end, lenient, escapes, damaged, cut);
        break;
    case '{':
        open.push(true);
        p = skipSpace(p + 1, end);
        if (p < end && *p == '}') {
            ++p;
            open.pop();
            goto afterValue;
        }
        goto key;
    case '[':
        open.push(false);
        p = skipSpace(p + 1, end);
        if (p < end && *p == ']') {
            ++p;
            open.pop();
            goto afterValue;
        }
        goto value;
    case 't':
    case 'f':
    case 'n':
        p = literal(p, end, cut);
        break;
    default:
        p = number(p, end, cut);
        break;
    }
    if (!p)
        return nullptr;
afterValue:
    if (open.empty())
        return p;
    p = skipSpace(p, end);
    if (p == end) {
        cut = true;
        return nullptr;
    }
    if (*p == ',') {
        ++p;
        if (!open.objectOnTop())
            goto value;
        goto key;
    }
    if (*p != (open.objectOnTop() ? '}' : ']'))
        return nullptr;
    ++p;
    open.pop();
    goto afterValue;
key:
    p = skipSpace(p, end);
    if (p == end) {
        cut = true;
        return nullptr;
    }
    if (*p != '"')
        return nullptr;
    p = lenientString(p + 1, end, lenient, escapes, damaged, cut);
    if (!p)
        return nullptr;
    p = skipSpace(p, end);
    if (p == end) {
        cut = true;
        return nullptr;
    }
    if (*p != ':')
        return nullptr;
    ++p;
    goto value;
}

const char* JsonScan::string(
    const char* p, const char* end, bool lenient, bool& escapes, bool& damaged, bool& cut)
{
    return lenientString(p + 1, end, lenient, escapes, damaged, cut);
}

const char* JsonScan::number(const char* p, const char* end, bool& cut)
{
    const char* const token = p;
    p = skipNumber(p, end);
    if (p == end || !p) {
        cut = p == end || numberCut(token, end);
        return nullptr;
    }
    return p;
}

const char* JsonScan::literal(const char* p, const char* end, bool& cut)
{
    const char* const token = p;
    p = *p == 't'   ? skipLiteral(p, end, "true")
        : *p == 'f' ? skipLiteral(p, end, "false")
                    : skipLiteral(p, end, "null");
    if (!p)
        cut = literalCut(token, end);
    return p;
}

} // namespace corvalis::replay
