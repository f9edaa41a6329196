#include "plugins/webview/webview_plugin.h"

#include "plugins/registry/web_view.h"
#include "plugins/webview/webview_engine_entry.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The folder this plug-in library was loaded from: the engine library lies beside it, wherever the
// program was installed, and whichever executable (the host or a test) loaded the plug-in.
QString pluginFolder()
{
#ifdef Q_OS_WIN
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&corvalisRegisterWebView), &module))
        return {};
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return QFileInfo(QString::fromWCharArray(path, int(length))).absolutePath();
#else
    Dl_info info {};
    if (!::dladdr(reinterpret_cast<void*>(&corvalisRegisterWebView), &info) || !info.dli_fname)
        return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

// Stands in for the engine until the first view is wanted, then loads it once for the rest of the run.
// A machine without the engine (or with a broken one) gets no views, and the app shows its fallback.
class LazyWebViewFactory final : public corvalis::plugins::WebViewFactory {
public:
    corvalis::plugins::WebView* create(QWidget* parent) override
    {
        if (!engine_ && !failed_)
            loadEngine();
        return engine_ ? engine_->create(parent) : nullptr;
    }

private:
    void loadEngine()
    {
        const QString folder = pluginFolder();
        QLibrary library(QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
                             .filePath(QString::fromLatin1(kWebViewEngineLibrary)));
        // The engine cannot be unloaded safely once it has started.
        library.setLoadHints(QLibrary::PreventUnloadHint);
        auto entry = library.load()
            ? reinterpret_cast<WebViewEngineEntry>(library.resolve(kWebViewEngineEntryName))
            : nullptr;
        corvalis::plugins::WebViewFactory* engine = entry ? entry() : nullptr;
        if (!engine) {
            failed_ = true;
            qDebug().noquote() << QStringLiteral("[webview] the browser engine is not available: ")
                    + library.errorString();
            return;
        }
        engine->setParent(this);
        engine_ = engine;
    }

    corvalis::plugins::WebViewFactory* engine_ = nullptr;
    bool failed_ = false;
};

} // namespace

void corvalisRegisterWebView(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(
        QString::fromLatin1(corvalis::plugins::kWebViewPluginName), new LazyWebViewFactory);
}
