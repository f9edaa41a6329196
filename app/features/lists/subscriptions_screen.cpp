/*
 * Shows the cached subscriptions and runs two slow jobs on them: reading the list from YouTube and
 * finding a channel's live video. rebuild() redraws the whole page from the store plus the
 * screen's own state (query, sort order, running refresh, last error, running lookup), so code
 * that changes this state calls it afterwards. refresh() and goLive() are coroutines that set
 * their busy state, redraw, wait, and then clear it if the screen still exists. Each refuses to
 * start while its own earlier run is busy.
 */
#include "app/features/lists/subscriptions_screen.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/youtube/youtube_read_exception.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/lists/list_rules.h"
#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

// read_ is built from the member services_, because the parameter has been moved from; services_
// therefore has to stay declared before read_.
SubscriptionsScreen::SubscriptionsScreen(
    ChannelListServices services, SavedPrefsStore& prefs, QWidget* parent)
    : ListPage(QStringLiteral("My subscriptions"), parent)
    , services_(std::move(services))
    , prefs_(prefs)
    , read_(services_.youtube)
{
    sort_ = titleBar()->addIconAction(QStringLiteral("arrow_downward"), QStringLiteral("Sort Z–A"));
    refresh_ = titleBar()->addIconAction(QStringLiteral("refresh"), QStringLiteral("Refresh from YouTube"));
    // The icon shows the present order while the tooltip names what the next click does: in
    // ascending order the arrow points down and the tip reads “Sort Z–A”.
    connect(sort_, &QToolButton::clicked, this, [this] {
        ascending_ = !ascending_;
        titleBar()->setIconName(
            sort_, ascending_ ? QStringLiteral("arrow_downward") : QStringLiteral("arrow_upward"));
        sort_->setToolTip(ascending_ ? QStringLiteral("Sort Z–A") : QStringLiteral("Sort A–Z"));
        rebuild();
    });
    connect(refresh_, &QToolButton::clicked, this, [this] { refresh(); });

    // The search row sits in the header and not in the body, so the field keeps its text and
    // cursor when rebuild() replaces the body on a keystroke.
    searchRow_ = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    searchLayout->setContentsMargins(16, 8, 16, 8);
    search_ = new QLineEdit(searchRow_);
    search_->setPlaceholderText(QStringLiteral("Search your subscriptions"));
    search_->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    search_->setClearButtonEnabled(true);
    searchLayout->addWidget(search_);
    header()->addWidget(searchRow_);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        rebuild();
    });
    // These three signals cover what the page draws from the store: the rows, their stars and the
    // banner with the own channel's name.
    connect(&prefs_, &SavedPrefsStore::subscriptionsChanged, this, &SubscriptionsScreen::rebuild);
    connect(&prefs_, &SavedPrefsStore::favouritesChanged, this, &SubscriptionsScreen::rebuild);
    connect(&prefs_, &SavedPrefsStore::myChannelChanged, this, &SubscriptionsScreen::rebuild);
    rebuild();
}

QList<SubscribedChannel> SubscriptionsScreen::visible() const
{
    return visibleSubscriptions(prefs_.subscriptions(), query_, ascending_);
}

// Builds a centred block for a page without rows. The action button is placed in the block's
// layout and so gets its parent there.
QWidget* SubscriptionsScreen::message(
    const QString& icon, const QString& title, const QString& text, QPushButton* action)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->addStretch();
    QLabel* picture = rowIcon(icon, 48, QPalette::PlaceholderText, 48);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title);
    QFont font = heading->font();
    font = hollin::scaledFont(font, 1.3);
    heading->setFont(font);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(centredText(text));
    column->addWidget(action, 0, Qt::AlignHCenter);
    column->addStretch();
    return block;
}

