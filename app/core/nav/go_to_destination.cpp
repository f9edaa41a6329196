#include "app/core/nav/go_to_destination.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/nav/placeholder_page.h"
#include "platform/router/route_location.h"
#include "platform/router/router.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QPointer>

#include <map>

namespace corvalis {

namespace {

std::function<void(QWidget*)>& helpSheetOpener()
{
    static std::function<void(QWidget*)> opener;
    return opener;
}

std::map<NavDestination, PushedPageFactory>& pushedPages()
{
    static std::map<NavDestination, PushedPageFactory> pages;
    return pages;
}

} // namespace

void setPushedPage(NavDestination destination, PushedPageFactory factory)
{
    pushedPages()[destination] = std::move(factory);
}

void setHelpSheetOpener(std::function<void(QWidget* context)> opener)
{
    helpSheetOpener() = std::move(opener);
}

QWidget* pushedPageFor(NavDestination destination, AppDependencies& dependencies)
{
    // A factory gives no page when a service its screen needs is missing from this build.
    if (const auto found = pushedPages().find(destination); found != pushedPages().end() && found->second) {
        if (QWidget* page = found->second(dependencies))
            return page;
    }
    const NavDestinationInfo& info = navInfo(destination);
    switch (destination) {
    case NavDestination::watch:
    case NavDestination::comments:
    case NavDestination::script:
    case NavDestination::profile:
    case NavDestination::display:
    case NavDestination::help:
        return nullptr;
    // The screens behind these destinations that this build does not have.
    case NavDestination::analytics:
    case NavDestination::favourites:
    case NavDestination::subscriptions:
    case NavDestination::discover:
    case NavDestination::scheduledMessages:
    case NavDestination::watchLists:
    case NavDestination::hiddenUsers:
    case NavDestination::ignoredWords:
    case NavDestination::layoutPresets:
    case NavDestination::friends:
    case NavDestination::adminLiveAlerts:
    case NavDestination::adminUsers:
        return new PlaceholderPage(info.label, PlaceholderPage::Kind::pushed);
    }
    return nullptr;
}

void goToDestination(QWidget* context, NavDestination destination)
{
    // Help is a sheet over the screen, not a place: it needs no router.
    if (destination == NavDestination::help) {
        if (const std::function<void(QWidget*)> open = helpSheetOpener())
            open(context);
        else
            qWarning().noquote() << "[nav] no help sheet in this build";
        return;
    }
    Router* router = Router::of(context);
    if (!router) {
        qWarning().noquote() << "[nav] no router for" << navInfo(destination).label;
        return;
    }
    const NavDestinationInfo& info = navInfo(destination);
    if (info.kind == NavKind::shell) {
        // The branch as it was left: a live Watch page keeps its session, columns and reading places.
        router->goToBranch(info.path);
        return;
    }
    if (destination == NavDestination::display) {
        router->go(QStringLiteral("/display"));
        return;
    }
    if (QWidget* page = pushedPageFor(destination, AppDependencies::of(context)))
        router->push(page);
}

QCoro::Task<bool> openVideoRouted(QWidget* context, ChatRepository& repository, QString input)
{
    QPointer<QWidget> self(context);
    const QString trimmed = input.trimmed();
    if (trimmed.isEmpty())
        co_return false;
    std::optional<ChatResolution> resolution;
    try {
        resolution = co_await repository.resolve(trimmed);
    } catch (...) {
        co_return false; // the caller decides what to tell the user
    }
    if (!isShown(self))
        co_return false;
    Router* router = Router::of(self);
    if (!router)
        co_return false;
    const QString id = resolution->videoId.isEmpty() ? trimmed : resolution->videoId;
    // The id travels as one query value, encoded by the location: an address with "?" and "&" in it stays
    // one value.
    RouteLocation target;
    target.path = resolution->isComments() ? QStringLiteral("/comments") : QStringLiteral("/watch");
    target.query.append({ QStringLiteral("video"), id });
    router->go(target);
    co_return true;
}

} // namespace corvalis
