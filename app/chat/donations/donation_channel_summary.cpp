/*
 * Converts a channel's donation totals to and from JSON, with fromJson() reading back the same
 * keys that toJson() writes.
 */
#include "app/chat/donations/donation_channel_summary.h"

#include "platform/json/json.h"

namespace corvalis {

DonationChannelSummary DonationChannelSummary::fromJson(const Json& object)
{
    // Checked first, so that the key lookups below work on an object.
    json::expectObject(object, "donation summary");
    DonationChannelSummary summary;
    summary.channelId = json::stringOr(object, "channelId");
    summary.title = json::optString(object, "title");
    summary.donationCount = json::intOr(object, "donationCount");
    summary.membershipCount = json::intOr(object, "membershipCount");
    summary.grandTotalGbp = json::realOr(object, "grandTotalGbp");
    summary.hasUnconverted = json::boolOr(object, "hasUnconverted");
    summary.lastAt = json::intOr(object, "lastAt");
    return summary;
}

Json DonationChannelSummary::toJson() const
{
    Json object = Json::object();
    object["channelId"] = json::fromQString(channelId);
    // An absent title writes no key at all; since the repository replaces the whole summary
    // document, a title stored earlier is then gone.
    if (title)
        object["title"] = json::fromQString(*title);
    object["donationCount"] = donationCount;
    object["membershipCount"] = membershipCount;
    object["grandTotalGbp"] = grandTotalGbp;
    object["hasUnconverted"] = hasUnconverted;
    object["lastAt"] = lastAt;
    return object;
}

} // namespace corvalis
