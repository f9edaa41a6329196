#pragma once

#include "app/features/analytics/video_stat.h"
#include "platform/time/timestamp.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

namespace corvalis {

class ApiClient;

// Asks the backend for every video a channel published since an instant, with its statistics.
class VideoStatsRepository {
public:
    // A year of a busy channel takes the backend a long while to gather.
    static constexpr std::chrono::milliseconds kReceiveTimeout { std::chrono::seconds(90) };

    // `api` must outlive the repository. `receiveTimeout` replaces the client's receive time-out for the
    // fetch.
    explicit VideoStatsRepository(ApiClient& api, std::chrono::milliseconds receiveTimeout = kReceiveTimeout);

    // GET /channel/video-stats with `channel` as given and `since` in UTC. Throws ApiException, or
    // json::FormatError for an answer of the wrong shape.
    QCoro::Task<ChannelVideoStats> fetch(QString channel, Timestamp since);

private:
    ApiClient& api_;
    std::chrono::milliseconds receiveTimeout_;
};

} // namespace corvalis
