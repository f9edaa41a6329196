#pragma once

#include "app/core/api/user_facing_error.h"

namespace corvalis {

// The video service refused to read the user's channel or subscriptions, or the user did not grant the
// read permission. The message is shown as it stands.
class YoutubeReadException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace corvalis
