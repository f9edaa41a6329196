#pragma once

#include "plugins/registry/plugin_export.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace corvalis::plugins {

// The host registers each platform plug-in under its name; the app looks them up by name or by
// interface and never links a plug-in's implementation.
class CORVALIS_PLUGIN_API PluginRegistry {
public:
    PluginRegistry() = default;
    PluginRegistry(const PluginRegistry&) = delete;
    PluginRegistry& operator=(const PluginRegistry&) = delete;
    virtual ~PluginRegistry();

    // Takes ownership. A second plug-in under the same name replaces the first.
    virtual void registerPlugin(const QString& name, QObject* plugin);

    QObject* plugin(const QString& name) const;

    template <typename T> T* find() const
    {
        for (const auto& entry : entries_) {
            if (auto* typed = qobject_cast<T*>(entry.plugin.get()))
                return typed;
        }
        return nullptr;
    }

    // Names in the order they were registered.
    QStringList names() const;

private:
    struct Entry {
        QString name;
        std::unique_ptr<QObject> plugin;
    };
    std::vector<Entry> entries_;
};

} // namespace corvalis::plugins
