/*
 * Reads typed values out of JSON, converts between its UTF-8 strings and Qt's text, and parses and
 * dumps documents. The member readers go through find(), which treats a missing key and an
 * explicit null alike; a value of the wrong type throws FormatError and is not replaced by a
 * fallback. parse() throws on bad text, while tryParse() returns nullopt. The tolerant form tries
 * the strict parser first, then mends the text in one pass and parses the result strictly again.
 */
#include "platform/json/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace corvalis::json {

namespace {

const char* typeName(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::string:
        return "text";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::binary:
        return "binary data";
    case Json::value_t::discarded:
        break;
    }
    return "an invalid value";
}

// Builds messages such as "age: expected a number, got text". It never returns, so callers need no
// return statement after it.
[[noreturn]] void fail(std::string_view key, const char* expected, const Json& got)
{
    std::string message(key);
    message += ": expected ";
    message += expected;
    message += ", got ";
    message += typeName(got);
    throw FormatError(message);
}

// For members that must exist: both a missing key and a null throw. The reference points into
// `object` and lives no longer than it.
const Json& present(const Json& object, std::string_view key, const char* expected)
{
    const Json* value = find(object, key);
    if (!value)
        throw FormatError(std::string(key) + ": missing " + expected);
    return *value;
}

qint64 saturatedTruncation(double value)
{
    // The cast of a real outside the 64-bit range is undefined; such a value in a count or a tier can
    // only be garbage, so it is pinned to the nearest end instead.
    constexpr double limit = 9223372036854775808.0; // 2^63
    // NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    // 2^63 is exact as a double, but the largest qint64, 2^63 - 1, is not, so the test is made
    // against 2^63 with >=. The lower test is a plain < because -2^63 itself fits.
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    // Rounds towards zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

Json fromQString(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    // The length is passed along, so text with a NUL character inside is not cut short.
    return Json(std::string(utf8.constData(), size_t(utf8.size())));
}

QString utf8Text(std::string_view utf8)
{
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    if (!utf8.starts_with(mark))
        return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    // QString::fromUtf8 would drop the first mark only; the marks are put back by hand, all of them, so
    // that the result does not depend on that.
    qsizetype marks = 0;
    // Two marks followed by "a" leave "a" here with marks at 2, and the result is two U+FEFF
    // characters and "a".
    while (utf8.starts_with(mark)) {
        utf8.remove_prefix(mark.size());
        ++marks;
    }
    QString text(marks, QChar(0xFEFF));
    text += QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    return text;
}

QString toQString(const Json& value)
{
    if (!value.is_string())
        fail("value", "text", value);
    const auto& text = value.get_ref<const Json::string_t&>();
    return utf8Text(text);
}

// Accepts any JSON number. The parser stores non-negative integers as unsigned, so both integer
// cases occur in ordinary input.
qint64 toInt(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<qint64>();
    case Json::value_t::number_unsigned: {
        const auto raw = value.get<std::uint64_t>();
        // Values above the signed range are pinned to its end; a plain cast would turn 2^64 - 1
        // into -1.
        return raw > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                       : qint64(raw);
    }
    case Json::value_t::number_float:
        return saturatedTruncation(value.get<double>());
    default:
        fail("value", "a number", value);
    }
}

double toReal(const Json& value)
{
    if (!value.is_number())
        fail("value", "a number", value);
    // Integers beyond 2^53 may be rounded, as a double cannot hold all of them.
    return value.get<double>();
}

// An empty optional is written as an explicit null, which find() later reads as absent.
Json orNull(const std::optional<QString>& value) { return value ? fromQString(*value) : Json(nullptr); }
Json orNull(const std::optional<qint64>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<bool>& value) { return value ? Json(*value) : Json(nullptr); }

void expectObject(const Json& value, std::string_view what)
{
    if (!value.is_object())
        fail(what, "an object", value);
}

