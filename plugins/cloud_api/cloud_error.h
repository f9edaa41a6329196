#pragma once

#include "plugins/cloud_api/cloud_export.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace corvalis::cloud {

// A failure of a cloud service or of a request to it. `code` is the service's own status name
// ("PERMISSION_DENIED", "NOT_FOUND", "INVALID_REFRESH_TOKEN" …); `message` is its text, or ours when
// the request never reached it. Defined in the shared interface library so that the app and the
// executable catch the same type.
class CORVALIS_CLOUD_API CloudError : public std::exception {
public:
    CloudError(QString code, QString message, int httpStatus = 0);
    CloudError(const CloudError&) = default;
    CloudError& operator=(const CloudError&) = default;
    ~CloudError() override;

    const QString& code() const { return code_; }
    const QString& message() const { return message_; }
    // 0 when no answer came (time-out, no connection, or refused before sending).
    int httpStatus() const { return httpStatus_; }

    // "<message> (<code>)", the form shown after "Could not …: ".
    QString toString() const;
    const char* what() const noexcept override;

    // An error answer's body: {"error": {"code", "message", "status"}}, also inside an array. The
    // authentication services put their code (INVALID_REFRESH_TOKEN …) at the start of the message.
    static CloudError fromRestAnswer(int httpStatus, const QByteArray& body);
    // A gRPC status as the error the REST API gives for it: the status name as code, and the HTTP status
    // the REST API answers with, so callers see one kind of error whichever way the call went.
    static CloudError fromGrpcStatus(int code, const QString& message);

private:
    QString code_;
    QString message_;
    int httpStatus_ = 0;
    QByteArray what_;
};

// The status names this code base produces itself; the services add their own.
namespace errc {
inline constexpr auto kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr auto kFailedPrecondition = "FAILED_PRECONDITION";
inline constexpr auto kAlreadyExists = "ALREADY_EXISTS";
inline constexpr auto kNotFound = "NOT_FOUND";
inline constexpr auto kPermissionDenied = "PERMISSION_DENIED";
inline constexpr auto kUnauthenticated = "UNAUTHENTICATED";
inline constexpr auto kUnavailable = "UNAVAILABLE";
inline constexpr auto kDeadlineExceeded = "DEADLINE_EXCEEDED";
inline constexpr auto kCancelled = "CANCELLED";
inline constexpr auto kInternal = "INTERNAL";
inline constexpr auto kUnknown = "UNKNOWN";
} // namespace errc

} // namespace corvalis::cloud
