/*
 * Reads values through simdjson's on-demand parser and turns their raw text into QStrings. Reading
 * and decoding are separate steps: a value is first taken as a slice of the JSON text, then
 * decoded into the TextStore if there is one, or into a QString of its own. Failures gather in the
 * shared flag `ok_`; once it is false, kind() answers null and token() answers empty, so a caller
 * has to check it before trusting a result. The output buffers are sized by one rule: decodeInto()
 * and decodeUtf8Into() never write more code units than they read bytes.
 */
#include "app/chat/replay/ondemand_walker.h"

#include "platform/json/json.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvalis::replay {

namespace {

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimRight(std::string_view s)
{
    while (!s.empty() && isJsonSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

int hexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the \uXXXX escape whose four hex digits start at p; -1 when they are not hex digits.
int unicodeEscape(const unsigned char* p)
{
    // Four digits keep the value within 0 to 0xffff, so -1 cannot be mistaken for a code unit:
    // "00e9" gives 0xe9.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The character a one-letter escape stands for; -1 for a letter JSON does not allow.
int simpleEscape(unsigned char c)
{
    switch (c) {
    case '"':
        return '"';
    case '\\':
        return '\\';
    case '/':
        return '/';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    default:
        return -1;
    }
}

} // namespace

bool OnDemandWalker::decodeKey(std::string_view raw, std::string& out)
{
    QString text;
    if (!decodeString(raw, text))
        return false;
    out = text.toStdString();
    return true;
}

// Accepts only an object or an array as the root. A scalar root gives false but leaves `ok_` as it
// was, so the return value has to be checked too.
bool OnDemandWalker::root(od::value& out)
{
    if (!ok_ || document_.get_value().get(out))
        return false;
    const JsonKind k = kind(out);
    return ok_ && (k == JsonKind::object || k == JsonKind::array);
}

JsonKind OnDemandWalker::kind(od::value& value)
{
    od::json_type type;
    // The null returned here looks just like a real JSON null; only `ok_` tells them apart.
    if (!ok_ || value.type().get(type)) {
        ok_ = false;
        return JsonKind::null;
    }
    switch (type) {
    case od::json_type::object:
        return JsonKind::object;
    case od::json_type::array:
        return JsonKind::array;
    case od::json_type::string:
        return JsonKind::string;
    case od::json_type::number:
        return JsonKind::number;
    case od::json_type::boolean:
        return JsonKind::boolean;
    case od::json_type::null:
        return JsonKind::null;
    }
    ok_ = false;
    return JsonKind::null;
}

QString OnDemandWalker::string(od::value& value) { return decode(RawText { stringContent(value), true }); }

QString OnDemandWalker::decode(const RawText& text) { return decodeText(text, escapes_, store_, ok_); }

QString OnDemandWalker::decodeText(const RawText& text, bool escapes, TextStore* store, bool& ok)
{
    if (store && !text.raw.empty()) {
        // The bytes are known to be UTF-8, so this gives what the decoding below would; on anything else
        // that decoding decides.
        char16_t* d = store->room(qsizetype(text.raw.size()));
        // Escapes count only in quoted text; in verbatim text a backslash is an ordinary character
        // and is copied.
        const qsizetype n = text.quoted && escapes ? decodeInto(text.raw, d) : decodeUtf8Into(text.raw, d);
        // A negative length takes nothing from the store and falls through. For a bad escape,
        // decodeString() below fails as well, and that is what clears `ok`.
        if (n >= 0)
            return store->take(n);
    }
    if (!text.quoted || !escapes)
        return json::utf8Text(text.raw);
    QString decoded;
    if (!decodeString(text.raw, decoded))
        ok = false;
    return decoded;
}

QString OnDemandWalker::textForm(od::value& value) { return decode(rawTextForm(value)); }

// Gives a string without its quotes and anything else as it is written in the JSON. `quoted`
// records which of the two it is, so that escapes inside a nested object's strings are left alone
// when the text is decoded later.
RawText OnDemandWalker::rawTextForm(od::value& value)
{
    std::string_view raw;
    switch (kind(value)) {
    case JsonKind::string:
        return { stringContent(value), true };
    case JsonKind::number:
    case JsonKind::boolean:
    case JsonKind::null:
        raw = token(value);
        break;
    case JsonKind::object: {
        od::object object;
        // raw_json() has to step over the whole container to find its end, which moves the
        // document past it, so the value cannot be walked afterwards.
        if (value.get_object().get(object) || object.raw_json().get(raw))
            ok_ = false;
        break;
    }
    case JsonKind::array: {
        od::array array;
        if (value.get_array().get(array) || array.raw_json().get(raw))
            ok_ = false;
        break;
    }
    }
    return { trimRight(raw), false };
}

std::string_view OnDemandWalker::number(od::value& value) { return token(value); }

QString OnDemandWalker::textSince(const char* begin)
{
    // The parser's current position marks the end, so this must be called right after the value
    // that began at `begin` has been read, before the document moves further.
    const char* end = nullptr;
    if (!ok_ || document_.current_location().get(end) || end < begin)
        return {};
    const std::string_view raw = trimRight(std::string_view(begin, size_t(end - begin)));
    return json::utf8Text(raw);
}

bool OnDemandWalker::isTrue(od::value& value)
{
    // kind() only peeks at the type, so the token can still be read after it.
    return kind(value) == JsonKind::boolean && token(value) == "true";
}

std::string_view OnDemandWalker::token(od::value& value)
{
    if (!ok_)
        return {};
    // simdjson's raw token runs up to the start of the next token, so white space after a scalar
    // has to be cut off: "12 " before a comma becomes "12".
    return trimRight(value.raw_json_token());
}

std::string_view OnDemandWalker::stringContent(od::value& value)
{
    const std::string_view raw = token(value);
    // The size check comes first because a lone quote would pass as both front and back, and the
    // subtraction below would wrap around.
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
        ok_ = false;
        return {};
    }
    return raw.substr(1, raw.size() - 2);
}

bool OnDemandWalker::keyOf(od::field& field, std::string_view& key, std::string& scratch)
{
    // The key ends with the quote before the ":" that precedes the value.
    const char* begin = field.key().raw();
    // Walks backwards from the value instead of scanning the key for its closing quote, so escaped
    // quotes in the key need no attention. With "a" : 1 it steps from the 1 over the space, the
    // colon, the next space and the quote, and is left with a.
    const char* p = field.value().raw_json_token().data();
    while (p > begin && isJsonSpace(p[-1]))
        --p;
    if (p <= begin || p[-1] != ':')
        return false;
    --p;
    while (p > begin && isJsonSpace(p[-1]))
        --p;
    if (p <= begin || p[-1] != '"')
        return false;
    --p;
    key = std::string_view(begin, size_t(p - begin));
    // Without a backslash the key points straight into the JSON text and `scratch` stays
    // untouched.
    if (!escapes_ || !std::memchr(key.data(), '\\', key.size()))
        return true;
    if (!decodeKey(key, scratch))
        return false;
    // The key now refers to `scratch`, so it holds only until the caller reuses or destroys that
    // string.
    key = scratch;
    return true;
}

bool OnDemandWalker::decodeString(std::string_view content, QString& out)
{
    if (!std::memchr(content.data(), '\\', content.size())) {
        out = json::utf8Text(content);
        return true;
    }
    // A UTF-8 byte or escape never gives more than one UTF-16 code unit per byte.
    out.resize(qsizetype(content.size()));
    const qsizetype length = decodeInto(content, reinterpret_cast<char16_t*>(out.data()));
    if (length < 0)
        return false;
    out.truncate(length);
    return true;
}

QString OnDemandWalker::decodeJoined(const RawText* pieces, size_t count)
{
    return decodeJoinedText(pieces, count, escapes_, store_, ok_);
}

QString OnDemandWalker::decodeJoinedText(
    const RawText* pieces, size_t count, bool escapes, TextStore* store, bool& ok)
{
    // The byte total is an upper bound for the code units, so all pieces go into one buffer
    // without growing it.
    size_t bytes = 0;
    for (size_t i = 0; i < count; ++i)
        bytes += pieces[i].raw.size();
    QString text;
    char16_t* d = nullptr;
    if (store && bytes > 0) {
        d = store->room(qsizetype(bytes));
    } else {
        text = QString(qsizetype(bytes), Qt::Uninitialized);
        d = reinterpret_cast<char16_t*>(text.data());
    }
    qsizetype length = 0;
    for (size_t i = 0; i < count; ++i) {
        // Verbatim pieces hold no escapes worth decoding, but a backslash in one must stay as it is.
        const qsizetype n = pieces[i].quoted && escapes ? decodeInto(pieces[i].raw, d + length)
                                                        : decodeUtf8Into(pieces[i].raw, d + length);
        // One bad piece fails the whole text; nothing is taken from the store.
        if (n < 0) {
            ok = false;
            return {};
        }
        length += n;
    }
    if (store && bytes > 0)
        return store->take(length);
    text.truncate(length);
    return text;
}

qsizetype OnDemandWalker::decodeUtf8Into(std::string_view utf8, char16_t* out)
{
    char16_t* d = out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const auto* end = p + utf8.size();
    while (p < end) {
        // Sixteen, then eight ASCII bytes at a time: most text is ASCII.
#if defined(__SSE2__)
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // The mask has a bit for each byte with its top bit set, so anything but zero means
            // non-ASCII text among the sixteen.
            if (_mm_movemask_epi8(bytes))
                break;
            // Interleaving with zero bytes widens each ASCII byte to a little-endian UTF-16 unit.
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 8), _mm_unpackhi_epi8(bytes, zero));
            d += 16;
            p += 16;
        }
#endif
        while (end - p >= 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ULL)
                break;
            for (int i = 0; i < 8; ++i)
                d[i] = char16_t(p[i]);
            d += 8;
            p += 8;
        }
        if (p == end)
            break;
        // The lead byte gives the sequence length. Continuation bytes are not examined, since the
        // text is expected to be UTF-8 already; only a sequence cut off by the end is refused.
        // After each character the loop tries the fast paths again.
        const unsigned c = *p;
        if (c < 0x80) {
            *d++ = char16_t(c);
            ++p;
        } else if (c < 0xe0) {
            if (end - p < 2)
                return -1;
            *d++ = char16_t(((c & 0x1f) << 6) | (p[1] & 0x3f));
            p += 2;
        } else if (c < 0xf0) {
            if (end - p < 3)
                return -1;
            *d++ = char16_t(((c & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f));
            p += 3;
        } else {
            if (end - p < 4)
                return -1;
            // Code points above 0xffff need a surrogate pair: F0 9F 98 80 is 0x1f600, less 0x10000
            // leaves 0xf600, which splits into 0xd83d and 0xde00. Four bytes give two units, so
            // the buffer bound holds.
            const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3f) << 12)
                | (char32_t(p[2] & 0x3f) << 6) | char32_t(p[3] & 0x3f);
            *d++ = char16_t(0xd800 + ((cp - 0x10000) >> 10));
            *d++ = char16_t(0xdc00 + ((cp - 0x10000) & 0x3ff));
            p += 4;
        }
    }
    return d - out;
}

