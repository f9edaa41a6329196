/*
 * Holds the fixed table of plug-ins and runs their registration functions against one registry.
 * The table is built separately from the loop, so a caller can pass a different list.
 */
#include "host/plugin_list.h"

#include "plugins/cloud_auth/cloud_auth_plugin.h"
#include "plugins/cloud_core/cloud_core_plugin.h"
#include "plugins/cloud_firestore/cloud_firestore_plugin.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/url_launcher/url_launcher_plugin.h"
#include "plugins/webview/webview_plugin.h"

namespace corvalis::host {

std::vector<PluginEntry> platformPlugins()
{
    return {
        { QStringLiteral("cloud_firestore"), &corvalisRegisterCloudFirestore },
        { QStringLiteral("firebase_auth"), &corvalisRegisterCloudAuth },
        { QStringLiteral("firebase_core"), &corvalisRegisterCloudCore },
        { QStringLiteral("url_launcher"), &corvalisRegisterUrlLauncher },
        { QStringLiteral("webview"), &corvalisRegisterWebView },
    };
}

// Calls run in list order on the same registry. The names play no part here.
void RegisterAllPlugins(corvalis::plugins::PluginRegistry& registry, const std::vector<PluginEntry>& plugins)
{
    for (const auto& plugin : plugins) {
        // An entry with a null function is skipped, and the rest still register.
        if (plugin.registerWith)
            plugin.registerWith(&registry);
    }
}

} // namespace corvalis::host
