#pragma once

#include "platform/router/route_location.h"
#include "platform/router/router.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QWidget;

namespace corvalis {

class AppDependencies;

// How this build makes the pages the routes show. Each one left empty takes this build's page.
struct AppPages {
    std::function<QWidget*()> login;
    std::function<QWidget*()> display;
    std::function<QWidget*(std::optional<QString> video)> watch;
    std::function<QWidget*(std::optional<QString> video)> comments;
    std::function<QWidget*()> script;
    std::function<QWidget*()> profile;
};

// Where a user may be: signed out only "/login"; signed in anywhere but "/login", which leads to "/watch".
std::optional<QString> appRedirect(bool signedIn, const RouteLocation& location);

// The identity of a Watch or Comments page: its video, or the branch's name without one. Going to the
// same branch with another video replaces the page; with the same video it keeps it.
QString videoPageKey(const RouteLocation& location, const QString& fallback);

// The app's router: "/login" and "/display", and the shell of "/watch", "/comments", "/script" and
// "/profile" framed by the navigation scaffold. It runs the redirect rule again on every change of the
// signed-in user. `initialLocation` is what the platform asks for at start ("/" becomes "/watch"). Choosing
// Help from anywhere in the app opens the help sheet.
std::unique_ptr<Router> createAppRouter(AppDependencies& dependencies, AppPages pages = {},
    const QString& initialLocation = QStringLiteral("/"), QObject* parent = nullptr);

} // namespace corvalis
