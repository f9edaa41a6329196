/*
 * Shows the signed-in person and, once it is known, their YouTube channel. redraw() prefers the
 * channel kept in SavedPrefsStore and falls back on the cloud user. Both buttons start
 * loadChannel(), which fetches the channel, saves it to the store and redraws; the store's change
 * signal leads to redraw() as well. The avatar loads its picture by itself and drops an answer
 * that comes after its address has changed.
 */
#include "app/features/profile/profile_identity.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/youtube/youtube_read_exception.h"
#include "app/chat/youtube/youtube_read_service.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvalis {

namespace {

const QColor kVerifiedRed(0xFFF44336);

// Treats an empty text like a missing one, so that value_or() falls back in both cases: none and
// “” give none, “abc” stays.
std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? text : std::nullopt;
}

} // namespace

ProfileAvatar::ProfileAvatar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("profileAvatar"));
    setFixedSize(kDiameter, kDiameter);
}

void ProfileAvatar::setPictureUrl(const QUrl& url)
{
    // redraw() passes an address each time it runs, changed or not; returning here keeps the
    // picture and avoids loading it again.
    if (url == url_)
        return;
    // The old picture goes at once, so the icon shows during the load rather than a picture that
    // belongs to another address.
    url_ = url;
    image_ = QImage();
    update();
    if (url.isValid() && !url.isEmpty())
        load(url);
}

QCoro::Task<void> ProfileAvatar::load(QUrl url)
{
    QPointer<ProfileAvatar> self(this);
    const QImage image = co_await ImageLoader::instance().load(url);
    // While the load ran, the widget may have been destroyed or given another address. With A
    // requested and then B, a late A is dropped here and cannot cover B.
    if (!self || self->url_ != url)
        co_return;
    image_ = image;
    update();
}

void ProfileAvatar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    if (!image_.isNull()) {
        painter.drawImage(QRectF(rect()), image_);
        return;
    }
    QColor fill = palette().color(QPalette::Highlight);
    fill.setAlphaF(0.2f);
    painter.fillPath(circle, fill);
    // In the 40 pixel circle an inset of 8 on each side leaves 24 pixels for the icon.
    MaterialIcons::icon(QStringLiteral("person")).paint(&painter, rect().adjusted(8, 8, -8, -8));
}

ProfileIdentity::ProfileIdentity(
    cloud::CloudUser user, SavedPrefsStore& store, YoutubeApiOptions youtube, QWidget* parent)
    : QWidget(parent)
    , user_(std::move(user))
    , store_(store)
    , youtube_(std::make_unique<YoutubeReadService>(std::move(youtube)))
{
    setObjectName(QStringLiteral("profileIdentity"));
    auto* row = new QHBoxLayout(this);
    hollin::setMargins(row, 16, 12, 8, 12);
    hollin::setSpacing(row, 16);

    avatar_ = new ProfileAvatar(this);
    row->addWidget(avatar_);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("profileIdentityTitle"));
    hollin::setType(title_, hollin::TypeRole::titleMedium);
    hollin::setTextRole(title_, hollin::ColourRole::onSurface);
    subtitle_ = new QLabel(this);
    subtitle_->setObjectName(QStringLiteral("profileIdentitySubtitle"));
    // The label asks for no width of its own, so a long handle or e-mail address cannot widen the
    // row; elideSubtitle() cuts the text to what the layout gives.
    subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    hollin::setType(subtitle_, hollin::TypeRole::bodyMedium);
    hollin::setTextRole(subtitle_, hollin::ColourRole::onSurfaceVariant);
    texts->addWidget(title_);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    myChannel_ = new QPushButton(QStringLiteral("My channel"), this);
    myChannel_->setFlat(true);
    myChannel_->setAutoDefault(false);
    row->addWidget(myChannel_);
    refresh_ = new QToolButton(this);
    refresh_->setAutoRaise(true);
    refresh_->setIcon(MaterialIcons::icon(QStringLiteral("verified"), kVerifiedRed));
    refresh_->setIconSize(QSize(24, 24));
    refresh_->setToolTip(QStringLiteral("Refresh channel"));
    row->addWidget(refresh_);

    connect(myChannel_, &QPushButton::clicked, this, &ProfileIdentity::loadChannel);
    connect(refresh_, &QToolButton::clicked, this, &ProfileIdentity::loadChannel);
    connect(&store_, &SavedPrefsStore::myChannelChanged, this, &ProfileIdentity::redraw);
    redraw();
}

// Defined here because the header only declares YoutubeReadService, and the unique_ptr needs the
// full type to delete it.
ProfileIdentity::~ProfileIdentity() = default;

void ProfileIdentity::setUser(cloud::CloudUser user)
{
    user_ = std::move(user);
    redraw();
}

void ProfileIdentity::redraw()
{
    // Each part falls back on its own: a channel without a handle reads “YouTube channel”, a user
    // without a name “Signed in”, and a user without an e-mail address has no subtitle. The
    // picture goes from the channel's thumbnail to the user's photo to the icon.
    const std::optional<MyChannel> channel = store_.myChannel();
    if (channel) {
        title_->setText(channel->title);
        subtitleText_ = nonEmpty(channel->handle).value_or(QStringLiteral("YouTube channel"));
    } else {
        title_->setText(nonEmpty(user_.displayName).value_or(QStringLiteral("Signed in")));
        subtitleText_ = nonEmpty(user_.email).value_or(QString());
    }
    subtitle_->setVisible(!subtitleText_.isEmpty());
    elideSubtitle();

    const std::optional<QString> picture
        = channel && nonEmpty(channel->thumbnailUrl) ? channel->thumbnailUrl : nonEmpty(user_.photoUrl);
    avatar_->setPictureUrl(picture ? QUrl(*picture) : QUrl());

    myChannel_->setVisible(!channel);
    refresh_->setVisible(channel.has_value());
    refresh_->setEnabled(!loading_);
}

void ProfileIdentity::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    elideSubtitle();
}

void ProfileIdentity::elideSubtitle()
{
    // Cutting starts from the full subtitleText_, so widening the row brings letters back. Widths
    // under 40 count as 40.
    const int width = std::max(subtitle_->width(), 40);
    subtitle_->setText(subtitle_->fontMetrics().elidedText(subtitleText_, Qt::ElideRight, width));
}

void ProfileIdentity::setLoading(bool loading)
{
    loading_ = loading;
    setBusy(myChannel_, loading);
    refresh_->setEnabled(!loading);
}

QCoro::Task<void> ProfileIdentity::loadChannel()
{
    QPointer<ProfileIdentity> self(this);
    // One lookup at a time: a click during a running one ends here.
    if (loading_)
        co_return;
    setLoading(true);
    SavedPrefsStore& store = store_;
    std::optional<QString> notice;
    try {
        const std::optional<MyChannel> channel = co_await youtube_->fetchMyChannel();
        if (!isShown(self))
            co_return;
        if (!channel) {
            notice = QStringLiteral("This Google account has no YouTube channel.");
        } else {
            co_await store.saveMyChannel(*channel);
            if (isShown(self))
                redraw();
        }
    } catch (const YoutubeReadException& error) {
        // The reader's own message is shown as it is; other errors get a prefix.
        notice = error.message();
    } catch (const std::exception& error) {
        notice = QStringLiteral("Could not load: ") + QString::fromUtf8(error.what());
    }
    if (!isShown(self))
        co_return;
    if (notice) {
        if (NoticeHost* host = NoticeHost::of(self))
            host->show(*notice);
    }
    setLoading(false);
}

} // namespace corvalis

#include "moc_profile_identity.cpp"
