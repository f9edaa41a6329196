/*
 * Builds the page for reading a video's comments around one chat controller, which the screen
 * owns. A typed or given video goes to the controller, and its change signal leads to redraw,
 * which sets the header, the page in view, the columns and the video window from the current
 * state. Column changes go to the preferences store instead and come back through the store's
 * signal. Sheets and the column editor run as coroutines that hold the video window reduced while
 * they are open; since the screen can go away during a wait, they test for it before they use it
 * again.
 */
#include "app/features/comments/comments_screen.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "app/chat/youtube/youtube_write_exception.h"
#include "app/chat/youtube/youtube_write_service.h"
#include "app/core/api/user_facing_error.h"
#include "app/core/auth/google_auth.h"
#include "app/core/nav/app_nav_drawer.h"
#include "app/core/widgets/add_column_tile.h"
#include "app/core/widgets/header_actions.h"
#include "app/core/widgets/search_debouncer.h"
#include "app/core/widgets/search_field.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/comments/comments_columns_row.h"
#include "app/features/comments/comments_flagged_sheet.h"
#include "app/features/comments/comments_widgets.h"
#include "app/features/comments/reply_sheet.h"
#include "app/features/watch/dashboard/column_editor.h"
#include "app/message_list/participants_sheet.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_text_field.h"
#include "platform/icons/material_icons.h"
#include "platform/time/clock.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QAction>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace corvalis {

namespace {

const QString kPath = QStringLiteral("/comments");
const QString kLog = QStringLiteral("[comments]");

void notify(QWidget* screen, const QString& text)
{
    // Without a notice host the text is dropped.
    if (NoticeHost* notices = NoticeHost::of(screen))
        notices->show(text);
}

// A store write that nothing on screen waits for: its failure is only logged.
QCoro::Task<void> logged(QCoro::Task<void> write, QString step)
{
    // The task and the step name are taken by value, so they stay alive in this coroutine while
    // the write is awaited. A failure ends here and does not reach the caller's own await.
    try {
        co_await write;
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << step << "failed:" << error.what();
    }
}

} // namespace

// Makes the controller over a repository and leaves the rest of the set-up to the constructor that
// takes a finished controller. Without a clock in the options both use the system clock.
CommentsScreen::CommentsScreen(ChatRepository& repository, SavedPrefsStore& store,
    std::optional<QString> video, Options options, QWidget* parent)
    : CommentsScreen(std::make_unique<ChatController>(
                         repository, store, nullptr, options.clock ? *options.clock : Clock::system()),
        store, std::move(video), std::move(options), parent)
{
}

// The same set-up for a session backend and an author memory that are passed in separately.
CommentsScreen::CommentsScreen(ChatSessionBackend& backend, ChatAuthorMemory& authors, SavedPrefsStore& store,
    std::optional<QString> video, Options options, QWidget* parent)
    : CommentsScreen(std::make_unique<ChatController>(
                         backend, authors, nullptr, options.clock ? *options.clock : Clock::system()),
        store, std::move(video), std::move(options), parent)
{
}

