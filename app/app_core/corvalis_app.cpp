/*
 * Builds the root widget: a stack holding a splash and a framed column of banner slot, badge slot
 * and router view. The constructor publishes the services first, because the router and its pages
 * read them, then applies the theme, builds the widgets and router, and starts following the zoom.
 * Control returns to the event loop before the splash gives way to the column. Later theme changes
 * arrive by signal and cross-fade over the window.
 */
#include "app/app_core/corvalis_app.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "hollin_design/hollin_theme_service.h"
#include "hollin_design/hollin_themes.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/ui/progress_ring.h"
#include "plugins/cloud_api/cloud_auth.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLocale>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Starts hidden, so an empty slot takes no space or margins in the column until `fill` or a
// SlotFollower shows it.
QWidget* slotWidget(const QString& name, QWidget* parent, QMargins margins)
{
    auto* slot = new QWidget(parent);
    slot->setObjectName(name);
    auto* layout = new QHBoxLayout(slot);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    slot->hide();
    return slot;
}

// A slot takes space only while its content is shown: the badge, say, hides itself outside test builds.
class SlotFollower : public QObject {
public:
    // Parented to the content, so the follower dies with what it watches. The slot is held weakly,
    // as it may be destroyed first.
    SlotFollower(QWidget* slot, QWidget* content)
        : QObject(content)
        , slot_(slot)
    {
        content->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // These two events report the content's own show or hide even while its parent is hidden.
        // Plain Show events would not come through a hidden slot, and the slot could then never
        // open again.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
            if (slot_)
                slot_->setVisible(!static_cast<QWidget*>(watched)->isHidden());
        }
        // The event is only observed; the content still handles it.
        return false;
    }

private:
    QPointer<QWidget> slot_;
};

void fill(QWidget* slot, QWidget* content, Qt::Alignment alignment)
{
    auto* layout = static_cast<QHBoxLayout*>(slot->layout());
    // Empties the whole layout, including the stretch a left-aligned fill added. Taking an item
    // out does not delete its widget, so the old content is deleted separately, once control
    // returns to the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    if (content) {
        layout->addWidget(content, 0, alignment);
        // The stretch takes up the remaining width and keeps the content at the left edge.
        if (alignment & Qt::AlignLeft)
            layout->addStretch(1);
    }
    if (content)
        new SlotFollower(slot, content);
    // Null content closes the slot. isHidden reads the content's own state, whereas isVisible
    // would also depend on the slot around it.
    slot->setVisible(content && !content->isHidden());
}

} // namespace

CorvalisApp::CorvalisApp(AppServices services, AppPlatform platform, Options options, QWidget* parent)
    : QWidget(parent)
    , theme_(options.theme ? options.theme : &hollin::HollinThemeService::instance())
{
    setObjectName(QStringLiteral("corvalisApp"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    deps_ = new AppDependencies(services, platform, this);

    // The first look is applied without a fade, before the child widgets are created.
    applyTheme(theme_->mode(), false);
    connect(theme_, &hollin::HollinThemeService::modeChanged, this,
        [this](hollin::HollinThemeMode mode) { applyTheme(mode, true); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    splash_ = new QWidget(stack_);
    splash_->setObjectName(QStringLiteral("splashScreen"));
    auto* splashLayout = new QVBoxLayout(splash_);
    splashLayout->addWidget(new ProgressRing(splash_, 36), 0, Qt::AlignCenter);
    stack_->addWidget(splash_);

    framed_ = new QWidget(stack_);
    framed_->setObjectName(QStringLiteral("corvalisPage"));
    framed_->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(framed_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bannerSlot_ = slotWidget(QStringLiteral("updateBannerSlot"), framed_, QMargins());
    column->addWidget(bannerSlot_);
    badgeSlot_ = slotWidget(QStringLiteral("testBuildBadgeSlot"), framed_, QMargins(8, 2, 8, 2));
    column->addWidget(badgeSlot_);

    router_ = createAppRouter(*deps_, std::move(options.pages), options.initialLocation, this);
    routerView_ = new RouterView(*router_, framed_);
    column->addWidget(routerView_, 1);

    stack_->addWidget(framed_);
    stack_->setCurrentWidget(splash_);

    if (SavedPrefsStore* prefs = deps_->prefs()) {
        connect(prefs, &SavedPrefsStore::zoomChanged, this, &CorvalisApp::followZoom);
        // The signal reports only later changes, so the stored zoom is applied once here.
        followZoom();
    }

    // The signed-in state is first known once control is back in the event loop, as with a stream's
    // first event; until then the splash shows.
    QTimer::singleShot(0, this, [this] {
        firstAuthState_ = true;
        stack_->setCurrentWidget(framed_);
        emit splashEnded();
    });
}

CorvalisApp::~CorvalisApp()
{
    // The pages go before the router that made them.
    delete stack_;
    // Members are destroyed before QWidget deletes its children. Without the explicit delete
    // above, `router_` would go while `routerView_` still existed.
    stack_ = nullptr;
}

bool CorvalisApp::isShowingSplash() const { return stack_->currentWidget() == splash_; }

void CorvalisApp::setUpdateBanner(QWidget* banner) { fill(bannerSlot_, banner, {}); }

void CorvalisApp::setTestBuildBadge(QWidget* badge) { fill(badgeSlot_, badge, Qt::AlignLeft); }

void CorvalisApp::followZoom()
{
    if (SavedPrefsStore* prefs = deps_->prefs())
        hollin::HollinThemes::setZoom(prefs->zoom());
}

void CorvalisApp::applyTheme(hollin::HollinThemeMode mode, bool animate)
{
    const hollin::HollinTheme& theme = hollin::HollinThemes::forMode(mode);
    // Compares addresses, so it relies on forMode and current referring to the same theme objects.
    // The constructor's call passes `animate` as false and therefore always goes on to apply the
    // theme.
    if (&hollin::HollinThemes::current() == &theme && animate)
        return;
    // The old look fades out over the new one: one picture of the window, no per-frame restyling.
    QLabel* fade = nullptr;
    if (animate && isVisible() && width() > 0 && height() > 0) {
        fade = new QLabel(this);
        fade->setObjectName(QStringLiteral("themeFade"));
        // Must be taken before the new theme is applied, or the picture would already show the new
        // look.
        fade->setPixmap(grab());
        fade->setGeometry(rect());
        // Clicks pass through to the real widgets while the picture fades.
        fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    hollin::HollinThemes::apply(theme);
    if (!fade)
        return;
    auto* opacity = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(opacity);
    fade->show();
    fade->raise();
    auto* animation = new QPropertyAnimation(opacity, "opacity", fade);
    animation->setDuration(kThemeFadeMs);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    animation->setEasingCurve(QEasingCurve::Linear);
    // Effect and animation are both children of the label, so deleting it removes all three. With
    // a linear curve over 200 ms, the old look is at half opacity after 100 ms.
    connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
}

} // namespace corvalis

#include "moc_corvalis_app.cpp"
