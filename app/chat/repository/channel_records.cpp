/*
 * Turns the backend's channel answers from JSON into plain records: a page of videos, or the
 * figures of one channel. The page parser hands each list element to the video parser and catches
 * nothing, so a format error in one video ends the whole page. A video's optional texts and its
 * times pass through two helpers that fold an empty value into an absent one.
 */
#include "app/chat/repository/channel_records.h"

#include "platform/json/json.h"

namespace corvalis {

namespace {

// A text that is missing or empty counts as absent.
std::optional<QString> nonEmptyString(const Json& object, std::string_view key)
{
    auto text = json::optString(object, key);
    if (text && text->isEmpty())
        return std::nullopt;
    return text;
}

// Gives nullopt for a missing, empty or unreadable time alike, which leaves the fallback to the
// caller: publishedAt takes a default Timestamp, the other two times stay unset.
std::optional<Timestamp> optTime(const Json& object, std::string_view key)
{
    const auto text = nonEmptyString(object, key);
    return text ? Timestamp::parseIso(*text) : std::nullopt;
}

} // namespace

DiscoverVideo DiscoverVideo::fromJson(const Json& object)
{
    json::expectObject(object, "video");
    DiscoverVideo video;
    video.videoId = json::stringOr(object, "videoId");
    video.title = nonEmptyString(object, "title").value_or(QStringLiteral("Untitled"));
    video.channelTitle = nonEmptyString(object, "channelTitle");
    json::optString(object, "channelId"); // checked, not kept
    video.thumbnailUrl = nonEmptyString(object, "thumbnailUrl");
    video.publishedAt = optTime(object, "publishedAt").value_or(Timestamp());
    const QString status = json::stringOr(object, "liveStatus");
    // Neither branch matches a missing status or one in another case, such as "Live", so the
    // member keeps its default of none.
    if (status == QLatin1String("live"))
        video.liveStatus = LiveStatus::live;
    else if (status == QLatin1String("upcoming"))
        video.liveStatus = LiveStatus::upcoming;
    video.scheduledStartTime = optTime(object, "scheduledStartTime");
    video.actualEndTime = optTime(object, "actualEndTime");
    return video;
}

ChannelVideosPage ChannelVideosPage::fromJson(const Json& object)
{
    json::expectObject(object, "channel videos answer");
    ChannelVideosPage page;
    if (const Json* videos = json::find(object, "videos")) {
        if (!videos->is_array())
            throw json::FormatError("\"videos\" is not a list");
        for (const Json& element : *videos) {
            DiscoverVideo video = DiscoverVideo::fromJson(element);
            // The id is tested after the whole element is parsed, so an element that would be
            // dropped can still fail the page through another field. Ids "a", "" and "b" give two
            // videos, in that order.
            if (!video.videoId.isEmpty())
                page.videos.append(std::move(video));
        }
    }
    page.nextPageToken = json::optString(object, "nextPageToken");
    return page;
}

ChannelInfo ChannelInfo::fromJson(const Json& object)
{
    json::expectObject(object, "channel info answer");
    ChannelInfo info;
    // These texts skip nonEmptyString, so unlike a video's title an empty one is not turned into
    // an absent one here.
    info.title = json::optString(object, "title");
    info.thumbnailUrl = json::optString(object, "thumbnailUrl");
    info.subscriberCount = json::optInt(object, "subscriberCount");
    info.videoCount = json::optInt(object, "videoCount");
    // Checked, not kept.
    json::optString(object, "channelId");
    json::optString(object, "handle");
    json::optReal(object, "viewCount");
    return info;
}

} // namespace corvalis
