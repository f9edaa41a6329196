/*
 * Registers the cloud core and links it to the plug-ins in the registry.
 */
#include "plugins/cloud_core/cloud_core_plugin.h"

#include "plugins/cloud_core/rest_cloud_core.h"

namespace corvalis::cloud::rest {

void connectCloudPlugins(corvalis::plugins::PluginRegistry& registry)
{
    auto* core = registry.find<RestCloudCore>();
    // Not an error: when the core is registered later, its own entry calls this again and picks up
    // the earlier plug-ins.
    if (!core)
        return;
    // Passes every plug-in on each call, so attach() must cope with repeats and with unrelated
    // plug-ins, the core included.
    for (const QString& name : registry.names())
        core->attach(registry.plugin(name));
}

} // namespace corvalis::cloud::rest

void corvalisRegisterCloudCore(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(
        QString::fromLatin1(corvalis::cloud::kCloudCorePluginName), new corvalis::cloud::rest::RestCloudCore);
    corvalis::cloud::rest::connectCloudPlugins(*registry);
}
