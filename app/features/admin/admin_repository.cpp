/*
 * Fetches the account list and the activity counts through ApiClient. Each request pairs a path
 * with a function that parses the answer's body into a record, and fetchAllUsers() follows the
 * page tokens from one fetchUsers() call to the next.
 */
#include "app/features/admin/admin_repository.h"

#include "app/core/api/api_client.h"

#include <QSet>

namespace corvalis {

AdminRepository::AdminRepository(ApiClient& api)
    : api_(api)
{
}

QCoro::Task<AdminUsersPage> AdminRepository::fetchUsers(std::optional<QString> pageToken)
{
    ApiQuery query;
    if (pageToken)
        query.append({ QStringLiteral("pageToken"), *pageToken });
    const QStringList path { QStringLiteral("admin"), QStringLiteral("users") };
    auto parse = [](const Json& body) { return AdminUsersPage::fromJson(body); };
    co_return co_await api_.get(path, std::move(parse), std::move(query));
}

QCoro::Task<AdminSummary> AdminRepository::fetchSummary()
{
    const QStringList path { QStringLiteral("admin"), QStringLiteral("summary") };
    auto parse = [](const Json& body) { return AdminSummary::fromJson(body); };
    co_return co_await api_.get(path, std::move(parse));
}

// The list is held by reference across every suspension, so the caller must keep it alive until
// the task ends.
QCoro::Task<void> AdminRepository::fetchAllUsers(QList<AdminUser>& users, std::function<bool()> wanted)
{
    QSet<QString> seen;
    std::optional<QString> token;
    while (true) {
        AdminUsersPage page = co_await fetchUsers(token);
        users.append(std::move(page.users));
        // An empty token names no page: asking with it would start the list over.
        if (!page.nextPageToken || page.nextPageToken->isEmpty())
            co_return;
        // With the tokens a, b, a the third page throws, after its users have been appended.
        if (seen.contains(*page.nextPageToken))
            throw RepeatedPageTokenError("the server sent the same page token twice");
        seen.insert(*page.nextPageToken);
        token = page.nextPageToken;
        if (wanted && !wanted())
            co_return;
    }
}

} // namespace corvalis
