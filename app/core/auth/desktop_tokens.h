#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace corvalis::auth {

// What the token endpoint handed out for one grant. Held in memory only.
struct DesktopTokens {
    std::optional<QString> accessToken; // "access_token"
    std::optional<QString> idToken; // "id_token"
    std::optional<QString> refreshToken; // "refresh_token"
    std::optional<qint64> expiresIn; // "expires_in", seconds
    std::optional<QString> scope; // "scope": the scopes granted, separated by blanks

    // Whether the grant is known to carry every one of `scopes` (the user may untick some on the consent
    // page); false when the answer did not say.
    bool grantsAll(const QStringList& scopes) const;

    // Missing or null keys give none; a key of the wrong JSON type throws json::FormatError.
    static DesktopTokens fromResponse(const nlohmann::ordered_json& json);
};

} // namespace corvalis::auth
