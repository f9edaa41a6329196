/*
 * Runs the page on which a viewer opens a YouTube video's chat, or an imported or saved replay,
 * and reads it filtered into columns. A ChatController holds the session; its changed signal leads
 * to onChanged, which works out one-time steps such as a channel's layout or an auto-like, and
 * then to refresh, which redraws header, banners, chips and player from a fresh sessionView. User
 * gestures start coroutines through detached, and those that touch the screen after a suspension
 * keep a QPointer to it. The constructor makes the services before the widgets that refer to them.
 * Lookups through the surrounding window wait for showEvent, and the destructor takes users down
 * before what they use.
 */
#include "app/features/watch/watch_screen.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/filter/topic_miner.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "app/chat/saved_chats/saved_chat_store.h"
#include "app/chat/schedule/message_scheduler.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/auth/google_auth.h"
#include "app/core/keep_awake/keep_awake_service.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/search_debouncer.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/display/display_pusher.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/whats_live_sheet.h"
#include "app/features/watch/actions/auto_messages.h"
#include "app/features/watch/actions/channel_layout_flows.h"
#include "app/features/watch/actions/watch_actions.h"
#include "app/features/watch/actions/watch_composer.h"
#include "app/features/watch/dashboard/column_editor.h"
#include "app/features/watch/dashboard/dashboard.h"
#include "app/features/watch/donations/donations_sheet.h"
#include "app/features/watch/idle/favourites_strip.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "app/features/watch/idle/watch_idle_page.h"
#include "app/features/watch/video/subscribe_current_channel.h"
#include "app/features/watch/video/video_window.h"
#include "app/features/watch/watch_page_parts.h"
#include "app/message_list/menu_row.h"
#include "app/message_list/participants_sheet.h"
#include "corvalis/build_settings.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_label.h"
#include "hollin_design/hollin_list_row.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_text_field.h"
#include "hollin_design/hollin_themes.h"
#include "platform/router/router.h"
#include "platform/time/clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// connectFromBar compares the router's location with the same path written out, so a change of
// route has to be made in both places.
const QString kPath = QStringLiteral("/watch");
constexpr std::chrono::milliseconds kEndSaveNotice { 8000 };
// Mining reads the whole feed, and a busy chat changes many times a second. remineTopics therefore
// lets at least this much clock time pass between two runs.
constexpr std::chrono::seconds kMiningGap { 5 };

// A fire-and-forget step: its failure is logged, never lost in the coroutine frame.
QCoro::Task<void> detached(QCoro::Task<void> task, const char* what)
{
    // The task is awaited inside the try, so an exception from it ends here even after a
    // suspension. Callers drop the returned task; the coroutine runs on by itself and owns the
    // inner one through its by-value parameter. The text in what is kept as a bare pointer across
    // the await, so it must live that long; callers pass string literals.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[watch]" << what << "failed:" << error.what();
    } catch (...) {
        qDebug().noquote() << "[watch]" << what << "failed";
    }
}

} // namespace

// ---- creation and teardown -------------------------------------------------------------------------------

WatchScreen::WatchScreen(ChatRepository* repository, SavedPrefsStore& prefs, DonationStore* donations,
    std::optional<QString> video, Options options, QWidget* parent)
    : QWidget(parent)
    , repository_(repository)
    , prefs_(prefs)
    , donations_(donations)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : &Clock::system())
{
    // An empty flow is replaced by the regular one, which asks for a file and loads it into the
    // controller. A flow given in the options is left as it is. Both kinds answer whether a replay
    // was loaded.
    if (!options_.importReplay)
        options_.importReplay = [](QWidget* screen, ChatController& controller) {
            return ReplayImportFlow::run(screen, controller);
        };
    if (!options_.pickAndLoad)
        options_.pickAndLoad = [](QWidget* screen, ChatController& controller) {
            return ReplayImportFlow::pickAndLoad(screen, controller);
        };
    setObjectName(QStringLiteral("corvalisPage"));
    // A QWidget subclass does not draw a style-sheet background by itself; with this attribute it
    // does.
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", QStringLiteral("Watch"));

    // donations_ may be null, for a screen made without a donation store, and the conversion to
    // its base keeps it null.
    DonationSink* sink = donations_;
    // Backend and authors count only as a pair. If either is missing the controller is built from
    // the repository, which must then not be null.
    if (options_.backend && options_.authors)
        controller_ = std::make_unique<ChatController>(*options_.backend, *options_.authors, sink, *clock_);
    else
        controller_ = std::make_unique<ChatController>(*repository_, prefs_, sink, *clock_);
    // onChanged uses the scheduler, the keep-awake service and the widgets, which are made further
    // down. They exist by the time a session can start, because the first connect waits for
    // showEvent.
    connect(controller_.get(), &ChatController::changed, this, &WatchScreen::onChanged);

    keepAwake_ = std::make_unique<KeepAwakeService>(prefs_);

    // The scheduler gets functions instead of values, so it reads the scheduled messages and the
    // live state as they are when it asks. Its posts go through autoPost, which makes the write
    // actions on first use.
    scheduler_ = std::make_unique<MessageScheduler>([this] { return prefs_.scheduledMessages(); },
        [this] { return isLive(); }, [this](QString text) { return autoPost(std::move(text)); }, *clock_);
    connect(scheduler_.get(), &MessageScheduler::changed, this, &WatchScreen::onSchedulerChanged);

    // The saved chat store is built from the blob store, so the blob store comes first.
    blobs_ = std::make_unique<SavedChatBlobStore>(options_.savedChatsFolder);
    savedChats_ = std::make_unique<SavedChatStore>(*blobs_);

    // The widgets are handed the scheduler, the controller and the saved chat store by reference
    // or pointer, so this call stays below the lines that make them.
    build();

    if (video)
        setProperty("video", *video);
    // A blank video is still recorded as the property above but starts no session: for "  " the
    // trimmed text is empty, the field stays empty and the page opens idle.
    if (video && !video->trimmed().isEmpty()) {
        bar_->urlField()->setText(*video);
        video_text_ = *video;
        // The connection itself is made by showEvent.
        connectPending_ = true;
    }
    // No signal has arrived yet, so this first call sets which rows, page and header actions are
    // visible for the idle state.
    refresh();
}

WatchScreen::~WatchScreen()
{
    // From here on cloudAuth, presence and writer no longer look anything up through the window;
    // the first two still return a pointer they found earlier.
    closing_ = true;
    // Presence and the display are told without waiting: the screen is going.
    // The user and repository were noted when sharing began: the window around the screen may already be
    // half gone, so nothing is looked up through it here.
    if (sharing_ && sharingPresence_ && !sharingUid_.isEmpty())
        detached(sharingPresence_->stopSharing(sharingUid_), "stop sharing");
    if (display_)
        display_->hideForClose();
    // The write controls read the controller, the scheduler and the player: they go before them.
    delete composer_;
    // The composer was built on actions(), so it has to be gone before actions_ is deleted below.
    composer_ = nullptr;
    delete layouts_;
    layouts_ = nullptr;
    delete actions_;
    actions_ = nullptr;
    // Disconnected before dispose: a change signalled from there would otherwise run onChanged and
    // refresh on a screen that has already lost its composer and write actions.
    disconnect(controller_.get(), nullptr, this, nullptr);
    controller_->dispose();
    keepAwake_->dispose();
    // The same order as for the controller, since onSchedulerChanged would redraw the page.
    disconnect(scheduler_.get(), nullptr, this, nullptr);
    scheduler_->dispose();
    if (searchDebounce_)
        searchDebounce_->dispose();
    // The player is a child of the page; it goes before the controller it never reads.
    delete video_;
    video_ = nullptr;
}

