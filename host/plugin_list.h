#pragma once

#include <QString>

#include <vector>

namespace corvalis::plugins {
class PluginRegistry;
}

namespace corvalis::host {

struct PluginEntry {
    QString name;
    void (*registerWith)(corvalis::plugins::PluginRegistry*);
};

// The platform plug-ins in the order they must be registered.
std::vector<PluginEntry> platformPlugins();

void RegisterAllPlugins(corvalis::plugins::PluginRegistry& registry, const std::vector<PluginEntry>& plugins);

} // namespace corvalis::host
