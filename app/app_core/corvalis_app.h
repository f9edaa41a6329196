#pragma once

#include "app/app_core/app_router.h"
#include "app/app_core/context/app_dependencies.h"
#include "hollin_design/hollin_theme_mode.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedWidget;
class QVBoxLayout;

namespace hollin {
class HollinThemeService;
}

namespace corvalis {

class NoticeHost;
class Router;
class RouterView;

// The root of the app's screens. It publishes the services through AppDependencies, follows the stored
// look, shows a splash until the signed-in state is first known, frames every page with the update banner
// and the test-build badge, gives the app-wide zoom to the theme (which scales every font, padding and
// painted size by it), and hands the rest to the router.
class CorvalisApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThemeFadeMs = 200;

    struct Options {
        hollin::HollinThemeService* theme = nullptr; // the process's one when null
        AppPages pages;
        QString initialLocation = QStringLiteral("/");
    };

    CorvalisApp(AppServices services, AppPlatform platform, Options options, QWidget* parent = nullptr);
    ~CorvalisApp() override;

    AppDependencies& dependencies() const { return *deps_; }
    Router& router() const { return *router_; }
    RouterView* routerView() const { return routerView_; }
    // The column of banner, badge and page, on the page background.
    QWidget* framedPage() const { return framed_; }
    bool isShowingSplash() const;

    // Where the update banner and the test-build badge go; empty until their feature fills them.
    void setUpdateBanner(QWidget* banner);
    void setTestBuildBadge(QWidget* badge);
    QWidget* updateBannerSlot() const { return bannerSlot_; }
    QWidget* testBuildBadgeSlot() const { return badgeSlot_; }

signals:
    // The signed-in state is known and the router's page shows in place of the splash.
    void splashEnded();

private:
    void applyTheme(hollin::HollinThemeMode mode, bool animate);
    void followZoom();

    AppDependencies* deps_ = nullptr;
    hollin::HollinThemeService* theme_ = nullptr;
    std::unique_ptr<Router> router_;
    QStackedWidget* stack_ = nullptr;
    QWidget* splash_ = nullptr;
    QWidget* framed_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    QWidget* badgeSlot_ = nullptr;
    RouterView* routerView_ = nullptr;
    bool firstAuthState_ = false;
};

} // namespace corvalis
