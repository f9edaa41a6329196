/*
 * Declares the C entry that adds the URL launcher to a registry.
 */
#pragma once

#include "plugins/registry/plugin_registry.h"

CORVALIS_PLUGIN_ENTRY void corvalisRegisterUrlLauncher(corvalis::plugins::PluginRegistry* registry);
