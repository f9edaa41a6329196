/*
 * Shows the favourite channels as a scrolling row of round chips, opens a channel's live video on
 * a tap and, on request, checks which channels are live. The strip holds the state (which channel
 * is opening, whether a check runs, the last live answers by channel id) and refreshChips() pushes
 * it into the chips, which only paint it. A change of the favourites replaces the chips, while a
 * change of the avatar cache only refreshes them. The lookups are coroutines, so after each wait
 * they test that the strip still exists or is shown before going on.
 */
#include "app/features/watch/idle/favourites_strip.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/api/api_exception.h"
#include "app/features/lists/channel_actions_sheet.h"
#include "hollin_design/hollin_icon_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// Unscaled like the chip's other sizes: each use goes through hollin::dp() or dpF(). sizeHint()
// adds up the same gaps that avatarRect() and nameRect() lay out, so they have to change together.
constexpr int kTopPadding = 8;
constexpr int kNameGap = 6;

} // namespace

FavouriteChip::FavouriteChip(FavouriteChannel favourite, QWidget* parent)
    : QAbstractButton(parent)
    , favourite_(std::move(favourite))
{
    setObjectName(QStringLiteral("favouriteChip"));
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(favourite_.name);
    setToolTip(favourite_.name);
}

QSize FavouriteChip::sizeHint() const
{
    // Already in scaled pixels, because nameFont() sets a scaled pixel size; passing it through
    // dp() again would scale it twice.
    const int nameHeight = QFontMetrics(nameFont()).height();
    return { hollin::dp(kWidth),
        hollin::dp(kTopPadding + 2 * kAvatarRadius + kNameGap) + nameHeight + hollin::dp(4) };
}

// The weight follows live_, so measuring, eliding and painting all have to take the font from
// here; a bold name is wider and may be cut earlier than the same name in normal weight.
QFont FavouriteChip::nameFont() const
{
    QFont font = hollin::HollinThemes::font(hollin::TypeRole::labelSmall);
    font.setPixelSize(hollin::dp(11));
    font.setWeight(live_ ? QFont::DemiBold : QFont::Normal);
    return font;
}

// The anchor for the rest of the chip: the picture, the progress ring, the live dot and the top of
// the name are all placed from this rectangle.
QRectF FavouriteChip::avatarRect() const
{
    const qreal diameter = hollin::dpF(2 * kAvatarRadius);
    return { (width() - diameter) / 2.0, hollin::dpF(kTopPadding), diameter, diameter };
}

QRect FavouriteChip::nameRect() const
{
    const int top = int(avatarRect().bottom()) + hollin::dp(kNameGap);
    return { hollin::dp(2), top, width() - hollin::dp(4), QFontMetrics(nameFont()).height() };
}

QString FavouriteChip::shownName() const
{
    return QFontMetrics(nameFont()).elidedText(favourite_.name, Qt::ElideRight, nameRect().width());
}

void FavouriteChip::setLive(bool live)
{
    if (live_ == live)
        return;
    live_ = live;
    update();
}

// The ring is a child widget that exists only while the channel is opening. The chip has no
// layout, so the ring is centred by hand on the avatar: its top left corner is the avatar's centre
// less half the ring's size.
void FavouriteChip::setOpening(bool opening)
{
    if (opening == isOpening())
        return;
    if (opening) {
        ring_ = new ProgressRing(this, hollin::dp(20));
        const QRectF avatar = avatarRect();
        const QSize size = ring_->sizeHint();
        ring_->setGeometry(int(avatar.center().x() - size.width() / 2.0),
            int(avatar.center().y() - size.height() / 2.0), size.width(), size.height());
        ring_->show();
    } else {
        delete ring_;
        ring_ = nullptr;
    }
    update();
}

void FavouriteChip::setAvatarUrl(const QString& url)
{
    if (url == url_)
        return;
    // Set before the load starts, because loadPicture() compares its address with url_ to tell
    // whether its result is still wanted. The old picture goes at once, so the icon shows until
    // the new one arrives, or for good when the address is empty.
    url_ = url;
    picture_ = QImage();
    update();
    if (!url_.isEmpty())
        loadPicture(url_);
}

