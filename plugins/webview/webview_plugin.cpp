#include "plugins/webview/webview_plugin.h"

#include "plugins/registry/plugin_folder.h"
#include "plugins/registry/web_view.h"
#include "plugins/webview/webview_engine_entry.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>

#include <memory>

namespace {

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
        const QString folder = corvalis::plugins::pluginFolder();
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