void SubscriptionsScreen::rebuild()
{
    const QList<SubscribedChannel> cached = prefs_.subscriptions();
    // Visibility depends on the cache and not on the search result, so a query without matches
    // still leaves the field there to change it.
    sort_->setVisible(!cached.isEmpty());
    refresh_->setVisible(!cached.isEmpty());
    refresh_->setEnabled(!refreshing_);
    searchRow_->setVisible(!cached.isEmpty());

    if (cached.isEmpty()) {
        // The order of these cases matters: a running refresh wins over an error, and an error
        // over the first-time invitation to load.
        if (refreshing_) {
            auto* holder = new QWidget;
            auto* column = new QVBoxLayout(holder);
            column->addWidget(new ProgressRing(holder, 36), 0, Qt::AlignCenter);
            setBody(holder);
            return;
        }
        if (error_) {
            auto* retry = new QPushButton(QStringLiteral("Try again"));
            connect(retry, &QPushButton::clicked, this, [this] { refresh(); });
            setBody(message(QStringLiteral("error_outline"), QStringLiteral("Couldn’t load subscriptions"),
                *error_, retry));
            return;
        }
        auto* load = new QPushButton(QStringLiteral("Load subscriptions"));
        MaterialIcons::setButtonIcon(load, QStringLiteral("download"));
        connect(load, &QPushButton::clicked, this, [this] { refresh(); });
        setBody(message(QStringLiteral("subscriptions"), QStringLiteral("Your YouTube subscriptions"),
            QStringLiteral(
                "Load the channels you’re subscribed to once — they’re then saved and shown instantly next "
                "time (refresh when you like). This asks YouTube only for permission to read your "
                "subscriptions."),
            load));
        return;
    }

    QVBoxLayout* rows = nullptr;
    QWidget* body = rowsBody(rows);
    if (refreshing_) {
        auto* bar = new QProgressBar;
        // An equal minimum and maximum of 0 puts a QProgressBar into its busy mode, as the number
        // of channels to come isn't known.
        bar->setRange(0, 0);
        bar->setFixedHeight(2);
        bar->setTextVisible(false);
        rows->addWidget(bar);
    }
    // Without a stored own channel the banner text is empty and no strip is added. The count is
    // that of the whole cache: with 40 channels and 3 matches it still says 40.
    const std::optional<MyChannel> own = prefs_.myChannel();
    const QString banner
        = subsSourceBannerText(cached.size(), own ? std::optional<QString>(own->title) : std::nullopt);
    if (!banner.isEmpty()) {
        QLabel* strip = smallNote(banner);
        strip->setObjectName(QStringLiteral("subsSourceBanner"));
        rows->addWidget(strip);
    }
    const QList<SubscribedChannel> shown = visible();
    if (shown.isEmpty())
        rows->addWidget(centredText(QStringLiteral("No channels match your search.")));
    for (const SubscribedChannel& channel : shown) {
        auto* row = new ListRow(rowIcon(QStringLiteral("person")), channel.title);
        row->setClickable(true);
        // The click is ignored while any lookup runs. The channel is captured by value because the
        // list it comes from is local to rebuild().
        connect(row, &ListRow::clicked, this, [this, channel] {
            if (!goingLiveId_)
                goLive(channel);
        });
        const bool favourite = prefs_.isFavouriteTarget(channel.channelId);
        QToolButton* star = iconButton(favourite ? QStringLiteral("star") : QStringLiteral("star_border"),
            favourite ? QStringLiteral("Remove favourite") : QStringLiteral("Add to favourites"));
        connect(star, &QToolButton::clicked, this,
            [this, channel] { prefs_.toggleFavouriteTarget(channel.title, channel.channelId); });
        row->addTrailing(star);
        // An empty optional is unequal to any id, so without a lookup every row gets its button;
        // during one, the looked-up row shows a ring and the others a disabled button.
        if (goingLiveId_ == channel.channelId) {
            row->addTrailing(new ProgressRing(row, 20));
        } else {
            QToolButton* live = iconButton(QStringLiteral("live_tv"), QStringLiteral("Go to live"));
            live->setEnabled(!goingLiveId_);
            connect(live, &QToolButton::clicked, this, [this, channel] { goLive(channel); });
            row->addTrailing(live);
        }
        QToolButton* more
            = iconButton(QStringLiteral("more_vert"), QStringLiteral("More (subscribe / unsubscribe)"));
        connect(more, &QToolButton::clicked, this, [this, channel] {
            showChannelActionsSheet(this, services_, channel.channelId, prefs_, channel.title, std::nullopt,
                channel.subscriptionId);
        });
        row->addTrailing(more);
        rows->addWidget(row);
    }
    rows->addStretch();
    setBody(body);
}

QCoro::Task<void> SubscriptionsScreen::goLive(SubscribedChannel channel)
{
    // One lookup at a time: a second one would overwrite the id that marks the busy row.
    if (goingLiveId_ || !services_.repository)
        co_return;
    QPointer<SubscriptionsScreen> self(this);
    // Set before the redraw, so that the ring appears before the wait begins.
    goingLiveId_ = channel.channelId;
    rebuild();
    try {
        const QString videoId = co_await services_.repository->findLiveVideoForChannel(channel.channelId);
        // The lookup can take a while, so the jump to the video depends on the screen still being
        // shown when it ends.
        if (isShown(self))
            routeToWatch(this, videoId);
    } catch (const std::exception& error) {
        if (self) {
            if (NoticeHost* notices = NoticeHost::of(this))
                notices->show(liveLookupFailureText(error, channel.title));
        }
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so a failed lookup doesn't leave the buttons
    // disabled.
    goingLiveId_.reset();
    rebuild();
}

QCoro::Task<void> SubscriptionsScreen::refresh()
{
    if (refreshing_)
        co_return;
    QPointer<SubscriptionsScreen> self(this);
    // The notice host and the store are fetched before the wait, so that the later steps can use
    // them without going through this.
    QPointer<NoticeHost> notices = NoticeHost::of(this);
    SavedPrefsStore& prefs = prefs_;
    refreshing_ = true;
    error_.reset();
    rebuild();
    // The failure is kept in a local variable until it is known that the screen still exists;
    // error_ is a member.
    std::optional<QString> failure;
    try {
        // A partial read is still saved when the cache is empty, since some channels are better
        // than none. With 200 saved and 30 read before it stopped, the 200 stay.
        SubscriptionsRead read = co_await read_.readSubscriptions();
        // A read that stopped early must not shrink a fuller list saved before.
        if (read.complete || prefs.subscriptions().isEmpty())
            co_await prefs.saveSubscriptions(read.channels);
        if (!read.complete && notices)
            notices->show(QStringLiteral(
                "Only part of your subscriptions could be loaded — the list may be incomplete."));
        try {
            // read_ belongs to the screen, so the second read needs it alive, while the save after
            // it goes through the local reference.
            if (self) {
                if (std::optional<MyChannel> own = co_await read_.fetchMyChannel())
                    co_await prefs.saveMyChannel(*own);
            }
        } catch (const std::exception&) {
            // The subscriptions are saved; the own channel is only the banner's hint.
        }
    } catch (const YoutubeReadException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QStringLiteral("Could not load subscriptions: ") + errorText(error);
    }
    if (!self)
        co_return;
    // After a success this is empty, so error_ stays clear.
    error_ = failure;
    refreshing_ = false;
    rebuild();
}

} // namespace corvalis

#include "moc_subscriptions_screen.cpp"
