/*
 * Joins the program to Windows: console output, COM, the command line and a title bar that follows
 * the user's light or dark setting. The functions keep no state between calls; they act on the
 * process, the calling thread or the window passed in.
 */
#include "host/win32_host.h"

#include "host/command_line.h"

#include <cstdio>
#include <dwmapi.h>
#include <io.h>
#include <iostream>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#ifndef DWMWA_USE_IMMERSIVE_DARK_MODE
#define DWMWA_USE_IMMERSIVE_DARK_MODE 20
#endif

namespace corvalis::host::win32 {

void AttachConsoleIfAny()
{
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && ::IsDebuggerPresent())
        OpenDebugConsole();
}

void OpenDebugConsole()
{
    // Fails when the process already has a console; its streams then stay as they are.
    if (!::AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout))
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr))
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio(true);
}

// An apartment belongs to its thread, so UninitializeCom must run on the same one.
void InitializeCom() { (void)::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }

void UninitializeCom() { ::CoUninitialize(); }

std::vector<std::string> ReadCommandLineArgs()
{
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!argv)
        return {};
    // On Windows wchar_t is 16 bits wide, so the text reads as UTF-16 units. The copies must exist
    // before LocalFree releases the array.
    std::vector<std::u16string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    ::LocalFree(argv);
    return ArgumentsWithoutProgramName(arguments);
}

void ApplySystemTheme(void* nativeWindow)
{
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER,
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", L"AppsUseLightTheme",
        RRF_RT_REG_DWORD, nullptr, &light, &size);
    // Without a readable setting the title bar keeps its present look.
    if (status != ERROR_SUCCESS)
        return;
    // A stored 0 gives TRUE (dark), 1 gives FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(
        static_cast<HWND>(nativeWindow), DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

bool IsThemeChangeMessage(const void* message)
{
    const auto* msg = static_cast<const MSG*>(message);
    return msg->message == WM_DWMCOLORIZATIONCOLORCHANGED;
}

} // namespace corvalis::host::win32
