#pragma once

#include "plugins/registry/plugin_export.h"

#include <QString>

namespace corvalis::plugins {

// The folder the plug-in libraries were loaded from (this interface library lies among them): the
// libraries loaded on first use lie there too, wherever the program was installed and whichever executable
// (the host or a test) loaded the plug-ins. Empty when the system cannot say.
CORVALIS_PLUGIN_API QString pluginFolder();

} // namespace corvalis::plugins
