/*
 * Turns the UTF-16 arguments of a process into UTF-8 strings. Each text is walked unit by unit,
 * surrogate pairs are joined into one code point, and each code point is appended as one to four
 * bytes.
 */
#include "host/command_line.h"

namespace corvalis::host {

namespace {

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte carries the high bits and each following byte six more: U+00E9 becomes C3
        // A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string WideToUtf8(const char16_t* text)
{
    if (!text)
        return {};
    std::string out;
    for (const char16_t* p = text; *p; ++p) {
        const char16_t unit = *p;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // Reading one ahead stays inside the text: at worst it is the terminating zero, which
            // fails the range check below.
            const char16_t low = p[1];
            if (low < 0xDC00 || low > 0xDFFF)
                return {};
            // Each half holds ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
            ++p;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return {};
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::vector<std::string> ArgumentsWithoutProgramName(const std::vector<std::u16string>& arguments)
{
    std::vector<std::string> out;
    // An argument that cannot be converted stays in the list as "", so the later ones keep their
    // positions.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        out.push_back(WideToUtf8(arguments[i].c_str()));
    return out;
}

} // namespace corvalis::host
