#pragma once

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
};

} // namespace corvalis::replay
