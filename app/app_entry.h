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
// A dynamic property the app sets to true on the content area once its first real screen (the themed
// login, the shell or the start-up error) is in place. The host keeps the window hidden until then, so the
// first frame anyone sees is the app's.
inline constexpr auto kCorvalisFirstFrameProperty = "corvalisFirstFrame";
inline constexpr auto kCorvalisAppLibrary = "app.so";
inline constexpr auto kCorvalisDataFolder = "data";
