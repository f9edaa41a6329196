/*
 * Decides whether an e-mail address belongs to an administrator by looking it up in a set parsed
 * once from the build settings; list and address are both lower-cased.
 */
#include "app/core/auth/admin_check.h"

#include "corvalis/build_settings.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QStringList>

namespace corvalis::auth {

QSet<QString> parseAdminAllowList(const QString& semicolonSeparated)
{
    QSet<QString> list;
    for (const QString& entry : semicolonSeparated.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString email = entry.trimmed().toLower();
        if (!email.isEmpty())
            list.insert(email);
    }
    return list;
}

QSet<QString> adminAllowList()
{
    static const QSet<QString> list = parseAdminAllowList(
        QString::fromUtf8(build::kAdminEmails.data(), qsizetype(build::kAdminEmails.size())));
    return list;
}

// A missing address is looked up as an empty string, which the parser never inserts, so against a
// parsed list the result is false.
bool isAdminUser(const std::optional<QString>& email, const QSet<QString>& allowList)
{
    return allowList.contains(email.value_or(QString()).toLower());
}

bool isAdminUser(const cloud::CloudAuth* auth, const QSet<QString>& allowList)
{
    if (!auth)
        return false;
    const auto user = auth->currentUser();
    return isAdminUser(user ? user->email : std::nullopt, allowList);
}

} // namespace corvalis::auth
