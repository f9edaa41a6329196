#pragma once

#include "plugins/registry/plugin_registry.h"

CORVALIS_PLUGIN_ENTRY void corvalisRegisterCloudCore(corvalis::plugins::PluginRegistry* registry);

namespace corvalis::cloud::rest {

// Attaches every cloud plug-in in the registry to the registered cloud core, in registration order.
// Each cloud plug-in's entry calls it, so the order of registration does not matter.
void connectCloudPlugins(corvalis::plugins::PluginRegistry& registry);

} // namespace corvalis::cloud::rest
