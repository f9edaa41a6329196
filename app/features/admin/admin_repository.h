#pragma once

#include "app/features/admin/admin_records.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <stdexcept>

namespace corvalis {

class ApiClient;

// The backend answered a page token it had already sent: following it would ask for the same pages for
// ever.
struct RepeatedPageTokenError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads the app's accounts and their activity counts from the backend, which decides who may: anyone but
// an administrator gets HTTP 403.
class AdminRepository {
public:
    // `api` must outlive the repository.
    explicit AdminRepository(ApiClient& api);

    // GET /admin/users, with "pageToken" only when a token is given. Throws ApiException, or
    // json::FormatError for an answer of the wrong shape.
    QCoro::Task<AdminUsersPage> fetchUsers(std::optional<QString> pageToken = std::nullopt);
    // GET /admin/summary.
    QCoro::Task<AdminSummary> fetchSummary();

    // Every page in turn, appending each page's users to `users` as it arrives, so that what came before a
    // failure stays there. Stops after a page without a token or with an empty one; a token the backend
    // already sent throws RepeatedPageTokenError, as do the failures of fetchUsers. `wanted`, when given, is
    // asked before each further page: false (the screen that asked is gone) stops there.
    QCoro::Task<void> fetchAllUsers(QList<AdminUser>& users, std::function<bool()> wanted = {});

private:
    ApiClient& api_;
};

} // namespace corvalis