// Runs on every show, so each part is guarded by its pointer or flag and is made once. What could
// not be made for want of a service, such as the favourites strip or the display pusher, is tried
// again at the next show.
void WatchScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // These two calls are for their side effect: they store the sign-in and presence pointers
    // while the window around the page is whole, so that later uses need no lookup.
    cloudAuth();
    presence();
    if (!composer_) {
        composer_ = new WatchComposer(prefs_, ComposerActions::of(actions()), composerSlot_);
        composerSlot_->layout()->addWidget(composer_);
    }
    // The strip is built from the repository and the API client, both dereferenced here, so
    // without either the slot stays empty.
    if (!favourites_ && repository_) {
        AppDependencies* deps = AppDependencies::find(this);
        if (deps && deps->api()) {
            favourites_ = new FavouritesStrip(prefs_, *repository_, *deps->api(), favouritesSlot_);
            favouritesSlot_->layout()->addWidget(favourites_);
            // A favourite connects on this page directly, without the routing step that
            // connectFromBar goes through.
            connect(favourites_, &FavouritesStrip::openVideo, this, [this](const QString& videoId) {
                bar_->urlField()->clear();
                connectVideoId(videoId);
            });
        }
    }
    if (!display_) {
        // A database given in the options wins over the platform's. Without a database or a
        // sign-in service there is no pusher, which is why the users of display_ test it for null.
        cloud::CloudFirestore* db = options_.firestore;
        if (!db) {
            if (AppDependencies* deps = AppDependencies::find(this))
                db = deps->platform().firestore;
        }
        if (db && cloudAuth()) {
            display_ = std::make_unique<DisplayPusher>(
                *db, DisplayInputs::from(*controller_, prefs_, *cloudAuth()), *clock_);
            connect(display_.get(), &DisplayPusher::changed, this, &WatchScreen::refresh);
        }
    }
    if (connectPending_) {
        // Cleared before the timer is set, so that hiding and showing the page again does not
        // connect a second time. The timer has the screen as its context object and is dropped if
        // the screen goes first.
        connectPending_ = false;
        // After the first frame: the page is drawn before the first answer is waited for.
        QTimer::singleShot(0, this, [this] {
            if (video_text_)
                detached(controller_->connect(*video_text_), "connect");
        });
    }
}

// ---- the frame -------------------------------------------------------------------------------------------

void WatchScreen::build()
{
    // The rows stack from top to bottom in the order they are added. The page area alone gets a
    // stretch factor, so it takes the height that is freed when refresh hides the favourites, the
    // chips or the composer.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildHeader();
    column->addWidget(titleBar_);

    bar_ = new VideoAndSearchBar(this);
    connect(bar_, &VideoAndSearchBar::watchRequested, this, [this] { detached(connectFromBar(), "watch"); });
    // Typed text goes to the debouncer, which calls onSearch later; the columns are not filtered
    // again for every key.
    connect(bar_, &VideoAndSearchBar::searchChanged, this,
        [this](const QString& text) { searchDebounce().onChanged(text); });
    connect(bar_, &VideoAndSearchBar::clearSearchRequested, this, &WatchScreen::clearSearch);
    column->addWidget(bar_);

    // The favourites strip goes here.
    favouritesSlot_ = new QWidget(this);
    favouritesSlot_->setObjectName(QStringLiteral("watchFavouritesSlot"));
    auto* favourites = new QVBoxLayout(favouritesSlot_);
    favourites->setContentsMargins(0, 0, 0, 0);
    column->addWidget(favouritesSlot_);

    chips_ = new TopicChips(*clock_, this);
    connect(chips_, &TopicChips::toggled, this, &WatchScreen::toggleTopic);
    connect(chips_, &TopicChips::clearRequested, this, &WatchScreen::clearTopics);
    connect(chips_, &TopicChips::ignoreRequested, this, [this](const QString& label) {
        // The coroutine below is a lambda without captures that takes its data as parameters.
        // Parameters are copied into the coroutine frame, whereas captures would stay in the
        // lambda object, which dies at the end of this statement while the question is still open.
        QPointer<WatchScreen> self(this);
        detached(
            [](QPointer<WatchScreen> self, QString label) -> QCoro::Task<void> {
                const bool yes = co_await confirmIgnoreTopic(self, label);
                // The page may have gone while the question was on screen, so self is tested after
                // the wait.
                if (yes && self)
                    self->ignoreTopic(label);
            }(self, label),
            "ignore topic");
    });
    column->addWidget(chips_);

    pageArea_ = new QWidget(this);
    pageArea_->setObjectName(QStringLiteral("watchPageArea"));
    // One page of this stack shows at a time; refreshBody picks it from the session's status.
    pages_ = new QStackedLayout(pageArea_);
    pages_->setContentsMargins(0, 0, 0, 0);
    idlePage_ = buildIdleBody();
    pages_->addWidget(idlePage_);
    connectingPage_ = new QWidget(pageArea_);
    auto* ringColumn = new QVBoxLayout(connectingPage_);
    ringColumn->addWidget(new ProgressRing(connectingPage_, 40), 0, Qt::AlignCenter);
    pages_->addWidget(connectingPage_);
    errorMessage_ = new CentredMessage(
        QStringLiteral("error_outline"), QStringLiteral("Could not connect"), QString(), {}, {}, pageArea_);
    pages_->addWidget(errorMessage_);
    columnsPage_ = buildColumnsPage();
    pages_->addWidget(columnsPage_);
    column->addWidget(pageArea_, 1);

    VideoWindowOptions videoOptions;
    videoOptions.clock = clock_;
    videoOptions.webViews = options_.webViews;
    // The player is a child of the page area but is not added to pages_, so it floats over
    // whichever page is current, and refreshBody raises it again after choosing the page.
    video_ = new VideoWindow(pageArea_, videoOptions);
    // The player's mode feeds the header's video action, so a change that starts in the player
    // itself has to redraw the header too.
    connect(video_, &VideoWindow::modeChanged, this, &WatchScreen::refresh);

    // The composer goes here.
    composerSlot_ = new QWidget(this);
    composerSlot_->setObjectName(QStringLiteral("watchComposerSlot"));
    auto* composer = new QVBoxLayout(composerSlot_);
    composer->setContentsMargins(0, 0, 0, 0);
    column->addWidget(composerSlot_);

    // Some colours are computed in refreshHeader from the current theme, such as the "LIVE" text
    // and highlighted icons, so a theme change needs a refresh to reach them.
    connect(&hollin::HollinLook::instance(), &hollin::HollinLook::themeChanged, this, &WatchScreen::refresh);
}

void WatchScreen::buildHeader()
{
    titleBar_ = new TitleBar(QString(), this);
    QToolButton* menu
        = titleBar_->setLeadingButton(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    connect(menu, &QToolButton::clicked, this, [this] { AppNavDrawer::open(this, kPath); });
    QLabel* title = titleBar_->titleLabel();
    // Some of the title stays on a narrow window; the actions that do not fit go into their menu.
    hollin::setMinimumWidth(title, 120);
    // With the Ignored policy a long title does not ask for its full width. It gets what is left,
    // down to the minimum set above, and elideTitle cuts the text to fit.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Lets eventFilter see the label's size and font changes, after which the title has to be cut
    // again.
    title->installEventFilter(this);

    strip_ = new HeaderActionStrip(titleBar_);
    using A = WatchAction;
    liveDot_ = new LiveDot(strip_);
    strip_->addButton(liveDot_);
    headerButtons_.insert(A::liveDot, liveDot_);
    // Makes one button, wires its click, adds it to the strip and files it under its action. It
    // has no icon or tooltip yet: refreshHeader sets those from the action's look. Each action
    // that watchHeaderActions can return needs an entry in headerButtons_, since a missing one
    // would reach setShown as a null widget.
    const auto plain = [this](A action, const char* name, auto onClick) {
        auto* button = new HeaderIconButton(strip_);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QToolButton::clicked, this, onClick);
        strip_->addButton(button);
        headerButtons_.insert(action, button);
    };
    plain(A::pauseResume, "watchPauseButton", [this] { togglePause(); });
    plain(A::video, "watchVideoButton", [this] { toggleVideo(); });
    plain(A::friends, "watchFriendsButton", [this] { detached(showWhatsLive(), "what's live"); });
    plain(A::share, "watchShareButton", [this] { detached(toggleShare(), "share"); });
    plain(A::like, "watchLikeButton", [this] { detached(toggleLike(), "like"); });
    auto* autoMessages = new AutoMessagesButton(*scheduler_, *clock_, strip_);
    autoMessages->setObjectName(QStringLiteral("watchAutoMessagesButton"));
    connect(autoMessages, &QAbstractButton::clicked, this, [this] { showAutoMessages(); });
    strip_->addButton(autoMessages);
    headerButtons_.insert(A::autoMessages, autoMessages);
    plain(
        A::participants, "watchParticipantsButton", [this] { detached(showParticipants(), "participants"); });
    plain(A::donations, "watchDonationsButton", [this] { detached(showDonations(), "donations"); });
    layoutButton_ = new LayoutButton(strip_);
    connect(layoutButton_, &QToolButton::clicked, this, [this] { showLayoutMenu(); });
    strip_->addButton(layoutButton_);
    headerButtons_.insert(A::layout, layoutButton_);
    flaggedButton_ = new FlaggedButton(strip_);
    connect(flaggedButton_, &QToolButton::clicked, this, [this] { showFlagged(); });
    strip_->addButton(flaggedButton_);
    headerButtons_.insert(A::flagged, flaggedButton_);
    plain(A::display, "watchDisplayButton", [this] { detached(showDisplayMenu(), "display menu"); });
    plain(A::save, "watchSaveButton", [this] { detached(saveChat(), "save"); });
    plain(A::clear, "watchClearButton", [this] { clearChat(); });
    titleBar_->addAction(strip_);
    titleBar_->addAction(new HeaderActions(prefs_, titleBar_));
}

