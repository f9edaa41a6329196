#pragma once

// What the read and write services share: the address of the YouTube Data API, the user's OAuth token,
// and the one way a request goes out and its answer comes back.

#include "platform/http/http_client.h"
#include "platform/json/json_fwd.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis {

class Clock;

// The scope that reads the user's channel and subscriptions.
inline constexpr char kYoutubeReadOnlyScope[] = "https://www.googleapis.com/auth/youtube.readonly";
// The only scope that allows posting, moderating, rating and subscribing.
inline constexpr char kYoutubeForceSslScope[] = "https://www.googleapis.com/auth/youtube.force-ssl";

// A current access token for the given scopes, or none when the user did not grant them. May throw when
// the token cannot be had at all (the token endpoint is unreachable); that error reaches the caller.
using YoutubeTokenSource = std::function<QCoro::Task<std::optional<QString>>(QStringList scopes)>;

struct YoutubeApiOptions {
    // Requests go below "<baseUrl>/youtube/v3/".
    QUrl baseUrl = defaultBaseUrl();
    YoutubeTokenSource tokenForScopes;
    // A silent or dripping server must not hold a post or a ban for ever: the request fails like any
    // other that got no answer.
    std::chrono::milliseconds connectTimeout { std::chrono::seconds(10) };
    std::chrono::milliseconds receiveTimeout { std::chrono::seconds(15) }; // the longest silence
    std::chrono::milliseconds totalTimeout { std::chrono::seconds(60) }; // however steadily it arrives
    Clock* clock = nullptr; // keeps the time-outs; the system clock when null

    // The data API's address from the build settings.
    static QUrl defaultBaseUrl();
};

using YoutubeQuery = QList<QPair<QString, QString>>;

// The status and body of any answer that arrived, whatever the status.
struct YoutubeAnswer {
    int status = 0;
    QByteArray body;
};

class YoutubeApi {
public:
    explicit YoutubeApi(YoutubeApiOptions options);
    YoutubeApi(const YoutubeApi&) = delete;
    YoutubeApi& operator=(const YoutubeApi&) = delete;

    // None when no token source is set or it gave none.
    QCoro::Task<std::optional<QString>> token(QStringList scopes);

    // `path` lies below /youtube/v3/, one plain segment per entry; every query value reaches the API as
    // exactly one encoded value, so an identifier can never add parameters of its own. Throws
    // YoutubeTransportError when no answer arrived.
    QCoro::Task<YoutubeAnswer> send(http::Method method, QStringList path, YoutubeQuery query,
        std::optional<Json> body, QString accessToken);

    // The `message` inside the `error` object of a JSON error body; none for any other body. An empty
    // message counts as none, so the caller's own wording is shown instead of an empty text.
    static std::optional<QString> extractError(const QByteArray& body);

private:
    YoutubeApiOptions options_;
    http::HttpClient http_;
};

} // namespace corvalis