const Json* find(const Json& object, std::string_view key)
{
    // Without this check a list or a number would look like an object that merely lacks the key,
    // since the library's find() reports "not found" for them.
    expectObject(object);
    const auto it = object.find(key);
    // The pointer returned below points into `object`; it must not be used after that member is
    // changed or removed.
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString requireString(const Json& object, std::string_view key)
{
    const Json& value = present(object, key, "text");
    // Checked here although toQString() checks too, so that the error names the key and not just
    // "value".
    if (!value.is_string())
        fail(key, "text", value);
    return toQString(value);
}

std::optional<QString> optString(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        fail(key, "text", *value);
    return toQString(*value);
}

// The fallback stands in for a missing or null member only. An empty string counts as present, and
// a member of another type still throws.
QString stringOr(const Json& object, std::string_view key, QStringView fallback)
{
    auto value = optString(object, key);
    return value ? *std::move(value) : fallback.toString();
}

std::optional<qint64> optInt(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(key, "a number", *value);
    // A real is accepted and truncated, so 2.9 reads as 2.
    return toInt(*value);
}

qint64 intOr(const Json& object, std::string_view key, qint64 fallback)
{
    return optInt(object, key).value_or(fallback);
}

std::optional<double> optReal(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        fail(key, "a number", *value);
    return value->get<double>();
}

double realOr(const Json& object, std::string_view key, double fallback)
{
    return optReal(object, key).value_or(fallback);
}

std::optional<bool> optBool(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (!value)
        return std::nullopt;
    // Strict on purpose of type: neither 0 and 1 nor the text "true" passes as a boolean.
    if (!value->is_boolean())
        fail(key, "a boolean", *value);
    return value->get<bool>();
}

bool boolOr(const Json& object, std::string_view key, bool fallback)
{
    return optBool(object, key).value_or(fallback);
}

// A missing or null list gives an empty result, but a single element that is not text, null
// included, rejects the whole list.
QStringList stringList(const Json& object, std::string_view key)
{
    const Json* list = optArray(object, key);
    QStringList result;
    if (!list)
        return result;
    result.reserve(qsizetype(list->size()));
    for (const Json& element : *list) {
        if (!element.is_string())
            fail(key, "a list of texts", *list);
        result.append(toQString(element));
    }
    return result;
}

// Null means absent; an empty list gives a valid pointer to a list of size 0.
const Json* optArray(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (value && !value->is_array())
        fail(key, "a list", *value);
    return value;
}

const Json* optObject(const Json& object, std::string_view key)
{
    const Json* value = find(object, key);
    if (value && !value->is_object())
        fail(key, "an object", *value);
    return value;
}

Json parse(std::string_view utf8)
{
    try {
        return Json::parse(utf8.begin(), utf8.end());
    } catch (const Json::exception& e) {
        // The library's exception is turned into FormatError, so callers handle one type for both
        // bad syntax and wrong members.
        throw FormatError(e.what());
    }
}

Json parse(const QByteArray& utf8) { return parse(std::string_view(utf8.constData(), size_t(utf8.size()))); }

// The temporary bytes live until the call is over, and the returned Json holds its own copies of
// the text.
Json parse(QStringView text) { return parse(text.toUtf8()); }

std::optional<Json> tryParse(std::string_view utf8)
{
    // With exceptions off, a syntax error yields a "discarded" value, which is turned into
    // nullopt. The valid text "null" is different: it gives an optional that holds a JSON null.
    Json value = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<Json> tryParse(const QByteArray& utf8)
{
    return tryParse(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::optional<Json> tryParse(QStringView text) { return tryParse(text.toUtf8()); }

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or, negated, the length of its
// longest start that could begin one (at least 1): one U+FFFD replaces that much, as browsers do.
int utf8SequenceLength(std::string_view bytes)
{
    // char may be signed, in which case bytes from 0x80 up would be negative and fail the range
    // tests. The caller must pass at least one byte.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    int length = 0;
    // The range allowed for the next byte. Only the second byte of a sequence can have a narrower
    // one, so the loop widens it again after each step.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
        // encode a surrogate.
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would lie
        // beyond U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        // For the bytes E2 82 41 the third byte fails at i = 2, so -2 is returned: the first two
        // become one U+FFFD and the "A" is kept.
        if (size_t(i) >= bytes.size() || byte(size_t(i)) < low || byte(size_t(i)) > high)
            return -i;
        low = 0x80;
        high = 0xBF;
    }
    return length;
}

std::optional<unsigned> hexQuad(std::string_view text, size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + at + 4, value, 16);
    // from_chars stops at the first character that is no hex digit, so "12G4" reads as 12 without
    // an error; comparing `end` rejects it.
    if (error != std::errc() || end != text.data() + at + 4)
        return std::nullopt;
    return value;
}

// Deliberately loose: a run such as "1-2" is copied as it stands, and the strict parser turns it
// down afterwards.
bool isNumberCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Whether a number of JSON's form is too large in magnitude for a real (one too small is read as 0).
bool overflowsReal(std::string_view number)
{
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc::result_out_of_range)
        return false;
    // Out of range either way: the decimal exponent of the leading digit tells which.
    std::string_view digits = number.substr(number.starts_with('-') ? 1 : 0);
    const size_t e = digits.find_first_of("eE");
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view exponentText = digits.substr(e + 1);
        // from_chars does not accept a leading plus sign.
        if (exponentText.starts_with('+'))
            exponentText.remove_prefix(1);
        const auto [_, failure]
            = std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
        // The exponent does not even fit a long long, so its sign alone decides: huge positive
        // overflows, huge negative underflows.
        if (failure == std::errc::result_out_of_range)
            return !exponentText.starts_with('-');
        digits = digits.substr(0, e);
    }
    const size_t point = std::min(digits.find('.'), digits.size());
    const size_t firstDigit = digits.find_first_not_of("0.");
    if (firstDigit == std::string_view::npos)
        return false;
    // The power of ten of the leading digit: 2 for "123", -3 for "0.001".
    const long long leading
        = firstDigit < point ? (long long)(point - firstDigit) - 1 : -(long long)(firstDigit - point);
    // The value is known to be out of range, so the sign of the total exponent suffices. "1e400"
    // gives 0 + 400, an overflow; "0.001e400" gives -3 + 400, also one; "1e-400" gives -400, which
    // is not.
    return leading + exponent > 0;
}

