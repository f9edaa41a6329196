#pragma once

#include "app/core/api/user_facing_error.h"

namespace corvalis {

// The video service refused a write to the user's account (post, reply, moderation, like, subscription),
// or the user did not grant the permission for it. The message is shown as it stands.
class YoutubeWriteException : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

} // namespace corvalis
