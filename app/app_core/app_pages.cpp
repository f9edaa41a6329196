#include "app/app_core/app_pages.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/nav_destination.h"
#include "app/features/chat/discover/discover_screen.h"
#include "app/features/social/friends_screen.h"

namespace corvalis {

void registerAppPages()
{
    // One line a screen: setPushedPage(NavDestination::…, [](AppDependencies& deps) { return new …; });
    setPushedPage(NavDestination::discover, [](AppDependencies& deps) -> QWidget* {
        if (!deps.chatRepository() || !deps.api() || !deps.prefs())
            return nullptr;
        return new DiscoverScreen(*deps.chatRepository(), *deps.api(), *deps.prefs(), std::nullopt,
            QStringLiteral("Discover"), deps.platform().clock);
    });
    setPushedPage(NavDestination::friends, [](AppDependencies& deps) -> QWidget* {
        return deps.social() ? new FriendsScreen(*deps.social(), deps.platform().cloudAuth) : nullptr;
    });
}

} // namespace corvalis