// The common set-up. The clock is looked up in options_ and not in the parameter, which has been
// moved from by then. build() has to come before the connections and the first setColumns, because
// it creates the row and the other widgets they reach.
CommentsScreen::CommentsScreen(std::unique_ptr<ChatController> controller, SavedPrefsStore& store,
    std::optional<QString> video, Options options, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : &Clock::system())
    , controller_(std::move(controller))
    , initialVideo_(std::move(video))
{
    setObjectName(QStringLiteral("corvalisPage"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", QStringLiteral("Comments"));
    searchDebounce_ = std::make_unique<SearchDebouncer>([this](const QString& query) { onSearch(query); },
        clock_, SearchDebouncer::kMinChars, SearchDebouncer::kDelay);
    build();
    connect(controller_.get(), &ChatController::changed, this, &CommentsScreen::onChanged);
    // The row gets its columns from the store alone: adding, editing, moving and removing write to
    // the store, and this signal brings the new list back.
    connect(&store_, &SavedPrefsStore::commentColumnsChanged, this,
        [this] { row_->setColumns(store_.commentColumns()); });
    row_->setColumns(store_.commentColumns());
    // The given video is only written into the box here, which starts nothing. The session itself
    // waits for the first showEvent.
    if (initialVideo_ && !initialVideo_->isEmpty())
        videoBox_->setText(*initialVideo_);
    redraw();
}

CommentsScreen::~CommentsScreen()
{
    // The session ends here: a page still loading stops at its next check, and nothing reaches the screen.
    QObject::disconnect(controller_.get(), nullptr, this, nullptr);
    // Comes after the disconnect, so a change signalled while disposing cannot call redraw on a
    // screen that is being destroyed.
    controller_->dispose();
    searchDebounce_->dispose();
}

YoutubeApiOptions CommentsScreen::youtubeOptions() const
{
    YoutubeApiOptions youtube = options_.youtube;
    // A token function given in the options wins over the app's own sign-in. If there is neither,
    // the options go back without one. The lambda captures the sign-in object and not the screen,
    // so the result can still be used by a request that outlasts the screen.
    if (!youtube.tokenForScopes) {
        if (AppDependencies* deps = AppDependencies::find(this); deps && deps->platform().googleAuth) {
            auth::GoogleAuth* google = deps->platform().googleAuth;
            youtube.tokenForScopes
                = [google](QStringList scopes) { return google->tokenForScopes(std::move(scopes)); };
        }
    }
    return youtube;
}

void CommentsScreen::build()
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    titleBar_ = new TitleBar(QStringLiteral("Comments"), this);
    QToolButton* menu
        = titleBar_->setLeadingButton(QStringLiteral("menu"), QStringLiteral("Open navigation menu"));
    connect(menu, &QToolButton::clicked, this, [this] { AppNavDrawer::open(this, kPath); });
    QLabel* title = titleBar_->titleLabel();
    // With no minimum width and an ignored size hint, a long video title cannot push the header
    // wider. The label's width also does not follow its text, so updateTitle can set a new text
    // from a resize event without causing another resize.
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->installEventFilter(this);

    videoButton_ = titleBar_->addIconAction(QStringLiteral("videocam_off"), QStringLiteral("Hide video"));
    connect(videoButton_, &QToolButton::clicked, this, &CommentsScreen::toggleVideo);
    repliesButton_ = titleBar_->addIconAction(QStringLiteral("unfold_less"), QStringLiteral("Hide replies"));
    connect(repliesButton_, &QToolButton::clicked, this, &CommentsScreen::toggleReplies);
    participantsButton_ = titleBar_->addIconAction(QStringLiteral("people"), QStringLiteral("Who commented"));
    connect(participantsButton_, &QToolButton::clicked, this, [this] { showParticipants(); });
    flaggedButton_ = new CommentsFlaggedButton(titleBar_);
    titleBar_->addAction(flaggedButton_);
    connect(flaggedButton_, &QAbstractButton::clicked, this, [this] { showFlagged(); });
    searchButton_ = titleBar_->addIconAction(QStringLiteral("search"), QStringLiteral("Search comments"));
    connect(searchButton_, &QToolButton::clicked, this, &CommentsScreen::toggleSearch);
    clearButton_ = titleBar_->addIconAction(QStringLiteral("clear_all"), QStringLiteral("Clear"));
    connect(clearButton_, &QToolButton::clicked, this, &CommentsScreen::clear);
    titleBar_->addAction(new HeaderActions(store_, titleBar_));
    column->addWidget(titleBar_);

    auto* videoRow = new QHBoxLayout;
    hollin::setMargins(videoRow, 16, 8, 16, 8);
    hollin::setSpacing(videoRow, 8);
    videoBox_ = new QLineEdit(this);
    videoBox_->setObjectName(QStringLiteral("commentsVideoBox"));
    videoBox_->setPlaceholderText(QStringLiteral("YouTube video URL or id"));
    hollin::setMinimumHeight(videoBox_, 40);
    videoRow->addWidget(videoBox_, 1);
    connect(videoBox_, &QLineEdit::returnPressed, this, &CommentsScreen::load);
    loadButton_
        = new hollin::HollinButton(QStringLiteral("Load"), hollin::HollinButton::Variant::filled, this);
    videoRow->addWidget(loadButton_);
    connect(loadButton_, &QPushButton::clicked, this, &CommentsScreen::load);
    column->addLayout(videoRow);

    searchRow_ = new QWidget(this);
    auto* searchLayout = new QHBoxLayout(searchRow_);
    hollin::setMargins(searchLayout, 16, 0, 16, 8);
    searchBox_ = new QLineEdit(searchRow_);
    searchBox_->setObjectName(QStringLiteral("commentsSearchBox"));
    searchBox_->setPlaceholderText(QStringLiteral("Find a commenter or comment (min 3 letters)"));
    hollin::setMinimumHeight(searchBox_, 40);
    searchClear_ = addSearchFieldActions(searchBox_);
    connect(searchClear_, &QAction::triggered, this, &CommentsScreen::clearSearchBox);
    // What the user types; the screen's own emptying of the box is no search.
    connect(searchBox_, &QLineEdit::textEdited, this,
        [this](const QString& text) { searchDebounce_->onChanged(text); });
    searchLayout->addWidget(searchBox_);
    searchRow_->hide();
    column->addWidget(searchRow_);

    content_ = new QWidget(this);
    // One of four pages shows at a time, picked by the status in redraw: connecting, error, idle
    // or the feed. Running out of quota has no page of its own and uses the feed's.
    views_ = new QStackedLayout(content_);
    connectingPage_ = new QWidget(content_);
    auto* centre = new QVBoxLayout(connectingPage_);
    connecting_ = new ProgressRing(connectingPage_, 36);
    centre->addWidget(connecting_, 0, Qt::AlignCenter);
    views_->addWidget(connectingPage_);
    errorView_ = new CommentsMessage(QStringLiteral("error_outline"), hollin::ColourRole::error, content_);
    views_->addWidget(errorView_);
    idleView_ = new CommentsMessage(QStringLiteral("comment"), hollin::ColourRole::primary, content_);
    idleView_->setTexts(QStringLiteral("Read a video’s comments"),
        QStringLiteral(
            "Paste any YouTube video URL or id above, then tap Load. Comments load into wide columns "
            "— filter, search and thread them, and show or hide replies. (Ended streams open here "
            "automatically.)"));
    views_->addWidget(idleView_);
    feedView_ = buildFeedView();
    views_->addWidget(feedView_);
    column->addWidget(content_, 1);

    VideoWindowOptions videoOptions = options_.video;
    // A clock set for the video window is kept; otherwise the window runs on the same clock as the
    // screen.
    if (!videoOptions.clock)
        videoOptions.clock = clock_;
    video_ = new VideoWindow(content_, videoOptions);
    connect(video_, &VideoWindow::modeChanged, this, &CommentsScreen::onVideoModeChanged);
}

QWidget* CommentsScreen::buildFeedView()
{
    auto* view = new QWidget(content_);
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    quotaBanner_ = new CommentsStrip(QStringLiteral("hourglass_empty"), hollin::ColourRole::errorContainer,
        hollin::ColourRole::onErrorContainer, view);
    quotaBanner_->setObjectName(QStringLiteral("commentsQuotaBanner"));
    quotaBanner_->setText(
        QStringLiteral("YouTube API daily quota reached — try again after it resets (~08:00 "
                       "UK). Any loaded comments stay visible."));
    column->addWidget(quotaBanner_);
    commentsBanner_ = new CommentsBanner(view);
    connect(commentsBanner_, &CommentsBanner::loadRestRequested, this,
        [this] { controller_->refreshComments(); });
    column->addWidget(commentsBanner_);

    row_ = new CommentsColumnsRow(*controller_, store_, *clock_, view);
    QPointer<CommentsScreen> self(this);
    // This is a stored callback and not a connection, so Qt does not cut it off when the screen
    // goes; the guarded pointer does that job.
    row_->setReplyAction([self](const ChatMessage& comment) {
        if (self)
            self->reply(comment);
    });
    connect(row_, &CommentsColumnsRow::editRequested, this,
        [this](const ColumnConfig& config) { editColumn(config); });
    connect(
        row_, &CommentsColumnsRow::removeRequested, this, [this](const QString& id) { removeColumn(id); });
    connect(
        row_, &CommentsColumnsRow::moveRequested, this, [this](int from, int to) { moveColumn(from, to); });
    auto* tile = new AddColumnTile({});
    tile->setAccessibleName(QStringLiteral("Add column"));
    tile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    addColumnTile_ = tile;
    connect(tile, &QAbstractButton::clicked, this, [this] { addColumn(); });
    // The tile is made without a parent. The row puts it among its own children and deletes it if
    // another one takes its place.
    row_->setTrailingWidget(tile);
    column->addWidget(row_, 1);
    return view;
}

void CommentsScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // exchange gives back the old value, false at the first showing only, so hiding and showing
    // the page again does not load the video a second time.
    if (std::exchange(firstShown_, true))
        return;
    // Started and not waited for, so the page shows at once. A channel that is already stored is
    // not fetched again.
    if (!store_.myChannel())
        fetchOwnChannel();
    if (initialVideo_ && !initialVideo_->isEmpty()) {
        // Right after the first drawing, so the page shows before the session starts.
        QPointer<CommentsScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && self->initialVideo_)
                self->controller_->connect(*self->initialVideo_, true);
        });
    }
}

