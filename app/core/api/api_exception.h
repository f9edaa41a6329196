#pragma once

#include "app/core/api/user_facing_error.h"

#include <QString>

namespace corvalis {

namespace http {
struct HttpError;
}

// Every failure of a backend request: the HTTP status of the failed answer (0 when no answer arrived) and
// a message fit to show the user as it stands.
class ApiException : public UserFacingError {
public:
    ApiException(int statusCode, const QString& message);

    int statusCode() const noexcept { return statusCode_; }
    // "ApiException(<statusCode>): <message>"
    QString toString() const;

    // The mapping of a transport or HTTP failure to the user's text.
    static ApiException fromHttpError(const http::HttpError& error);

private:
    int statusCode_ = 0;
};

} // namespace corvalis
