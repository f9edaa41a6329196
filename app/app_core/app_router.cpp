/*
 * Assembles the app's router from page factories, a redirect rule and the shell's frame.
 * createAppRouter fills each empty factory with the default page, registers the pushed pages, then
 * copies the factories into the route table. When a route is shown, its factory builds the screen,
 * or a placeholder if a needed service is null. The redirect rule reads the signed-in user on each
 * run, and a change of that user makes the router run it again.
 */
#include "app/app_core/app_router.h"

#include "app/app_core/app_pages.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/auth/google_auth.h"
#include "app/core/nav/app_scaffold.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/nav_destination.h"
#include "app/core/nav/placeholder_page.h"
#include "app/features/auth/login_screen.h"
#include "app/features/comments/comments_screen.h"
#include "app/features/display/display_screen.h"
#include "app/features/profile/help_sheet.h"
// Before the screen's header, whose inline getter needs the complete type.
#include "app/features/presenters_script/presenters_script_screen.h"
#include "app/features/profile/profile_identity.h"
#include "app/features/profile/profile_screen.h"
#include "app/features/watch/watch_screen.h"
#include "hollin_update_checker/update_service.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QLabel>

namespace corvalis {

namespace {

// The one query name used both to build a Watch or Comments page and to key it, so a page's
// identity matches the video it was given.
const auto kVideo = QStringLiteral("video");

// Stands in for a shell screen whose services are missing. The requested video is kept as a
// dynamic property, set only when there is one, so an absent video leaves the property unset.
QWidget* shellPlaceholder(
    NavDestination destination, AppDependencies& deps, const std::optional<QString>& video)
{
    const NavDestinationInfo& info = navInfo(destination);
    auto* page = new PlaceholderPage(info.label, PlaceholderPage::Kind::shellBranch, deps.prefs(), info.path);
    if (video)
        page->setProperty("video", *video);
    return page;
}

QWidget* loginPage(AppDependencies& deps)
{
    // Both services are needed, as the screen's actions are made from references to them. If
    // either is null, a standalone placeholder takes the page's place.
    auth::GoogleAuth* google = deps.platform().googleAuth;
    cloud::CloudAuth* cloudAuth = deps.platform().cloudAuth;
    if (!google || !cloudAuth)
        return new PlaceholderPage(QStringLiteral("Sign in"), PlaceholderPage::Kind::standalone);
    return new LoginScreen(LoginScreen::actionsFor(*google, *cloudAuth));
}

} // namespace

// Returns the path to go to instead, or nothing to stay. Signed out at "/comments" gives "/login";
// asked again at "/login" it gives nothing, so a redirect settles after one step. Signed in at
// "/login" gives "/watch", which is then left alone too. The two conditions must stay mutually
// exclusive in this way, or the rule would send the user back and forth.
std::optional<QString> appRedirect(bool signedIn, const RouteLocation& location)
{
    const bool onLogin = location.path == QLatin1String("/login");
    if (!signedIn && !onLogin)
        return QStringLiteral("/login");
    if (signedIn && onLogin)
        return QStringLiteral("/watch");
    return std::nullopt;
}

QString videoPageKey(const RouteLocation& location, const QString& fallback)
{
    // "/watch?video=abc" gives "abc", and "/watch" without a video gives the fallback "watch".
    return location.queryValue(kVideo).value_or(fallback);
}

std::unique_ptr<Router> createAppRouter(
    AppDependencies& deps, AppPages pages, const QString& initialLocation, QObject* parent)
{
    // The default factories and the shell's frame keep this pointer and use it long after this
    // function returns, so `deps` must outlive the router.
    AppDependencies* d = &deps;
    // Only empty entries are filled here and below; a factory supplied by the caller is used
    // untouched.
    if (!pages.login)
        pages.login = [d] { return loginPage(*d); };
    if (!pages.display)
        pages.display = [] { return new DisplayScreen; };
    if (!pages.watch) {
        pages.watch = [d](std::optional<QString> video) -> QWidget* {
            // Checked each time the page is built, not once at start. Prefs are dereferenced
            // below, while donations may be null and are passed as a pointer.
            if (!d->chatRepository() || !d->prefs())
                return shellPlaceholder(NavDestination::watch, *d, video);
            WatchScreen::Options options;
            options.clock = d->platform().clock;
            options.webViews = d->platform().webViews;
            return new WatchScreen(d->chatRepository(), *d->prefs(), d->donations(), video, options);
        };
    }
    if (!pages.comments)
        pages.comments = [d](std::optional<QString> video) -> QWidget* {
            if (!d->chatRepository() || !d->prefs())
                return shellPlaceholder(NavDestination::comments, *d, video);
            CommentsScreen::Options options;
            options.clock = d->platform().clock;
            return new CommentsScreen(*d->chatRepository(), *d->prefs(), video, options);
        };
    if (!pages.script) {
        pages.script = [d]() -> QWidget* {
            if (!d->prefs())
                return shellPlaceholder(NavDestination::script, *d, std::nullopt);
            PresentersScriptScreen::Options options;
            options.clock = d->platform().clock;
            return new PresentersScriptScreen(*d->prefs(), options);
        };
    }
    if (!pages.profile) {
        pages.profile = [d]() -> QWidget* {
            if (!d->prefs())
                return shellPlaceholder(NavDestination::profile, *d, std::nullopt);
            ProfileScreen::Options options;
            options.updates = &update::UpdateService::instance();
            return new ProfileScreen(*d->prefs(), options);
        };
    }
    setHelpSheetOpener([](QWidget* context) { showHelpSheet(context); });
    // Done before the router exists, so no navigation through it can come ahead of the
    // registration.
    registerAppPages();

    RouterConfig config;
    // Each route copies its factory into the lambda, because `pages` is a parameter and is gone
    // once this function returns.
    config.routes = {
        { QStringLiteral("/login"), [build = pages.login](const RouteLocation&) { return build(); }, {} },
        { QStringLiteral("/display"), [build = pages.display](const RouteLocation&) { return build(); }, {} },
    };
    // Watch and Comments supply a key function that depends on the video; Script and Profile leave
    // theirs empty, as their pages take no argument from the location.
    config.shell.branches = {
        { QStringLiteral("/watch"),
            [build = pages.watch](const RouteLocation& at) { return build(at.queryValue(kVideo)); },
            [](const RouteLocation& at) { return videoPageKey(at, QStringLiteral("watch")); } },
        { QStringLiteral("/comments"),
            [build = pages.comments](const RouteLocation& at) { return build(at.queryValue(kVideo)); },
            [](const RouteLocation& at) { return videoPageKey(at, QStringLiteral("comments")); } },
        { QStringLiteral("/script"), [build = pages.script](const RouteLocation&) { return build(); }, {} },
        { QStringLiteral("/profile"), [build = pages.profile](const RouteLocation&) { return build(); }, {} },
    };
    config.shell.frame = [d](QWidget* branches, Router& router) -> QWidget* {
        return new AppScaffold(branches, router, *d);
    };
    cloud::CloudAuth* cloudAuth = deps.platform().cloudAuth;
    // The user is read at every run, never cached. Without a cloud identity everyone counts as
    // signed out, so every path leads to "/login", where loginPage shows its placeholder.
    config.redirect = [cloudAuth](const RouteLocation& location) {
        return appRedirect(cloudAuth && cloudAuth->currentUser().has_value(), location);
    };
    config.redirectLimit = 5;
    config.initialLocation = initialLocation;
    config.defaultPath = QStringLiteral("/watch");

    auto router = std::make_unique<Router>(std::move(config), parent);
    if (cloudAuth) {
        // Moving the unique_ptr out to the caller does not move the Router itself, so this pointer
        // stays good. The router is also the connection's context object, so the connection ends
        // when it is destroyed.
        Router* r = router.get();
        // Every sign-in and sign-out runs the redirect rule again.
        QObject::connect(cloudAuth, &cloud::CloudAuth::authStateChanged, r, [r] { r->refresh(); });
    }
    return router;
}

} // namespace corvalis
