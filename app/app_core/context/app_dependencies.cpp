/*
 * Makes the service pointers reachable from any widget by parenting an object that holds them to a
 * root widget and searching upwards for it.
 */
#include "app/app_core/context/app_dependencies.h"

#include <QWidget>

#include <stdexcept>

namespace corvalis {

AppDependencies::AppDependencies(AppServices services, AppPlatform platform, QWidget* holder)
    : QObject(holder)
    , services_(services)
    , platform_(platform)
{
    setObjectName(QStringLiteral("appDependencies"));
}

AppDependencies* AppDependencies::find(const QWidget* widget)
{
    // Only direct children are searched at each level, so the nearest holder wins over one further
    // up.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* found = w->findChild<AppDependencies*>(QString(), Qt::FindDirectChildrenOnly))
            return found;
    }
    // Sheets and dialogs lie over the window beside the root application rather than inside it.
    const QWidget* window = widget ? widget->window() : nullptr;
    // This search is recursive, because the holder may sit on a widget inside the window.
    return window ? window->findChild<AppDependencies*>() : nullptr;
}

AppDependencies& AppDependencies::of(const QWidget* widget)
{
    if (auto* found = find(widget))
        return *found;
    throw std::logic_error("AppDependencies::of used outside the root application");
}

} // namespace corvalis

#include "moc_app_dependencies.cpp"
