#include "app/app_core/app_pages.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/nav/go_to_destination.h"
#include "app/features/analytics/channel_analytics_screen.h"
#include "platform/time/clock.h"

namespace corvalis {

void registerAppPages()
{
    // One line a screen: setPushedPage(NavDestination::…, [](AppDependencies& deps) { return new …; });
    setPushedPage(NavDestination::analytics, [](AppDependencies& deps) {
        return new ChannelAnalyticsScreen(
            *deps.api(), deps.prefs(), deps.platform().clock ? *deps.platform().clock : Clock::system());
    });
}

} // namespace corvalis
