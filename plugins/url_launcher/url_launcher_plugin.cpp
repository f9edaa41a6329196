#include "plugins/url_launcher/url_launcher_plugin.h"

#include "plugins/registry/url_launcher.h"

#include <QDesktopServices>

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
        return QDesktopServices::openUrl(url);
    }
};

} // namespace

void corvalisRegisterUrlLauncher(corvalis::plugins::PluginRegistry* registry)
{
    registry->registerPlugin(
        QString::fromLatin1(corvalis::plugins::kUrlLauncherPluginName), new DesktopUrlLauncher);
}
