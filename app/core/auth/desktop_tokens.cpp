/*
 * Turns a token answer into optional fields, so that a missing key stays distinct from an empty
 * value, and compares granted scopes with wanted ones.
 */
#include "app/core/auth/desktop_tokens.h"

#include "platform/json/json.h"

#include <algorithm>

namespace corvalis::auth {

DesktopTokens DesktopTokens::fromResponse(const nlohmann::ordered_json& json)
{
    DesktopTokens tokens;
    tokens.accessToken = json::optString(json, "access_token");
    tokens.idToken = json::optString(json, "id_token");
    tokens.refreshToken = json::optString(json, "refresh_token");
    tokens.expiresIn = json::optInt(json, "expires_in");
    tokens.scope = json::optString(json, "scope");
    return tokens;
}

bool DesktopTokens::grantsAll(const QStringList& scopes) const
{
    if (!scope)
        return false;
    // Whole names are compared: "openid email" covers "email" but not "mail". An empty wanted list
    // is covered by any stated scope.
    const QStringList granted = scope->split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return std::all_of(scopes.cbegin(), scopes.cend(),
        [&granted](const QString& needed) { return granted.contains(needed); });
}

} // namespace corvalis::auth
