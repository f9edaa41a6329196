#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace corvalis::cloud::rest {

// Document data (nlohmann::ordered_json, see FieldValue) to and from the REST API's typed values:
// integers <-> integerValue, reals <-> doubleValue, texts, booleans, null, maps, arrays, time stamps.
class ValueCodec {
public:
    struct EncodedDocument {
        nlohmann::ordered_json fields = nlohmann::ordered_json::object();
        // Field paths (ready for the API) that take the server's time of the write.
        QStringList serverTimestampPaths;
        // The top-level field paths written, server-time fields left out (for an update mask).
        QStringList topLevelPaths;
    };

    // Throws CloudError (INVALID_ARGUMENT) for data that is not an object, a reserved field name
    // (__name__), an integer beyond 64 bits, binary data, or a server time inside an array.
    static EncodedDocument encodeDocument(const nlohmann::ordered_json& data);
    static nlohmann::ordered_json encodeValue(const nlohmann::ordered_json& value);

    // The `fields` object of a document (missing or null: no fields). Throws CloudError (INTERNAL) for
    // a value the API never sends.
    static nlohmann::ordered_json decodeFields(const nlohmann::ordered_json& fields);
    static nlohmann::ordered_json decodeValue(const nlohmann::ordered_json& value);

    // A field name as one element of a field path: as it is when it is a plain identifier, otherwise
    // in backticks with "`" and "\" escaped.
    static QString quoteFieldName(const QString& name);
};

// Throws the error an answer the database should never send is reported as.
[[noreturn]] void malformed(const QString& message);

} // namespace corvalis::cloud::rest
