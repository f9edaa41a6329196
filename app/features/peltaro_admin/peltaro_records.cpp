/*
 * Turns the alert service's JSON answers into plain records. A reader first insists on a JSON
 * object, then takes the fields by key through the json helpers, and the record goes back to the
 * caller by value. Lists of records pass through one template that calls the element's own reader,
 * so donations read donors and donors read entries. An exception at any depth leaves through the
 * outermost reader, and no half-filled record gets out.
 */
#include "app/features/peltaro_admin/peltaro_records.h"

#include "platform/json/json.h"

namespace corvalis {

namespace {

// A list of objects, each read by `read`; absent or null gives an empty list.
template <typename T, typename Read> QList<T> objectsAt(const Json& object, std::string_view key, Read read)
{
    QList<T> values;
    const Json* list = json::optArray(object, key);
    if (!list)
        return values;
    values.reserve(qsizetype(list->size()));
    for (const Json& element : *list) {
        // A null list is empty but a null entry is an error: "donors": null gives no donors, while
        // "donors": [null] throws. Checking here lets the message name the list's key.
        if (!element.is_object())
            throw json::FormatError(std::string(key) + ": every entry must be an object");
        values.append(read(element));
    }
    return values;
}

// An entry's position is its slot, so a bad entry throws and is not skipped, which would shift the
// later ones. The length is not checked: a list of 10 comes back with 10 entries, and whoever
// indexes by slot must look at the size first.
QList<qint64> countsAt(const Json& object, std::string_view key)
{
    QList<qint64> counts;
    const Json* list = json::optArray(object, key);
    if (!list)
        return counts;
    counts.reserve(qsizetype(list->size()));
    for (const Json& element : *list) {
        if (!element.is_number())
            throw json::FormatError(std::string(key) + ": every entry must be a number");
        counts.append(json::toInt(element));
    }
    return counts;
}

} // namespace

PeltaQuota PeltaQuota::fromJson(const Json& object)
{
    json::expectObject(object, "quota");
    PeltaQuota quota;
    // The figures are taken as sent; remaining is not worked out from total and used, so the three
    // need not add up.
    quota.used = json::intOr(object, "used");
    quota.total = json::intOr(object, "total");
    quota.remaining = json::intOr(object, "remaining");
    quota.keys = json::intOr(object, "keys");
    quota.keysExhausted = json::intOr(object, "keysExhausted");
    quota.resetsAt = json::optString(object, "resetsAt");
    return quota;
}

PeltaRequest PeltaRequest::fromJson(const Json& object)
{
    json::expectObject(object, "request");
    PeltaRequest request;
    request.id = json::requireString(object, "id");
    // The fallback repeats the field's initialiser in the header, which serves records made
    // without JSON. Change the two together.
    request.status = json::stringOr(object, "status", u"pending");
    request.channelInput = json::stringOr(object, "channelInput");
    request.resolvedTitle = json::optString(object, "resolvedTitle");
    request.resolvedHandle = json::optString(object, "resolvedHandle");
    request.resolvedThumbnailUrl = json::optString(object, "resolvedThumbnailUrl");
    request.requestedByEmail = json::optString(object, "requestedByEmail");
    request.requestCount = json::intOr(object, "requestCount", 1);
    // No field keeps this; the call stays for its type check, so a string here fails the request.
    json::optReal(object, "createdAt");
    return request;
}

PeltaAdminChannel PeltaAdminChannel::fromJson(const Json& object)
{
    json::expectObject(object, "channel");
    PeltaAdminChannel channel;
    channel.channelId = json::requireString(object, "channelId");
    channel.title = json::optString(object, "title");
    channel.handle = json::optString(object, "handle");
    channel.thumbnailUrl = json::optString(object, "thumbnailUrl");
    channel.enabledCount = json::intOr(object, "enabledCount");
    channel.followerCount = json::intOr(object, "followerCount");
    channel.liveStatus = json::stringOr(object, "liveStatus", u"none");
    channel.vetted = json::boolOr(object, "vetted");
    // Stays empty when absent, so a sent 0 remains distinct from no override.
    channel.adminOverrideMs = json::optInt(object, "adminOverrideMs");
    channel.effectiveBaseMs = json::intOr(object, "effectiveBaseMs");
    channel.liveObservations = json::intOr(object, "liveObservations");
    channel.liveHistogram = countsAt(object, "liveHistogram");
    channel.donationMonitor = json::boolOr(object, "donationMonitor");
    // These five results are dropped; the calls only check types.
    json::optBool(object, "isDefault");
    json::optString(object, "scheduledStartTime");
    json::optReal(object, "learnedMs");
    json::optReal(object, "lastPolledAt");
    json::optReal(object, "lastEdgeAt");
    return channel;
}

PeltaDonationEntry PeltaDonationEntry::fromJson(const Json& object)
{
    json::expectObject(object, "donation");
    PeltaDonationEntry entry;
    entry.text = json::stringOr(object, "text");
    entry.paidAmount = json::optString(object, "paidAmount");
    entry.paidAmountGbp = json::optString(object, "paidAmountGbp");
    entry.paidGbpValue = json::optReal(object, "paidGbpValue");
    json::optString(object, "messageId");
    json::optString(object, "authorName");
    json::optString(object, "publishedAt");
    return entry;
}

PeltaDonor PeltaDonor::fromJson(const Json& object)
{
    json::expectObject(object, "donor");
    PeltaDonor donor;
    donor.name = json::stringOr(object, "name", u"Someone");
    // The service's own count and total, not derived from the entries below.
    donor.count = json::intOr(object, "count");
    donor.totalGbp = json::realOr(object, "totalGbp");
    // The element type is spelled out because it appears only in the template's return type and
    // cannot be deduced.
    donor.entries = objectsAt<PeltaDonationEntry>(object, "entries", PeltaDonationEntry::fromJson);
    return donor;
}

PeltaChannelDonations PeltaChannelDonations::fromJson(const Json& object)
{
    json::expectObject(object, "donations");
    PeltaChannelDonations donations;
    donations.grandCount = json::intOr(object, "grandCount");
    donations.grandTotalGbp = json::realOr(object, "grandTotalGbp");
    donations.donors = objectsAt<PeltaDonor>(object, "donors", PeltaDonor::fromJson);
    json::optString(object, "channelId");
    return donations;
}

PeltaTestAlertResult PeltaTestAlertResult::fromJson(const Json& object)
{
    json::expectObject(object, "test alert");
    // Filled by position in the order the struct declares its fields. Both are qint64, so swapping
    // them would still compile.
    return { json::intOr(object, "sentToTokens"), json::intOr(object, "wroteEvents") };
}

} // namespace corvalis
