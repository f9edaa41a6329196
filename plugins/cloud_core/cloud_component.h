#pragma once

#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_core/cloud_endpoints.h"

#include <QPointer>

#include <QCoroTask>

namespace corvalis::cloud {
class CloudAuth;
}

namespace corvalis::cloud::rest {

// What an initialised cloud app hands to the plug-ins built on it.
struct CloudContext {
    CloudOptions options;
    CloudEndpoints endpoints;
    // The authentication plug-in, for the ID token that other services send; null when none is attached.
    QPointer<CloudAuth> auth;
};

// A cloud plug-in that the default app brings up when it is initialised.
class CloudComponent {
public:
    virtual ~CloudComponent() = default;
    // Called by CloudCore::initializeApp, once per successful initialisation, in the order the plug-ins
    // were attached. A failure fails the initialisation.
    virtual QCoro::Task<void> start(CloudContext context) = 0;
};

} // namespace corvalis::cloud::rest
