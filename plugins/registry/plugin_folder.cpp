/*
 * Asks the operating system which loaded module holds the code of pluginFolder itself and returns
 * that module's directory as an absolute path, or an empty string when a lookup fails.
 */
#include "plugins/registry/plugin_folder.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace corvalis::plugins {

QString pluginFolder()
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&pluginFolder), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A length equal to the buffer size means the path was cut short, so it counts as a failure.
    if (length == 0 || length >= MAX_PATH)
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
#else
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&pluginFolder), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

} // namespace corvalis::plugins
