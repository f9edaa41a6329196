#include "app/app_core/app_pages.h"

#include "app/core/nav/go_to_destination.h"

namespace corvalis {

void registerAppPages()
{
    // One line a screen: setPushedPage(NavDestination::…, [](AppDependencies& deps) { return new …; });
}

} // namespace corvalis
