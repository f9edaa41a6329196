#include "plugins/url_launcher/url_launcher_plugin.h"

#include "plugins/registry/url_launcher.h"

#include <QDebug>
#include <QDesktopServices>
#include <QStandardPaths>

namespace {

class DesktopUrlLauncher final : public corvalis::plugins::UrlLauncher {
public:
    bool openUrl(const QUrl& url) override
    {
        // Only the schemes the app hands out; anything else would let a crafted address start a program.
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && scheme != QLatin1String("http")
            && scheme != QLatin1String("mailto"))
            return false;
        if (!browserLikely()) {
            // The toolkit's own warning prints the address decoded, with raw spaces that break a copy and
            // paste; this one prints it as it must be typed.
            qWarning().noquote() << QStringLiteral("[url-launcher] no program found to open addresses with; "
                                                   "open this one by hand: ")
                    + QString::fromLatin1(url.toEncoded());
            return false;
        }
        return QDesktopServices::openUrl(url);
    }

private:
    // Where the toolkit looks for a browser on Linux; elsewhere the system always has a handler.
    static bool browserLikely()
    {
#if defined(Q_OS_LINUX)
        for (const char* variable : { "DEFAULT_BROWSER", "BROWSER" }) {
            if (!qEnvironmentVariableIsEmpty(variable))
                return true;
        }
        for (const char* program : { "xdg-open", "default-browser", "x-www-browser", "firefox",
                 "google-chrome", "chromium", "opera" }) {
            if (!QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return true;
        }
        return false;
#else
        return true;
#endif
    }
};

} // namespace

void corvalisRegisterUrlLauncher(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(
        QString::fromLatin1(corvalis::plugins::kUrlLauncherPluginName), new DesktopUrlLauncher);
}