QCoro::Task<void> CommentsScreen::fetchOwnChannel()
{
    QPointer<CommentsScreen> self(this);
    // After the wait the store is reached through this pointer and not through the screen, which
    // may have been deleted while the request was out. The store has to outlive the request.
    SavedPrefsStore* store = &store_;
    try {
        YoutubeReadService read(youtubeOptions());
        const std::optional<MyChannel> channel = co_await read.fetchMyChannel();
        if (channel)
            co_await store->saveMyChannel(*channel);
    } catch (const std::exception& error) {
        // Replies then say they post as the user until a channel is known.
        qDebug().noquote() << kLog << "own channel not read:" << error.what();
    }
    Q_UNUSED(self);
}

VideoSuppression CommentsScreen::suppressVideo() { return video_->suppress(); }

bool CommentsScreen::isVideoReduced() const { return video_->isSuppressed(); }

QString CommentsScreen::title() const
{
    // A missing title and an empty one are treated alike, and both fall back to the page's own
    // name.
    const auto resolution = controller_->resolution();
    if (resolution && resolution->title && !resolution->title->isEmpty())
        return *resolution->title;
    return QStringLiteral("Comments");
}

QWidget* CommentsScreen::currentView() const { return views_->currentWidget(); }

// ---- the session ------------------------------------------------------------------------------------

