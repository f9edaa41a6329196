/*
 * Looks up and replaces headers in a plain list, matching names regardless of case; both header()
 * readers share one front-to-back scan.
 */
#include "platform/http/http_types.h"

#include <algorithm>

namespace corvalis::http {

namespace {

QByteArray firstHeader(const HeaderList& headers, const QByteArray& name)
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

} // namespace

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // Every match goes, since callers can append duplicates to the list directly: "Accept" and
    // "accept" both give way to one new last entry.
    headers.removeIf([&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({ name, value });
}

QByteArray HttpRequest::header(const QByteArray& name) const { return firstHeader(headers, name); }

// Tells a missing header from one with an empty value; header() gives an empty array for both.
bool HttpRequest::hasHeader(const QByteArray& name) const
{
    return std::any_of(headers.cbegin(), headers.cend(),
        [&](const auto& entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; });
}

QByteArray HttpResponse::header(const QByteArray& name) const { return firstHeader(headers, name); }

} // namespace corvalis::http
