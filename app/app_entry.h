#pragma once

#include <QStringList>

class QWidget;

namespace corvalis::plugins {
class PluginRegistry;
}

// The app library's single exported entry. The host hands over its plug-in registry, the main window's
// content area (the app builds its root view inside it) and the command-line arguments, which the app
// ignores. Returns false when the app could not start; the host then ends with exit code 1.
using CorvalisAppEntry = bool (*)(
    corvalis::plugins::PluginRegistry* registry, QWidget* contentArea, const QStringList* arguments);

inline constexpr auto kCorvalisAppEntryName = "corvalisAppEntry";
inline constexpr auto kCorvalisAppLibrary = "app.so";
inline constexpr auto kCorvalisDataFolder = "data";
