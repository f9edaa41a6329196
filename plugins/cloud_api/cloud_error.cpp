/*
 * Turns failures from two transports into one kind of error. For a REST answer the code is taken
 * from the head of the message, else from the status field, else from the HTTP status. A gRPC
 * number is looked up twice, for its name and for an HTTP status. The constructor renders the full
 * text once, so what() can return a pointer into storage the error owns.
 */
#include "plugins/cloud_api/cloud_error.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace corvalis::cloud {

using Json = nlohmann::ordered_json;

namespace {

// The last resort when an answer names no code itself; a status not listed, such as 502, becomes
// UNKNOWN.
QString codeForStatus(int status)
{
    switch (status) {
    case 400:
        return QString::fromLatin1(errc::kInvalidArgument);
    case 401:
        return QString::fromLatin1(errc::kUnauthenticated);
    case 403:
        return QString::fromLatin1(errc::kPermissionDenied);
    case 404:
        return QString::fromLatin1(errc::kNotFound);
    case 409:
        return QStringLiteral("ABORTED");
    case 429:
        return QStringLiteral("RESOURCE_EXHAUSTED");
    case 500:
        return QString::fromLatin1(errc::kInternal);
    case 503:
        return QString::fromLatin1(errc::kUnavailable);
    case 504:
        return QString::fromLatin1(errc::kDeadlineExceeded);
    default:
        return QString::fromLatin1(errc::kUnknown);
    }
}

// A missing key and a value that is not a string both give an empty string, which the callers take
// as the cue to try the next source.
QString text(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

// The position in the table is the gRPC code, so the order must not change: 7 gives
// PERMISSION_DENIED. Numbers outside 0 to 16 give UNKNOWN.
QString statusName(int code)
{
    static const char* const names[]
        = { "OK", "CANCELLED", "UNKNOWN", "INVALID_ARGUMENT", "DEADLINE_EXCEEDED", "NOT_FOUND",
              "ALREADY_EXISTS", "PERMISSION_DENIED", "RESOURCE_EXHAUSTED", "FAILED_PRECONDITION", "ABORTED",
              "OUT_OF_RANGE", "UNIMPLEMENTED", "INTERNAL", "UNAVAILABLE", "DATA_LOSS", "UNAUTHENTICATED" };
    return code >= 0 && code < int(std::size(names)) ? QString::fromLatin1(names[code])
                                                     : QString::fromLatin1(errc::kUnknown);
}

// The HTTP status the REST API gives for the same refusal, so callers see one kind of error either way.
int httpStatusFor(int code)
{
    switch (code) {
    case 3:
    case 9:
    case 11:
        return 400;
    case 16:
        return 401;
    case 7:
        return 403;
    case 5:
        return 404;
    case 6:
    case 10:
        return 409;
    case 8:
        return 429;
    case 1:
        return 499;
    case 12:
        return 501;
    case 14:
        return 503;
    case 4:
        return 504;
    default:
        return 500;
    }
}

} // namespace

// what_ is built from code_ and message_ through toString(), so it must stay declared after them:
// members are initialised in declaration order.
CloudError::CloudError(QString code, QString message, int httpStatus)
    : code_(std::move(code))
    , message_(std::move(message))
    , httpStatus_(httpStatus)
    , what_(toString().toUtf8())
{
}

CloudError::~CloudError() = default;

QString CloudError::toString() const
{
    if (code_.isEmpty())
        return message_;
    if (message_.isEmpty())
        return code_;
    return QStringLiteral("%1 (%2)").arg(message_, code_);
}

const char* CloudError::what() const noexcept { return what_.constData(); }

CloudError CloudError::fromRestAnswer(int httpStatus, const QByteArray& body)
{
    // The final false turns parse exceptions off. An empty or malformed body then yields a
    // discarded value, neither array nor object, and ends in the HTTP status fallback below.
    Json parsed = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (parsed.is_array() && !parsed.empty())
        parsed = parsed.front();
    const Json* error = nullptr;
    if (parsed.is_object()) {
        if (const auto found = parsed.find("error"); found != parsed.end() && found->is_object())
            error = &*found;
    }
    if (!error) {
        return CloudError(codeForStatus(httpStatus),
            QStringLiteral("The cloud service answered with HTTP status %1.").arg(httpStatus), httpStatus);
    }
    const QString message = text(*error, "message");
    QString code = text(*error, "status");
    // "INVALID_IDP_RESPONSE : …" or a bare "TOKEN_EXPIRED": the authentication services' own code.
    static const QRegularExpression leadingCode(
        QStringLiteral("^([A-Z][A-Z0-9_]+)(?:\\s*:.*)?$"), QRegularExpression::DotMatchesEverythingOption);
    // A leading code overrides the status field. A message such as "Missing permissions." does not
    // match, as its second letter is lower case, and leaves the status in place.
    if (const auto match = leadingCode.match(message); match.hasMatch())
        code = match.captured(1);
    if (code.isEmpty())
        code = codeForStatus(httpStatus);
    return CloudError(code, message.isEmpty() ? code : message, httpStatus);
}

CloudError CloudError::fromGrpcStatus(int code, const QString& message)
{
    const QString name = statusName(code);
    return CloudError(name, message.isEmpty() ? name : message, httpStatusFor(code));
}

} // namespace corvalis::cloud
