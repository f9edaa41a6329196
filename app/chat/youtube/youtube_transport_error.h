#pragma once

#include "platform/http/http_types.h"

#include <stdexcept>

namespace corvalis {

// No answer came from the video service (no connection, a time-out, a cancelled request). Unlike a refusal
// it has no text of its own for the user; callers word it themselves around what().
class YoutubeTransportError : public std::runtime_error {
public:
    explicit YoutubeTransportError(http::HttpError error)
        : std::runtime_error(describe(error).toStdString())
        , error_(std::move(error))
    {
    }

    const http::HttpError& error() const noexcept { return error_; }

private:
    static QString describe(const http::HttpError& error)
    {
        return error.description.isEmpty() ? QStringLiteral("Network error.") : error.description;
    }

    http::HttpError error_;
};

} // namespace corvalis
