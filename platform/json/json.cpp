#include "platform/json/json.h"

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

[[noreturn]] void fail(std::string_view key, const char* expected, const Json& got)
{
    std::string message(key);
    message += ": expected ";
    message += expected;
    message += ", got ";
    message += typeName(got);
    throw FormatError(message);
}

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
    if (std::isnan(value))
        return 0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

Json fromQString(QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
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

qint64 toInt(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        return value.get<qint64>();
    case Json::value_t::number_unsigned: {
        const auto raw = value.get<std::uint64_t>();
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
    return value.get<double>();
}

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
    expectObject(object);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

QString requireString(const Json& object, std::string_view key)
{
    const Json& value = present(object, key, "text");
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
    if (!value->is_boolean())
        fail(key, "a boolean", *value);
    return value->get<bool>();
}

bool boolOr(const Json& object, std::string_view key, bool fallback)
{
    return optBool(object, key).value_or(fallback);
}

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
        throw FormatError(e.what());
    }
}

Json parse(const QByteArray& utf8) { return parse(std::string_view(utf8.constData(), size_t(utf8.size()))); }

Json parse(QStringView text) { return parse(text.toUtf8()); }

std::optional<Json> tryParse(std::string_view utf8)
{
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
