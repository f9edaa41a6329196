/*
 * Places the shell screen beside a navigation rail and keeps the rail in step with the route, the
 * signed-in user and the pin choice. Changes of route or sign-in state lead to refresh(), which
 * recomputes the whole rail state instead of patching it. Whether the rail shows at all is
 * separate and depends on the width of the top-level window, which the scaffold watches through an
 * event filter. The pin choice is read from the device store at start and written back on each
 * toggle.
 */
#include "app/core/nav/app_scaffold.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/core/auth/admin_check.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/nav/sectioned_rail.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

AppScaffold::AppScaffold(QWidget* shell, Router& router, AppDependencies& dependencies, QWidget* parent)
    : QWidget(parent)
    , router_(&router)
    , deps_(dependencies)
    , shell_(shell)
{
    setObjectName(QStringLiteral("appScaffold"));
    // Without a store or a saved value the rail starts pinned.
    if (KeyValueStore* store = deps_.platform().deviceStore)
        pinned_ = store->getBool(QString::fromLatin1(kPinnedKey)).value_or(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    railColumn_ = new QWidget(this);
    railColumn_->setObjectName(QStringLiteral("railColumn"));
    auto* column = new QVBoxLayout(railColumn_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* strip = new QWidget(railColumn_);
    strip->setFixedHeight(56);
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    pinButton_ = new QToolButton(strip);
    pinButton_->setObjectName(QStringLiteral("railPinButton"));
    pinButton_->setAutoRaise(true);
    pinButton_->setIconSize(QSize(24, 24));
    stripRow->addWidget(pinButton_, 0, Qt::AlignCenter);
    column->addWidget(strip);
    rail_ = new SectionedRail(deps_.platform().deviceStore, railColumn_);
    rail_->setOnSelect([this](NavDestination destination) { goToDestination(this, destination); });
    column->addWidget(rail_, 1);
    row->addWidget(railColumn_);

    divider_ = new QFrame(this);
    divider_->setObjectName(QStringLiteral("hollinDivider"));
    divider_->setFixedWidth(1);
    row->addWidget(divider_);

    // Reparenting makes the scaffold the shell's owner, so the shell is deleted with it.
    shell_->setParent(this);
    row->addWidget(shell_, 1);

    connect(pinButton_, &QToolButton::clicked, this, &AppScaffold::togglePin);
    connect(&router, &Router::locationChanged, this, &AppScaffold::refresh);
    if (cloud::CloudAuth* auth = deps_.platform().cloudAuth)
        connect(auth, &cloud::CloudAuth::authStateChanged, this, &AppScaffold::refresh);
    // The signals report only later changes, so the first state is set by hand once all the
    // widgets exist.
    updatePinButton();
    refresh();
    updateRailVisibility();
}

AppScaffold::~AppScaffold() = default;

// Asks whether the column was hidden explicitly, so the answer also holds before the window is on
// screen, when isVisible() would be false.
bool AppScaffold::isRailShown() const { return !railColumn_->isHidden(); }

void AppScaffold::refresh()
{
    // Without a router the path is empty, and the destination is looked up from that.
    const QString path = router_ ? router_->currentLocation().path : QString();
    rail_->setState(shellDestinationForPath(path), pinned_,
        visibleSections(auth::isAdminUser(deps_.platform().cloudAuth)));
}

void AppScaffold::togglePin()
{
    pinned_ = !pinned_;
    updatePinButton();
    refresh();
    // Saving comes last, so a store that throws leaves the button and rail already updated.
    if (KeyValueStore* store = deps_.platform().deviceStore) {
        try {
            store->set(QString::fromLatin1(kPinnedKey), pinned_);
        } catch (const KeyValueStoreError&) {
            // The choice holds for this run only.
        }
    }
}

void AppScaffold::updatePinButton()
{
    // The colour is drawn into the icon, so a new palette needs a new icon; changeEvent() calls
    // this again for that reason.
    const QColor colour
        = hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.onSurfaceVariant);
    pinButton_->setIcon(
        MaterialIcons::icon(pinned_ ? QStringLiteral("menu_open") : QStringLiteral("push_pin"), colour));
    pinButton_->setToolTip(pinned_ ? QStringLiteral("Collapse menu") : QStringLiteral("Pin menu open"));
}

void AppScaffold::updateRailVisibility()
{
    const QWidget* window = this->window();
    // The limit itself counts as wide. The window is measured rather than the scaffold, whose own
    // width may be smaller.
    const bool wide = window && window->width() >= kRailMinWindowWidth;
    railColumn_->setVisible(wide);
    divider_->setVisible(wide);
}

void AppScaffold::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QWidget* window = this->window();
    // The top-level window is settled only once the scaffold is shown, and it can differ at a
    // later show, so the filter moves along with it. When the scaffold is itself the window,
    // resizeEvent() is enough and no filter is installed.
    if (window != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        if (window && window != this)
            window->installEventFilter(this);
    }
    updateRailVisibility();
}

void AppScaffold::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateRailVisibility();
}

bool AppScaffold::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_ && event->type() == QEvent::Resize)
        updateRailVisibility();
    // The resize is only observed: the base class's answer lets the window still handle it.
    return QWidget::eventFilter(watched, event);
}

void AppScaffold::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updatePinButton();
}

} // namespace corvalis

#include "moc_app_scaffold.cpp"
