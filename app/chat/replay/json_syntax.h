#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace corvalis::replay {

// Whether a text is one JSON value and nothing else, by the grammar alone (the UTF-8 is not checked).
//
// It runs after simdjson's first stage has accepted the text, which has checked the UTF-8; what is left is
// the grammar (commas, colons, brackets, literals, numbers), the escapes and raw control characters in
// strings. Checking it up front lets the readers pass over every part of an entry they do not need without
// missing damage there. It keeps no recursion, so nesting depth is no concern, and accepts what a JSON
// decoder accepts: numbers of any size, lone surrogate escapes.
class JsonSyntax {
public:
    // `escapes` is set when some string holds a backslash; without one, no string needs decoding.
    static bool isValid(std::string_view json, bool& escapes);

    // `truncated`: the text ends before its root value does, with nothing wrong before that (a file cut
    // off part way, as an interrupted download leaves it).
    enum class Outcome { valid, invalid, stopped, truncated };
    // Called with each element's text (without the white space around it) and whether it holds a
    // backslash; returns false to stop.
    using ElementHandler = std::function<bool(std::string_view element, bool escapes)>;
    // The same check for a text whose root is an array, handing over each element as soon as it has been
    // checked, so that a large array is read in one pass. The text is only known to be JSON once the whole
    // of it has been checked, but every element handed over is whole and JSON by itself, also before an
    // `invalid` or `truncated` outcome (the damage or the end comes after it); `cutInElement` is set when
    // the text ended inside one more element.
    static Outcome forEachElement(
        std::string_view json, const ElementHandler& onElement, bool* cutInElement = nullptr);

    // The same check for a text simdjson's first stage has accepted, over the structural index that stage
    // made of it (`indexes`, `count` of them) instead of byte by byte: what lies between two indexes is
    // one token, and only numbers, literals and (when the text holds a backslash, `escapes`) strings are
    // looked into. The first stage has checked the UTF-8, that every string is closed and that none holds
    // a raw control character, and it ends the index with the text's size (`indexes[count]`). The byte
    // after the text must be readable (simdjson's padding) and is looked at: it must begin no token (white
    // space, a line end, padding). `closing` (room for `count`) gets, at the index of every "{" and "[",
    // the index of its closing bracket. `unsure` where it cannot tell (nesting deeper than it keeps count
    // of, an index or a byte after the text not as said): check the text itself then.
    enum class Indexed { valid, invalid, unsure };
    static Indexed checkIndexed(
        std::string_view json, const uint32_t* indexes, size_t count, bool escapes, uint32_t* closing);
};

// The grammar's steps one at a time, for a reader that takes what it needs from a text while it checks it,
// in one pass. Each takes the position of what it reads (past any white space before it, except value())
// and gives the position after it, or nullptr where the text is not JSON there, with `cut` set when that
// is only because the text ended. A number that runs to the very end counts as cut: more digits may have
// followed. With `lenient`, a string holding a raw control character still ends at its closing quote
// (its extent is not in doubt) and sets `damaged` instead of failing.
struct JsonScan {
    // Inline: it runs between every two tokens, and most often finds no white space at all.
    static const char* space(const char* p, const char* end)
    {
        while (p < end && static_cast<unsigned char>(*p) <= ' '
            && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t'))
            ++p;
        return p;
    }
    // `p` at the opening quote; `escapes` is set when the string holds a backslash.
    static const char* string(
        const char* p, const char* end, bool lenient, bool& escapes, bool& damaged, bool& cut);
    static const char* number(const char* p, const char* end, bool& cut);
    // true, false or null.
    static const char* literal(const char* p, const char* end, bool& cut);
    // One whole value of any kind, white space before it skipped.
    static const char* value(
        const char* p, const char* end, bool lenient, bool& escapes, bool& damaged, bool& cut);
};

} // namespace corvalis::replay
