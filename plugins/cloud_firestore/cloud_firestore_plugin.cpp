/*
 * Registers a new RestFirestore, then passes the registry to connectCloudPlugins, which must come
 * second so that this plug-in is already there.
 */
#include "plugins/cloud_firestore/cloud_firestore_plugin.h"

#include "plugins/cloud_core/cloud_core_plugin.h"
#include "plugins/cloud_firestore/rest_firestore.h"

void corvalisRegisterCloudFirestore(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(QString::fromLatin1(corvalis::cloud::kCloudFirestorePluginName),
        new corvalis::cloud::rest::RestFirestore);
    corvalis::cloud::rest::connectCloudPlugins(*registry);
}
