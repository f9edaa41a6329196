#pragma once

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
    // of it has been checked: elements handed over before an `invalid` outcome came from a text that is
    // not JSON. Elements handed over before a `truncated` one are whole; `cutInElement` is then set when
    // the text ended inside one more element.
    static Outcome forEachElement(
        std::string_view json, const ElementHandler& onElement, bool* cutInElement = nullptr);

    // For what can still be read of a text that is not JSON as a whole: each element of the array that is
    // the value of the root object's first member named `key`, until the text stops being JSON (or ends).
    // An element is handed over only once it is known whole. A string holding a raw control character
    // is still read to its closing quote, as its extent is not in doubt; its element is handed over as
    // `damaged`. The outcome is where reading stopped: `valid` at the array's end; `cutInElement` is set
    // when the text ended inside an element.
    using MemberElementHandler = std::function<bool(std::string_view element, bool escapes, bool damaged)>;
    static Outcome forEachMemberElement(std::string_view json, std::string_view key,
        const MemberElementHandler& onElement, bool* cutInElement = nullptr);
};

} // namespace corvalis::replay
