#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis::auth {

// The build's administrator allow-list: lower-cased, blanks trimmed, empty entries dropped.
QSet<QString> adminAllowList();
QSet<QString> parseAdminAllowList(const QString& semicolonSeparated);

// Whether the signed-in user's e-mail address (none when signed out) is on the allow-list, ignoring case. It
// only decides what the app shows; the backend enforces its own rights.
bool isAdminUser(const std::optional<QString>& email, const QSet<QString>& allowList = adminAllowList());
// The same for the current cloud user; false while signed out or without the authentication plug-in.
bool isAdminUser(const cloud::CloudAuth* auth, const QSet<QString>& allowList = adminAllowList());

} // namespace corvalis::auth