void CommentsScreen::load()
{
    // Blank input is ignored, so pressing Load on an empty box leaves the running session as it
    // is.
    const QString input = videoBox_->text().trimmed();
    if (input.isEmpty())
        return;
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    controller_->connect(input, true);
}

void CommentsScreen::onChanged()
{
    // While the screen is not shown the video memory is not told of the id, as that would mark the
    // video as seen. The first change after the screen is back can then still open the window. The
    // redraw happens either way.
    if (isShown(this)) {
        const auto resolution = controller_->resolution();
        if (videoMemory_.onResolved(resolution ? resolution->videoId : QString()))
            applyVideoMode();
    }
    redraw();
}

void CommentsScreen::clear()
{
    // The pending search is dropped first, so it cannot fire into the cleared screen. The video
    // memory is left as it is: loading the same video again straight afterwards does not count as
    // a new one and does not reopen a window the user had hidden.
    searchDebounce_->reset();
    controller_->clearSession();
    videoBox_->clear();
    closeSearch();
    redraw();
}

void CommentsScreen::toggleSearch()
{
    if (searchOpen_) {
        closeSearch();
    } else {
        searchOpen_ = true;
        searchRow_->show();
        searchBox_->setFocus(Qt::OtherFocusReason);
    }
    redraw();
}

