/*
 * Reads requests strictly and builds the answers, tokens and repeatable ids that the services
 * share. parseTarget() splits a target before decoding it, and the resulting Target then checks
 * and looks up its query parameters. Readers that can fail report it in an error text or an empty
 * optional, which the caller has to test before using the value. The answer builders end in a
 * ScriptedResponse, with the JSON ones passing through jsonAnswer(). The stable functions depend
 * on their arguments alone, so equal seeds give equal results in every run.
 */
#include "tools/standin/http_util.h"

#include <QCryptographicHash>
#include <QUrl>

namespace corvalis::standin {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Percent-decodes, refusing a "%" that does not start an escape and bytes that are not valid UTF-8.
std::optional<QString> decodeStrict(const QByteArray& raw, bool plusIsBlank)
{
    // Checked up front because fromPercentEncoding() reports no errors. “%2” is refused as too
    // short, “%zz” for its digits.
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '%' && (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2])))
            return std::nullopt;
    }
    QByteArray bytes = raw;
    // Done before decoding, so that a “+” sent as %2B survives as a plus sign.
    if (plusIsBlank)
        bytes.replace('+', ' ');
    const QByteArray decoded = QByteArray::fromPercentEncoding(bytes);
    const QString text = QString::fromUtf8(decoded);
    // Invalid bytes turn into replacement characters, which encode back to different bytes: %FF
    // would return as EF BF BD.
    if (text.toUtf8() != decoded)
        return std::nullopt;
    return text;
}

// A status without a name of its own here, such as 409 or 503, reads as INTERNAL.
QByteArray statusText(int status)
{
    switch (status) {
    case 400:
        return "INVALID_ARGUMENT";
    case 401:
        return "UNAUTHENTICATED";
    case 403:
        return "PERMISSION_DENIED";
    case 404:
        return "NOT_FOUND";
    case 429:
        return "RESOURCE_EXHAUSTED";
    default:
        return "INTERNAL";
    }
}

} // namespace

// Returns the first match. A parameter sent without a value gives an empty string, which is not
// the same as nothing.
std::optional<QString> Target::value(const QString& key) const
{
    for (const auto& [k, v] : query) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

// An empty result means the query is acceptable. Keys are compared after decoding, so a key spelt
// with escapes still counts as a repeat. A required key must be in `allowed` as well, or no
// request could pass.
QString Target::checkKeys(const QStringList& allowed, const QStringList& required) const
{
    QStringList seen;
    for (const auto& item : query) {
        if (!allowed.contains(item.first))
            return QStringLiteral("Unexpected query parameter “%1”.").arg(item.first);
        if (seen.contains(item.first))
            return QStringLiteral("The query parameter “%1” is given twice.").arg(item.first);
        seen.append(item.first);
    }
    for (const QString& key : required) {
        if (!seen.contains(key))
            return QStringLiteral("The query parameter “%1” is required.").arg(key);
    }
    return {};
}

// On failure the segments and parameters read so far stay in the result, so `error` has to be
// checked first.
Target parseTarget(const QByteArray& target)
{
    Target out;
    if (!target.startsWith('/')) {
        out.error = QStringLiteral("The request target must be a path.");
        return out;
    }
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0) {
        out.error = QStringLiteral("The request target must not carry a fragment.");
        return out;
    }
    const qsizetype question = target.indexOf('?');
    const QByteArray rawPath = question < 0 ? target : target.left(question);
    const QByteArray rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
    // Splitting before decoding keeps an escaped slash inside its segment: “/a%2Fb/c” gives “a/b”
    // and “c”. The path “/” gives one empty segment, and a trailing slash adds an empty one at the
    // end.
    const QList<QByteArray> rawSegments = rawPath.mid(1).split('/');
    for (const QByteArray& raw : rawSegments) {
        const auto segment = decodeStrict(raw, false);
        if (!segment) {
            out.error = QStringLiteral("The path holds a malformed percent-encoding.");
            return out;
        }
        out.segments.append(*segment);
    }
    if (!rawQuery.isEmpty()) {
        if (rawQuery.contains('+')) {
            out.error = QStringLiteral("A “+” in the query is ambiguous: send a plus sign as %2B and a blank "
                                       "as %20.");
            return out;
        }
        for (const QByteArray& pair : rawQuery.split('&')) {
            // Only the first “=” separates, so “b=1=2” has the value “1=2”, and “a” alone has an
            // empty value. An empty pair, as in “a=1&&b=2”, has no key and is refused below.
            const qsizetype equals = pair.indexOf('=');
            const auto key = decodeStrict(equals < 0 ? pair : pair.left(equals), false);
            const auto value = decodeStrict(equals < 0 ? QByteArray() : pair.mid(equals + 1), false);
            if (!key || !value || key->isEmpty()) {
                out.error = QStringLiteral("The query holds a malformed parameter.");
                return out;
            }
            out.query.append({ *key, *value });
        }
    }
    return out;
}

ScriptedResponse jsonAnswer(int status, const Json& body)
{
    return ScriptedResponse::json(status, json::dumpUtf8(body));
}

ScriptedResponse messageAnswer(int status, const QString& message)
{
    return jsonAnswer(status, Json { { "message", message.toStdString() } });
}

