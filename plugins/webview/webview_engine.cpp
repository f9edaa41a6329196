/*
 * Wraps Qt WebEngine's view in the WebView interface and hands out a factory for such views
 * through one C entry. The wrapper fills itself with the engine view and turns the engine's load
 * and process signals into ready, error and stopped.
 */
#include "plugins/webview/webview_engine_entry.h"

#include "plugins/registry/web_view.h"

#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

class EngineWebView final : public corvalis::plugins::WebView {
public:
    explicit EngineWebView(QWidget* parent)
        : WebView(parent)
        , view_(new QWebEngineView(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view_);
        connect(view_, &QWebEngineView::loadFinished, this, [this](bool ok) {
            if (ok)
                emit ready();
            else
                emit error(QStringLiteral("The page could not be loaded."));
        });
        connect(view_->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                // An orderly end of the render process is no failure, so it is not reported.
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                emit stopped(QStringLiteral("The page’s browser process ended (%1).").arg(exitCode));
            });
    }

    void load(const QUrl& url) override { view_->load(url); }

private:
    // A child of this widget, so Qt deletes it together with the wrapper.
    QWebEngineView* view_;
};

class EngineWebViewFactory final : public corvalis::plugins::WebViewFactory {
public:
    corvalis::plugins::WebView* create(QWidget* parent) override { return new EngineWebView(parent); }
};

} // namespace

corvalis::plugins::WebViewFactory* corvalisCreateWebViewEngine() { return new EngineWebViewFactory; }
