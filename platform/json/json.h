#pragma once

// The one set of JSON helpers for records, backend answers and stored files.
//
// Records are held as nlohmann::ordered_json because the stored forms depend on key order and on the
// difference between an integer and a real (a width of 300.0 must stay "300.0"). The readers below
// encode the rules every record shares: a missing or null key takes the caller's default, while a present
// value of the wrong JSON type is a FormatError, so a damaged record is rejected as a whole instead of
// being half read.

#include "platform/json/json_fwd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvalis::json {

// ---- values ------------------------------------------------------------------------------------

Json fromQString(QStringView text);
// The text of a JSON string; throws FormatError for any other type.
QString toQString(const Json& value);
// Any JSON number, its fraction cut toward zero; values beyond the 64-bit range saturate.
qint64 toInt(const Json& value);
// Any JSON number as a real.
double toReal(const Json& value);

// JSON null for an absent value, so a writer can keep every key of a fixed form.
Json orNull(const std::optional<QString>& value);
Json orNull(const std::optional<qint64>& value);
Json orNull(const std::optional<double>& value);
Json orNull(const std::optional<bool>& value);

// ---- members of an object ------------------------------------------------------------------------
// Each takes an object; a non-object throws FormatError. A key that is absent or holds null counts as
// missing.

// Throws FormatError when the value is not an object.
void expectObject(const Json& value, std::string_view what = "value");

// The member's value, or nullptr when it is missing.
const Json* find(const Json& object, std::string_view key);

QString requireString(const Json& object, std::string_view key);
std::optional<QString> optString(const Json& object, std::string_view key);
QString stringOr(const Json& object, std::string_view key, QStringView fallback = {});

std::optional<qint64> optInt(const Json& object, std::string_view key);
qint64 intOr(const Json& object, std::string_view key, qint64 fallback = 0);

std::optional<double> optReal(const Json& object, std::string_view key);
double realOr(const Json& object, std::string_view key, double fallback = 0.0);

std::optional<bool> optBool(const Json& object, std::string_view key);
bool boolOr(const Json& object, std::string_view key, bool fallback = false);

// A list of texts; missing gives an empty list, any element that is not text throws.
QStringList stringList(const Json& object, std::string_view key);
// The member when it is a list or an object, nullptr when missing; another type throws.
const Json* optArray(const Json& object, std::string_view key);
const Json* optObject(const Json& object, std::string_view key);

// ---- text ----------------------------------------------------------------------------------------

// UTF-8 bytes as text, malformed sequences replaced by U+FFFD. Unlike QString::fromUtf8, a leading U+FEFF
// is kept: inside a JSON value it is a character of the text, not a byte-order mark.
QString utf8Text(std::string_view utf8);

// Throws FormatError on text that is not JSON.
Json parse(std::string_view utf8);
Json parse(const QByteArray& utf8);
Json parse(QStringView text);
inline Json parse(const char* utf8) { return parse(std::string_view(utf8)); }
// nullopt on text that is not JSON.
std::optional<Json> tryParse(std::string_view utf8);
std::optional<Json> tryParse(const QByteArray& utf8);
std::optional<Json> tryParse(QStringView text);
inline std::optional<Json> tryParse(const char* utf8) { return tryParse(std::string_view(utf8)); }

// As tryParse, but reads what a strict reader refuses and a web browser's reader takes: inside strings, bytes
// that are not UTF-8 and an escaped surrogate without its other half become U+FFFD; a number beyond the
// range of a real becomes null (absent to the readers above). Text that is not JSON for another reason
// is still nullopt. Costs nothing more for text a strict reader takes.
std::optional<Json> tryParseTolerant(std::string_view utf8);
std::optional<Json> tryParseTolerant(const QByteArray& utf8);

// Compact (or indented) JSON text with the keys in insertion order. A whole real keeps its ".0"
// (300.0 stays "300.0", the integer 300 is "300"), very large reals use an exponent, and NaN or
// infinity are written as null, so the text is always valid JSON. Invalid UTF-8 inside strings is
// replaced rather than thrown.
std::string dump(const Json& value, int indent = -1);
QByteArray dumpUtf8(const Json& value, int indent = -1);
QString dumpString(const Json& value, int indent = -1);

} // namespace corvalis::json
