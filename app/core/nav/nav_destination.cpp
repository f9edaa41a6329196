/*
 * Holds the fixed table of navigation destinations and the sections that group them, and answers
 * questions about both. Lookups by destination go through navInfo(), which uses the enumeration
 * value as an index, so labels, icons and the admin flag come from one row. The rail's sections
 * refer to destinations by value and are filtered against that same table. A path is matched to a
 * shell branch by scanning the table in order. Both lists are built on first use and then shared
 * by reference.
 */
#include "app/core/nav/nav_destination.h"

#include "platform/icons/material_icons.h"

namespace corvalis {

const QList<NavDestinationInfo>& navDestinations()
{
    using D = NavDestination;
    using K = NavKind;
    // The row order must follow the enumeration, since navInfo() finds a row by position and does
    // not check its destination field. A row inserted or moved on one side only would give the
    // wrong label and icon to the rows after it.
    static const QList<NavDestinationInfo> table {
        { D::watch, QStringLiteral("Watch"), QStringLiteral("forum"), K::shell, QStringLiteral("/watch") },
        { D::comments, QStringLiteral("Comments"), QStringLiteral("comment"), K::shell,
            QStringLiteral("/comments") },
        { D::script, QStringLiteral("Script"), QStringLiteral("subject"), K::shell,
            QStringLiteral("/script") },
        { D::analytics, QStringLiteral("Channel analytics"), QStringLiteral("query_stats"), K::push, {} },
        { D::favourites, QStringLiteral("Favourite channels"), QStringLiteral("star_border"), K::push, {} },
        { D::subscriptions, QStringLiteral("My subscriptions"), QStringLiteral("subscriptions"), K::push,
            {} },
        { D::discover, QStringLiteral("Discover"), QStringLiteral("explore"), K::push, {} },
        { D::display, QStringLiteral("Display page"), QStringLiteral("cast"), K::push, {} },
        { D::scheduledMessages, QStringLiteral("Scheduled messages"), QStringLiteral("schedule_send"),
            K::push, {} },
        { D::watchLists, QStringLiteral("Watch lists"), QStringLiteral("playlist_add_check"), K::push, {} },
        { D::hiddenUsers, QStringLiteral("Hidden users"), QStringLiteral("visibility_off"), K::push, {} },
        { D::ignoredWords, QStringLiteral("Ignored words"), QStringLiteral("block"), K::push, {} },
        { D::layoutPresets, QStringLiteral("Layout presets"), QStringLiteral("dashboard_customize"), K::push,
            {} },
        { D::friends, QStringLiteral("Friends"), QStringLiteral("group"), K::push, {} },
        { D::profile, QStringLiteral("Settings"), QStringLiteral("person"), K::shell,
            QStringLiteral("/profile") },
        { D::help, QStringLiteral("Help"), QStringLiteral("help_outline"), K::push, {} },
        { D::adminLiveAlerts, QStringLiteral("Live-alerts admin"), QStringLiteral("podcasts"), K::push, {},
            true },
        { D::adminUsers, QStringLiteral("App users"), QStringLiteral("manage_accounts"), K::push, {}, true },
    };
    return table;
}

const NavDestinationInfo& navInfo(NavDestination destination)
{
    // The enumeration starts at 0, so display, the eighth entry, reads row 7.
    return navDestinations()[static_cast<int>(destination)];
}

QIcon navIcon(NavDestination destination) { return MaterialIcons::icon(navInfo(destination).iconName); }

QIcon navIcon(NavDestination destination, const QColor& colour)
{
    return MaterialIcons::icon(navInfo(destination).iconName, colour);
}

const QList<NavSection>& builtInSections()
{
    using D = NavDestination;
    // The titles are keys as well as text: the rail saves folded sections by title and tags its
    // tiles with it. They must stay distinct, and a renamed section comes back unfolded.
    static const QList<NavSection> sections {
        { QStringLiteral("Watch"), { D::watch, D::comments, D::script } },
        { QStringLiteral("Channels"), { D::analytics, D::favourites, D::subscriptions, D::discover } },
        { QStringLiteral("Tools"), { D::display, D::scheduledMessages } },
        { QStringLiteral("Lists & filters"),
            { D::watchLists, D::hiddenUsers, D::ignoredWords, D::layoutPresets } },
        { QStringLiteral("You"), { D::friends, D::profile, D::help } },
        { QStringLiteral("Admin"), { D::adminLiveAlerts, D::adminUsers } },
    };
    return sections;
}

QList<NavSection> visibleSections(bool isAdmin)
{
    QList<NavSection> visible;
    for (const NavSection& section : builtInSections()) {
        NavSection kept { section.title, {} };
        for (NavDestination destination : section.destinations) {
            if (isAdmin || !navInfo(destination).adminOnly)
                kept.destinations.append(destination);
        }
        // Without admin rights both entries of the Admin section are filtered out, so the section
        // goes too and five of the six remain.
        if (!kept.destinations.isEmpty())
            visible.append(kept);
    }
    return visible;
}

std::optional<NavDestination> shellDestinationForPath(const QString& path)
{
    for (const NavDestinationInfo& info : navDestinations()) {
        // A plain string prefix test, so a path with more after the branch still matches.
        // "/display" starts with none of the four shell paths and gives no destination.
        if (info.kind == NavKind::shell && path.startsWith(info.path))
            return info.destination;
    }
    return std::nullopt;
}

} // namespace corvalis
