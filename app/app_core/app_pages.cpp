/*
 * Fills the table of pushed pages: each destination gets a factory that builds its screen from
 * AppDependencies when the page is asked for, so services are looked up at that moment and not at
 * registration. A factory first checks the pointers it is about to dereference and answers null
 * when one is missing. Services a screen takes as pointers are handed over unchecked. The two
 * channel list screens, favourites and subscriptions, share one helper that bundles their
 * services.
 */
#include "app/app_core/app_pages.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/auth/google_auth.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/nav_destination.h"
#include "app/features/admin/admin_screen.h"
#include "app/features/analytics/channel_analytics_screen.h"
#include "app/features/discover/discover_screen.h"
#include "app/features/lists/favourites_screen.h"
#include "app/features/lists/hidden_users_screen.h"
#include "app/features/lists/layout_presets_screen.h"
#include "app/features/lists/scheduled_messages_screen.h"
#include "app/features/lists/subscriptions_screen.h"
#include "app/features/lists/watch_lists_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_screen.h"
#include "app/features/social/friends_screen.h"
#include "platform/time/clock.h"

namespace corvalis {

namespace {

// Gathers what the favourites and subscriptions screens share. Repository, API and clock go in as
// plain pointers that may be null, because the callers check only prefs before calling this.
ChannelListServices channelListServices(AppDependencies& deps)
{
    ChannelListServices services;
    services.repository = deps.chatRepository();
    services.api = deps.api();
    services.clock = deps.platform().clock;
    // Without a Google sign-in the token callback keeps its default value. With one, the callback
    // holds the raw pointer rather than `deps`, so it stays valid exactly as long as the sign-in
    // service does.
    if (auth::GoogleAuth* google = deps.platform().googleAuth)
        services.youtube.tokenForScopes
            = [google](QStringList scopes) { return google->tokenForScopes(std::move(scopes)); };
    services.peltaro = PeltaroAdminClientOptions::fromBuildSettings(deps.platform().cloudAuth);
    return services;
}

} // namespace

// Only stores factories and builds no widget, so it needs no services yet. The lambdas capture
// nothing; whatever they use arrives through `deps` at call time.
void registerAppPages()
{
    // One block a screen: setPushedPage(NavDestination::…, [](AppDependencies& deps) { return new …; });
    // a factory returns null when a service its screen needs is missing from this build.

    setPushedPage(NavDestination::discover, [](AppDependencies& deps) -> QWidget* {
        // All three are dereferenced below. The clock is not part of the check, since it is passed
        // on as a pointer.
        if (!deps.chatRepository() || !deps.api() || !deps.prefs())
            return nullptr;
        return new DiscoverScreen(*deps.chatRepository(), *deps.api(), *deps.prefs(), std::nullopt,
            QStringLiteral("Discover"), deps.platform().clock);
    });

    setPushedPage(NavDestination::analytics, [](AppDependencies& deps) -> QWidget* {
        if (!deps.api())
            return nullptr;
        // Prefs go in as a pointer, so this page also opens without them. A missing platform clock
        // is replaced by the system clock, because a clock object and not a pointer is passed
        // here.
        return new ChannelAnalyticsScreen(
            *deps.api(), deps.prefs(), deps.platform().clock ? *deps.platform().clock : Clock::system());
    });

    setPushedPage(NavDestination::hiddenUsers, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new HiddenUsersScreen(*deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::ignoredWords, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new IgnoredWordsScreen(*deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::layoutPresets, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new LayoutPresetsScreen(*deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::scheduledMessages, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new ScheduledMessagesScreen(*deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::watchLists, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new WatchListsScreen(*deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::favourites, [](AppDependencies& deps) -> QWidget* {
        // The null check guards only the `*deps.prefs()` dereference; a missing repository or API
        // does not stop the page from being built.
        return deps.prefs() ? new FavouritesScreen(channelListServices(deps), *deps.prefs()) : nullptr;
    });

    setPushedPage(NavDestination::subscriptions, [](AppDependencies& deps) -> QWidget* {
        return deps.prefs() ? new SubscriptionsScreen(channelListServices(deps), *deps.prefs()) : nullptr;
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
        // Takes API and prefs by reference, hence both checks above, and falls back to the system
        // clock as the analytics page does.
        return new AdminScreen(
            *deps.api(), *deps.prefs(), deps.platform().clock ? *deps.platform().clock : Clock::system());
    });

    setPushedPage(NavDestination::friends, [](AppDependencies& deps) -> QWidget* {
        // Only the social repository is required; the cloud identity is passed as it is, null
        // included.
        return deps.social() ? new FriendsScreen(*deps.social(), deps.platform().cloudAuth) : nullptr;
    });
}

} // namespace corvalis
