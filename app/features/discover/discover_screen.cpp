/*
 * Shows a scrolling list of videos, either one channel's, page by page, or a home feed gathered
 * from a queue of channels. Loads are coroutines that add to one merged list; rebuild() derives
 * the visible rows, their watched flags and the page to show from that list, the filters and the
 * preferences, and gives the rows to the model for the delegate to paint. `loading_` lets one
 * video load run at a time. A coroutine may outlive its object, so it checks a guarded pointer
 * after waiting and before touching members.
 */
#include "app/features/discover/discover_screen.h"

#include "app/chat/prefs/recent_video.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/api/api_exception.h"
#include "app/core/nav/go_to_destination.h"
#include "app/core/widgets/title_bar.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/router/route_location.h"
#include "platform/router/router.h"
#include "platform/time/clock.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

constexpr int kThumbWidth = 96;
constexpr int kThumbHeight = 54;
constexpr int kPadding = 12;
constexpr int kMenuButton = 40;
// Channels taken off the queue for one load step: with 14 queued, the steps take 6, 6 and 2.
constexpr int kHomeStep = 6;
// In pixels, as the list scrolls per pixel: the distance from the end at which scrolling asks for
// more.
constexpr int kScrollAhead = 600;

using hollin::role;
using hollin::scheme;

// Prefers the message meant for users, found by a run-time cast, and falls back to what() read as
// UTF-8.
QString describeError(const std::exception& error)
{
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error))
        return userFacing->message();
    return QString::fromUtf8(error.what());
}

// Up to two lines of `text` in `rect`, the second cut with an ellipsis when the text goes on.
void drawTwoLines(QPainter* painter, const QRect& rect, const QString& text, const QFont& font)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    const QFontMetrics metrics(font);
    QStringList lines;
    int start = 0;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width must be set before the line's length is read or the next line is created,
        // since it decides where the text breaks.
        line.setLineWidth(rect.width());
        start = line.textStart();
        lines.append(text.mid(start, line.textLength()));
    }
    // A third line is created only to learn whether text is left over; it is not drawn.
    const bool more = layout.createLine().isValid();
    layout.endLayout();
    // `start` still points at the last kept line, so the elision works on all the text from there
    // on and not just on what fitted in that line.
    if (more && !lines.isEmpty())
        lines.last() = metrics.elidedText(text.mid(start), Qt::ElideRight, rect.width());
    int y = rect.top();
    for (const QString& line : lines) {
        // The lines are placed by hand at the font's height. Trimming drops the blank left where
        // the text broke.
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter, line.trimmed());
        y += metrics.height();
    }
}

} // namespace

// ---- model ---------------------------------------------------------------------------------------------

DiscoverVideoModel::DiscoverVideoModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

// The two lists run in parallel: `watched[i]` belongs to `videos[i]`. The full reset also makes
// the view drop its index widgets, so the load-more widget has to be set again after each call.
void DiscoverVideoModel::setRows(QList<DiscoverVideo> videos, QList<bool> watched, bool loadMoreRow)
{
    beginResetModel();
    videos_ = std::move(videos);
    watched_ = std::move(watched);
    loadMoreRow_ = loadMoreRow;
    endResetModel();
}

// The pointer leads into the model's own list and holds only until the next setRows(). It is null
// for the load-more row, which callers use to tell that row from a video.
const DiscoverVideo* DiscoverVideoModel::video(int row) const
{
    return row >= 0 && row < videos_.size() ? &videos_[row] : nullptr;
}

int DiscoverVideoModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, hence 0 for a valid parent. The load-more row comes right after
    // the last video: with 20 videos it is row 20 and the count is 21.
    return parent.isValid() ? 0 : static_cast<int>(videos_.size()) + (loadMoreRow_ ? 1 : 0);
}

QVariant DiscoverVideoModel::data(const QModelIndex& index, int role) const
{
    const DiscoverVideo* row = video(index.row());
    // Answered before the null test, because the load-more row has no video and would otherwise
    // return nothing for this role.
    if (role == loadMoreRole)
        return isLoadMoreRow(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row->title;
    case videoIdRole:
        return row->videoId;
    case watchedRole:
        return isWatched(index.row());
    default:
        return {};
    }
}