void CommentsScreen::closeSearch()
{
    searchOpen_ = false;
    searchRow_->hide();
    // Forgetting the last search too, so typing the same text again filters again.
    searchDebounce_->reset();
    searchBox_->clear();
    // Emptying the box from code does not emit textEdited, so the debouncer hears nothing of it
    // and the filter has to be taken off here.
    onSearch(QString());
}

void CommentsScreen::clearSearchBox()
{
    // Takes off the filter but leaves the search row open, unlike closeSearch. The reset stops
    // text typed just before from being searched after the box was emptied.
    searchDebounce_->reset();
    searchBox_->clear();
    onSearch(QString());
}

void CommentsScreen::onSearch(const QString& query)
{
    // An unchanged query draws nothing. closeSearch therefore redraws only if a filter was on,
    // which is why clear and toggleSearch call redraw themselves.
    if (query == query_)
        return;
    query_ = query;
    redraw();
}

void CommentsScreen::toggleReplies()
{
    showReplies_ = !showReplies_;
    redraw();
}

// ---- the video window -------------------------------------------------------------------------------

void CommentsScreen::toggleVideo()
{
    // The memory decides first and the window follows. The redraw then hands the window its video
    // or takes it away, and swaps the button's icon.
    videoMemory_.toggle();
    applyVideoMode();
    redraw();
}

void CommentsScreen::onVideoModeChanged(VideoMode mode)
{
    // A signal caused by applyVideoMode is skipped, since the memory already holds that mode. Only
    // the window's own size control is to be recorded here.
    if (syncingVideo_)
        return;
    videoMemory_.onModeChanged(mode);
    redraw();
}

void CommentsScreen::applyVideoMode()
{
    // The flag covers just the signals sent while setMode runs; a change after that counts as the
    // user's again.
    syncingVideo_ = true;
    video_->setMode(videoMemory_.mode());
    syncingVideo_ = false;
}

// ---- drawing ----------------------------------------------------------------------------------------

void CommentsScreen::redraw()
{
    // Sets the widgets from the current state without asking what changed, so it may be called
    // more often than needed. A new piece of state that shows on screen has to be read here, and
    // the code that changes it has to end in this call.
    const ChatStatus status = controller_->status();
    const auto resolution = controller_->resolution();
    const QString videoId = resolution ? resolution->videoId : QString();

    updateTitle();

    const CommentsHeaderState header = CommentsHeaderState::of(status, videoId);
    const bool videoShown = videoMemory_.mode() != VideoMode::hidden;
    videoButton_->setVisible(header.videoSwitch);
    // Text and icon name what a click will do and not the present state: while the video is shown
    // the button offers to hide it.
    videoButton_->setToolTip(videoShown ? QStringLiteral("Hide video") : QStringLiteral("Show video"));
    titleBar_->setIconName(
        videoButton_, videoShown ? QStringLiteral("videocam_off") : QStringLiteral("videocam"));
    repliesButton_->setVisible(header.repliesSwitch);
    repliesButton_->setToolTip(
        showReplies_ ? QStringLiteral("Hide replies") : QStringLiteral("Show replies"));
    titleBar_->setIconName(
        repliesButton_, showReplies_ ? QStringLiteral("unfold_less") : QStringLiteral("unfold_more"));
    participantsButton_->setVisible(header.participants);
    flaggedButton_->setVisible(header.flagged);
    flaggedButton_->setCount(int(controller_->flaggedMessages().size()));
    titleBar_->setIconName(
        searchButton_, query_.isEmpty() ? QStringLiteral("search") : QStringLiteral("search_off"));
    clearButton_->setVisible(header.clear);

    switch (status) {
    case ChatStatus::connecting:
        views_->setCurrentWidget(connectingPage_);
        break;
    case ChatStatus::error:
        errorView_->setTexts(QStringLiteral("Could not load comments"),
            controller_->error().value_or(QStringLiteral("Unknown error.")));
        views_->setCurrentWidget(errorView_);
        break;
    case ChatStatus::quotaExceeded:
    case ChatStatus::vodComments:
        // Both states use the feed page, so comments loaded before the quota ran out stay readable
        // under the quota banner. Each banner belongs to one status, so the two are not up
        // together.
        quotaBanner_->setVisible(status == ChatStatus::quotaExceeded);
        commentsBanner_->setVisible(status == ChatStatus::vodComments);
        // A cursor means there is another page to fetch, and the banner then offers to load the
        // rest. The count is of all messages held and does not shrink under a search.
        commentsBanner_->setState(controller_->loadingComments(), controller_->cursor().has_value(),
            controller_->allMessages().size());
        views_->setCurrentWidget(feedView_);
        break;
    default:
        views_->setCurrentWidget(idleView_);
        break;
    }
    connecting_->setVisible(status == ChatStatus::connecting);
    redrawColumns();

    // The window is given the video's id only while its mode is not hidden, so hiding it also
    // takes the video away.
    video_->setVideo(videoMemory_.mode() != VideoMode::hidden ? videoId : QString());
    // The window has the same parent as the pages but is not part of their layout, so it is put on
    // top again after a page may have changed.
    video_->raise();
}

