#include "app/features/analytics/video_stats_repository.h"

#include "app/core/api/api_client.h"

namespace corvalis {

VideoStatsRepository::VideoStatsRepository(ApiClient& api, std::chrono::milliseconds receiveTimeout)
    : api_(api)
    , receiveTimeout_(receiveTimeout)
{
}

QCoro::Task<ChannelVideoStats> VideoStatsRepository::fetch(QString channel, Timestamp since)
{
    QStringList path { QStringLiteral("channel"), QStringLiteral("video-stats") };
    ApiQuery query { { QStringLiteral("channel"), channel },
        { QStringLiteral("since"), since.toUtc().toIso() } };
    const auto read = [](const Json& body) { return ChannelVideoStats::fromJson(body); };
    // A year of statistics can take the backend a while before it answers at all.
    ApiCallOptions call;
    call.receiveTimeout = receiveTimeout_;
    ChannelVideoStats stats = co_await api_.get(std::move(path), read, std::move(query), call);
    co_return stats;
}

} // namespace corvalis
