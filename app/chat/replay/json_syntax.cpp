#include "app/chat/replay/json_syntax.h"

#include <algorithm>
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

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

inline const char* skipSpace(const char* p, const char* end)
{
    // One comparison for the usual case of no white space at all.
    while (p < end && static_cast<unsigned char>(*p) <= ' ' && isSpace(*p))
        ++p;
    return p;
}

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
template <typename Elements>
JsonSyntax::Outcome check(std::string_view json, bool& escapesOut, Elements& elements)
{
    using Outcome = JsonSyntax::Outcome;
    bool escapes = false;
    const char* p = json.data();
    const char* const end = p + json.size();
    OpenBrackets open;
    // Where the root array's element being read began, and whether the text before it held a backslash.
    const char* elementBegin = nullptr;
    bool escapesBefore = false;

    // Direct jumps between the grammar's few positions keep the branches predictable.
value:
    p = skipSpace(p, end);
    if (p == end)
        return Outcome::invalid;
    if constexpr (Elements::wanted) {
        if (open.depth() == 1) {
            elementBegin = p;
            escapesBefore = escapes;
            escapes = false;
        }
    }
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
        return Outcome::invalid;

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
        return Outcome::invalid;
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
    if (p == end || *p != '"')
        return Outcome::invalid;
    p = skipString(p + 1, end, escapes);
    if (!p)
        return Outcome::invalid;
    p = skipSpace(p, end);
    if (p == end || *p != ':')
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
    return check(json, escapes, none) == Outcome::valid;
}

JsonSyntax::Outcome JsonSyntax::forEachElement(std::string_view json, const ElementHandler& onElement)
{
    const std::string_view rest = json.substr(std::min(json.find_first_not_of(" \t\n\r"), json.size()));
    if (rest.empty() || rest.front() != '[')
        return Outcome::invalid;
    EachElement each { onElement };
    bool escapes = false;
    return check(json, escapes, each);
}

} // namespace corvalis::replay