qsizetype OnDemandWalker::decodeInto(std::string_view content, char16_t* out)
{
    char16_t* d = out;
    const char* p = content.data();
    const char* end = p + content.size();
    while (p < end) {
        const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', size_t(end - p)));
        const char* stop = backslash ? backslash : end;
        const qsizetype n = decodeUtf8Into(std::string_view(p, size_t(stop - p)), d);
        if (n < 0)
            return -1;
        d += n;
        p = stop;
        if (p == end)
            break;
        // A backslash as the last byte has no letter to read.
        if (end - p < 2)
            return -1;
        const auto letter = static_cast<unsigned char>(p[1]);
        if (letter == 'u') {
            // The length is tested first, so that the four digits are read only when they lie
            // inside the content.
            const int unit = end - p < 6 ? -1 : unicodeEscape(reinterpret_cast<const unsigned char*>(p) + 2);
            if (unit < 0)
                return -1;
            // A surrogate stays a code unit of its own, paired or not, as JSON allows.
            *d++ = char16_t(unit);
            p += 6;
            continue;
        }
        const int e = simpleEscape(letter);
        if (e < 0)
            return -1;
        *d++ = char16_t(e);
        // Skipping both bytes keeps the second backslash of an escaped pair from being taken as
        // the start of another escape.
        p += 2;
    }
    return d - out;
}

} // namespace corvalis::replay