// The text mended as tryParseTolerant describes, or nullopt when there is nothing to mend.
std::optional<std::string> mended(std::string_view text)
{
    std::string out;
    // Set by each replacement. If it stays false, the text would fail the strict parser just as
    // before, so nullopt saves the second attempt.
    bool changed = false;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            out += c;
            ++i;
            // Escapes are consumed together with the character after the backslash, so an escaped
            // quote does not end the string.
            while (i < text.size() && text[i] != '"') {
                const char d = text[i];
                if (d == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
                    // i stands on the backslash, so the four digits start at i + 2 and a following
                    // escape at i + 6.
                    const std::optional<unsigned> unit = hexQuad(text, i + 2);
                    if (unit && *unit >= 0xD800 && *unit <= 0xDFFF) {
                        bool paired = false;
                        // Only a high surrogate, D800 to DBFF, can open a pair; a low one met here
                        // has no partner.
                        if (*unit <= 0xDBFF && i + 7 < text.size() && text[i + 6] == '\\'
                            && text[i + 7] == 'u') {
                            const std::optional<unsigned> next = hexQuad(text, i + 8);
                            paired = next && *next >= 0xDC00 && *next <= 0xDFFF;
                        }
                        if (paired) {
                            // A full pair is two escapes of six characters each, copied unchanged.
                            out.append(text.substr(i, 12));
                            i += 12;
                        } else {
                            out += "\\ufffd";
                            i += 6;
                            changed = true;
                        }
                        continue;
                    }
                }
                if (d == '\\' && i + 1 < text.size()) {
                    out.append(text.substr(i, 2));
                    i += 2;
                    continue;
                }
                const int length = utf8SequenceLength(text.substr(i));
                if (length > 0) {
                    out.append(text.substr(i, size_t(length)));
                    i += size_t(length);
                } else {
                    out += "\xEF\xBF\xBD";
                    i += size_t(-length);
                    changed = true;
                }
            }
            // When the text ends inside a string no quote is added, and the strict parser still
            // rejects it.
            if (i < text.size()) {
                out += '"';
                ++i;
            }
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i;
            while (end < text.size() && isNumberCharacter(text[end]))
                ++end;
            const std::string_view number = text.substr(i, end - i);
            if (overflowsReal(number)) {
                // The member then reads as absent: in {"n":1e400} optReal() finds no n, while the
                // rest of the document stays usable.
                out += "null";
                changed = true;
            } else {
                out.append(number);
            }
            i = end;
        } else {
            // Everything else passes through, so structural mistakes such as a missing bracket are
            // left for the strict parser to refuse.
            out += c;
            ++i;
        }
    }
    if (!changed)
        return std::nullopt;
    return out;
}

} // namespace

std::optional<Json> tryParseTolerant(std::string_view utf8)
{
    // Well-formed text takes this way out and is never rewritten.
    if (auto strict = tryParse(utf8))
        return strict;
    if (const std::optional<std::string> text = mended(utf8))
        return tryParse(std::string_view(*text));
    return std::nullopt;
}

std::optional<Json> tryParseTolerant(const QByteArray& utf8)
{
    return tryParseTolerant(std::string_view(utf8.constData(), size_t(utf8.size())));
}

std::string dump(const Json& value, int indent)
{
    return value.dump(indent, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

QByteArray dumpUtf8(const Json& value, int indent)
{
    const std::string text = dump(value, indent);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString dumpString(const Json& value, int indent) { return utf8Text(dump(value, indent)); }

} // namespace corvalis::json