void CommentsScreen::updateTitle()
{
    QLabel* label = titleBar_->titleLabel();
    const QString full = title();
    // A label narrower than 80 dp, as it may be before its first layout, still gets a text cut for
    // 80 dp and not little more than an ellipsis. The tooltip keeps the whole title.
    label->setText(
        label->fontMetrics().elidedText(full, Qt::ElideRight, std::max(label->width(), hollin::dp(80))));
    label->setToolTip(full);
}

bool CommentsScreen::eventFilter(QObject* watched, QEvent* event)
{
    // The title is cut to the room it has, in the font the look gives it.
    if (watched == titleBar_->titleLabel()
        && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange
            || event->type() == QEvent::StyleChange))
        updateTitle();
    // The filter only listens: the event is passed on, and the label still handles it.
    return QWidget::eventFilter(watched, event);
}

void CommentsScreen::redrawColumns() { row_->refresh(query_, showReplies_); }

// ---- columns ----------------------------------------------------------------------------------------

QCoro::Task<void> CommentsScreen::addColumn()
{
    QPointer<CommentsScreen> self(this);
    SavedPrefsStore* store = &store_;
    try {
        // Lives to the end of the try block, so the video window stays reduced through the editor
        // and the store write, and is let go on an early return or an exception too.
        const VideoSuppression hold = suppressVideo();
        const std::optional<ColumnConfig> column
            = co_await showColumnEditor(this, std::nullopt, *store, true);
        // A cancelled editor gives no column. One filled in while the screen went away is dropped
        // as well.
        if (!column || !self)
            co_return;
        // Nothing is drawn here; the row shows the column once the store reports its new list.
        co_await store->addCommentColumn(*column);
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "adding a column failed:" << error.what();
    }
}

// The configuration is taken by value because the signal passes a reference, which need not be
// valid any more once this coroutine has been suspended.
QCoro::Task<void> CommentsScreen::editColumn(ColumnConfig existing)
{
    QPointer<CommentsScreen> self(this);
    SavedPrefsStore* store = &store_;
    try {
        const VideoSuppression hold = suppressVideo();
        const std::optional<ColumnConfig> column = co_await showColumnEditor(this, existing, *store, true);
        if (!column || !self)
            co_return;
        // The row matches by id, so a column saved under the same id keeps its widget and only
        // gets the new settings.
        co_await store->updateCommentColumn(*column);
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "editing a column failed:" << error.what();
    }
}

QCoro::Task<void> CommentsScreen::removeColumn(QString id)
{
    // The id is this coroutine's own copy. The signal that brought it came from the very column
    // that goes away when the store reports the removal.
    co_await logged(store_.removeCommentColumn(std::move(id)), QStringLiteral("removing a column"));
}

QCoro::Task<void> CommentsScreen::moveColumn(int from, int to)
{
    // The target slot is counted with the column still in place: in A, B, C a move from 0 to 2
    // puts A between B and C, giving B, A, C. The numbers are passed on without correction.
    co_await logged(store_.moveCommentColumn(from, to), QStringLiteral("moving a column"));
}

