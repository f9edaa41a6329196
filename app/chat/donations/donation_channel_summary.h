#pragma once

#include "platform/json/json_fwd.h"

#include <QString>

#include <optional>

namespace corvalis {

// A channel's stored donation totals: what the list of stored reports shows without loading the events.
// Its document id is `channelId`; the JSON keys are the field names, in field order.
struct DonationChannelSummary {
    QString channelId;
    // The title given with the latest recording (the video's, else the channel's), or the earlier one.
    std::optional<QString> title;
    qint64 donationCount = 0; // Super Chats and Super Stickers
    qint64 membershipCount = 0; // membership events other than received gifts
    double grandTotalGbp = 0.0; // paid messages with a pound value; gift estimates not included
    bool hasUnconverted = false;
    qint64 lastAt = 0; // newest event's publication time, epoch milliseconds

    // Counts and `lastAt` keep the integer part of any number; missing or null keys take the defaults.
    // Throws json::FormatError on a value of another JSON type.
    static DonationChannelSummary fromJson(const Json& object);
    // `title` only when present; `grandTotalGbp` always as a real, so a whole total still reads back as
    // a real.
    Json toJson() const;

    bool operator==(const DonationChannelSummary&) const = default;
};

} // namespace corvalis
