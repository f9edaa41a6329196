/*
 * Offers three actions on one channel as rows in a bottom sheet, along with the routing helpers
 * they share with other screens. Each row starts a coroutine; the ones that call a service set the
 * busy state, wait, and then either close the sheet and report or navigate, or show a notice and
 * enable the rows again. The sheet may be closed during any wait, so these coroutines hold guarded
 * pointers to the widget and to the hosts they use afterwards. Subscribing and unsubscribing also
 * pass a consent step before anything is sent.
 */
#include "app/features/lists/channel_actions_sheet.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/core/api/api_exception.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/consent/write_consent_gate.h"
#include "app/features/discover/discover_screen.h"
#include "app/features/lists/list_rules.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/router/route_location.h"
#include "platform/router/router.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The row is created without a parent and gets one when it is added to the sheet's layout. Its
// title doubles as object name, so changing a title also changes the name the row is found by.
hollin::HollinListRow* actionRow(const QString& icon, const QString& title, const QString& subtitle)
{
    auto* row = new hollin::HollinListRow(title, subtitle);
    row->setLeadingIcon(icon);
    row->setAccessibleName(title);
    row->setObjectName(title);
    return row;
}

} // namespace

// Tells the failures apart by their runtime type, so the caller has to pass the exception by
// reference as caught. A 404 means the channel has no live stream, any other backend status shows
// the backend's own message, and the rest get a prefix.
QString liveLookupFailureText(const std::exception& error, const QString& name)
{
    if (const auto* api = dynamic_cast<const ApiException*>(&error)) {
        if (api->statusCode() == 404)
            return QStringLiteral("%1 isn’t live right now.").arg(name);
        return api->message();
    }
    return QStringLiteral("Could not check: ") + errorText(error);
}

RouteLocation watchLocation(const QString& videoId)
{
    RouteLocation watch;
    watch.path = QStringLiteral("/watch");
    watch.query.append({ QStringLiteral("video"), videoId }); // the router encodes it
    return watch;
}

void routeToWatch(QWidget* from, const QString& videoId)
{
    if (Router* router = Router::of(from))
        router->go(watchLocation(videoId));
}

void pushChannelVideos(QWidget* from, const ChannelListServices& services, SavedPrefsStore& prefs,
    const QString& channel, const QString& title)
{
    Router* router = Router::of(from);
    // Checked before the screen is built, because its constructor takes the repository and the api
    // by reference. The clock is passed on even when null.
    if (!router || !services.repository || !services.api)
        return;
    router->push(
        new DiscoverScreen(*services.repository, *services.api, prefs, channel, title, services.clock));
}

// The initialisers run in the order the members are declared. channel_ must stay declared before
// liveLookupTarget_, which falls back to it, and services_ before write_, which is built from it.
ChannelActions::ChannelActions(ChannelListServices services, SavedPrefsStore& prefs, QString name,
    QString channel, std::optional<QString> liveLookupTarget, std::optional<QString> subscriptionId,
    QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , prefs_(prefs)
    , name_(std::move(name))
    , channel_(std::move(channel))
    , liveLookupTarget_(liveLookupTarget.value_or(channel_))
    , subscriptionId_(std::move(subscriptionId))
    , write_(services_.youtube)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    // The name starts where the rows' icons do.
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(16, 0, 16, 8);
    auto* title = new QLabel(name_);
    // Keeps QLabel from reading markup in a channel name as rich text.
    title->setTextFormat(Qt::PlainText);
    hollin::setType(title, hollin::TypeRole::titleLarge);
    hollin::setTextRole(title, hollin::ColourRole::onSurface);
    heading->addWidget(title, 1);
    ring_ = new ProgressRing(this);
    ring_->setFixedSize(18, 18);
    ring_->hide();
    heading->addWidget(ring_);
    column->addLayout(heading);

    seeAll_ = actionRow(QStringLiteral("video_library"), QStringLiteral("See all videos"),
        QStringLiteral("Browse this channel’s videos & lives in-app"));
    goLive_ = actionRow(QStringLiteral("live_tv"), QStringLiteral("Go to live stream"),
        QStringLiteral("Jump to this channel’s current live chat"));
    // A subscription id means the user is subscribed, and it selects both the row's look here and
    // the action on click. The row is not relabelled after a success, since the sheet closes then.
    subscription_ = actionRow(
        subscriptionId_ ? QStringLiteral("remove_circle_outline") : QStringLiteral("add_circle_outline"),
        subscriptionId_ ? QStringLiteral("Unsubscribe") : QStringLiteral("Subscribe"),
        QStringLiteral("Uses your own YouTube quota"));
    column->addWidget(seeAll_);
    column->addWidget(goLive_);
    column->addWidget(subscription_);
    // The returned tasks are dropped on purpose: a QCoro task starts at once and keeps running
    // after its Task object is gone.
    connect(seeAll_, &QAbstractButton::clicked, this, [this] { seeAllVideos(); });
    connect(goLive_, &QAbstractButton::clicked, this, [this] { goLive(); });
    connect(subscription_, &QAbstractButton::clicked, this, [this] {
        if (subscriptionId_)
            unsubscribe();
        else
            subscribe();
    });
}