// ---- sheets -----------------------------------------------------------------------------------------

QCoro::Task<void> CommentsScreen::showFlagged()
{
    try {
        const VideoSuppression hold = suppressVideo();
        // Waiting for the sheet to close is what keeps the video window reduced for as long as the
        // sheet is open.
        co_await showCommentsFlaggedSheet(this, *controller_);
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "flagged sheet failed:" << error.what();
    }
}

QCoro::Task<void> CommentsScreen::showParticipants()
{
    try {
        ChatController* controller = controller_.get();
        SavedPrefsStore* store = &store_;
        QPointer<CommentsScreen> self(this);
        // Called from the open sheet. It starts addAuthorColumn without waiting for it, so the
        // sheet stays usable while the column is saved.
        AddColumnAction onNewColumn = [self](const QString& name, bool includeMentions) {
            if (self)
                self->addAuthorColumn(name, includeMentions);
        };
        const VideoSuppression hold = suppressVideo();
        co_await showParticipantsSheet(this, *controller, *store, onNewColumn);
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "participants sheet failed:" << error.what();
    }
}

QCoro::Task<void> CommentsScreen::addAuthorColumn(QString name, bool includeMentions)
{
    QPointer<CommentsScreen> self(this);
    SavedPrefsStore* store = &store_;
    try {
        const ColumnConfig column = store->buildAuthorColumn(name, includeMentions, true);
        co_await store->addCommentColumn(column);
        // The column is saved in any case; the notice is meant only for a user who is still on
        // this screen.
        if (isShown(self))
            notify(self, QStringLiteral("Added a column for ") + name);
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "adding an author column failed:" << error.what();
    }
}

// ---- replies ----------------------------------------------------------------------------------------

QCoro::Task<void> CommentsScreen::reply(ChatMessage comment)
{
    // Holds the video window through the whole flow: consent, sheet and posting. A failure in the
    // consent or sheet step is only logged here, while a failed post is told to the user inside
    // replyImpl.
    try {
        const VideoSuppression hold = suppressVideo();
        co_await replyImpl(std::move(comment));
    } catch (const std::exception& error) {
        qDebug().noquote() << kLog << "reply failed:" << error.what();
    }
}

QCoro::Task<void> CommentsScreen::replyImpl(ChatMessage comment)
{
    QPointer<CommentsScreen> self(this);
    SavedPrefsStore* store = &store_;
    // A reply started on another reply goes into the same thread. For comment "r7" with parent id
    // "c1" and a parent author, it is posted under "c1", while the prefilled name is still that of
    // the author of "r7".
    const ReplyTarget target = ReplyTarget::of(comment);

    const bool allowed = co_await ensureWriteFeaturesConsent(
        this, *store, QStringLiteral("reply to comments"), options_.consent);
    // Ends quietly if the consent was refused or the user has left the screen during the question.
    if (!allowed || !isShown(self))
        co_return;

    const std::optional<MyChannel> channel = store->myChannel();
    const std::optional<QString> postingName
        = channel ? std::optional<QString>(channel->title) : std::nullopt;
    const ReplySheetOutcome outcome
        = co_await showReplySheet(this, comment.authorName, postingName, ReplyTarget::prefill(comment));
    if (!isShown(self))
        co_return;
    if (outcome.switchChannel) {
        // After this flow has let the video window go: the switch runs outside it.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->switchPostingChannel();
        });
        // Choosing to switch channel gives up this reply: nothing is posted, and the user starts
        // it again afterwards.
        co_return;
    }
    if (!outcome.text)
        co_return;
    const QString entered = *outcome.text;
    // The trimmed text is what gets posted and shown. The text as entered is kept beside it
    // because the local id is made from that.
    const QString text = entered.trimmed();
    if (text.isEmpty())
        co_return;

    // The write service and the notices outlive the screen: the post finishes, and its outcome is still
    // told, when the user leaves meanwhile.
    const std::shared_ptr<YoutubeWriteService> write
        = write_ ? write_ : (write_ = std::make_shared<YoutubeWriteService>(youtubeOptions()));
    // Looked up before the post, while the screen is known to be there. Afterwards the screen may
    // be gone, and the lookup starts from it.
    const QPointer<NoticeHost> notices = NoticeHost::of(this);
    try {
        QString id = co_await write->postCommentReply(target.parentId, text);
        // The reply in the feed needs an id, so one is made from the comment it was started on and
        // the entered text when the service returns none.
        if (id.isEmpty())
            id = ReplyTarget::localId(comment.id, entered);
        // The session belongs to the screen: once the screen has gone, so has the feed to show it in.
        if (self && !self->controller_->isDisposed()) {
            // The channel is read again and not taken from before the sheet, since it may have
            // been saved or changed during the waits. Without a known channel the reply appears
            // under "You".
            const std::optional<MyChannel> poster = store->myChannel();
            self->controller_->insertOptimisticReply(poster ? poster->title : QStringLiteral("You"),
                poster ? poster->thumbnailUrl : std::nullopt, id, target.threadTopAuthor, target.parentId,
                text);
        }
        // Told also when the reply was not put into a feed, because the post itself has gone
        // through.
        if (notices)
            notices->show(QStringLiteral("Reply posted"));
    } catch (const YoutubeWriteException& error) {
        // A write exception brings its own message and is shown as it stands; other failures get a
        // prefix that says what did not work.
        if (notices)
            notices->show(error.message());
    } catch (const std::exception& error) {
        if (notices)
            notices->show(QStringLiteral("Could not reply: ") + errorText(error));
    }
}

