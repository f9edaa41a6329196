#pragma once

// Every call into the Windows API lives in win32_host.cpp, which includes no Qt header.
#include <string>
#include <vector>

namespace corvalis::host::win32 {

// Attaches to the parent's console, or opens one when a debugger is present.
void AttachConsoleIfAny();
void OpenDebugConsole();
void InitializeCom();
void UninitializeCom();
// The process's arguments after the program name, as UTF-8.
std::vector<std::string> ReadCommandLineArgs();
// Sets the title bar of the native window to dark or light after the user's app mode.
void ApplySystemTheme(void* nativeWindow);
// True for the window messages after which the title bar must be themed again.
bool IsThemeChangeMessage(const void* message);

} // namespace corvalis::host::win32
