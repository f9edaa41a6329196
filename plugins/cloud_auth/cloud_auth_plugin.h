/*
 * Declares the entry point that adds authentication to a registry.
 */
#pragma once

#include "plugins/registry/plugin_registry.h"

CORVALIS_PLUGIN_ENTRY void corvalisRegisterCloudAuth(corvalis::plugins::PluginRegistry* registry);