QCoro::Task<void> CommentsScreen::switchPostingChannel()
{
    QPointer<CommentsScreen> self(this);
    SavedPrefsStore* store = &store_;
    ConfirmRequest request;
    request.title = QStringLiteral("Reply as a different channel?");
    request.text
        = QStringLiteral("Your browser will open Google’s sign-in. Pick the account and then the "
                         "channel you want to reply as (e.g. your Brand channel). You stay signed in to "
                         "the app.");
    request.confirmLabel = QStringLiteral("Choose channel");
    const bool chosen = co_await ConfirmDialog::ask(this, request);
    // Both a refusal and a screen that has gone end the switch before the sign-in is opened.
    if (!chosen || !self)
        co_return;
    const QPointer<NoticeHost> notices = NoticeHost::of(this);
    try {
        // Copied into a local so that the function stays alive while it is awaited, even if the
        // screen and its options go away. One given in the options replaces the app's sign-in.
        std::function<QCoro::Task<void>()> switchAccount = options_.switchAccount;
        if (!switchAccount) {
            AppDependencies* deps = AppDependencies::find(this);
            auth::GoogleAuth* google = deps ? deps->platform().googleAuth : nullptr;
            // Thrown inside the try block, so it ends in the notice below like a failed sign-in.
            if (!google)
                throw UserFacingError(QStringLiteral("Google sign-in is not available."));
            switchAccount = [google] { return google->switchAccount(); };
        }
        // Built before the switch is awaited, because youtubeOptions needs the screen and the
        // screen may be gone afterwards. The channel is read only after the switch, so that it is
        // the newly picked one.
        const YoutubeApiOptions youtube = youtubeOptions();
        co_await switchAccount();
        YoutubeReadService read(youtube);
        const std::optional<MyChannel> channel = co_await read.fetchMyChannel();
        // If no channel comes back the stored one stays, and the notice then says only that the
        // channel was updated, without a name.
        if (channel)
            co_await store->saveMyChannel(*channel);
        // The channel is saved whether or not the screen is still shown. Unlike the outcome of a
        // reply, the outcome of a switch is told only on this screen.
        if (isShown(self) && notices)
            notices->show(channel ? QStringLiteral("Now replying as ") + channel->title + QStringLiteral(".")
                                  : QStringLiteral("Channel updated."));
    } catch (const std::exception& error) {
        if (isShown(self) && notices)
            notices->show(QStringLiteral("Could not switch: ") + errorText(error));
    }
}

} // namespace corvalis

#include "moc_comments_screen.cpp"
