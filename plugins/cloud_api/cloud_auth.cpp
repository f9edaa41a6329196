/*
 * Hands the subscriber the present state synchronously, then connects the same callback to later
 * changes.
 */
#include "plugins/cloud_api/cloud_auth.h"

namespace corvalis::cloud {

QMetaObject::Connection CloudAuth::subscribe(
    QObject* context, std::function<void(const std::optional<CloudUser>&)> callback)
{
    // Must precede the connect, which moves the callback away.
    callback(currentUser());
    return connect(this, &CloudAuth::authStateChanged, context, std::move(callback));
}

} // namespace corvalis::cloud

#include "moc_cloud_auth.cpp"