// The message appears twice, at the top and in the single entry of “errors”, while “code” repeats
// the HTTP status.
ScriptedResponse youtubeError(int status, const QString& reason, const QString& message)
{
    Json error = {
        { "code", status },
        { "message", message.toStdString() },
        { "errors",
            Json::array({ { { "message", message.toStdString() }, { "domain", "youtube.api" },
                { "reason", reason.toStdString() } } }) },
        { "status", statusText(status).toStdString() },
    };
    return jsonAnswer(status, Json { { "error", std::move(error) } });
}

// Both texts are escaped and then filled in by one arg() call, so a “%2” inside the title is not
// taken for a placeholder.
ScriptedResponse htmlAnswer(int status, const QString& title, const QString& text)
{
    const QString page
        = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title>"
                         "</head><body><h1>%1</h1><p>%2</p></body></html>\n")
              .arg(title.toHtmlEscaped(), text.toHtmlEscaped());
    return ScriptedResponse::text(status, page.toUtf8(), "text/html; charset=utf-8");
}

// HTTP allows no body with a 204, so only the status is set.
ScriptedResponse noContent()
{
    ScriptedResponse response;
    response.status = 204;
    return response;
}

// Comparing only the start of the type lets “application/json; charset=utf-8” through. Arrays and
// bare values are refused even when they are valid JSON, so a result without an error holds an
// object.
JsonBody readJsonBody(const RecordedRequest& request)
{
    JsonBody out;
    if (!request.header("Content-Type").toLower().startsWith("application/json")) {
        out.error = QStringLiteral("The body must be sent as application/json.");
        return out;
    }
    auto parsed = json::tryParse(request.body);
    if (!parsed || !parsed->is_object()) {
        out.error = QStringLiteral("The body must be a JSON object.");
        return out;
    }
    out.value = std::move(*parsed);
    return out;
}

// Looks at the top level only; keys of nested objects are not checked. An empty result means there
// is nothing unexpected.
QString checkObjectKeys(const Json& object, const QStringList& allowed)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = QString::fromStdString(it.key());
        if (!allowed.contains(key))
            return QStringLiteral("Unexpected key “%1” in the body.").arg(key);
    }
    return {};
}

// More lenient than parseTarget(): “+” is a blank and a malformed pair is skipped, not reported.
// “a=1+2&b=%zz&c” gives a = “1 2” and an empty c.
QueryItems readForm(const QByteArray& body)
{
    QueryItems items;
    if (body.isEmpty())
        return items;
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype equals = pair.indexOf('=');
        const auto key = decodeStrict(equals < 0 ? pair : pair.left(equals), true);
        const auto value = decodeStrict(equals < 0 ? QByteArray() : pair.mid(equals + 1), true);
        if (key && value)
            items.append({ *key, *value });
    }
    return items;
}

// The first of several equal keys wins, as readForm() keeps repeats.
std::optional<QString> formValue(const QueryItems& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return std::nullopt;
}

// Produces header, payload and an empty signature, so the token ends in a dot and still splits
// into the three parts jwtPayload() expects.
QByteArray unsignedIdToken(const QString& email)
{
    const QByteArray payload = QStringLiteral(R"({"sub":"u-%1","email":"%1"})").arg(email).toUtf8();
    return QByteArray(R"({"alg":"none"})")
               .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + '.' + payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + '.';
}

// Decodes the middle part alone. The signature is not looked at and may be empty, but the header
// and the payload may not.
std::optional<Json> jwtPayload(const QByteArray& token)
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty())
        return std::nullopt;
    // Without the abort option, characters outside the alphabet would be skipped and a damaged
    // payload could still decode.
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1], QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto payload = json::tryParse(*decoded);
    if (!payload || !payload->is_object())
        return std::nullopt;
    return payload;
}

// Each round adds 32 hash bytes, good for 42 characters by the loop's rounding down, so a length
// of 60 takes two rounds. That rounding also keeps the “=” padding out of the part that is cut
// off.
QString stableBase64(const QByteArray& seed, int length)
{
    QByteArray bytes;
    for (int round = 0; bytes.size() * 4 / 3 < length; ++round)
        bytes += QCryptographicHash::hash(seed + QByteArray::number(round), QCryptographicHash::Sha256);
    return QString::fromLatin1(bytes.toBase64().left(length));
}

// Uses the URL alphabet, with “-” and “_” for “+” and “/”, so the ids can stand in addresses
// unescaped. For one seed a shorter id is the beginning of a longer one.
QString stableId(const QByteArray& seed, int length)
{
    QByteArray bytes;
    for (int round = 0; bytes.size() * 4 / 3 < length; ++round)
        bytes += QCryptographicHash::hash(seed + QByteArray::number(round), QCryptographicHash::Sha256);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding).left(length));
}

// An empty seed returns the starting value. The multiplication is meant to wrap, which is well
// defined for unsigned numbers.
quint64 stableHash(const QByteArray& seed)
{
    // FNV-1a, 64 bits: stable across runs and machines, unlike qHash.
    quint64 h = 1469598103934665603ULL;
    for (char c : seed) {
        // The cast matters where char is signed: a byte above 127 would otherwise widen to a
        // negative number and flip the upper bits, giving other results than on machines with
        // unsigned char.
        h ^= quint8(c);
        h *= 1099511628211ULL;
    }
    return h;
}

} // namespace corvalis::standin
