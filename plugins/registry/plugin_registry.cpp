/*
 * Keeps plug-ins in a list searched from the front, one entry per name; an unknown name gives
 * null.
 */
#include "plugins/registry/plugin_registry.h"

namespace corvalis::plugins {

PluginRegistry::~PluginRegistry() = default;

void PluginRegistry::registerPlugin(const QString& name, QObject* plugin)
{
    for (auto& entry : entries_) {
        if (entry.name == name) {
            // Deletes the earlier plug-in; the entry keeps its place in names(), so the order
            // stays that of first registration.
            entry.plugin.reset(plugin);
            return;
        }
    }
    entries_.push_back({ name, std::unique_ptr<QObject>(plugin) });
}

QObject* PluginRegistry::plugin(const QString& name) const
{
    for (const auto& entry : entries_) {
        if (entry.name == name)
            return entry.plugin.get();
    }
    return nullptr;
}

QStringList PluginRegistry::names() const
{
    QStringList out;
    for (const auto& entry : entries_)
        out << entry.name;
    return out;
}

} // namespace corvalis::plugins