// Started without being awaited, so it may outlive the chip. The address is taken by value to stay
// valid across the wait.
QCoro::Task<void> FavouriteChip::loadPicture(QString url)
{
    QPointer<FavouriteChip> self(this);
    const QUrl address(url);
    QImage image;
    if (const std::optional<QImage> cached = ImageLoader::instance().cached(address))
        image = *cached;
    else
        image = co_await ImageLoader::instance().load(address);
    // Drops a late result. If address A is still loading when the chip is given B, A's picture
    // arrives to find url_ equal to B and is ignored. The chip itself is tested first, as url_
    // can't be read once it is gone.
    if (!self || self->url_ != url)
        co_return;
    self->picture_ = image;
    self->update();
}

// Paints from back to front: hover or focus layer, avatar disc, icon, picture, live dot, name. The
// dot comes after the picture so that it lies on top of it.
void FavouriteChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF avatar = avatarRect();
    if (underMouse() || hasFocus()) {
        QColor layer = hollin::role(hollin::ColourRole::onSurface);
        layer.setAlphaF(0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(QRectF(rect()), hollin::dpF(12), hollin::dpF(12));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(hollin::role(hollin::ColourRole::surfaceContainerHighest));
    painter.drawEllipse(avatar);
    // While opening, only the bare disc is painted, leaving the ring above it easy to see.
    if (!isOpening()) {
        // The icon lies under the picture, so a picture with transparent parts still reads as a channel.
        painter.setFont(MaterialIcons::font(hollin::dp(22)));
        painter.setPen(hollin::role(hollin::ColourRole::onSurfaceVariant));
        painter.drawText(avatar, Qt::AlignCenter, MaterialIcons::glyph(QStringLiteral("live_tv")));
        if (!picture_.isNull()) {
            QPainterPath clip;
            clip.addEllipse(avatar);
            // The clip cuts the picture to a circle and must be undone before the dot is drawn,
            // since the dot reaches outside that circle.
            painter.save();
            painter.setClipPath(clip);
            painter.drawImage(avatar, picture_);
            painter.restore();
        }
    }
    const QColor red = hollin::role(hollin::ColourRole::error);
    if (live_) {
        const qreal r = hollin::dpF(kDotRadius);
        // Moves in from the corner of the avatar's square by 0.9 of the radius: with the corner at
        // (50, 50) and a radius of 5, the centre is (45.5, 45.5). The outline in the surface
        // colour sets the dot apart from the picture.
        const QPointF centre = avatar.bottomRight() - QPointF(r * 0.9, r * 0.9);
        painter.setPen(QPen(hollin::role(hollin::ColourRole::surface), hollin::dpF(1.5)));
        painter.setBrush(red);
        painter.drawEllipse(centre, r, r);
    }
    painter.setFont(nameFont());
    painter.setPen(live_ ? red : hollin::role(hollin::ColourRole::onSurface));
    painter.drawText(nameRect(), Qt::AlignHCenter | Qt::AlignTop, shownName());
}

FavouritesStrip::FavouritesStrip(
    SavedPrefsStore& prefs, ChatRepository& repository, ApiClient& api, QWidget* parent)
    : QWidget(parent)
    , prefs_(prefs)
    , repository_(repository)
    , api_(api)
{
    setObjectName(QStringLiteral("favouritesStrip"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    hint_ = new QLabel(
        QStringLiteral("★ Add favourite channels in Profile for one-tap access to their live streams."),
        this);
    hint_->setWordWrap(true);
    hollin::setType(hint_, hollin::TypeRole::bodySmall);
    hollin::setTextRole(hint_, hollin::ColourRole::onSurfaceVariant);
    hint_->setContentsMargins(hollin::dp(16), hollin::dp(4), hollin::dp(16), hollin::dp(4));
    outer->addWidget(hint_);

    row_ = new QWidget(this);
    hollin::setFixedHeight(row_, kRowHeight);
    auto* row = new QHBoxLayout(row_);
    hollin::setMargins(row, 8, 0, 8, 0);
    hollin::setSpacing(row, 4);
    auto* checkBox = new QWidget(row_);
    hollin::setFixedSize(checkBox, 40, 40);
    // Page 0 is the button and page 1 the ring; refreshChips() picks the page by these numbers, so
    // the order of the two addWidget() calls matters. The ring sits in a holder because the stack
    // stretches a page to its full size.
    auto* stack = new QStackedLayout(checkBox);
    check_ = new hollin::HollinIconButton(
        QStringLiteral("podcasts"), QStringLiteral("Check who’s live"), checkBox);
    check_->setObjectName(QStringLiteral("checkWhoIsLive"));
    checkRing_ = new ProgressRing(checkBox, hollin::dp(20));
    auto* ringHolder = new QWidget(checkBox);
    auto* ringLayout = new QVBoxLayout(ringHolder);
    ringLayout->setContentsMargins(0, 0, 0, 0);
    ringLayout->addWidget(checkRing_, 0, Qt::AlignCenter);
    stack->addWidget(check_);
    stack->addWidget(ringHolder);
    row->addWidget(checkBox, 0, Qt::AlignVCenter);
    // The favourites are read at the click, so the check covers the list as it is then.
    connect(check_, &QAbstractButton::clicked, this, [this] { checkWhoIsLive(prefs_.favourites()); });

    scroll_ = new QScrollArea(row_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // Created without a parent; the scroll area takes ownership in setWidget().
    auto* chips = new QWidget;
    chips->setAutoFillBackground(false);
    chipsLayout_ = new QHBoxLayout(chips);
    chipsLayout_->setContentsMargins(0, 0, 0, 0);
    hollin::setSpacing(chipsLayout_, 4);
    // The stretch stays the last item and keeps the chips to the left; rebuild() inserts each chip
    // just before it.
    chipsLayout_->addStretch(1);
    scroll_->setWidget(chips);
    row->addWidget(scroll_, 1);
    outer->addWidget(row_);

    connect(&prefs_, &SavedPrefsStore::favouritesChanged, this, &FavouritesStrip::rebuild);
    connect(&prefs_, &SavedPrefsStore::avatarCacheChanged, this, &FavouritesStrip::refreshChips);
    rebuild();
}

// Tells three cases apart: live, not live, and none for a channel that has no answer yet. The
// chips draw the last two alike.
std::optional<bool> FavouritesStrip::liveState(const QString& favouriteId) const
{
    if (const auto found = live_.find(favouriteId); found != live_.end())
        return *found;
    return std::nullopt;
}

// Replaces the chips but keeps live_ and opening_, which are keyed by channel id, so the closing
// refreshChips() gives the new chips the state the old ones showed.
void FavouritesStrip::rebuild()
{
    const QList<FavouriteChannel> favourites = prefs_.favourites();
    for (FavouriteChip* chip : std::as_const(chips_)) {
        chip->hide();
        // Deferred because the change may come while a chip is still handling an event. Hiding it
        // first takes it off the screen at once, and clearing the list keeps refreshChips() away
        // from it.
        chip->deleteLater();
    }
    chips_.clear();
    hint_->setVisible(favourites.isEmpty());
    row_->setVisible(!favourites.isEmpty());
    for (const FavouriteChannel& favourite : favourites) {
        auto* chip = new FavouriteChip(favourite, scroll_->widget());
        chipsLayout_->insertWidget(chipsLayout_->count() - 1, chip);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] {
            if (!opening_)
                tap(chip->favourite());
        });
        chips_.append(chip);
    }
    refreshChips();
}

// Can be called after any change of state, however small: the chip setters return early when their
// value is unchanged, so only chips that differ are repainted.
void FavouritesStrip::refreshChips()
{
    // The cast relies on the button's parent being the box that was given the stacked layout in
    // the constructor.
    auto* stack = static_cast<QStackedLayout*>(check_->parentWidget()->layout());
    stack->setCurrentIndex(checking_ ? 1 : 0);
    check_->setEnabled(!checking_);
    for (FavouriteChip* chip : std::as_const(chips_)) {
        const FavouriteChannel& favourite = chip->favourite();
        chip->setOpening(opening_ == favourite.id);
        chip->setLive(live_.value(favourite.id, false));
        chip->setAvatarUrl(prefs_.avatarUrlFor(favourite.name).value_or(QString()));
    }
}

// Takes the favourite by value, since a rebuild during the lookup deletes the chip it came from.
// One channel opens at a time; further taps are ignored while opening_ is set.
QCoro::Task<void> FavouritesStrip::tap(FavouriteChannel favourite)
{
    if (opening_)
        co_return;
    QPointer<FavouritesStrip> self(this);
    // Found before the wait, while the strip certainly exists.
    const QPointer<NoticeHost> notices = NoticeHost::of(this);
    opening_ = favourite.id;
    refreshChips();
    try {
        const QString videoId = co_await repository_.findLiveVideoForChannel(favourite.handleOrUrl);
        // A video found after the user has left is dropped instead of being opened over another
        // screen.
        if (!isShown(self))
            co_return;
        emit openVideo(videoId);
    } catch (const std::exception& error) {
        if (self && notices)
            notices->show(liveLookupFailureText(error, favourite.name));
    }
    // Tested again because a receiver of openVideo() may have hidden or destroyed the strip before
    // the emit returned.
    if (!isShown(self))
        co_return;
    opening_.reset();
    refreshChips();
}

// Asks first, naming the number of channels, then sends one request per favourite, each after the
// last has been answered. The list is a copy, so editing the favourites meanwhile doesn't disturb
// the loop.
QCoro::Task<void> FavouritesStrip::checkWhoIsLive(QList<FavouriteChannel> favourites)
{
    if (favourites.isEmpty() || checking_)
        co_return;
    QPointer<FavouritesStrip> self(this);
    ConfirmRequest request;
    request.title = QStringLiteral("Check who’s live?");
    request.text
        = QStringLiteral("This checks each of your %1 favourite channel(s) against YouTube now. Each "
                         "check uses roughly 100 quota units.")
              .arg(favourites.size());
    request.confirmLabel = QStringLiteral("Check now");
    const bool yes = co_await ConfirmDialog::ask(this, request);
    if (!yes || !isShown(self))
        co_return;
    // Set only after the confirmation, so cancelling leaves nothing to undo. From here the ring
    // replaces the button.
    checking_ = true;
    refreshChips();
    ApiClient& api = api_;
    for (const FavouriteChannel& favourite : favourites) {
        // Each request costs the user's quota: once the strip's screen is gone nobody would see the answer.
        if (!isShown(self))
            co_return;
        bool live = false;
        // Built outside the await: GCC cannot take string literals into a coroutine's braced arguments.
        QStringList path { QString::fromLatin1("channel"), QString::fromLatin1("live") };
        ApiQuery query { { QString::fromLatin1("channel"), favourite.handleOrUrl } };
        try {
            co_await api.getJson(std::move(path), std::move(query));
            live = true;
        } catch (const ApiException& error) {
            // A 404 means not live. Any other API error says nothing about the channel, so its
            // last answer stays: one found live earlier remains live after a 500, and one never
            // checked counts as not live.
            live = error.statusCode() == 404 ? false : (self && self->live_.value(favourite.id, false));
        } catch (const std::exception&) {
            live = false;
        }
        // Asks only whether the strip exists, not whether it is shown: an answer already paid for
        // is still recorded, and the test at the top of the loop then stops further requests.
        if (!self)
            co_return;
        live_.insert(favourite.id, live);
        // Refreshing inside the loop makes the dots appear one by one as the answers come in.
        refreshChips();
    }
    if (!isShown(self))
        co_return;
    checking_ = false;
    refreshChips();
}

} // namespace corvalis

#include "moc_favourites_strip.cpp"
