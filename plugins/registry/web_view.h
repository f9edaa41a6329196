#pragma once

#include "plugins/registry/plugin_export.h"

#include <QObject>
#include <QUrl>
#include <QWidget>

namespace corvalis::plugins {

inline constexpr auto kWebViewPluginName = "webview";

// One embedded browser view. Release it with deleteLater(); its engine resources go with it.
class CORVALIS_PLUGIN_API WebView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void load(const QUrl& url) = 0;

signals:
    // The page finished loading.
    void ready();
    // The page could not be loaded; the text says why.
    void error(const QString& message);
    // The browser process behind the view ended abnormally: the view shows nothing any more, whatever it
    // had loaded. It does not recover by itself.
    void stopped(const QString& message);
};

class CORVALIS_PLUGIN_API WebViewFactory : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Null when the browser engine is not available on this machine.
    virtual WebView* create(QWidget* parent) = 0;
};

} // namespace corvalis::plugins
