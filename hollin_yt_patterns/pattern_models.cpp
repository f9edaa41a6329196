/*
 * Turns the alert service's JSON answer about a channel into a ChannelPattern and maps slot codes
 * between text and enum. ChannelPattern::fromJson walks the object once: number lists go through
 * countsAt, code lists through codesAt with a reader such as slotClassFromWire, and events through
 * PatternEvent::fromJson. A missing list comes back empty, whereas a value of the wrong shape
 * throws. Results are built in local objects, so a throw leaves the caller without a half-filled
 * pattern.
 */
#include "hollin_yt_patterns/pattern_models.h"
#include "platform/json/json.h"

#include <algorithm>

namespace corvalis::patterns {

namespace {

// Epoch milliseconds beyond this cannot be a real moment (it is the range script dates cover); keeping
// them in range also keeps the microsecond arithmetic of Timestamp from overflowing.
constexpr qint64 kMaxEpochMillis = 8'640'000'000'000'000;

// The clamp has to come before the conversion: 8.64e15 ms times 1000 is 8.64e18 µs, which still
// fits below the qint64 limit of about 9.22e18. A value beyond the range becomes the nearest end
// instead of failing the read.
Timestamp localMoment(qint64 millis)
{
    return Timestamp::fromMillis(std::clamp(millis, -kMaxEpochMillis, kMaxEpochMillis), false);
}

// Null means the key was not found, which callers treat as an empty list. A value of another type
// throws, so a caller may iterate over a non-null result without checking it again.
const Json* listAt(const Json& object, std::string_view key)
{
    const Json* list = json::find(object, key);
    if (list && !list->is_array())
        throw json::FormatError(std::string(key) + ": expected a list");
    return list;
}

// Entries keep their order and number, since a count's position is its weekly slot; a bad entry
// throws rather than being skipped, which would shift the ones after it.
QList<qint64> countsAt(const Json& object, std::string_view key)
{
    QList<qint64> counts;
    const Json* list = listAt(object, key);
    if (!list)
        return counts;
    counts.reserve(qsizetype(list->size()));
    for (const Json& entry : *list) {
        if (!entry.is_number())
            throw json::FormatError(std::string(key) + ": every entry must be a number");
        counts.append(json::toInt(entry));
    }
    return counts;
}

std::optional<QString> wireCode(const Json& entry, std::string_view key)
{
    if (entry.is_null())
        return std::nullopt;
    if (!entry.is_string())
        throw json::FormatError(std::string(key) + ": every entry must be text or null");
    return json::toQString(entry);
}

// The result has one value per entry, even for null or unfamiliar codes, so each value keeps its
// slot position.
template <typename T, typename Read> QList<T> codesAt(const Json& object, std::string_view key, Read read)
{
    QList<T> values;
    const Json* list = listAt(object, key);
    if (!list)
        return values;
    values.reserve(qsizetype(list->size()));
    for (const Json& entry : *list)
        values.append(read(wireCode(entry, key)));
    return values;
}

} // namespace

SlotClass slotClassFromWire(const std::optional<QString>& code)
{
    if (!code)
        return SlotClass::unknown;
    if (*code == QLatin1String("tight"))
        return SlotClass::tight;
    if (*code == QLatin1String("upload"))
        return SlotClass::upload;
    if (*code == QLatin1String("default"))
        return SlotClass::defaultRate;
    if (*code == QLatin1String("relaxed"))
        return SlotClass::relaxed;
    if (*code == QLatin1String("asleep"))
        return SlotClass::asleep;
    return SlotClass::unknown;
}

// Not a full inverse of slotClassFromWire: upload goes out as "default" and would be read back as
// defaultRate.
QString slotClassToWire(SlotClass slotClass)
{
    switch (slotClass) {
    case SlotClass::tight:
        return QStringLiteral("tight");
    case SlotClass::relaxed:
        return QStringLiteral("relaxed");
    case SlotClass::asleep:
        return QStringLiteral("asleep");
    case SlotClass::upload:
    case SlotClass::defaultRate:
    case SlotClass::unknown:
        break;
    }
    return QStringLiteral("default");
}

SlotConflict slotConflictFromWire(const std::optional<QString>& code)
{
    // An empty optional compares unequal to both texts, so null ends at ok without a check of its
    // own.
    if (code == QLatin1String("underPoll"))
        return SlotConflict::underPoll;
    if (code == QLatin1String("overPoll"))
        return SlotConflict::overPoll;
    return SlotConflict::ok;
}

PatternEvent PatternEvent::fromJson(const Json& object)
{
    json::expectObject(object, "event");
    PatternEvent event;
    event.kind = json::stringOr(object, "kind", u"live");
    event.title = json::optString(object, "title");
    event.at = localMoment(json::intOr(object, "at", 0));
    event.actualStartTime = json::optString(object, "actualStartTime");
    event.scheduledStartTime = json::optString(object, "scheduledStartTime");
    // Left empty when absent, because a drift of 0 has its own meaning: the report prints "on
    // time" for it, but no drift line at all for an empty one.
    if (const auto drift = json::optInt(object, "driftMs"))
        event.drift = std::chrono::milliseconds(*drift);
    json::optString(object, "videoId"); // not kept, but it must be text
    return event;
}

ChannelPattern ChannelPattern::fromJson(const Json& object)
{
    json::expectObject(object, "pattern");
    ChannelPattern pattern;
    pattern.liveHistogram = countsAt(object, "liveHistogram");
    pattern.uploadHistogram = countsAt(object, "uploadHistogram");
    pattern.scheduledHistogram = countsAt(object, "scheduledHistogram");
    pattern.liveObservations = json::intOr(object, "liveObservations");
    pattern.uploadObservations = json::intOr(object, "uploadObservations");
    pattern.scheduledObservations = json::intOr(object, "scheduledObservations");
    // medianDrift is set whenever the summary object is there, even if it lacks medianDriftMs;
    // without the object it stays empty, and the report leaves out its "Vs schedule" tile.
    if (const Json* drift = json::optObject(object, "driftSummary")) {
        pattern.medianDrift = std::chrono::milliseconds(json::intOr(*drift, "medianDriftMs"));
        pattern.sampleCount = json::intOr(*drift, "sampleCount");
    }
    pattern.slotCadence = codesAt<SlotClass>(object, "slotCadence", slotClassFromWire);
    pattern.pollingProposal = codesAt<SlotClass>(object, "pollingProposal", slotClassFromWire);
    pattern.proposalConflicts = codesAt<SlotConflict>(object, "proposalConflicts", slotConflictFromWire);
    pattern.liveStatus = json::stringOr(object, "liveStatus", u"none");
    pattern.adminOverrideMs = json::optInt(object, "adminOverrideMs");
    pattern.effectiveBaseMs = json::intOr(object, "effectiveBaseMs");
    if (const auto edge = json::optInt(object, "lastEdgeAt"))
        pattern.lastEdgeAt = localMoment(*edge);
    pattern.allowQuietHours = json::boolOr(object, "allowQuietHours");
    if (const Json* events = listAt(object, "events")) {
        pattern.events.reserve(qsizetype(events->size()));
        for (const Json& event : *events) {
            if (!event.is_object())
                throw json::FormatError("events: every entry must be an object");
            pattern.events.append(PatternEvent::fromJson(event));
        }
    }
    // Sent beside the figures; not kept, but each must be text.
    json::optString(object, "channelId");
    json::optString(object, "title");
    json::optString(object, "scheduledStartTime");
    return pattern;
}

} // namespace corvalis::patterns
