/*
 * Turns replay text into usable values: it strips white space, reads decimal integers, takes a
 * name out of parentheses and builds message ids. UTF-16 input is tested for white space by
 * `isSpace` alone. The UTF-8 path tests ASCII and two-byte characters itself and decodes only
 * three-byte ones for `isSpace`, so a change to the set must be made in both places. Both
 * encodings share one number parser. Nothing here keeps state, so calls need no order.
 */
#include "app/chat/replay/replay_text.h"

#include <limits>

namespace corvalis::replay {

namespace {

bool isAsciiSpace(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// The length of the white-space character that starts `s`, 0 when it starts with something else.
qsizetype spaceAtFront(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 < 0x80)
        return isAsciiSpace(c0) ? 1 : 0;
    if (s.size() >= 2 && c0 == 0xc2) {
        const auto c1 = static_cast<unsigned char>(s[1]);
        return (c1 == 0x85 || c1 == 0xa0) ? 2 : 0;
    }
    if (s.size() < 3)
        return 0;
    const auto c1 = static_cast<unsigned char>(s[1]);
    const auto c2 = static_cast<unsigned char>(s[2]);
    // Joins 4, 6 and 6 payload bits: E3 80 80 gives 0x3000. The value means nothing until the next
    // test has confirmed the lead and continuation bytes.
    char16_t unit = char16_t(((c0 & 0x0f) << 12) | ((c1 & 0x3f) << 6) | (c2 & 0x3f));
    if ((c0 & 0xf0) != 0xe0 || (c1 & 0xc0) != 0x80 || (c2 & 0xc0) != 0x80)
        return 0;
    // A space written in three bytes where fewer would do is not UTF-8, and not a space.
    return unit >= 0x800 && ReplayText::isSpace(unit) ? 3 : 0;
}

// The length of the white-space character that ends `s`, 0 when it ends with something else.
qsizetype spaceAtBack(std::string_view s)
{
    if (s.empty())
        return 0;
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80)
        return isAsciiSpace(last) ? 1 : 0;
    // Every non-ASCII white-space character is two or three bytes long.
    if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0xc2)
        return spaceAtFront(s.substr(s.size() - 2));
    if (s.size() >= 3)
        return spaceAtFront(s.substr(s.size() - 3));
    return 0;
}

// Accepts one optional sign followed by ASCII digits up to the end; a lone sign, a blank or any
// other character gives nullopt.
template <typename Char> std::optional<qint64> parseDecimal(const Char* p, qsizetype n)
{
    if (n == 0)
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (p[0] == '-' || p[0] == '+') {
        negative = p[0] == '-';
        i = 1;
        if (n == 1)
            return std::nullopt;
    }
    // Eighteen digits or fewer cannot overflow, and timestamps have sixteen: no check per digit.
    if (n - i <= 18) {
        quint64 magnitude = 0;
        for (; i < n; ++i) {
            // The subtraction is unsigned, so a character below '0' wraps to a huge value and the
            // single comparison rejects both sides.
            const auto digit = quint64(p[i]) - '0';
            if (digit > 9)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
        }
        return negative ? -qint64(magnitude) : qint64(magnitude);
    }
    // Accumulate as a negative number so that the minimum fits too.
    qint64 value = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    for (; i < n; ++i) {
        const auto c = p[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = int(c - '0');
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero, which makes the limit exact: with value at -922337203685477580, digit 8 passes and
        // reaches the minimum, while 9 is refused.
        if (value < (min + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so 9223372036854775808 without a minus sign is
        // refused.
        if (value == min)
            return std::nullopt;
        value = -value;
    }
    return value;
}

} // namespace

bool ReplayText::isSpace(char16_t u)
{
    if (u <= 0x20)
        return u == 0x20 || (u >= 0x09 && u <= 0x0d);
    if (u < 0x85)
        return false;
    return u == 0x85 || u == 0xa0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200a) || u == 0x2028 || u == 0x2029
        || u == 0x202f || u == 0x205f || u == 0x3000 || u == 0xfeff;
}

QString ReplayText::trimmed(const QString& text)
{
    const auto* p = reinterpret_cast<const char16_t*>(text.constData());
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(p[begin]))
        ++begin;
    while (end > begin && isSpace(p[end - 1]))
        --end;
    if (begin == 0 && end == text.size())
        return text; // shares the data
    return text.mid(begin, end - begin);
}

bool ReplayText::isBlank(QStringView text)
{
    for (QChar c : text) {
        if (!isSpace(c.unicode()))
            return false;
    }
    return true;
}

// The result is a view into the caller's bytes, which must outlive it. The loop ends on empty
// input because `spaceAtFront` then returns 0.
std::string_view ReplayText::trimmedLeftUtf8(std::string_view s)
{
    while (const qsizetype n = spaceAtFront(s))
        s.remove_prefix(size_t(n));
    return s;
}

std::string_view ReplayText::trimmedUtf8(std::string_view s)
{
    s = trimmedLeftUtf8(s);
    while (const qsizetype n = spaceAtBack(s))
        s.remove_suffix(size_t(n));
    return s;
}

// Reads only the first run of ASCII digits, without any sign or separator: "-1,234" gives 1. If
// that run overflows, the result is nullopt and later runs are not tried.
std::optional<qint64> ReplayText::firstInt(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && !(text[i] >= u'0' && text[i] <= u'9'))
        ++i;
    if (i == n)
        return std::nullopt;
    qsizetype end = i;
    while (end < n && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    return parseDecimal(text.utf16() + i, end - i);
}

std::optional<QString> ReplayText::levelName(QStringView text)
{
    // The first "(" that is followed by at least one character other than ")" and then a ")".
    qsizetype open = text.indexOf(u'(');
    while (open >= 0) {
        const qsizetype close = text.indexOf(u')', open + 1);
        if (close < 0)
            return std::nullopt;
        // An empty pair is passed over, so "() (Gold)" gives "Gold", but a pair holding only white
        // space ends the search with nullopt.
        if (close > open + 1) {
            const QString inside = trimmed(text.mid(open + 1, close - open - 1).toString());
            if (inside.isEmpty())
                return std::nullopt;
            return inside;
        }
        open = text.indexOf(u'(', open + 1);
    }
    return std::nullopt;
}

std::optional<qint64> ReplayText::decimalInteger(QStringView text)
{
    return parseDecimal(text.utf16(), text.size());
}

std::optional<qint64> ReplayText::decimalInteger(std::string_view text)
{
    return parseDecimal(text.data(), qsizetype(text.size()));
}

// 64-bit FNV-1a, fed the low byte of each UTF-16 unit first, so the result does not depend on the
// machine's byte order.
quint64 ReplayText::hash(QStringView text)
{
    constexpr quint64 offsetBasis = 0xcbf29ce484222325ULL;
    constexpr quint64 prime = 0x100000001b3ULL;
    quint64 h = offsetBasis;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        h = (h ^ (u & 0xffu)) * prime;
        h = (h ^ (u >> 8)) * prime;
    }
    return h;
}

// Equal author, text and offset always give the same id, so true repeats share one. Changing
// `hash` changes every id.
QString ReplayText::syntheticId(QStringView authorName, QStringView text, QStringView offset)
{
    QString id;
    // Room for "replay:", two 64-bit numbers of at most 20 digits, and a colon after each.
    id.reserve(7 + 20 + 1 + 20 + 1 + offset.size());
    id += u"replay:";
    id += QString::number(hash(authorName));
    id += u':';
    id += QString::number(hash(text));
    id += u':';
    id += offset;
    return id;
}

} // namespace corvalis::replay
