/*
 * Turns the backend's JSON answers about accounts into plain records. Each fromJson checks that it
 * was given an object and then reads it key by key; a page builds its users through
 * AdminUser::fromJson, so one malformed user fails the whole page.
 */
#include "app/features/admin/admin_records.h"

#include "platform/json/json.h"

namespace corvalis {

namespace {

// An empty text counts as no time at all, just like a missing key.
std::optional<Timestamp> optTime(const Json& object, std::string_view key)
{
    const std::optional<QString> text = json::optString(object, key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return Timestamp::parseIso(*text);
}

} // namespace

AdminUser AdminUser::fromJson(const Json& object)
{
    json::expectObject(object, "user");
    AdminUser user;
    user.uid = json::stringOr(object, "uid");
    user.email = json::optString(object, "email");
    user.displayName = json::optString(object, "displayName");
    user.photoUrl = json::optString(object, "photoUrl");
    user.createdAt = optTime(object, "createdAt");
    user.lastSignInAt = optTime(object, "lastSignInAt");
    // Read for its shape only: a damaged list fails the answer, its entries are not kept.
    json::stringList(object, "providers");
    return user;
}

QString AdminUser::label() const
{
    if (displayName) {
        const QString trimmed = displayName->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    if (email) {
        const qsizetype at = email->indexOf(QLatin1Char('@'));
        if (at >= 0)
            return email->left(at);
    }
    return uid;
}

AdminUsersPage AdminUsersPage::fromJson(const Json& object)
{
    json::expectObject(object, "users page");
    AdminUsersPage page;
    // A missing array leaves the page with no users, and its token is still read.
    if (const Json* users = json::optArray(object, "users")) {
        page.users.reserve(qsizetype(users->size()));
        for (const Json& user : *users)
            page.users.append(AdminUser::fromJson(user));
    }
    page.nextPageToken = json::optString(object, "nextPageToken");
    return page;
}

AdminSummary AdminSummary::fromJson(const Json& object)
{
    json::expectObject(object, "summary");
    AdminSummary summary;
    summary.total = json::intOr(object, "total");
    summary.active24h = json::intOr(object, "active24h");
    summary.active7d = json::intOr(object, "active7d");
    summary.active30d = json::intOr(object, "active30d");
    return summary;
}

} // namespace corvalis