// Called while painting, so it doesn't wait: it returns a cached image or nothing, and a started
// fetch brings the row back through dataChanged.
std::optional<QImage> DiscoverVideoModel::thumbnail(const QString& url)
{
    if (url.isEmpty())
        return std::nullopt;
    if (auto image = ImageLoader::instance().cached(QUrl(url)))
        return image;
    // Without this set, each repaint during a load would start another one. The URL stays in it
    // afterwards, so a load that gave no image is not repeated by this model.
    if (!requested_.contains(url)) {
        requested_.insert(url);
        fetchThumbnail(url);
    }
    return std::nullopt;
}

// The URL is taken by value so that it lives in the coroutine across the wait.
QCoro::Task<void> DiscoverVideoModel::fetchThumbnail(QString url)
{
    QPointer<DiscoverVideoModel> self(this);
    const QImage image = co_await ImageLoader::instance().load(QUrl(url));
    if (!self || image.isNull())
        co_return;
    // The rows may have been replaced during the wait, so they are searched by URL now instead of
    // remembering an index. Several rows can share one thumbnail, so the search doesn't stop at
    // the first.
    for (int row = 0; row < videos_.size(); ++row) {
        if (videos_[row].thumbnailUrl.value_or(QString()) == url)
            emit dataChanged(index(row), index(row));
    }
}

// ---- delegate ------------------------------------------------------------------------------------------

DiscoverVideoDelegate::DiscoverVideoDelegate(DiscoverVideoModel& model, Clock& clock, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
    , clock_(clock)
{
}

// Used both for painting the button and for testing clicks, so the two can't drift apart. In a row
// 400 wide from x 0, right() is 399 and the button covers x 355 to 394.
QRect DiscoverVideoDelegate::menuButtonRect(const QRect& rowRect)
{
    return QRect(
        rowRect.right() - kMenuButton - 4, rowRect.center().y() - kMenuButton / 2, kMenuButton, kMenuButton);
}

QSize DiscoverVideoDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (model_.isLoadMoreRow(index.row()))
        return QSize(option.rect.width(), 56);
    return QSize(option.rect.width(), kRowHeight);
}

void DiscoverVideoDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DiscoverVideo* video = model_.video(index.row());
    if (!video)
        return; // the load-more row is a widget of its own
    const hollin::GeneratedScheme& colours = scheme();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) {
        QColor hover = role(colours.onSurface);
        hover.setAlphaF(0.08); // the hover state layer
        painter->fillRect(option.rect, hover);
    }
    // Set after the hover layer, which keeps its strength, and before everything else in the row,
    // which fades. The last restore() ends it.
    if (model_.isWatched(index.row()))
        painter->setOpacity(0.55);

    const QRect thumb(option.rect.left() + 16, option.rect.top() + (option.rect.height() - kThumbHeight) / 2,
        kThumbWidth, kThumbHeight);
    QPainterPath rounded;
    rounded.addRoundedRect(thumb, 6, 6);
    // The inner save and restore confine the rounded clip to the thumbnail; otherwise the texts
    // beside it would be clipped away.
    painter->save();
    painter->setClipPath(rounded);
    if (auto image = model_.thumbnail(video->thumbnailUrl.value_or(QString()))) {
        // Scaled in device pixels to cover the frame, then cropped around the middle. At a ratio
        // of 1, a 480 by 360 image becomes 96 by 72, and (72 - 54) / 2 = 9 rows are cut at the top
        // and at the bottom.
        const QImage scaled = image->scaled(thumb.size() * painter->device()->devicePixelRatioF(),
            Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QRect source((scaled.width() - thumb.width() * painter->device()->devicePixelRatioF()) / 2,
            (scaled.height() - thumb.height() * painter->device()->devicePixelRatioF()) / 2,
            thumb.width() * painter->device()->devicePixelRatioF(),
            thumb.height() * painter->device()->devicePixelRatioF());
        painter->drawImage(thumb, scaled, source);
    } else {
        painter->fillRect(thumb, role(colours.surfaceContainerHigh));
        MaterialIcons::icon(QStringLiteral("play_arrow"), role(colours.onSurfaceVariant))
            .paint(painter, QRect(thumb.center() - QPoint(12, 12), QSize(24, 24)));
    }
    painter->restore();

    if (video->liveStatus != LiveStatus::none) {
        const bool live = video->liveStatus == LiveStatus::live;
        QFont pillFont = option.font;
        pillFont.setPixelSize(9);
        pillFont.setBold(true);
        const QString label = live ? QStringLiteral("LIVE") : QStringLiteral("SOON");
        const QFontMetrics metrics(pillFont);
        // Sits near the thumbnail's lower left corner, sized from the label's own width plus 4
        // pixels on each side.
        const QRect pill(thumb.left() + 4, thumb.bottom() - 4 - (metrics.height() + 2),
            metrics.horizontalAdvance(label) + 8, metrics.height() + 2);
        painter->setPen(Qt::NoPen);
        // Meaningful colours: red for live, amber for scheduled, the same in every theme.
        painter->setBrush(live ? QColor(0xD3, 0x2F, 0x2F) : QColor(0xFF, 0xA0, 0x00));
        painter->drawRoundedRect(pill, 4, 4);
        painter->setPen(Qt::white);
        painter->setFont(pillFont);
        painter->drawText(pill, Qt::AlignCenter, label);
    }

    const int textLeft = thumb.right() + kPadding;
    const QRect menu = menuButtonRect(option.rect);
    // Ends 4 pixels short of the menu button. In a very narrow list the difference would be
    // negative, hence the floor of 0.
    const int textWidth = std::max(0, menu.left() - 4 - textLeft);
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    titleFont.setWeight(QFont::Medium);
    const QFontMetrics titleMetrics(titleFont);
    QFont metaFont = option.font;
    metaFont.setPixelSize(12);
    const QFontMetrics metaMetrics(metaFont);
    // Two title lines are reserved even when the title needs one, so the line below it has the
    // same place in each video row.
    const int block = titleMetrics.height() * 2 + 4 + metaMetrics.height();
    const int top = option.rect.top() + (option.rect.height() - block) / 2;
    painter->setPen(role(colours.onSurface));
    painter->setFont(titleFont);
    drawTwoLines(
        painter, QRect(textLeft, top, textWidth, titleMetrics.height() * 2), video->title, titleFont);

    const QRect metaRect(textLeft, top + titleMetrics.height() * 2 + 4, textWidth, metaMetrics.height());
    QString meta = video->channelTitle.value_or(QString()) + QStringLiteral(" · ")
        + timeAgo(video->publishedAt, clock_.now());
    painter->setFont(metaFont);
    painter->setPen(role(colours.onSurfaceVariant));
    if (model_.isWatched(index.row())) {
        const QString watched = QStringLiteral(" Watched");
        // Room for the mark is set aside before the text is cut, so a long channel name can't push
        // it out. The mark takes a gap of 4, an icon of 14 and the word; the 6 covers that gap and
        // leaves 2 pixels spare.
        const int tail = 14 + metaMetrics.horizontalAdvance(watched) + 6;
        const QString shown
            = metaMetrics.elidedText(meta, Qt::ElideRight, std::max(0, metaRect.width() - tail));
        const int shownWidth = metaMetrics.horizontalAdvance(shown);
        painter->drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Placed after the text as cut, not at the right edge, so the mark follows a short line
        // directly.
        const QRect icon(metaRect.left() + shownWidth + 4, metaRect.center().y() - 7, 14, 14);
        MaterialIcons::icon(QStringLiteral("check_circle"), role(colours.primary)).paint(painter, icon);
        painter->setPen(role(colours.primary));
        painter->drawText(
            QRect(icon.right() + 1, metaRect.top(), metaRect.right() - icon.right(), metaRect.height()),
            Qt::AlignLeft | Qt::AlignVCenter, watched);
    } else {
        painter->drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter,
            metaMetrics.elidedText(meta, Qt::ElideRight, metaRect.width()));
    }

    // The icon is 24 pixels wide inside the 40-pixel button area, so a click just beside it still
    // counts.
    MaterialIcons::icon(QStringLiteral("more_vert"), role(colours.onSurfaceVariant))
        .paint(painter, QRect(menu.center() - QPoint(12, 12), QSize(24, 24)));
    painter->restore();
}

// ---- screen --------------------------------------------------------------------------------------------

