// Any JSON the alert service may answer: every reader either builds its record or throws
// json::FormatError, and what a pattern holds moves through the weekly slot conversions at any offset
// without leaving the week.

#include "app/features/peltaro_admin/peltaro_records.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/pattern_models.h"
#include "platform/json/json.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace corvalis;

namespace {

template <typename Read> void tryRead(const Json& json, Read read)
{
    try {
        read(json);
    } catch (const json::FormatError&) {
    }
}

void checkWeek(const QList<qint64>& list)
{
    if (list.size() != patterns::kSlotsPerWeek) {
        std::fprintf(stderr, "a conversion left the week: %lld slots\n", static_cast<long long>(list.size()));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::optional<Json> json;
    try {
        json = Json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {
        return 0;
    }
    tryRead(*json, PeltaQuota::fromJson);
    tryRead(*json, PeltaRequest::fromJson);
    tryRead(*json, PeltaAdminChannel::fromJson);
    tryRead(*json, PeltaChannelDonations::fromJson);
    tryRead(*json, PeltaTestAlertResult::fromJson);

    patterns::ChannelPattern pattern;
    try {
        pattern = patterns::ChannelPattern::fromJson(*json);
    } catch (const json::FormatError&) {
        return 0;
    }
    // An offset from the input itself, beyond the real range of zones too.
    const int offset = int(pattern.effectiveBaseMs % 100'000);
    checkWeek(patterns::toLocalHistogram(pattern.liveHistogram, offset));
    const QList<patterns::SlotClass> local
        = patterns::permuteSlotsToLocal(pattern.slotCadence, offset, patterns::SlotClass::unknown);
    const QList<patterns::SlotClass> utc = patterns::permuteSlotsToUtc(local, offset);
    if (pattern.slotCadence.size() == patterns::kSlotsPerWeek && utc != pattern.slotCadence) {
        std::fprintf(stderr, "the cadence does not come back from local time at offset %d\n", offset);
        std::abort();
    }
    const Timestamp since = pattern.lastEdgeAt.value_or(Timestamp());
    checkWeek(patterns::recentLiveHistogramUtc(pattern.events, since));
    checkWeek(patterns::recentUploadHistogramUtc(pattern.events, since));
    (void)patterns::recentScheduledCount(pattern.events, since);
    return 0;
}
