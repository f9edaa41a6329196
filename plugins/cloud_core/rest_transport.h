#pragma once

#include "platform/http/http_client.h"
#include "plugins/cloud_api/cloud_error.h"

#include <QUrl>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace corvalis::cloud::rest {

// JSON calls to the cloud's REST services, with their failures turned into CloudError. Hold it in a
// std::shared_ptr and keep a copy in the calling coroutine's frame, so that it outlives the call.
class RestTransport {
public:
    struct Call {
        http::Method method = http::Method::Post;
        QUrl url;
        http::HeaderList headers;
        std::optional<nlohmann::ordered_json> json;
        std::optional<http::FormFields> form;
    };

    RestTransport();

    // The answer's JSON (null for an empty body). Throws CloudError: the service's own code and message
    // for an error answer; UNAVAILABLE, DEADLINE_EXCEEDED or CANCELLED (status 0) when none came.
    QCoro::Task<nlohmann::ordered_json> send(Call call);

    // Null when something answers a GET of `url` within `timeout` (whatever the status), else why not.
    QCoro::Task<std::optional<QString>> probe(QUrl url, std::chrono::milliseconds timeout);

    static CloudError errorFrom(const http::HttpError& error);

private:
    http::HttpClient http_;
};

} // namespace corvalis::cloud::rest
