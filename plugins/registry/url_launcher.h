#pragma once

#include "plugins/registry/plugin_export.h"

#include <QObject>
#include <QUrl>

namespace corvalis::plugins {

inline constexpr auto kUrlLauncherPluginName = "url_launcher";

// Opens web pages in the external browser and "mailto" addresses in the mail program.
class CORVALIS_PLUGIN_API UrlLauncher : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // False when the system has no handler for the address or refused it.
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace corvalis::plugins
