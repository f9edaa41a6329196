#pragma once

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace corvalis {

enum class NavKind {
    shell, // a branch of the router's shell, reached by going to its path
    push, // a screen pushed over the window, the display page or the help page
};

// Every place the navigation leads to, in the order the rail and the drawer list them.
enum class NavDestination {
    watch,
    comments,
    script,
    analytics,
    favourites,
    subscriptions,
    discover,
    display,
    scheduledMessages,
    watchLists,
    hiddenUsers,
    ignoredWords,
    layoutPresets,
    friends,
    profile,
    help,
    adminLiveAlerts,
    adminUsers,
};

struct NavDestinationInfo {
    NavDestination destination;
    QString label;
    QString iconName; // in the Material icon font
    NavKind kind;
    QString path; // shell destinations only
    bool adminOnly = false;
};

struct NavSection {
    QString title;
    QList<NavDestination> destinations;

    bool operator==(const NavSection&) const = default;
};

// All eighteen, in enumeration order.
const QList<NavDestinationInfo>& navDestinations();
const NavDestinationInfo& navInfo(NavDestination destination);
QIcon navIcon(NavDestination destination);
// The same glyph in a colour of the caller's choosing.
QIcon navIcon(NavDestination destination, const QColor& colour);

// The six sections, in order, with every destination.
const QList<NavSection>& builtInSections();
// The built-in sections with only the destinations the user may see; empty sections are dropped.
QList<NavSection> visibleSections(bool isAdmin);
// The first shell destination whose path is a prefix of `path`; none outside the shell.
std::optional<NavDestination> shellDestinationForPath(const QString& path);

} // namespace corvalis
