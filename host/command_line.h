#pragma once

// Qt-free so the Windows entry can use it before any toolkit exists.
#include <string>
#include <vector>

namespace corvalis::host {

// Converts one UTF-16 text to UTF-8. Never fails: no text, and text that is not valid UTF-16
// (an unpaired surrogate), give "".
std::string WideToUtf8(const char16_t* text);

// The arguments after the program name, each converted with WideToUtf8, in order.
std::vector<std::string> ArgumentsWithoutProgramName(const std::vector<std::u16string>& arguments);

} // namespace corvalis::host
