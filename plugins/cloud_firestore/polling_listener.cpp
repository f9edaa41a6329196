/*
 * Compares successive reads and sorts failures, which decides whether a polling listener signals,
 * stays quiet, retries or stops.
 */
#include "plugins/cloud_firestore/polling_listener.h"

#include <cmath>
#include <cstring>

namespace corvalis::cloud::rest {

namespace {

// The types are compared first because the library's own equality takes 1 and 1.0 as equal.
// Objects are matched by key, since ordered_json would otherwise count a different key order as a
// change: {"a":1,"b":2} equals {"b":2,"a":1}. Equal sizes make it enough to look up the keys of
// one side.
bool sameValue(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b)
{
    if (a.type() != b.type())
        return false;
    switch (a.type()) {
    case nlohmann::ordered_json::value_t::object:
        if (a.size() != b.size())
            return false;
        for (const auto& [key, value] : a.items()) {
            const auto other = b.find(key);
            if (other == b.end() || !sameValue(value, *other))
                return false;
        }
        return true;
    case nlohmann::ordered_json::value_t::array:
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (!sameValue(a[i], b[i]))
                return false;
        }
        return true;
    case nlohmann::ordered_json::value_t::number_float: {
        // Bit for bit, so that a stored NaN does not count as a change on every read.
        const double x = a.get<double>();
        const double y = b.get<double>();
        // Two NaNs match even when their bits differ, while 0.0 and -0.0 count as different.
        return std::memcmp(&x, &y, sizeof x) == 0 || (std::isnan(x) && std::isnan(y));
    }
    default:
        return a == b;
    }
}

} // namespace

bool sameSnapshot(const DocumentSnapshot& a, const DocumentSnapshot& b)
{
    return a.path == b.path && a.exists == b.exists && sameValue(a.data, b.data);
}

bool sameSnapshot(const QuerySnapshot& a, const QuerySnapshot& b)
{
    if (a.documents.size() != b.documents.size())
        return false;
    // Compared position by position, so the same documents in another order are a change.
    for (qsizetype i = 0; i < a.documents.size(); ++i) {
        if (!sameSnapshot(a.documents[i], b.documents[i]))
            return false;
    }
    return true;
}

bool isTransient(const CloudError& error)
{
    switch (error.httpStatus()) {
    case 0:
        // No answer at all; an error made here (an unreadable document, say) would only come back.
        return error.code() == QLatin1String(errc::kUnavailable)
            || error.code() == QLatin1String(errc::kDeadlineExceeded)
            || error.code() == QLatin1String(errc::kCancelled);
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    // Other statuses, such as 403, count as refusals, and the polling listener then reports the
    // error and stops.
    default:
        return false;
    }
}

} // namespace corvalis::cloud::rest
