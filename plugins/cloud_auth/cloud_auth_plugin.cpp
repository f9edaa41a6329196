/*
 * Registers the authentication plug-in with a keychain store and links it to the cloud core.
 */
#include "plugins/cloud_auth/cloud_auth_plugin.h"

#include "platform/secure_store/keychain_secure_store.h"
#include "plugins/cloud_auth/rest_cloud_auth.h"
#include "plugins/cloud_core/cloud_core_plugin.h"

void corvalisRegisterCloudAuth(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(QString::fromLatin1(corvalis::cloud::kCloudAuthPluginName),
        new corvalis::cloud::rest::RestCloudAuth(std::make_shared<corvalis::KeychainSecureStore>()));
    // Must follow the registration, because only plug-ins already in the registry are attached.
    corvalis::cloud::rest::connectCloudPlugins(*registry);
}
