#include "app/core/auth/desktop_tokens.h"

#include "platform/json/json.h"

namespace corvalis::auth {

DesktopTokens DesktopTokens::fromResponse(const nlohmann::ordered_json& json)
{
    DesktopTokens tokens;
    tokens.accessToken = json::optString(json, "access_token");
    tokens.idToken = json::optString(json, "id_token");
    tokens.refreshToken = json::optString(json, "refresh_token");
    tokens.expiresIn = json::optInt(json, "expires_in");
    return tokens;
}

} // namespace corvalis::auth
