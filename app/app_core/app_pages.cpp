#include "app/app_core/app_pages.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/nav_destination.h"
#include "app/features/admin/admin_screen.h"
#include "app/features/analytics/channel_analytics_screen.h"
#include "app/features/chat/discover/discover_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_screen.h"
#include "platform/time/clock.h"

namespace corvalis {

void registerAppPages()
{
    // One block a screen: setPushedPage(NavDestination::…, [](AppDependencies& deps) { return new …; });
    // a factory returns null when a service its screen needs is missing from this build.

    setPushedPage(NavDestination::discover, [](AppDependencies& deps) -> QWidget* {
        if (!deps.chatRepository() || !deps.api() || !deps.prefs())
            return nullptr;
        return new DiscoverScreen(*deps.chatRepository(), *deps.api(), *deps.prefs(), std::nullopt,
            QStringLiteral("Discover"), deps.platform().clock);
    });

    setPushedPage(NavDestination::analytics, [](AppDependencies& deps) -> QWidget* {
        if (!deps.api())
            return nullptr;
        return new ChannelAnalyticsScreen(
            *deps.api(), deps.prefs(), deps.platform().clock ? *deps.platform().clock : Clock::system());
    });

    setPushedPage(NavDestination::adminLiveAlerts, [](AppDependencies& deps) -> QWidget* {
        if (!deps.prefs())
            return nullptr;
        return new PeltaroAdminScreen(
            *deps.prefs(), PeltaroAdminClientOptions::fromBuildSettings(deps.platform().cloudAuth));
    });

    setPushedPage(NavDestination::adminUsers, [](AppDependencies& deps) -> QWidget* {
        if (!deps.api() || !deps.prefs())
            return nullptr;
        return new AdminScreen(
            *deps.api(), *deps.prefs(), deps.platform().clock ? *deps.platform().clock : Clock::system());
    });
}

} // namespace corvalis