DiscoverScreen::DiscoverScreen(ChatRepository& repository, ApiClient& api, SavedPrefsStore& prefs,
    std::optional<QString> channel, QString title, Clock* clock, QWidget* parent)
    : QWidget(parent)
    , repository_(repository)
    , api_(api)
    , prefs_(prefs)
    , channel_(std::move(channel))
    , clock_(clock ? *clock : Clock::system())
{
    const PushedPageFrame frame = framePushedPage(this, title);
    auto* column = frame.column;
    titleBar_ = frame.titleBar;

    // Tabs and header exist for a channel only. livesOnly() and rebuildHeader() test their
    // pointers for this reason.
    if (channel_) {
        tabs_ = new QTabBar(this);
        tabs_->addTab(QStringLiteral("Videos"));
        tabs_->addTab(QStringLiteral("Lives"));
        tabs_->setExpanding(true);
        tabs_->setDocumentMode(true);
        // Connected after the tabs are added: adding the first one changes the current index, and
        // rebuild() would then reach for widgets that don't exist yet.
        connect(tabs_, &QTabBar::currentChanged, this, [this] { rebuild(); });
        column->addWidget(tabs_);

        header_ = new QWidget(this);
        header_->setObjectName(QStringLiteral("discoverChannelHeader"));
        header_->setAutoFillBackground(true);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(16, 12, 16, 12);
        row->setSpacing(12);
        headerAvatar_ = new QLabel(header_);
        headerAvatar_->setFixedSize(44, 44);
        headerAvatar_->setAlignment(Qt::AlignCenter);
        row->addWidget(headerAvatar_, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        headerTitle_ = new QLabel(header_);
        QFont titleFont = headerTitle_->font();
        titleFont.setPixelSize(16);
        titleFont.setWeight(QFont::DemiBold);
        headerTitle_->setFont(titleFont);
        headerStats_ = new QLabel(header_);
        headerStatus_ = new QLabel(header_);
        QFont statusFont = headerStatus_->font();
        statusFont.setWeight(QFont::DemiBold);
        headerStatus_->setFont(statusFont);
        texts->addWidget(headerTitle_);
        texts->addWidget(headerStats_);
        texts->addWidget(headerStatus_);
        row->addLayout(texts, 1);
        // Stays hidden until the channel's details have arrived; rebuildHeader() shows it.
        header_->hide();
        column->addWidget(header_);
    }

    auto* filterBar = new QWidget(this);
    auto* filterColumn = new QVBoxLayout(filterBar);
    filterColumn->setContentsMargins(16, 12, 16, 8);
    filterColumn->setSpacing(8);
    filter_ = new QLineEdit(filterBar);
    filter_->setPlaceholderText(QStringLiteral("Filter these videos"));
    filter_->setClearButtonEnabled(true);
    filter_->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    filter_->setMinimumHeight(40);
    // Typing filters what is already loaded. On the home feed a filter that hides everything can
    // also make rebuild() load further channels.
    connect(filter_, &QLineEdit::textChanged, this, [this] { rebuild(); });
    filterColumn->addWidget(filter_);
    auto* choice = new QHBoxLayout;
    choice->setSpacing(0);
    watchedChoice_ = new QButtonGroup(this);
    watchedChoice_->setExclusive(true);
    const QList<QPair<QString, WatchedFilter>> options { { QStringLiteral("All"), WatchedFilter::all },
        { QStringLiteral("Unwatched"), WatchedFilter::unwatched },
        { QStringLiteral("Watched"), WatchedFilter::watched } };
    for (const auto& [label, value] : options) {
        auto* button = new QPushButton(label, filterBar);
        button->setCheckable(true);
        // The chosen segment carries a check mark, whatever the look.
        connect(button, &QPushButton::toggled, button, [button](bool checked) {
            MaterialIcons::setButtonIcon(button, checked ? QStringLiteral("check") : QString());
        });
        // Comes after the toggled connection, so the segment chosen at the start gets its check
        // mark too.
        button->setChecked(value == WatchedFilter::all);
        button->setObjectName(QStringLiteral("segmentedButton"));
        button->setMinimumHeight(36);
        // The id is the enum value itself, which lets the click handler cast it back and
        // setWatchedFilter() find the button.
        watchedChoice_->addButton(button, static_cast<int>(value));
        choice->addWidget(button, 1);
    }
    connect(watchedChoice_, &QButtonGroup::idClicked, this,
        [this](int id) { setWatchedFilter(static_cast<WatchedFilter>(id)); });
    filterColumn->addLayout(choice);
    column->addWidget(filterBar);

    // The pages are added in the order spinner, error, empty, list. Their indices are cast to and
    // from Body, so this order and the enum have to stay in step.
    body_ = new QStackedWidget(this);
    // Spinner.
    auto* spinnerPage = new QWidget(body_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addStretch();
    spinnerLayout->addWidget(new ProgressRing(spinnerPage, 32), 0, Qt::AlignHCenter);
    spinnerLayout->addStretch();
    body_->addWidget(spinnerPage);
    // Error.
    auto* errorPage = new QWidget(body_);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->addStretch();
    auto* errorIcon = new QLabel(errorPage);
    errorIcon->setPixmap(MaterialIcons::icon(QStringLiteral("error_outline")).pixmap(40, 40));
    errorLayout->addWidget(errorIcon, 0, Qt::AlignHCenter);
    errorText_ = new QLabel(errorPage);
    errorText_->setWordWrap(true);
    errorText_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorText_);
    auto* retry = new QPushButton(QStringLiteral("Try again"), errorPage);
    retry->setObjectName(QStringLiteral("filledButton"));
    // For a channel, a failed load leaves the page token as it was, so trying again asks for the
    // same page.
    connect(retry, &QPushButton::clicked, this, [this] {
        if (channel_)
            loadChannelPage();
        else
            loadMoreHome();
    });
    errorLayout->addWidget(retry, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    body_->addWidget(errorPage);
    // Empty.
    auto* emptyPage = new QWidget(body_);
    auto* emptyLayout = new QVBoxLayout(emptyPage);
    emptyLayout->setContentsMargins(32, 0, 32, 0);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(emptyPage);
    emptyIcon->setPixmap(MaterialIcons::icon(QStringLiteral("inbox")).pixmap(40, 40));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyText_ = new QLabel(emptyPage);
    emptyText_->setWordWrap(true);
    emptyText_->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    body_->addWidget(emptyPage);
    // List.
    auto* listPage = new QWidget(body_);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // This thin bar shows loading while there are rows to read; the spinner page is for loading
    // with nothing to show.
    loadingBar_ = new QProgressBar(listPage);
    // An empty range turns the bar into a busy indicator, as the length of a load is not known.
    loadingBar_->setRange(0, 0);
    loadingBar_->setTextVisible(false);
    loadingBar_->setFixedHeight(2);
    loadingBar_->hide();
    listLayout->addWidget(loadingBar_);
    list_ = new QListView(listPage);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The load-more row has a height of its own, so the view has to ask for each row's size.
    list_->setUniformItemSizes(false);
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new DiscoverVideoModel(this);
    list_->setModel(model_);
    list_->setItemDelegate(new DiscoverVideoDelegate(*model_, clock_, list_));
    // Mouse events of an item view arrive at its viewport, so eventFilter() watches that and not
    // the list.
    list_->viewport()->installEventFilter(this);
    // Only the user's scrolling asks for more, not a list that changed under the reader.
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
    listLayout->addWidget(list_);
    body_->addWidget(listPage);
    column->addWidget(body_, 1);

    // Watched marks are changed in the store alone; this signal brings them back to the list, so
    // the methods that change them don't refresh it themselves.
    connect(&prefs_, &SavedPrefsStore::watchedVideosChanged, this, [this] { rebuild(); });
    connect(&prefs_, &SavedPrefsStore::recentVideosChanged, this, [this] { rebuild(); });
    // The queue is still empty here, so this call starts no load; the first showEvent() does.
    rebuild();
}

DiscoverScreen::~DiscoverScreen() = default;

void DiscoverScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets this event each time it is shown again, but the first load must run once.
    if (started_)
        return;
    started_ = true;
    if (channel_) {
        // Both requests run side by side and either may finish first. Each ends by rebuilding the
        // header, which needs the details from one and the videos from the other.
        loadChannelInfo();
        loadChannelPage();
    } else {
        // Filled once: lists changed later are picked up when the screen is opened again.
        queue_ = orderedChannels(prefs_.favourites(), prefs_.subscriptions());
        loadMoreHome();
    }
}

// A channel has more while the last page named a next one, so this is false before the first page
// arrives. The home feed has more while channels are queued.
bool DiscoverScreen::hasMore() const { return channel_ ? nextPageToken_.has_value() : !queue_.isEmpty(); }

bool DiscoverScreen::livesOnly() const { return tabs_ && tabs_->currentIndex() == 1; }

// Works for a click and for a call from code. Checking the button emits no idClicked, so this
// doesn't call itself again.
void DiscoverScreen::setWatchedFilter(WatchedFilter filter)
{
    watchedFilter_ = filter;
    if (QAbstractButton* button = watchedChoice_->button(static_cast<int>(filter)))
        button->setChecked(true);
    rebuild();
}

QCoro::Task<void> DiscoverScreen::loadChannelPage()
{
    if (loading_ || !channel_)
        co_return;
    QPointer<DiscoverScreen> self(this);
    // Set before the first wait, so a scroll or click arriving meanwhile returns at the guard
    // above and doesn't fetch the page twice.
    loading_ = true;
    error_.reset();
    rebuild();
    const QString channel = *channel_;
    // Empty on the first call, which asks for the first page.
    const std::optional<QString> after = nextPageToken_;
    try {
        const ChannelVideosPage page = co_await repository_.fetchChannelVideos(channel, after);
        if (!self)
            co_return;
        mergeVideos(videos_, seenIds_, page.videos);
        // Moves on only after success. The merge above skips ids already listed, so pages that
        // overlap do no harm.
        nextPageToken_ = page.nextPageToken;
    } catch (const ApiException& failure) {
        if (!self)
            co_return;
        // A 404 is worded as a channel without videos; other API failures keep their own message.
        error_ = failure.statusCode() == 404 ? QStringLiteral("No videos found for this channel.")
                                             : failure.message();
    } catch (const std::exception& failure) {
        if (!self)
            co_return;
        error_ = QStringLiteral("Could not load videos: ") + describeError(failure);
    }
    // Must be cleared before rebuild(), which reads it to choose between spinner, error, empty
    // page and list.
    loading_ = false;
    rebuild();
    rebuildHeader();
}

// Doesn't touch `loading_`, so it neither blocks the video load nor waits for it.
QCoro::Task<void> DiscoverScreen::loadChannelInfo()
{
    if (!channel_)
        co_return;
    QPointer<DiscoverScreen> self(this);
    const QString channel = *channel_;
    try {
        const ChannelInfo info = co_await repository_.fetchChannelInfo(channel);
        if (!self)
            co_return;
        channelInfo_ = info;
        rebuildHeader();
    } catch (...) {
        // The header stays hidden.
    }
}

// Loads the next channels one after another, then sorts and shows them together. An empty queue
// makes it return at once.
QCoro::Task<void> DiscoverScreen::loadMoreHome()
{
    if (loading_ || queue_.isEmpty())
        co_return;
    QPointer<DiscoverScreen> self(this);
    loading_ = true;
    error_.reset();
    // Taken off the queue at once, so the load-more row goes as soon as the last channels are under way.
    const QList<DrawerChannel> step = queue_.mid(0, kHomeStep);
    queue_.remove(0, step.size());
    rebuild();
    for (const DrawerChannel& channel : step) {
        try {
            ApiQuery query { { QStringLiteral("channel"), channel.value } };
            QStringList path { QStringLiteral("channel"), QStringLiteral("videos") };
            auto parse = [](const Json& body) { return ChannelVideosPage::fromJson(body); };
            const ChannelVideosPage page = co_await api_.get(std::move(path), std::move(parse), query);
            if (!self)
                co_return;
            // Ids are shared across all channels, so a video that two of them return is listed
            // once.
            mergeVideos(videos_, seenIds_, page.videos);
        } catch (const std::exception& failure) {
            if (!self)
                co_return;
            // One failing channel doesn't stop the step. It has already left the queue, so it
            // isn't asked again by this screen.
            qDebug().noquote() << "[discover] skipped" << channel.value << describeError(failure);
        }
    }
    // The whole list is sorted again, so a new channel's videos can land above ones already shown.
    sortHomeFeed(videos_);
    loading_ = false;
    // May start the next step by itself when nothing is visible, which works only because
    // `loading_` is already false.
    rebuild();
}

void DiscoverScreen::loadMore()
{
    if (channel_)
        loadChannelPage();
    else
        loadMoreHome();
}

void DiscoverScreen::onScroll()
{
    // The body test matters because the scroll bar belongs to the list page and says nothing while
    // another page is shown.
    if (!hasMore() || loading_ || body_->currentIndex() != static_cast<int>(Body::list))
        return;
    const QScrollBar* bar = list_->verticalScrollBar();
    // With a maximum of 2000, loading starts from 1400. When the maximum is 600 or less, any
    // scrolling qualifies.
    if (bar->value() >= bar->maximum() - kScrollAhead)
        loadMore();
}

DiscoverScreen::Body DiscoverScreen::body() const { return static_cast<Body>(body_->currentIndex()); }

// The message the reader sees on the error or empty page; the spinner and the list have none.
QString DiscoverScreen::bodyText() const
{
    switch (body()) {
    case Body::error:
        return errorText_->text();
    case Body::empty:
        return emptyText_->text();
    default:
        return {};
    }
}

// The one place that turns state into what is shown. It works from scratch each time, so callers
// change a field first and then call it.
void DiscoverScreen::rebuild()
{
    VisibleVideosQuery query;
    query.livesOnly = livesOnly();
    query.filterText = filter_->text();
    query.watched = watchedFilter_;
    const QList<qsizetype> shown
        = visibleVideos(videos_, query, [this](const QString& id) { return prefs_.isWatched(id); });

    if (shown.isEmpty()) {
        // An empty feed has no load-more row, so channels still queued could never be reached: whether a
        // step found nothing or a filter or a watched change hid all there was, go on by itself until
        // something shows or the queue is done.
        if (!channel_ && !loading_ && !queue_.isEmpty()) {
            loadMoreHome(); // shows the spinner
            return;
        }
        // Loading comes first, so an empty list isn't reported while an answer is pending. An
        // error fills the page only when nothing was ever loaded; otherwise the empty text
        // explains the filters.
        if (loading_) {
            body_->setCurrentIndex(static_cast<int>(Body::spinner));
        } else if (error_ && videos_.isEmpty()) {
            errorText_->setText(*error_);
            body_->setCurrentIndex(static_cast<int>(Body::error));
        } else {
            emptyText_->setText(emptyListText(!channel_, !videos_.isEmpty(), query.livesOnly));
            body_->setCurrentIndex(static_cast<int>(Body::empty));
        }
        // Clears the hidden list too, so openRow() and the other row methods find no video left
        // from the previous state.
        model_->setRows({}, {}, false);
        return;
    }

    QList<DiscoverVideo> rows;
    QList<bool> watched;
    rows.reserve(shown.size());
    watched.reserve(shown.size());
    for (qsizetype index : shown) {
        // Copied in the order of the filtered indices, with the watched flag at the same position.
        rows.append(videos_[index]);
        watched.append(prefs_.isWatched(videos_[index].videoId));
    }
    // A rebuild keeps the reader's place.
    QScrollBar* bar = list_->verticalScrollBar();
    const int scroll = bar->value();
    {
        // The reset and the restored value both move the bar. With its signals on, onScroll()
        // would take that for scrolling and load more.
        const QSignalBlocker quiet(bar);
        model_->setRows(std::move(rows), std::move(watched), hasMore());
        bar->setValue(scroll);
    }
    loadingBar_->setVisible(loading_);
    body_->setCurrentIndex(static_cast<int>(Body::list));

    if (hasMore()) {
        // Created without a parent, because the view takes over the widget when it is set on the
        // row. It has to follow setRows(), whose reset removes the previous one.
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(16, 8, 16, 8);
        if (loading_) {
            row->addWidget(new ProgressRing(holder, 20), 0, Qt::AlignCenter);
        } else {
            auto* more = new QPushButton(
                channel_ ? QStringLiteral("Load more") : QStringLiteral("Load more channels"), holder);
            MaterialIcons::setButtonIcon(more, QStringLiteral("expand_more"));
            more->setObjectName(QStringLiteral("discoverLoadMore"));
            connect(more, &QPushButton::clicked, this, [this] { loadMore(); });
            row->addWidget(more, 0, Qt::AlignCenter);
        }
        // Rows count from 0, so the number of videos is the index of the load-more row after them.
        list_->setIndexWidget(model_->index(model_->videoCount()), holder);
    }
}

void DiscoverScreen::rebuildHeader()
{
    if (!header_)
        return;
    if (!channelInfo_) {
        header_->hide();
        return;
    }
    const hollin::GeneratedScheme& colours = scheme();
    QPalette palette = header_->palette();
    QColor band = role(colours.surfaceContainer);
    // Mostly transparent, so the band only tints the surface behind it.
    band.setAlphaF(0.4);
    palette.setColor(QPalette::Window, band);
    header_->setPalette(palette);
    headerTitle_->setText(channelInfo_->title.value_or(QString()));
    const QString stats = channelStatsLine(*channelInfo_);
    headerStats_->setText(stats);
    headerStats_->setVisible(!stats.isEmpty());
    // Looks at all loaded videos and not the filtered ones, so typing in the filter doesn't change
    // the channel's status.
    const auto status = channelStatus(videos_, clock_.now());
    headerStatus_->setVisible(status.has_value());
    if (status) {
        headerStatus_->setText(status->text);
        hollin::setTextRole(headerStatus_,
            status->kind == ChannelStatus::Kind::liveNow ? hollin::ColourRole::error
                                                         : hollin::ColourRole::primary);
    }
    headerAvatar_->setPixmap(MaterialIcons::icon(QStringLiteral("person")).pixmap(28, 28));
    if (channelInfo_->thumbnailUrl) {
        QPointer<DiscoverScreen> self(this);
        const QUrl url(*channelInfo_->thumbnailUrl);
        // The lambda captures nothing and gets its values as parameters, which are copied into the
        // coroutine. Captures would belong to the temporary lambda, which is gone when the wait
        // ends.
        [](QPointer<DiscoverScreen> self, QUrl url) -> QCoro::Task<void> {
            const QImage image = co_await ImageLoader::instance().load(url);
            if (!self || image.isNull())
                co_return;
            QPixmap round(44, 44);
            round.fill(Qt::transparent);
            QPainter painter(&round);
            painter.setRenderHint(QPainter::Antialiasing);
            QPainterPath circle;
            circle.addEllipse(0, 0, 44, 44);
            // Everything outside the circle stays transparent, as the pixmap was cleared first.
            painter.setClipPath(circle);
            painter.drawImage(QRect(0, 0, 44, 44), image);
            self->headerAvatar_->setPixmap(round);
        }(self, url);
    }
    header_->show();
}

void DiscoverScreen::openRow(int row)
{
    if (const DiscoverVideo* video = model_->video(row))
        open(*video);
}

// Takes the video by value: recording it as recent can make the store signal a change, and the
// rebuild that follows replaces the model's rows, so a reference into them would dangle.
QCoro::Task<void> DiscoverScreen::open(DiscoverVideo video)
{
    QPointer<DiscoverScreen> self(this);
    prefs_.recordRecentVideo(RecentVideo {
        video.videoId, video.title, video.channelTitle, video.thumbnailUrl, clock_.now().toUtc().toIso() });
    RouteLocation watch;
    watch.path = QStringLiteral("/watch");
    watch.query.append({ QStringLiteral("video"), video.videoId });
    // A live video goes straight to the watch page, without the lookup that the others wait for.
    if (video.liveStatus == LiveStatus::live) {
        if (Router* router = Router::of(this))
            router->go(watch);
        co_return;
    }
    const bool routed = co_await openVideoRouted(this, repository_, video.videoId);
    // Nothing is left to do when the lookup has already routed. If the reader has left the screen
    // during the wait, opening the watch page now would pull them away from where they are.
    if (!self || routed || !isShown(self))
        co_return;
    if (Router* router = Router::of(self))
        router->go(watch);
}

void DiscoverScreen::toggleWatchedRow(int row)
{
    if (const DiscoverVideo* video = model_->video(row))
        prefs_.setVideoWatched(video->videoId, !prefs_.isWatched(video->videoId));
}

void DiscoverScreen::showTileMenu(int row, const QPoint& globalPos)
{
    const DiscoverVideo* video = model_->video(row);
    if (!video)
        return;
    QMenu menu(this);
    // Copied because exec() runs its own event loop: a load finishing while the menu is open can
    // reset the model and leave `video` dangling.
    const QString id = video->videoId;
    menu.addAction(prefs_.isWatched(id) ? QStringLiteral("Mark unwatched") : QStringLiteral("Mark watched"),
        this, [this, id] { prefs_.setVideoWatched(id, !prefs_.isWatched(id)); });
    menu.exec(globalPos);
}

// Handles a left click on a video row by its position: the menu button opens the menu, the rest
// opens the video. Other events go on to the list.
bool DiscoverScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QModelIndex index = list_->indexAt(mouse->position().toPoint());
        // The load-more row is left alone, as its button takes its own clicks.
        if (!index.isValid() || model_->isLoadMoreRow(index.row()))
            return false;
        // indexAt(), visualRect() and the event all use viewport coordinates, so they can be
        // compared directly; only the menu needs a screen position.
        const QRect rect = list_->visualRect(index);
        if (DiscoverVideoDelegate::menuButtonRect(rect).contains(mouse->position().toPoint()))
            showTileMenu(index.row(), list_->viewport()->mapToGlobal(mouse->position().toPoint()));
        else
            openRow(index.row());
        // Keeps the release from the list as well, since the click has been dealt with here.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvalis

#include "moc_discover_screen.cpp"
