/*
 * Turns requested locations into a choice of page and hands it to the attached view. Navigation
 * runs through resolve(), which follows redirects and matches the path without changing any state,
 * and then apply(), which records the result, updates the view and emits the signal. Pushing,
 * popping and going back are passed to the view and leave the current location alone. A router may
 * navigate before it has a view: the last resolution stays in shown_ until attach() shows it.
 */
#include "platform/router/router.h"

#include "platform/router/router_view.h"

#include <QDebug>
#include <QWidget>

namespace corvalis {

Router::Router(RouterConfig config, QObject* parent)
    : QObject(parent)
    , config_(std::move(config))
{
}

Router::~Router() = default;

Router* Router::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<const RouterView*>(w))
            return view->router();
    }
    // Sheets and dialogs lie over the window beside the view rather than inside it.
    if (widget) {
        if (auto* view = widget->window()->findChild<RouterView*>())
            return view->router();
    }
    return nullptr;
}

void Router::start()
{
    if (started_)
        return;
    started_ = true;
    RouteLocation initial = RouteLocation::parse(config_.initialLocation);
    if ((initial.path.isEmpty() || initial.path == u"/") && !config_.defaultPath.isEmpty())
        initial.path = config_.defaultPath;
    apply(resolve(initial), true);
}

void Router::go(const QString& location) { go(RouteLocation::parse(location)); }

void Router::go(const RouteLocation& location)
{
    // Set here too, so that a later start() does not replace this location with the initial one.
    started_ = true;
    apply(resolve(location), true);
}

void Router::goToBranch(const QString& branchPath)
{
    qsizetype index = -1;
    for (qsizetype i = 0; i < config_.shell.branches.size(); ++i) {
        if (config_.shell.branches[i].path == branchPath)
            index = i;
    }
    if (index < 0) {
        go(branchPath);
        return;
    }
    started_ = true;
    // The branch keeps its present location, query included, and the redirect rule is not asked.
    if (shown_ && shown_->branchIndex == index && shown_->error.isEmpty()) {
        if (view_)
            view_->closePushedPages();
        return;
    }
    // value() gives an empty optional past the end of the list, which covers the time when no
    // shell stands and the list is cleared.
    const std::optional<RouteLocation> last = branchLocations_.value(index);
    go(last ? *last : RouteLocation { branchPath, {} });
}

void Router::refresh()
{
    if (!started_)
        return;
    // The error is compared as well as the location, because a failed redirect reports the
    // location asked for: the place can stay the same while the outcome changes.
    const Resolution resolution = resolve(current_);
    if (shown_ && resolution.location == shown_->location && resolution.error == shown_->error)
        return;
    apply(resolution, true);
}

void Router::push(QWidget* page)
{
    if (!page)
        return;
    if (!view_) {
        qWarning().noquote() << "[router] push without a view; the page is dropped";
        page->deleteLater();
        return;
    }
    view_->pushPage(page);
}

void Router::pop()
{
    if (view_)
        view_->popPage();
}

void Router::back()
{
    if (view_)
        view_->backFromTopPage();
}

bool Router::canPop() const { return view_ && view_->pushedCount() > 0; }

Router::Resolution Router::resolve(const RouteLocation& target) const
{
    Resolution resolution;
    resolution.location = target;
    QList<RouteLocation> seen { target };
    QStringList chain { target.toString() };
    int redirects = 0;
    while (config_.redirect) {
        const std::optional<QString> next = config_.redirect(resolution.location);
        if (!next)
            break;
        const RouteLocation nextLocation = RouteLocation::parse(*next);
        // A redirect to the location itself means staying, not a loop.
        if (nextLocation == resolution.location)
            break;
        chain.append(nextLocation.toString());
        // The target is in the list from the start, so "/a" to "/b" and back to "/a" is caught on
        // the second redirect, with all three places in the message.
        if (seen.contains(nextLocation)) {
            resolution.error = QStringLiteral("Redirect loop: %1").arg(chain.join(QStringLiteral(" → ")));
        } else if (++redirects > config_.redirectLimit) {
            // Counted before comparing: with a limit of 5, five redirects pass and a sixth fails.
            resolution.error = QStringLiteral("Too many redirects (more than %1): %2")
                                   .arg(config_.redirectLimit)
                                   .arg(chain.join(QStringLiteral(" → ")));
        }
        if (!resolution.error.isEmpty()) {
            qDebug().noquote() << "[router]" << resolution.error;
            // Back to what was asked for, so that refresh() starts again from there and not from
            // the middle of the chain.
            resolution.location = target;
            return resolution;
        }
        seen.append(nextLocation);
        resolution.location = nextLocation;
    }

    // Paths must be equal as a whole, and routes outside the shell win over a branch with the same
    // path.
    for (int i = 0; i < config_.routes.size(); ++i) {
        if (config_.routes[i].path == resolution.location.path) {
            resolution.routeIndex = i;
            return resolution;
        }
    }
    for (int i = 0; i < config_.shell.branches.size(); ++i) {
        if (config_.shell.branches[i].path == resolution.location.path) {
            resolution.branchIndex = i;
            return resolution;
        }
    }
    resolution.error = QStringLiteral("Page not found: %1").arg(resolution.location.toString());
    qDebug().noquote() << "[router]" << resolution.error;
    return resolution;
}

void Router::apply(const Resolution& resolution, bool closePushedPages)
{
    // Worked out before the members below are overwritten. A new error at the same location counts
    // as a change but leaves previous_ as it was.
    const bool changed = !shown_ || resolution.location != current_ || resolution.error != error_;
    if (shown_ && resolution.location != current_)
        previous_ = current_;
    // The state is recorded before the view is called, since a shell frame built during that call
    // may read the current path from this router.
    current_ = resolution.location;
    error_ = resolution.error;
    shown_ = resolution;
    // The view keeps the shell only while a branch is shown; the places remembered in it go with it.
    if (resolution.branchIndex >= 0 && resolution.error.isEmpty()) {
        branchLocations_.resize(config_.shell.branches.size());
        branchLocations_[resolution.branchIndex] = resolution.location;
    } else {
        branchLocations_.clear();
    }
    if (view_) {
        if (closePushedPages)
            view_->closePushedPages();
        view_->showResolution(resolution);
    }
    // Sent last, so listeners find the view already showing the new page.
    if (changed)
        emit locationChanged(current_);
}

void Router::attach(RouterView* view)
{
    // Must be set before start(), whose apply() reaches the view through it.
    view_ = view;
    if (shown_)
        view->showResolution(*shown_);
    else
        start();
}

} // namespace corvalis

#include "moc_router.cpp"