// Disabling all the rows lets only one action run at a time, including seeAllVideos, which has no
// busy check of its own.
void ChannelActions::setBusy(bool busy)
{
    busy_ = busy;
    ring_->setVisible(busy);
    for (hollin::HollinListRow* button : { seeAll_, goLive_, subscription_ })
        button->setEnabled(!busy);
}

void ChannelActions::closeSheet()
{
    if (auto* sheet = BottomSheet::of(this))
        sheet->finish();
}

QCoro::Task<void> ChannelActions::seeAllVideos()
{
    // The page goes on the stack beneath the sheet, so going back returns to the list, not the sheet.
    Router* router = Router::of(this);
    // Copied before closeSheet so that nothing below reads a member, even if closing takes this
    // widget with it.
    ChannelListServices services = services_;
    SavedPrefsStore& prefs = prefs_;
    // Browsing uses the live lookup target, as goLive does, while subscribing uses channel_. The
    // two are equal unless a separate target was given.
    const QString channel = liveLookupTarget_;
    const QString title = name_;
    closeSheet();
    if (router && services.repository && services.api)
        router->push(
            new DiscoverScreen(*services.repository, *services.api, prefs, channel, title, services.clock));
    co_return;
}

QCoro::Task<void> ChannelActions::goLive()
{
    if (busy_ || !services_.repository)
        co_return;
    // Found before the wait, while this widget is still there to search from. Each pointer turns
    // null if its object is deleted meanwhile.
    QPointer<ChannelActions> self(this);
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    QPointer<Router> router = Router::of(this);
    setBusy(true);
    try {
        const QString videoId = co_await services_.repository->findLiveVideoForChannel(liveLookupTarget_);
        if (self)
            closeSheet();
        // Depends on the router alone, so the lookup's result still opens the Watch screen when
        // the sheet was dismissed during the wait.
        if (router)
            router->go(watchLocation(videoId));
        co_return;
    } catch (const std::exception& error) {
        if (notices)
            notices->show(liveLookupFailureText(error, name_));
    }
    // Reached only after a failure; success has already returned with the sheet closed.
    if (isShown(self))
        setBusy(false);
}

QCoro::Task<void> ChannelActions::subscribe()
{
    if (busy_)
        co_return;
    QPointer<ChannelActions> self(this);
    // Copied because the success notice is shown after closeSheet, when this widget may be gone.
    const QString name = name_;
    // The rows become busy only after consent, so declining leaves the sheet as it was. The second
    // check covers a sheet that went away while the question was open.
    if (!co_await ensureWriteFeaturesConsent(this, prefs_, QStringLiteral("subscribe")) || !isShown(self))
        co_return;
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    setBusy(true);
    try {
        co_await write_.subscribe(channel_);
        if (self)
            closeSheet();
        if (notices)
            notices->show(QStringLiteral("Subscribed to %1").arg(name));
        // Returns without clearing the busy state, so the rows stay disabled while the sheet
        // closes.
        co_return;
    } catch (const YoutubeWriteException& error) {
        // A write error's message is shown as it stands; other errors get a prefix that names the
        // failed action.
        if (notices)
            notices->show(error.message());
    } catch (const std::exception& error) {
        if (notices)
            notices->show(QStringLiteral("Could not subscribe: ") + errorText(error));
    }
    if (isShown(self))
        setBusy(false);
}

QCoro::Task<void> ChannelActions::unsubscribe()
{
    if (busy_ || !subscriptionId_)
        co_return;
    QPointer<ChannelActions> self(this);
    const QString name = name_;
    const QString subscriptionId = *subscriptionId_;
    SavedPrefsStore& prefs = prefs_;
    if (!co_await ensureWriteFeaturesConsent(this, prefs_, QStringLiteral("unsubscribe")) || !isShown(self))
        co_return;
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    setBusy(true);
    try {
        co_await write_.unsubscribe(subscriptionId);
        // Runs only once YouTube has accepted the removal, so a refused call leaves the saved list
        // as it was. The list is read after that wait, which keeps changes made to it in the
        // meantime.
        co_await prefs.saveSubscriptions(withoutSubscription(prefs.subscriptions(), subscriptionId));
        if (self)
            closeSheet();
        if (notices)
            notices->show(QStringLiteral("Unsubscribed from %1").arg(name));
        co_return;
    } catch (const YoutubeWriteException& error) {
        if (notices)
            notices->show(error.message());
    } catch (const std::exception& error) {
        if (notices)
            notices->show(QStringLiteral("Could not unsubscribe: ") + errorText(error));
    }
    if (isShown(self))
        setBusy(false);
}

QCoro::Task<void> showChannelActionsSheet(QWidget* context, ChannelListServices services, QString channel,
    SavedPrefsStore& prefs, QString name, std::optional<QString> liveLookupTarget,
    std::optional<QString> subscriptionId)
{
    // The constructor takes the name before the channel, the reverse of this function's
    // parameters. Both are QString, so the compiler would not notice a swap.
    auto* content = new ChannelActions(std::move(services), prefs, std::move(name), std::move(channel),
        std::move(liveLookupTarget), std::move(subscriptionId));
    co_await showBottomSheet(context, content);
}

} // namespace corvalis

#include "moc_channel_actions_sheet.cpp"
