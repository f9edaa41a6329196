/*
 * Declares the C entry that adds the web view factory to a registry.
 */
#pragma once

#include "plugins/registry/plugin_registry.h"

CORVALIS_PLUGIN_ENTRY void corvalisRegisterWebView(corvalis::plugins::PluginRegistry* registry);