QWidget* WatchScreen::buildIdleBody()
{
    // The page takes one of two shapes. With a donation store the message becomes the header of a
    // WatchIdlePage and this scroll area is thrown away; without one the scroll area is the page.
    auto* scroll = new QScrollArea(pageArea_);
    scroll->setObjectName(QStringLiteral("watchIdlePage"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    idleMessage_ = new CentredMessage(QStringLiteral("link"), QStringLiteral("Paste a video"),
        QStringLiteral(
            "Enter a YouTube URL or video id above, then tap Watch. Live streams show their chat; an "
            "ended stream shows its comments — both filtered across your columns."),
        QStringLiteral("Import a chat replay…"), QStringLiteral("file_download"), body);
    connect(idleMessage_->actionButton(), &QPushButton::clicked, this,
        [this] { detached(importReplay(), "import replay"); });
    if (donations_) {
        // The idle page holds the saved chats, donation reports and recent transcripts under the message.
        WatchIdleServices services;
        services.prefs = &prefs_;
        services.donations = donations_;
        services.savedChats = savedChats_.get();
        services.controller = controller_.get();
        auto* idle = new WatchIdlePage(services, pageArea_);
        idle->setObjectName(QStringLiteral("watchIdlePage"));
        // idleMessage_ was created under body, which belongs to scroll. The idle page has to take
        // it over before scroll is deleted below, or the message would be destroyed with it.
        idle->setHeader(idleMessage_);
        connect(idle, &WatchIdlePage::transcriptLoaded, this,
            [this] { detached(onTranscriptLoaded(), "transcript loaded"); });
        idleListsSlot_ = idle;
        delete scroll;
        return idle;
    }
    column->addWidget(idleMessage_);
    // Without a donation store (a screen made apart from the app) the page has the message only.
    idleListsSlot_ = new QWidget(body);
    idleListsSlot_->setObjectName(QStringLiteral("watchIdleLists"));
    auto* lists = new QVBoxLayout(idleListsSlot_);
    lists->setContentsMargins(0, 0, 0, 0);
    column->addWidget(idleListsSlot_);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

QWidget* WatchScreen::buildColumnsPage()
{
    auto* page = new QWidget(pageArea_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    quotaBanner_ = new StatusBanner(StatusBanner::Tone::error, QStringLiteral("error_outline"), page);
    quotaBanner_->setText(WatchBannerTexts::quota());
    quotaBanner_->setButton(QStringLiteral("Retry"));
    connect(quotaBanner_, &StatusBanner::buttonClicked, this,
        [this] { detached(controller_->retry(), "retry"); });
    endedBanner_ = new StatusBanner(StatusBanner::Tone::neutral, QStringLiteral("info"), page);
    endedBanner_->setText(WatchBannerTexts::ended());
    endedBanner_->setButton(QStringLiteral("Clear chat"));
    connect(endedBanner_, &StatusBanner::buttonClicked, this, &WatchScreen::clearChat);
    commentsBanner_ = new StatusBanner(StatusBanner::Tone::neutral, QStringLiteral("forum"), page);
    connect(commentsBanner_, &StatusBanner::buttonClicked, this,
        [this] { detached(controller_->refreshComments(), "load comments"); });
    replayBanner_ = new StatusBanner(StatusBanner::Tone::primary, QStringLiteral("history"), page);
    replayBanner_->setButton(QStringLiteral("Clear"));
    connect(replayBanner_, &StatusBanner::buttonClicked, this, &WatchScreen::clearChat);
    // The banners share the top of the page and start hidden; refreshBody shows at most one of
    // them.
    for (StatusBanner* banner : { quotaBanner_, endedBanner_, commentsBanner_, replayBanner_ }) {
        banner->setVisible(false);
        column->addWidget(banner);
    }

    dashboard_ = new Dashboard(*controller_, prefs_, *clock_, page);
    dashboard_->setObjectName(QStringLiteral("watchDashboard"));
    // A bar that is always there keeps the columns' height the same whether or not they overflow
    // the width.
    dashboard_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    addColumn_ = new AddColumnButton;
    connect(addColumn_, &QAbstractButton::clicked, this, [this] { detached(addColumn(), "add column"); });
    dashboard_->setTrailingWidget(addColumn_);
    dashboard_->setColumns(prefs_.dashboardColumns());
    // Columns travel one way. The edit, remove and move handlers below write to the preferences
    // only, and the dashboard takes the new list from this signal, so changes made elsewhere
    // arrive by the same road.
    connect(&prefs_, &SavedPrefsStore::dashboardColumnsChanged, this, [this] {
        dashboard_->setColumns(prefs_.dashboardColumns());
        refresh();
    });
    // Bindings and presets decide whether the channel's layout counts as unsaved, so a change to
    // either has to redraw the dot on the layout button.
    connect(&prefs_, &SavedPrefsStore::channelLayoutBindingsChanged, this, &WatchScreen::refresh);
    connect(&prefs_, &SavedPrefsStore::layoutPresetsChanged, this, &WatchScreen::refresh);
    connect(dashboard_, &Dashboard::editRequested, this,
        [this](const ColumnConfig& column) { detached(editColumn(column), "edit column"); });
    connect(dashboard_, &Dashboard::removeRequested, this,
        [this](const QString& id) { detached(prefs_.removeColumn(id), "remove column"); });
    connect(dashboard_, &Dashboard::moveRequested, this,
        [this](int from, int to) { detached(prefs_.moveColumn(from, to), "move column"); });
    column->addWidget(dashboard_, 1);
    return page;
}

// ---- derived answers -------------------------------------------------------------------------------------

WatchSessionView WatchScreen::sessionView() const
{
    WatchSessionView view;
    view.status = controller_->status();
    view.paused = controller_->paused();
    // While the markers say that the controller's resolution is not the current one, the view
    // carries none. The title then falls back, and the player gets no video and no subscribe
    // action.
    if (markers_.resolutionIsCurrent())
        view.resolution = controller_->resolution();
    view.replayLabel = controller_->replayLabel();
    view.messageCount = controller_->allMessages().size();
    return view;
}

QString WatchScreen::headerTitle(const WatchSessionView& view)
{
    // A resolution without a title is not enough: the replay's label is tried next and the app's
    // name last. A replay labelled "Friday" with no resolved title therefore shows "Friday".
    if (view.resolution && view.resolution->title)
        return *view.resolution->title;
    if (view.replayLabel)
        return *view.replayLabel;
    return QStringLiteral("Corvalis");
}

bool WatchScreen::channelHasUnsavedLayout() const
{
    const QString key = channelId();
    if (key.isEmpty())
        return false;
    // A channel without a bound preset has nothing to compare with and never counts as unsaved.
    // With one, the current layout is compared with the preset's.
    const auto preset = prefs_.presetIdForChannel(key);
    return preset && !prefs_.currentLayoutMatchesPreset(*preset);
}

WatchHeaderState WatchScreen::headerState() const
{
    const WatchSessionView view = sessionView();
    WatchHeaderState s;
    s.status = view.status;
    s.paused = view.paused;
    s.hasResolution = view.resolution.has_value();
    s.isLive = view.isLive();
    s.hasFeed = view.hasFeed();
    s.hasMessages = view.messageCount > 0;
    // The player is made late in build() and deleted in the destructor, so its pointer is tested
    // first.
    s.videoShown = video_ && video_->mode() != VideoMode::hidden;
    s.sharing = sharing_;
    s.liked = markers_.liked();
    s.unsavedLayout = channelHasUnsavedLayout();
    s.flaggedCount = int(controller_->flaggedMessages().size());
    s.sendingToDisplay = display_ && display_->sendToDisplay();
    return s;
}

bool WatchScreen::isSearchPending() const { return searchDebounce_ && searchDebounce_->isPending(); }

QWidget* WatchScreen::headerButton(WatchAction action) const
{
    // The strip's own list of shown actions is asked, not the widget's visibility, so the answer
    // does not depend on whether the window is on screen. An action without a button gives null.
    QWidget* button = headerButtons_.value(action);
    return button && strip_->isShown(button) ? button : nullptr;
}

QList<WatchAction> WatchScreen::shownActions() const
{
    QList<WatchAction> out;
    // Walks the enum by number, so WatchAction has to run without gaps from 0 with clear as its
    // last value; an action placed after clear would be left out.
    for (int i = 0; i <= int(WatchAction::clear); ++i) {
        if (headerButton(WatchAction(i)))
            out.append(WatchAction(i));
    }
    return out;
}

QString WatchScreen::pageName() const
{
    QWidget* current = pages_->currentWidget();
    if (current == idlePage_)
        return QStringLiteral("idle");
    if (current == connectingPage_)
        return QStringLiteral("connecting");
    if (current == errorMessage_)
        return QStringLiteral("error");
    return QStringLiteral("columns");
}

StatusBanner* WatchScreen::shownBanner() const
{
    if (pages_->currentWidget() != columnsPage_)
        return nullptr;
    for (StatusBanner* banner : { quotaBanner_, endedBanner_, commentsBanner_, replayBanner_ }) {
        // isHidden() is true only for a widget hidden explicitly. isVisible() would also be false
        // for the right banner while the window itself is not shown.
        if (!banner->isHidden())
            return banner;
    }
    return nullptr;
}

// ---- following the session ------------------------------------------------------------------------------

void WatchScreen::onChanged()
{
    // The markers take the status first, because sessionView asks them whether the resolution is
    // current.
    markers_.noteStatus(controller_->status());
    const WatchSessionView view = sessionView();
    const WatchSessionMarkers::Steps steps
        = markers_.onChanged(view, prefs_.autoLike() && prefs_.writeFeaturesEnabled());
    // These steps belong to the start of a live video, not to every change, and the markers decide
    // when that is. The like and the layout are optional values, each naming what it is for.
    if (steps.newLiveVideo) {
        scheduler_->onConnected();
        if (steps.autoLike)
            detached(maybeAutoLike(*steps.autoLike), "auto-like");
        if (steps.applyLayoutFor)
            detached(maybeApplyChannelLayout(*steps.applyLayoutFor), "channel layout");
    }
    // Comes after onConnected, so for a new live video the schedule is worked out from the new
    // connection. It runs on every change, since the scheduler depends on the live state.
    scheduler_->reschedule();
    keepAwake_->setFeedActive(view.isLive());
    // Leaving the ended state, for example by connecting to another video, takes down the offer to
    // save the previous chat.
    if (view.status != ChatStatus::ended) {
        if (NoticeHost* notices = NoticeHost::of(this))
            notices->withdraw(this);
    }
    if (steps.offerEndSave)
        offerEndSave();
    remineTopics();
    if (display_)
        display_->maybePush();
    // Comes last, so the page is drawn with the markers and topics as updated above.
    refresh();
}

void WatchScreen::onSchedulerChanged() { refresh(); }

QCoro::Task<void> WatchScreen::maybeAutoLike(QString videoId)
{
    // Taken before the first suspension: afterwards the screen may be gone, and this must not be
    // used until self has been tested.
    QPointer<WatchScreen> self(this);
    try {
        co_await writer().rateVideo(QStringLiteral("like"), videoId);
    } catch (...) {
        // An auto-like that fails is not worth a word: the user did not ask for this one.
        co_return;
    }
    if (!self)
        co_return;
    markers_.setLiked(true);
    refresh();
}

QCoro::Task<void> WatchScreen::maybeApplyChannelLayout(QString channelId)
{
    // A channel without a bound preset keeps the columns it has. Nothing of the screen is read
    // after the await, so no QPointer is needed.
    if (const auto preset = prefs_.presetIdForChannel(channelId))
        co_await prefs_.applyLayoutPreset(*preset);
}

void WatchScreen::offerEndSave()
{
    // The notice keeps this closure while it is up, and the page may be closed in that time; a
    // press of "Save" then does nothing.
    QPointer<WatchScreen> self(this);
    // The offer is this session's: it goes when the page is left, a sheet opens or another session starts.
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->showFor(this,
            Notice { QStringLiteral("This stream has ended — “%1”. Save its chat to reopen later?")
                         .arg(feedTitle()),
                kEndSaveNotice, QStringLiteral("Save"), [self] {
                    if (self)
                        detached(self->saveChat(), "save");
                } });
}

void WatchScreen::remineTopics()
{
    const QList<ChatMessage> feed = controller_->allMessages();
    // An empty feed drops the old topics at once, without waiting for the mining gap.
    if (feed.isEmpty()) {
        if (!topics_.isEmpty())
            topics_.clear();
        return;
    }
    // With a run at 10.0 s, a change at 14.9 s is 4,900,000 µs later, under the 5,000,000 of the
    // gap, and keeps the old chips; one at 15.0 s mines again. No timer catches up afterwards, so
    // the topics wait for the next change that comes late enough.
    const Timestamp now = clock_->now();
    if (lastMinedAt_ && now.micros() - lastMinedAt_->micros() < std::chrono::microseconds(kMiningGap).count())
        return;
    lastMinedAt_ = now;
    QSet<QString> authors;
    for (const ChatMessage& message : feed)
        authors.insert(message.authorName);
    // Held in a named list so that begin() and end() below belong to the same container; two
    // separate calls would give iterators into two temporaries.
    const QStringList ignored = prefs_.ignoredTopics().toList();
    topics_ = TopicMiner::mine(feed, authors, QSet<QString>(ignored.begin(), ignored.end()));
}

void WatchScreen::refresh()
{
    // Rebuilds everything from the session and the screen's own fields and keeps no state about
    // what changed, so any handler may call it, and calling it twice does no harm.
    const WatchSessionView view = sessionView();
    refreshHeader(view);
    bar_->setHasFeed(view.hasFeed());
    favouritesSlot_->setVisible(view.status == ChatStatus::idle || view.status == ChatStatus::error);
    // The row stays while a word is chosen even if nothing is mined any more; otherwise the filter
    // would remain on with no chip left to turn it off.
    chips_->setVisible(view.hasFeed() && (!topics_.isEmpty() || !selectedTopics_.isEmpty()));
    if (!chips_->isHidden())
        chips_->setState(topics_, selectedTopics_, !selectedTopics_.isEmpty());
    refreshBody(view);
    composerSlot_->setVisible(view.isLive());
    if (video_) {
        video_->setVideo(view.resolution ? view.resolution->videoId : QString());
        video_->setLiked(markers_.liked());
        QPointer<WatchScreen> self(this);
        // An empty function takes the like action away from the player, so it is offered only
        // while the chat is live.
        video_->setLikeAction(view.isLive() ? std::function<void()>([self] {
            if (self)
                detached(self->toggleLike(), "like");
        })
                                            : std::function<void()>());
        // The closure asks the controller for the resolution when it is pressed, not now, so it
        // acts on the video that is current at that moment.
        video_->setSubscribeAction(view.resolution ? std::function<void()>([self] {
            if (self)
                detached(subscribeCurrentChannel(self.data(), self->controller_->resolution(), self->prefs_,
                             self->writer(), self->options_.consentAsk),
                    "subscribe");
        })
                                                   : std::function<void()>());
    }
}

// The event is only observed and still reaches the label. The filter runs before the label has
// handled it, so the cutting is put off to the next turn of the event loop.
bool WatchScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The look may change the title's font as well as its width.
    if (watched == titleBar_->titleLabel()
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange))
        QTimer::singleShot(0, this, &WatchScreen::elideTitle);
    return QWidget::eventFilter(watched, event);
}

void WatchScreen::elideTitle()
{
    QLabel* title = titleBar_->titleLabel();
    // One line, cut with an ellipsis; the whole title stays in the tooltip.
    const QString shown
        = title->fontMetrics().elidedText(fullTitle_, Qt::ElideRight, std::max(0, title->width()));
    // Setting a label's text can start another layout round and with it another resize, which
    // would lead back here. Equal text is left alone so that the rounds come to an end.
    if (title->text() != shown)
        title->setText(shown);
    // A title that fits needs no tooltip, and the empty string removes an earlier one.
    title->setToolTip(shown == fullTitle_ ? QString() : fullTitle_);
}

void WatchScreen::refreshHeader(const WatchSessionView& view)
{
    // The title is cut again here only when its text changed; changes of width come through
    // eventFilter.
    if (QString title = headerTitle(view); fullTitle_ != title) {
        fullTitle_ = std::move(title);
        elideTitle();
    }
    const WatchHeaderState state = headerState();
    const QList<WatchActionLook> looks = watchHeaderActions(state);
    hollin::setTextColour(liveDot_->label(), hollin::HollinThemes::current().titleBarForeground);
    QList<QWidget*> shown;
    for (const WatchActionLook& look : looks) {
        // The layout and flagged buttons draw their own looks from a single value. The other icon
        // buttons take icon, tooltip and colour from the action's look. The live dot is a plain
        // QWidget, so the cast gives null and it is merely shown.
        QWidget* widget = headerButtons_.value(look.action);
        shown.append(widget);
        if (look.action == WatchAction::layout) {
            layoutButton_->setUnsaved(state.unsavedLayout);
        } else if (look.action == WatchAction::flagged) {
            flaggedButton_->setCount(state.flaggedCount);
        } else if (auto* button = qobject_cast<HeaderIconButton*>(widget)) {
            QColor colour;
            if (look.highlighted) {
                // Sharing is drawn green and other highlighted actions in the primary colour. The
                // video action is then set back to an invalid colour, which setLook draws as the
                // header's own.
                colour = look.action == WatchAction::share ? QColor::fromRgb(WatchColours::kSharingGreen)
                                                           : hollin::role(hollin::ColourRole::primary);
                // The title bar may be dark on a light look; the primary colour is kept for the bar's own.
                if (look.action == WatchAction::video)
                    colour = QColor();
            }
            button->setLook(look.icon, look.tooltip, colour);
            if (look.action == WatchAction::donations) {
                const qsizetype count = controller_->donationCount();
                // The empty string stands for no badge, so zero donations show none instead of a
                // "0".
                button->setBadge(count > 0 ? badgeCount(count) : QString());
            }
        }
    }
    strip_->setShown(shown);
    // setLook may have changed the tooltip under which an overflowed action is listed in the "More
    // actions" menu, so the strip is placed again even when the same actions are shown.
    if (!strip_->overflowed().isEmpty())
        strip_->relayout();
}

void WatchScreen::refreshBody(const WatchSessionView& view)
{
    // The defaults are the columns without a banner, which is just what a live chat shows; the
    // cases below change only what differs.
    QWidget* page = columnsPage_;
    StatusBanner* banner = nullptr;
    switch (view.status) {
    case ChatStatus::idle:
        page = idlePage_;
        break;
    case ChatStatus::connecting:
        page = connectingPage_;
        break;
    case ChatStatus::error:
        page = errorMessage_;
        errorMessage_->setMessage(controller_->error().value_or(QStringLiteral("Unknown error.")));
        break;
    case ChatStatus::live:
        break;
    case ChatStatus::ended:
        banner = endedBanner_;
        break;
    case ChatStatus::quotaExceeded:
        banner = quotaBanner_;
        break;
    case ChatStatus::vodComments: {
        banner = commentsBanner_;
        // The cursor says whether more comments can be fetched. While loading, the ring replaces
        // the button; with a cursor the button reads "Load the rest"; without one it reads "All
        // loaded" and is disabled.
        const bool loading = controller_->loadingComments();
        const bool hasMore = controller_->cursor().has_value();
        commentsBanner_->setText(WatchBannerTexts::comments(loading, hasMore, view.messageCount));
        commentsBanner_->setBusy(loading);
        if (loading)
            commentsBanner_->setButton({});
        else if (hasMore)
            commentsBanner_->setButton(QStringLiteral("Load the rest"), true);
        else
            commentsBanner_->setButton(QStringLiteral("All loaded"), false);
        break;
    }
    case ChatStatus::replayImport:
        banner = replayBanner_;
        replayBanner_->setText(WatchBannerTexts::replay(view.replayLabel, view.messageCount));
        break;
    }
    // A null banner matches none of the four, so all of them are hidden.
    for (StatusBanner* b : { quotaBanner_, endedBanner_, commentsBanner_, replayBanner_ })
        b->setVisible(b == banner);
    if (pages_->currentWidget() != page)
        pages_->setCurrentWidget(page);
    if (video_)
        video_->raise();

    // Reply and moderation only while the chat is live, paused or not.
    const bool live = view.status == ChatStatus::live;
    // The handlers are replaced only when live begins or ends, not on every refresh.
    // columnActionsLive_ remembers which set the dashboard has now.
    if (live != columnActionsLive_) {
        columnActionsLive_ = live;
        if (live) {
            QPointer<WatchScreen> self(this);
            dashboard_->setActions(
                [self](const ChatMessage& m) {
                    if (self)
                        self->reply(m);
                },
                [self](const ChatMessage& m) {
                    if (self)
                        self->moderate(m);
                });
        } else {
            // Empty functions take both actions away from the columns.
            dashboard_->setActions({}, {});
        }
    }
}

// ---- connecting ------------------------------------------------------------------------------------------

QCoro::Task<void> WatchScreen::connectFromBar()
{
    const QString text = bar_->urlField()->text().trimmed();
    if (text.isEmpty())
        co_return;
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // Opening a video may replace this page, so the screen can be gone when the wait ends.
    QPointer<WatchScreen> self(this);
    // Stays false when there is neither an opener in the options nor a repository; the controller
    // then connects on this page.
    bool routed = false;
    if (options_.openVideo)
        routed = co_await options_.openVideo(this, text);
    else if (repository_)
        routed = co_await openVideoRouted(this, *repository_, text);
    if (!self)
        co_return;
    if (!routed) {
        co_await controller_->connect(text);
        co_return;
    }
    // The router kept this page when the video is the one it is keyed by: the page is still the one shown.
    // Its session is that video's unless the user has since cleared it, stopped it or it failed or ended.
    if (!isShown(self) || !isVisible())
        co_return;
    // The id in the route wins over what was typed. If a full video URL was typed and the route
    // reads video=abc, watchAgain gets "abc" as the video and the URL as the input. Without a
    // router, or without that query value, the typed text serves as both.
    QString video = text;
    if (Router* router = Router::of(this)) {
        if (router->currentLocation().path != QLatin1String("/watch"))
            co_return;
        video = router->currentLocation().queryValue(u"video").value_or(text);
    }
    watchAgain(video, text);
}

void WatchScreen::watchAgain(const QString& video, const QString& input)
{
    // The session may know its video by the resolved id, by the text that was typed or by the id
    // from the route, so a match with any of the three counts as the same video.
    const auto resolution = controller_->resolution();
    const bool same = (resolution && resolution->videoId == video) || controller_->lastInput() == input
        || controller_->lastInput() == video;
    const ChatStatus status = controller_->status();
    // Pressing Watch on a paused chat means going on with it, so it is resumed without a new
    // connection.
    if (same && status == ChatStatus::live && controller_->paused()) {
        detached(controller_->resume(), "resume");
        return;
    }
    // Other states, such as ended, error or quotaExceeded, do not count as running, so pressing
    // Watch on the same video connects again. For the same video with its comments already shown,
    // nothing happens.
    const bool running
        = status == ChatStatus::live || status == ChatStatus::connecting || status == ChatStatus::vodComments;
    if (same && running)
        return;
    detached(controller_->connect(video), "connect");
}

void WatchScreen::connectVideoId(const QString& videoId)
{
    bar_->urlField()->clear();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    detached(controller_->connect(videoId), "connect");
}

// ---- search and topics ----------------------------------------------------------------------------------

SearchDebouncer& WatchScreen::searchDebounce()
{
    // Made on the first use. isSearchPending and clearChat test the pointer instead of calling
    // this, so they do not create a debouncer just to ask or reset it.
    if (!searchDebounce_) {
        searchDebounce_ = std::make_unique<SearchDebouncer>([this](const QString& query) { onSearch(query); },
            clock_, SearchDebouncer::kMinChars, SearchDebouncer::kDelay);
    }
    return *searchDebounce_;
}

void WatchScreen::onSearch(const QString& query)
{
    // The same query again would only filter the columns to the same result.
    if (query == search_)
        return;
    search_ = query;
    dashboard_->setSearchText(search_);
    refresh();
}

void WatchScreen::clearSearch()
{
    // Reset, not cancel: typing the same text again must filter again.
    searchDebounce().reset();
    {
        // Blocks the bar's signals while the field is emptied, so that the change does not come
        // back as searchChanged and start the debouncer again.
        const QSignalBlocker quiet(bar_);
        bar_->searchField()->clear();
    }
    bar_->clearSearchAction()->setVisible(false);
    // The empty search is applied at once, without the debouncer's delay.
    search_.clear();
    dashboard_->setSearchText(search_);
    refresh();
}

void WatchScreen::toggleTopic(const QString& label)
{
    // Chosen words are kept in lower case, in the order they were chosen. Tapping "Goal" finds no
    // "goal" to remove and so appends it; a second tap removes it again.
    const QString word = label.toLower();
    if (!selectedTopics_.removeOne(word))
        selectedTopics_.append(word);
    dashboard_->setSelectedTopics(QSet<QString>(selectedTopics_.begin(), selectedTopics_.end()));
    refresh();
}

void WatchScreen::ignoreTopic(const QString& label)
{
    const QString word = label.toLower();
    // The store takes the word at once and persists afterwards.
    detached(prefs_.ignoreTopic(word), "ignore topic");
    // An ignored word that stayed chosen would come back as a chip, since composeTopicChips
    // appends chosen words that are no longer mined.
    selectedTopics_.removeOne(word);
    dashboard_->setSelectedTopics(QSet<QString>(selectedTopics_.begin(), selectedTopics_.end()));
    // Without this reset remineTopics could return early for up to five seconds and leave the
    // ignored topic in the row.
    lastMinedAt_.reset();
    remineTopics();
    refresh();
}

void WatchScreen::clearTopics()
{
    selectedTopics_.clear();
    dashboard_->setSelectedTopics({});
    refresh();
}

// ---- clearing, pausing, the player -----------------------------------------------------------------------

void WatchScreen::clearChat()
{
    // Needs sharing_ as it was, so it comes before the flag is cleared below.
    if (sharing_) {
        if (const auto uid = signedInUid()) {
            if (PresenceRepository* p = presence())
                detached(p->stopSharing(*uid), "stop sharing");
        }
    }
    // Automatic messages are switched off before the session goes, so they do not carry over to
    // the next video.
    scheduler_->setArmed(false);
    // Notifies at once: the change handler runs before the markers are reset below.
    controller_->clearSession();
    bar_->urlField()->clear();
    markers_.clear();
    sharing_ = false;
    // The player is hidden here; toggleVideo shows it again on request.
    if (video_)
        video_->setMode(VideoMode::hidden);
    if (searchDebounce_)
        searchDebounce_->reset();
    {
        const QSignalBlocker quiet(bar_);
        bar_->searchField()->clear();
    }
    search_.clear();
    dashboard_->setSearchText(search_);
    topics_.clear();
    selectedTopics_.clear();
    dashboard_->setSelectedTopics({});
    // Lets the next feed be mined at its first change, however soon after this one it starts.
    lastMinedAt_.reset();
    // The refresh run from clearSession still saw the old markers, topics and sharing state, so
    // the page is drawn once more.
    refresh();
}

void WatchScreen::toggleVideo()
{
    video_->setMode(toggledVideoMode(video_->mode()));
    refresh();
}

void WatchScreen::togglePause()
{
    if (controller_->paused())
        detached(controller_->resume(), "resume");
    else
        controller_->pause();
}

// ---- like, share, sheets ---------------------------------------------------------------------------------

QCoro::Task<void> WatchScreen::toggleLike()
{
    const auto resolution = controller_->resolution();
    if (!resolution || resolution->videoId.isEmpty())
        co_return;
    // Copied before the first wait, so the rating goes to the video that was current at the click
    // even if the session changes while the consent question is open.
    const QString videoId = resolution->videoId;
    QPointer<WatchScreen> self(this);
    const bool granted = co_await ensureWriteFeaturesConsent(
        this, prefs_, QStringLiteral("like this video"), options_.consentAsk);
    if (!granted || !self)
        co_return;
    // Read after the consent question, so the rating sent is the opposite of the state at that
    // moment.
    const bool wasLiked = markers_.liked();
    // The failure is only noted in the handlers and reported after self has been tested, because
    // the screen may have gone during the request.
    std::optional<QString> failure;
    try {
        const QString rating = wasLiked ? QStringLiteral("none") : QStringLiteral("like");
        co_await writer().rateVideo(rating, videoId);
    } catch (const YoutubeWriteException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QStringLiteral("Could not like: ") + errorText(error);
    }
    if (!self)
        co_return;
    if (failure) {
        notice(*failure);
        co_return;
    }
    // The marker flips only after the request succeeded, so a failed like leaves the button as it
    // was.
    markers_.setLiked(!wasLiked);
    notice(wasLiked ? QStringLiteral("Like removed") : QStringLiteral("Liked — thanks!"));
    refresh();
}

QCoro::Task<void> WatchScreen::toggleShare()
{
    const auto resolution = controller_->resolution();
    const auto uid = signedInUid();
    PresenceRepository* p = presence();
    // Sharing needs a video, a signed-in user and a presence repository; without any one of them
    // the click does nothing.
    if (!resolution || !uid || !p)
        co_return;
    QPointer<WatchScreen> self(this);
    // Remembered before the request, so the action sent and the state set afterwards agree.
    const bool wasSharing = sharing_;
    try {
        if (wasSharing)
            co_await p->stopSharing(*uid);
        else
            co_await p->share(*uid, *resolution);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[watch] sharing failed:" << error.what();
        // sharing_ is left alone on a failure, so the header keeps showing the state before the
        // click.
        co_return;
    }
    if (!self)
        co_return;
    sharing_ = !wasSharing;
    // Kept for the destructor, which has to stop the sharing for this user without looking
    // anything up.
    sharingUid_ = *uid;
    sharingPresence_ = p;
    refresh();
}

QCoro::Task<void> WatchScreen::showWhatsLive()
{
    QPointer<WatchScreen> self(this);
    // Here self is a capture and lives in the lambda object, not in the coroutine frame, so that
    // object must last as long as the coroutine it starts. It is moved into suppressVideoDuring
    // instead of being called on the spot. The other sheets on this page follow the same pattern.
    auto sheet = [self]() -> QCoro::Task<void> {
        if (self)
            co_await showWhatsLiveSheet(self);
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    co_await std::move(shown);
}

void WatchScreen::addAuthorColumn(const QString& name, bool includeMentions)
{
    const ColumnConfig column = prefs_.buildAuthorColumn(name, includeMentions);
    QPointer<WatchScreen> self(this);
    detached(
        [](QPointer<WatchScreen> self, SavedPrefsStore* prefs, ColumnConfig column,
            QString name) -> QCoro::Task<void> {
            // The store is reached through its own pointer, not through the screen, so only the
            // notice afterwards depends on the page still being there.
            co_await prefs->addColumn(column);
            if (self)
                self->notice(QStringLiteral("Added a column for ") + name);
        }(self, &prefs_, column, name),
        "add author column");
}

QCoro::Task<void> WatchScreen::showParticipants()
{
    QPointer<WatchScreen> self(this);
    auto sheet = [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        // The sheet calls this later, possibly more than once, so it tests the screen on each
        // call.
        AddColumnAction addColumn = [self](const QString& name, bool includeMentions) {
            if (self)
                self->addAuthorColumn(name, includeMentions);
        };
        co_await showParticipantsSheet(self, *self->controller_, self->prefs_, std::move(addColumn));
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    co_await std::move(shown);
}

QCoro::Task<void> WatchScreen::showDonations()
{
    QPointer<WatchScreen> self(this);
    // The title is taken when the sheet is asked for, so a session that changes underneath does
    // not rename it. It stays empty for a replay without a resolution.
    std::optional<QString> title;
    if (const auto resolution = controller_->resolution())
        title = resolution->title;
    auto sheet = [self, title]() -> QCoro::Task<void> {
        if (self)
            co_await showDonationsSheet(self, *self->controller_, title);
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    co_await std::move(shown);
}

// ---- the display -----------------------------------------------------------------------------------------

void WatchScreen::toggleSendToDisplay(bool on)
{
    if (display_)
        display_->setSendToDisplay(on);
    refresh();
}

void WatchScreen::chooseDisplaySource(const QString& source)
{
    if (display_)
        display_->setSource(source);
    refresh();
}

QCoro::Task<void> WatchScreen::showDisplayMenu()
{
    // Made without a parent. It belongs to this function until showBottomSheet receives it near
    // the end.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("displayMenu"));
    auto* column = new QVBoxLayout(content);
    hollin::setMargins(column, 8, 8, 8, 16);
    QPointer<WatchScreen> self(this);

    auto* sendRow = new hollin::HollinListRow(QStringLiteral("Send to display"),
        QStringLiteral("Show the chosen messages live on another screen"), content);
    sendRow->setObjectName(QStringLiteral("displaySendRow"));
    sendRow->setLeadingIcon(QStringLiteral("cast"));
    auto* toggle = new hollin::HollinSwitch(QStringLiteral("Send to display"), sendRow);
    toggle->setCheckable(true);
    sendRow->setTrailing(toggle);
    column->addWidget(sendRow);

    auto* sources = new QWidget(content);
    auto* sourceColumn = new QVBoxLayout(sources);
    sourceColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sources);

    // Rebuilt from the pusher whenever a control changes.
    auto rebuild = std::make_shared<std::function<void()>>();
    *rebuild = [self, content, toggle, sources, sourceColumn, weak = std::weak_ptr(rebuild)] {
        // The function refers to itself only through a weak pointer, because a shared one would
        // form a cycle and never be freed. The strong reference is held by the toggle's connection
        // below, so the function lives as long as that connection.
        if (!self)
            return;
        DisplayPusher* pusher = self->display_.get();
        const bool on = pusher && pusher->sendToDisplay();
        {
            // Setting the switch would otherwise emit toggled and lead back into this rebuild. It
            // also shows the true state: switched on while there is no pusher, the switch goes
            // back to off here.
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(on);
        }
        // The row whose click led here goes once its signal is done.
        while (QLayoutItem* item = sourceColumn->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // Hidden at once, because deleteLater leaves the widget in place until the event
                // loop runs, and the old rows would show beside the new ones. takeAt hands over
                // only the layout item, which is deleted separately.
                widget->hide();
                widget->deleteLater();
            }
            delete item;
        }
        sources->setVisible(on);
        if (!on || !pusher)
            return;
        sourceColumn->addWidget(new hollin::HollinDivider(sources));
        auto* label = new QLabel(QStringLiteral("Show on the display"), sources);
        hollin::setType(label, hollin::TypeRole::titleSmall);
        sourceColumn->addWidget(label);
        for (const DisplaySourceChoice& choice : pusher->sourceChoices()) {
            auto* radio = new QRadioButton(hollin::mnemonicFree(choice.label), sources);
            radio->setChecked(choice.value == pusher->source());
            QObject::connect(radio, &QRadioButton::clicked, content, [self, value = choice.value, weak] {
                if (!self)
                    return;
                // The source is stored before the rebuild, which reads it back from the pusher to
                // check the right button.
                self->chooseDisplaySource(value);
                if (const auto again = weak.lock())
                    (*again)();
            });
            sourceColumn->addWidget(radio);
        }
    };
    connect(toggle, &QAbstractButton::toggled, content, [self, rebuild](bool on) {
        if (!self)
            return;
        self->toggleSendToDisplay(on);
        (*rebuild)();
    });
    // A click anywhere on the row flips the switch, and its toggled signal then does the work, so
    // both ways in share one path.
    connect(sendRow, &QAbstractButton::clicked, content, [toggle] { toggle->toggle(); });

    column->addWidget(new hollin::HollinDivider(content));
    // The address is built from pointer and length, so it does not rely on a terminating zero.
    const QString address
        = QString::fromUtf8(build::kDisplayPageUrl.data(), qsizetype(build::kDisplayPageUrl.size()));
    auto* linkRow = new hollin::HollinListRow(QStringLiteral("Copy display link"), address, content);
    linkRow->setObjectName(QStringLiteral("displayLinkRow"));
    linkRow->setLeadingIcon(QStringLiteral("link"));
    connect(linkRow, &QAbstractButton::clicked, content, [self, content, address] {
        QGuiApplication::clipboard()->setText(address);
        if (BottomSheet* sheet = BottomSheet::of(content))
            sheet->finish();
        if (self)
            self->notice(QStringLiteral(
                "Display link copied — open it in a browser on another screen (sign in as this account)."));
    });
    column->addWidget(linkRow);
    auto* note = new QLabel(
        QStringLiteral("Open the link in a browser window on any monitor or device (signed in as "
                       "this account) and place it where you like — the window stays where "
                       "you put it."),
        content);
    note->setWordWrap(true);
    hollin::setType(note, hollin::TypeRole::bodySmall);
    hollin::setTextRole(note, hollin::ColourRole::onSurfaceVariant);
    column->addWidget(note);
    (*rebuild)();

    // If the screen went before the sheet could open, nobody else owns the content, so it is
    // deleted here.
    auto sheet = [self, content]() -> QCoro::Task<void> {
        if (self)
            co_await showBottomSheet(self, content);
        else
            delete content;
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    co_await std::move(shown);
}

// ---- the columns -----------------------------------------------------------------------------------------

QCoro::Task<void> WatchScreen::editColumn(ColumnConfig column)
{
    QPointer<WatchScreen> self(this);
    auto sheet = [self, column]() -> QCoro::Task<std::optional<ColumnConfig>> {
        if (!self)
            co_return std::nullopt;
        auto editor = showColumnEditor(self, std::optional<ColumnConfig>(column), self->prefs_);
        co_return co_await std::move(editor);
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    const std::optional<ColumnConfig> edited = co_await std::move(shown);
    // An editor closed without a result changes nothing. prefs_ is read through the screen, so
    // self has to be alive as well.
    if (edited && self)
        co_await prefs_.updateColumn(*edited);
}

QCoro::Task<void> WatchScreen::addColumn()
{
    QPointer<WatchScreen> self(this);
    auto sheet = [self]() -> QCoro::Task<std::optional<ColumnConfig>> {
        if (!self)
            co_return std::nullopt;
        // No column is passed in, so the editor starts a new one, and its result is added instead
        // of replacing an existing column.
        auto editor = showColumnEditor(self, std::nullopt, self->prefs_);
        co_return co_await std::move(editor);
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    const std::optional<ColumnConfig> created = co_await std::move(shown);
    if (created && self)
        co_await prefs_.addColumn(*created);
}

// ---- saving, saved chats, replays ------------------------------------------------------------------------

QCoro::Task<void> WatchScreen::saveChat()
{
    // The messages are taken as they are at the click. Those that arrive while the file is written
    // are neither in it nor in the count in the notice.
    const QList<ChatMessage> messages = controller_->allMessages();
    if (messages.isEmpty()) {
        notice(QStringLiteral("Nothing to save yet."));
        co_return;
    }
    const QString title = feedTitle();
    const Timestamp now = clock_->now();
    const auto resolution = controller_->resolution();
    // The id is made from the video id, or the title for a replay, and the time in milliseconds:
    // 1,700,000,000,123,456 µs becomes 1,700,000,000,123.
    const QString id = SavedChatStore::newId(resolution ? resolution->videoId : title, now.micros() / 1000);
    QPointer<WatchScreen> self(this);
    // The store outlives the screen: a chat whose file was written is listed even when the screen went
    // while it was written (its member would then be read from freed memory).
    SavedPrefsStore& prefs = prefs_;
    try {
        // The file is written before the entry is recorded, so a failed write leaves no entry that
        // opens nothing. The shared id is what openSavedChat later loads the file by.
        co_await savedChats_->save(id, messages);
        RecentSavedChat entry;
        entry.id = id;
        entry.title = title;
        entry.messageCount = messages.size();
        entry.savedAt = now.toUtc().toIso();
        co_await prefs.recordSavedChat(entry);
    } catch (const std::exception& error) {
        if (self)
            notice(QStringLiteral("Could not save: ") + errorText(error));
        co_return;
    }
    if (self)
        notice(QStringLiteral("Saved %1 messages. Reopen it later from “Saved chats”.").arg(messages.size()));
}

QCoro::Task<void> WatchScreen::openSavedChat(RecentSavedChat entry)
{
    QPointer<WatchScreen> self(this);
    // Stays empty if loading throws. A missing, unreadable or empty chat is then answered with the
    // same notice, and the current session is left alone.
    std::optional<QList<ChatMessage>> messages;
    try {
        messages = co_await savedChats_->load(entry.id);
    } catch (const std::exception& error) {
        qDebug().noquote() << "[watch] saved chat unreadable:" << error.what();
    }
    if (!self)
        co_return;
    if (!messages || messages->isEmpty()) {
        notice(QStringLiteral("“") + entry.title
            + QStringLiteral(
                "” was saved on another device — its messages aren’t on this one. Saved chats stay "
                "on the device you saved them on."));
        co_return;
    }
    controller_->loadReplay(*messages, entry.title);
}

QCoro::Task<void> WatchScreen::openDonationReport(DonationChannelSummary summary)
{
    if (!donations_)
        co_return;
    // The stored donations are read before a sheet is opened, so a channel with none gets a notice
    // instead of an empty sheet.
    QPointer<WatchScreen> self(this);
    const QList<ChatMessage> events = co_await donations_->loadChannel(summary.channelId);
    if (!self)
        co_return;
    if (events.isEmpty()) {
        notice(QStringLiteral("No stored donations for %1 on this device yet.")
                   .arg(summary.title && !summary.title->isEmpty() ? *summary.title
                                                                   : QStringLiteral("this channel")));
        co_return;
    }
    // The events and the channel summary are copied into the closure, so the sheet does not depend
    // on this function's variables.
    auto sheet = [self, events, summary]() -> QCoro::Task<void> {
        if (self)
            co_await showStoredDonationsSheet(self, events, summary.title);
    };
    auto shown = VideoWindow::suppressVideoDuring(video_, std::move(sheet));
    co_await std::move(shown);
}

QCoro::Task<void> WatchScreen::importReplay()
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    if (!options_.importReplay) {
        qDebug().noquote() << "[watch] no replay import flow in this build";
        co_return;
    }
    QPointer<WatchScreen> self(this);
    const bool loaded = co_await options_.importReplay(this, *controller_);
    // A cancelled or failed import answers false and skips the layout and the recent entry.
    if (loaded && self)
        co_await onTranscriptLoaded();
}

QCoro::Task<void> WatchScreen::reimportRecent(RecentTranscript transcript)
{
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    // Only the entry's name is used: the transcript has to be chosen again in the file picker that
    // follows, and the notice tells the user which one.
    notice(QStringLiteral("Re-select “") + transcript.name + QStringLiteral("” to reopen it."),
        std::chrono::milliseconds(3000));
    if (!options_.pickAndLoad)
        co_return;
    QPointer<WatchScreen> self(this);
    const bool loaded = co_await options_.pickAndLoad(this, *controller_);
    if (loaded && self)
        co_await onTranscriptLoaded();
}

QCoro::Task<void> WatchScreen::onTranscriptLoaded()
{
    QPointer<WatchScreen> self(this);
    // Transcripts share one layout key instead of having one per channel, so a layout bound to it
    // applies to every imported transcript.
    if (const auto preset = prefs_.presetIdForChannel(kTranscriptChannelKey)) {
        // Noted before the wait, so the markers already know about the layout when the store's
        // change signals reach the page.
        markers_.noteTranscriptLayout();
        co_await prefs_.applyLayoutPreset(*preset);
        if (!self)
            co_return;
    }
    const auto label = controller_->replayLabel();
    // A replay without a label has no name to be listed under, so it is opened but not recorded as
    // recent.
    if (label && !label->isEmpty()) {
        RecentTranscript transcript;
        transcript.name = *label;
        transcript.messageCount = controller_->allMessages().size();
        transcript.importedAt = clock_->now().toUtc().toIso();
        co_await prefs_.recordRecentTranscript(transcript);
        if (!self)
            co_return;
    }
    refresh();
}

// ---- helpers ---------------------------------------------------------------------------------------------

cloud::CloudAuth* WatchScreen::cloudAuth() const
{
    if (options_.auth)
        return options_.auth;
    // Looked up once and then kept; a lookup that found nothing is repeated at the next call. The
    // const_cast lets const callers such as signedInUid fill the stored pointer. During teardown
    // the lookup is skipped and whatever was found earlier is returned.
    if (!auth_ && !closing_) {
        if (AppDependencies* deps = AppDependencies::find(this))
            const_cast<WatchScreen*>(this)->auth_ = deps->platform().cloudAuth;
    }
    return auth_;
}

std::optional<QString> WatchScreen::signedInUid() const
{
    cloud::CloudAuth* auth = cloudAuth();
    if (!auth)
        return std::nullopt;
    const auto user = auth->currentUser();
    // A user with an empty id is treated as signed out, so callers never get an empty uid.
    if (!user || user->uid.isEmpty())
        return std::nullopt;
    return user->uid;
}

PresenceRepository* WatchScreen::presence() const
{
    if (options_.presence)
        return options_.presence;
    // The same caching as in cloudAuth, with the same stop during teardown.
    if (!presence_ && !closing_) {
        if (AppDependencies* deps = AppDependencies::find(this))
            const_cast<WatchScreen*>(this)->presence_ = deps->presence();
    }
    return presence_;
}

YoutubeWriteService& WatchScreen::writer()
{
    // The first call settles where the options come from for the life of the screen: those given
    // to the screen, else a token source from the platform's Google sign-in, else the defaults.
    if (!write_) {
        YoutubeApiOptions youtube;
        if (options_.youtube) {
            youtube = *options_.youtube;
        } else if (AppDependencies* deps = closing_ ? nullptr : AppDependencies::find(this);
                   deps && deps->platform().googleAuth) {
            auth::GoogleAuth* google = deps->platform().googleAuth;
            youtube.tokenForScopes
                = [google](QStringList scopes) { return google->tokenForScopes(std::move(scopes)); };
        }
        write_ = std::make_unique<YoutubeWriteService>(youtube);
    }
    return *write_;
}

void WatchScreen::notice(const QString& text, std::chrono::milliseconds duration)
{
    // Without a notice host around the page the text is dropped silently.
    if (NoticeHost* notices = NoticeHost::of(this))
        notices->show(text, duration);
}

// ---- the write actions -----------------------------------------------------------------------------------

WatchActions& WatchScreen::actions()
{
    if (!actions_) {
        WatchActionServices services;
        // The app's services come first and the screen's own options overwrite them one by one, so
        // an option replaces a single service and leaves the rest.
        if (AppDependencies* deps = AppDependencies::find(this))
            services = WatchActionServices::from(*deps);
        if (options_.youtube)
            services.youtube = *options_.youtube;
        services.signedInUid = [this] { return signedInUid(); };
        if (options_.presence)
            services.presence = options_.presence;
        if (options_.consentAsk)
            services.ask = options_.consentAsk;
        services.clock = clock_;
        actions_ = new WatchActions(prefs_, std::move(services), this);
        // The controller, scheduler and player are handed over as bare pointers. They exist once
        // build() is done, and the destructor deletes the actions before them.
        actions_->setController(controller_.get());
        actions_->setScheduler(scheduler_.get());
        actions_->setVideoWindow(video_);
        // The actions ask for the sharing state each time instead of keeping a copy, since
        // clearChat and toggleShare change it here.
        actions_->setSharingProbe([this] { return sharing_; });
        connect(actions_, &WatchActions::sharingStarted, this, [this] {
            // Sharing can also start from within the write actions. The same three fields as in
            // toggleShare are set, so the header and the stop in the destructor work for both.
            sharing_ = true;
            sharingUid_ = signedInUid().value_or(QString());
            sharingPresence_ = presence();
            refresh();
        });
    }
    return *actions_;
}

ChannelLayoutFlows& WatchScreen::layouts()
{
    // Made on first use, which is the first opening of the layout menu, and deleted in the
    // destructor before the controller and player it is given here.
    if (!layouts_) {
        layouts_ = new ChannelLayoutFlows(prefs_, this);
        layouts_->setController(controller_.get());
        layouts_->setVideoWindow(video_);
        connect(layouts_, &ChannelLayoutFlows::changed, this, &WatchScreen::refresh);
    }
    return *layouts_;
}

void WatchScreen::showLayoutMenu() { detached(layouts().showLayoutMenu(), "layout menu"); }

void WatchScreen::showFlagged() { detached(actions().showFlagged(), "flagged"); }

void WatchScreen::showAutoMessages() { detached(actions().showAutoMessages(), "auto-messages"); }

void WatchScreen::reply(const ChatMessage& message) { detached(actions().reply(message), "reply"); }

void WatchScreen::moderate(const ChatMessage& message) { detached(actions().moderate(message), "moderate"); }

QCoro::Task<std::optional<QString>> WatchScreen::autoPost(QString text)
{
    // Called by the scheduler, perhaps before anything else needed the write actions, so actions()
    // makes them if necessary. They are passed as a QPointer, which turns null if they are deleted
    // while the post is under way.
    co_return co_await WatchActions::autoPostVia(QPointer<WatchActions>(&actions()), std::move(text));
}

} // namespace corvalis

#include "moc_watch_screen.cpp"
