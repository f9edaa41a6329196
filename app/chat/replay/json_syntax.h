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

    enum class Outcome { valid, invalid, stopped };
    // Called with each element's text (without the white space around it) and whether it holds a
    // backslash; returns false to stop.
    using ElementHandler = std::function<bool(std::string_view element, bool escapes)>;
    // The same check for a text whose root is an array, handing over each element as soon as it has been
    // checked, so that a large array is read in one pass. The text is only known to be JSON once the whole
    // of it has been checked: elements handed over before an `invalid` outcome came from a text that is
    // not JSON.
    static Outcome forEachElement(std::string_view json, const ElementHandler& onElement);
};

} // namespace corvalis::replay
