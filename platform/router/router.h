#pragma once

#include "platform/router/route_location.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace corvalis {

class Router;
class RouterView;

// One location of the route table. `build` makes the page for a location; `pageKey` names the page's
// identity: going to a location with the same key keeps the page (and its state), another key replaces it.
// Without a key function the route's path is the key, so the page stays whatever the query.
struct Route {
    QString path;
    std::function<QWidget*(const RouteLocation&)> build;
    std::function<QString(const RouteLocation&)> pageKey;
};

// The stateful shell: one branch per route, each keeping its page alive while another branch is shown.
// `frame` wraps the branches' container (for a side rail, say); it is built once per shell and reads the
// current path from the router. Without it the container is shown alone.
struct ShellRoutes {
    QList<Route> branches;
    std::function<QWidget*(QWidget* branchContainer, Router& router)> frame;
};

struct RouterConfig {
    QList<Route> routes; // outside the shell
    ShellRoutes shell;
    // Asked on every navigation and on refresh(): a location text to go to instead, or none to stay.
    std::function<std::optional<QString>(const RouteLocation&)> redirect;
    int redirectLimit = 5;
    // What the platform asks for at start; an empty path or "/" becomes `defaultPath` (query kept).
    QString initialLocation = QStringLiteral("/");
    QString defaultPath;
};

// The app's declarative router: it resolves locations (redirects, route matching) and tells its view
// which pages to show. All navigation replaces the current location; pages over the whole window go on
// the root stack with push() and pop().
class Router : public QObject {
    Q_OBJECT
public:
    explicit Router(RouterConfig config, QObject* parent = nullptr);
    ~Router() override;

    // Marks a pushed page's own back control (a button with this property set to true): Escape and the
    // mouse's back button on the page press it, so they leave the page exactly as it does, asking first
    // where it asks. A page without one is popped.
    static constexpr const char* kBackControlProperty = "routerBackControl";

    // The router whose view holds `widget`, or else the one shown in the widget's window.
    static Router* of(const QWidget* widget);

    const RouteLocation& currentLocation() const { return current_; }
    // The location shown before the current one, for a page without controls that the user leaves by
    // going back; none before the first change of location.
    const std::optional<RouteLocation>& previousLocation() const { return previous_; }
    // Why the error page is shown (no route, too many redirects), or empty.
    const QString& errorText() const { return error_; }

    // Goes to the initial location; a view does this when it is attached to a router not yet started.
    void start();

    // Replaces the current location, switching shell branches as needed, and closes every pushed page.
    void go(const QString& location);
    void go(const RouteLocation& location);
    // Switches to the shell branch whose path is `branchPath` at the location that branch was last shown
    // at, so its page and the state it holds come back as they were; the branch's bare path when it has
    // not been shown since the shell was built. When that branch is already shown only the pushed pages
    // close. A path that is no branch is gone to as it is.
    void goToBranch(const QString& branchPath);
    // Runs the redirect rule again for the current location (after a sign-in or sign-out, say) and goes
    // where it leads; nothing happens when it leads nowhere new.
    void refresh();

    // Shows `page` over the whole window, above the shell; the router's view owns it from here on.
    void push(QWidget* page);
    // Closes the topmost pushed page; nothing when none is pushed.
    void pop();
    // Leaves the topmost pushed page the way its back control does (see kBackControlProperty), which may
    // ask first; nothing when none is pushed.
    void back();
    bool canPop() const;

    const RouterConfig& config() const { return config_; }

signals:
    void locationChanged(const corvalis::RouteLocation& location);

private:
    friend class RouterView;

    struct Resolution {
        RouteLocation location;
        int routeIndex = -1; // into config_.routes
        int branchIndex = -1; // into config_.shell.branches
        QString error;
    };

    Resolution resolve(const RouteLocation& target) const;
    void apply(const Resolution& resolution, bool closePushedPages);
    void attach(RouterView* view);

    RouterConfig config_;
    RouteLocation current_;
    std::optional<RouteLocation> previous_;
    QString error_;
    std::optional<Resolution> shown_;
    // Where each shell branch was last shown, while the shell stands.
    QList<std::optional<RouteLocation>> branchLocations_;
    QPointer<RouterView> view_;
    bool started_ = false;
};

} // namespace corvalis
