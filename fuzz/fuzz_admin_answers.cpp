// Any JSON the backend may answer about the app's users and about channels (their pages of videos, their
// header and their videos' statistics): every reader either builds its record or throws json::FormatError,
// every user read has a name to show, a parsed page holds no video without an id, and every statistic can be
// shown.

#include "app/chat/repository/channel_records.h"
#include "app/features/admin/admin_records.h"
#include "app/features/analytics/video_stat.h"
#include "platform/json/json.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace corvalis;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Json> json;
    try {
        json = Json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    try {
        const AdminUsersPage page = AdminUsersPage::fromJson(*json);
        for (const AdminUser& user : page.users) {
            // The label falls back to the uid, which is never longer than what was sent.
            if (user.label().size() > qsizetype(size)) {
                std::fprintf(stderr, "a label longer than the answer\n");
                std::abort();
            }
        }
    } catch (const json::FormatError&) {
    }
    try {
        AdminSummary::fromJson(*json);
    } catch (const json::FormatError&) {
    }
    try {
        const ChannelVideosPage page = ChannelVideosPage::fromJson(*json);
        for (const DiscoverVideo& video : page.videos) {
            if (video.videoId.isEmpty() || video.title.isEmpty()) {
                std::fprintf(stderr, "a listed video without an id or a title\n");
                std::abort();
            }
        }
    } catch (const json::FormatError&) {
    }
    try {
        ChannelInfo::fromJson(*json);
    } catch (const json::FormatError&) {
    }
    try {
        const ChannelVideoStats stats = ChannelVideoStats::fromJson(*json);
        const Timestamp now = Timestamp::fromMillis(1'765'000'000'000);
        for (const VideoStat& video : stats.videos) {
            if (video.daysSincePublish(now) < 1) {
                std::fprintf(stderr, "a video published less than a day before anything\n");
                std::abort();
            }
            (void)video.viewsPerDay(now);
            (void)video.durationLabel();
        }
        for (VideoRank rank : VideoRankX::all) {
            if (VideoRankX::sort(rank, stats.videos, now).size() != stats.videos.size()) {
                std::fprintf(stderr, "ranking lost or made up a video\n");
                std::abort();
            }
        }
    } catch (const json::FormatError&) {
    }
    return 0;
}
