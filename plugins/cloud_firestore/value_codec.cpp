/*
 * Converts plain JSON data into typed value objects, each a single member named after its kind,
 * and back. Encoding recurses between encode() and encodeMap(), carrying the field path along for
 * error messages and for the list of server-time fields, which are taken out of the data. Decoding
 * recurses between decodeFields() and decodeValue(). Data the caller got wrong is reported through
 * refuse(), an unreadable answer through malformed(), so the error code tells which side was at
 * fault.
 */
#include "plugins/cloud_firestore/value_codec.h"

#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/field_value.h"

#include <cmath>
#include <limits>
#include <string>

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;

namespace {

[[noreturn]] void refuse(const QString& message)
{
    throw CloudError(QString::fromLatin1(errc::kInvalidArgument), message);
}

// The length test keeps the two ends from overlapping: "___" both starts and ends with two
// underscores but has only three characters, so it is not reserved, while "____" is.
bool isReservedName(const std::string& name)
{
    return name.size() >= 4 && name.starts_with("__") && name.ends_with("__");
}

QString fieldName(const std::string& key)
{
    if (isReservedName(key))
        refuse(QStringLiteral("The field name \"%1\" is reserved by the database.")
                   .arg(QString::fromStdString(key)));
    return QString::fromStdString(key);
}

// Declared ahead because maps and values encode each other. inArray stays true for everything
// below an array, so a map inside an array still refuses a server time.
Json encode(const Json& value, const QString& path, QStringList* serverTimestamps, bool inArray);

Json encodeMap(const Json& object, const QString& path, QStringList* serverTimestamps, bool inArray)
{
    Json fields = Json::object();
    for (const auto& [key, member] : object.items()) {
        const QString name = fieldName(key);
        const QString memberPath = path.isEmpty()
            ? ValueCodec::quoteFieldName(name)
            : path + QLatin1Char('.') + ValueCodec::quoteFieldName(name);
        if (FieldValue::isServerTimestamp(member)) {
            if (inArray)
                refuse(QStringLiteral("The server's time cannot be written inside an array (%1).")
                           .arg(memberPath));
            // A server time has no value to send, so only its path is kept. For {"a": {"b": server
            // time}} the list gets "a.b" and the field "a" is encoded as an empty map.
            serverTimestamps->append(memberPath);
            continue;
        }
        // The raw name is the JSON key; only the path needs the quoted form.
        fields[key] = encode(member, memberPath, serverTimestamps, inArray);
    }
    return fields;
}

Json encode(const Json& value, const QString& path, QStringList* serverTimestamps, bool inArray)
{
    switch (value.type()) {
    case Json::value_t::null:
        return { { "nullValue", nullptr } };
    case Json::value_t::boolean:
        return { { "booleanValue", value.get<bool>() } };
    case Json::value_t::number_integer:
        // Sent as decimal text, since a JSON number read as a double loses exactness beyond 2^53.
        return { { "integerValue", std::to_string(value.get<std::int64_t>()) } };
    case Json::value_t::number_unsigned: {
        const auto number = value.get<std::uint64_t>();
        // Unsigned values share the signed range: 9223372036854775807 passes and
        // 9223372036854775808 is refused.
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            refuse(QStringLiteral("The integer %1 is beyond the database's 64-bit range (%2).")
                       .arg(number)
                       .arg(path));
        return { { "integerValue", std::to_string(number) } };
    }
    case Json::value_t::number_float: {
        const double number = value.get<double>();
        // JSON has no literals for NaN and the infinities, so they travel as texts; parseDouble()
        // reads the same three back.
        if (std::isnan(number))
            return { { "doubleValue", "NaN" } };
        if (std::isinf(number))
            return { { "doubleValue", number > 0 ? "Infinity" : "-Infinity" } };
        return { { "doubleValue", number } };
    }
    case Json::value_t::string:
        return { { "stringValue", value.get<std::string>() } };
    case Json::value_t::array: {
        Json values = Json::array();
        for (const auto& element : value) {
            if (FieldValue::isServerTimestamp(element))
                refuse(QStringLiteral("The server's time cannot be written inside an array (%1).").arg(path));
            // Elements have no field path of their own, so messages about them name the array's
            // path.
            values.push_back(encode(element, path, serverTimestamps, true));
        }
        // An empty array is sent as an arrayValue without "values", which decodeValue() reads back
        // as an empty array. Empty maps below leave out "fields" in the same way.
        Json array = Json::object();
        if (!values.empty())
            array["values"] = std::move(values);
        return { { "arrayValue", std::move(array) } };
    }
    case Json::value_t::object: {
        // Time stamps are JSON objects too, so they must be recognised before the value is taken
        // for a map.
        if (const auto text = FieldValue::timestampText(value))
            return { { "timestampValue", text->toStdString() } };
        Json map = Json::object();
        Json fields = encodeMap(value, path, serverTimestamps, inArray);
        if (!fields.empty())
            map["fields"] = std::move(fields);
        return { { "mapValue", std::move(map) } };
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    refuse(QStringLiteral("Binary values cannot be stored (%1).").arg(path));
}

// Takes a JSON number or decimal text. Comparing the characters used with the length rejects
// trailing text such as "12x"; the exceptions std::stoll throws for no digits or an overflow end
// in the same error.
std::int64_t parseInteger(const Json& value)
{
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        try {
            std::size_t used = 0;
            const long long number = std::stoll(text, &used);
            if (used == text.size())
                return number;
        } catch (const std::exception&) {
        }
    }
    malformed(QStringLiteral("The database sent an unreadable integer."));
}

double parseDouble(const Json& value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        if (text == "NaN")
            return std::numeric_limits<double>::quiet_NaN();
        if (text == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (text == "-Infinity")
            return -std::numeric_limits<double>::infinity();
    }
    malformed(QStringLiteral("The database sent an unreadable real number."));
}

} // namespace

// Names such as "total_2" stay bare; an empty name, "2fa" or "a-b" is quoted.
QString ValueCodec::quoteFieldName(const QString& name)
{
    bool simple = !name.isEmpty() && !name.front().isDigit();
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_')) {
            simple = false;
            break;
        }
    }
    if (simple)
        return name;
    QString quoted = name;
    // Backslashes are doubled first; in the other order, the ones added before backticks would be
    // doubled as well.
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('`'), QLatin1String("\\`"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

ValueCodec::EncodedDocument ValueCodec::encodeDocument(const Json& data)
{
    // Wrapped time values are objects as well, so being an object is not enough to count as a
    // document.
    if (!data.is_object() || FieldValue::isTimestamp(data) || FieldValue::isServerTimestamp(data))
        refuse(QStringLiteral("Document data must be a JSON object of fields."));
    EncodedDocument encoded;
    encoded.fields = encodeMap(data, QString(), &encoded.serverTimestampPaths, false);
    // Only the top level is listed. {"n": 1, "t": server time} gives the path "n" here and "t" in
    // serverTimestampPaths.
    for (const auto& [key, member] : data.items()) {
        if (!FieldValue::isServerTimestamp(member))
            encoded.topLevelPaths.append(quoteFieldName(QString::fromStdString(key)));
    }
    return encoded;
}

Json ValueCodec::encodeValue(const Json& value)
{
    QStringList serverTimestamps;
    if (FieldValue::isServerTimestamp(value))
        refuse(QStringLiteral("The server's time can only be written as a field."));
    Json encoded = encode(value, QString(), &serverTimestamps, false);
    // Catches server times nested in a map: the caller gets only the value back, so their paths
    // would be lost.
    if (!serverTimestamps.isEmpty())
        refuse(QStringLiteral("The server's time can only be written as a field."));
    return encoded;
}

Json ValueCodec::decodeFields(const Json& fields)
{
    Json data = Json::object();
    if (fields.is_null())
        return data;
    if (!fields.is_object())
        malformed(QStringLiteral("The database sent unreadable fields."));
    for (const auto& [key, value] : fields.items())
        data[key] = decodeValue(value);
    return data;
}

Json ValueCodec::decodeValue(const Json& value)
{
    if (!value.is_object() || value.empty())
        malformed(QStringLiteral("The database sent an unreadable value."));
    // The first member alone decides: its name is the kind and its value the content.
    const auto first = value.begin();
    const std::string& kind = first.key();
    const Json& content = first.value();
    if (kind == "nullValue")
        return nullptr;
    if (kind == "booleanValue" && content.is_boolean())
        return content.get<bool>();
    if (kind == "integerValue")
        return parseInteger(content);
    if (kind == "doubleValue")
        return parseDouble(content);
    if (kind == "stringValue" && content.is_string())
        return content;
    if (kind == "timestampValue" && content.is_string())
        return FieldValue::timestamp(QString::fromStdString(content.get<std::string>()));
    // A map without "fields" passes null on, which decodeFields() turns into an empty object.
    if (kind == "mapValue" && content.is_object())
        return decodeFields(content.contains("fields") ? content.at("fields") : Json());
    if (kind == "arrayValue" && content.is_object()) {
        Json array = Json::array();
        if (const auto values = content.find("values"); values != content.end() && values->is_array()) {
            for (const auto& element : *values)
                array.push_back(decodeValue(element));
        }
        return array;
    }
    // Kinds this code base never writes, kept readable rather than failing the whole document.
    if ((kind == "bytesValue" || kind == "referenceValue") && content.is_string())
        return content;
    if (kind == "geoPointValue" && content.is_object())
        return content;
    // A known kind whose content has the wrong type also ends here, for instance a booleanValue
    // holding text.
    malformed(QStringLiteral("The database sent a value of an unknown kind (%1).")
                  .arg(QString::fromStdString(kind)));
}

void malformed(const QString& message) { throw CloudError(QString::fromLatin1(errc::kInternal), message); }

} // namespace corvalis::cloud::rest
