/*
 * Declares the entry point that registers the document database plug-in.
 */
#pragma once

#include "plugins/registry/plugin_registry.h"

CORVALIS_PLUGIN_ENTRY void corvalisRegisterCloudFirestore(corvalis::plugins::PluginRegistry* registry);
