/*
 * Draws a small disc that stands for a name: the remembered picture when there is one, otherwise a
 * letter. The constructor and each avatarCacheChanged signal run refresh(), which asks the store
 * for the address and takes the image from the loader's cache or starts load(). Painting shows
 * whatever photo_ holds at that moment, so a null photo_ is the one sign that the letter is due.
 */
#include "app/message_list/member_avatar.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/roster/avatar_letter.h"
#include "hollin_design/hollin_themes.h"
#include "platform/images/image_loader.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace corvalis {

MemberAvatar::MemberAvatar(SavedPrefsStore& store, QString name, QWidget* parent)
    : QWidget(parent)
    , store_(store)
    , name_(std::move(name))
{
    setFixedSize(2 * kRadius, 2 * kRadius);
    connect(&store_, &SavedPrefsStore::avatarCacheChanged, this, &MemberAvatar::refresh);
    refresh();
}

QString MemberAvatar::letterFor(const QString& name)
{
    QString bare = name;
    bare.remove(QLatin1Char('@'));
    return avatarLetter(bare.trimmed());
}

void MemberAvatar::refresh()
{
    const QString url = store_.avatarUrlFor(name_).value_or(QString());
    // The signal names no member, so an unchanged address stops here; otherwise each one would
    // blank the photo and load it again.
    if (url == url_)
        return;
    url_ = url;
    // The old picture goes at once, so the letter shows until the new address has delivered.
    photo_ = QImage();
    update();
    if (url_.isEmpty())
        return;
    if (const auto cached = ImageLoader::instance().cached(QUrl(url_)); cached && !cached->isNull())
        photo_ = *cached;
    else
        load(url_);
}

QCoro::Task<void> MemberAvatar::load(QString url)
{
    // The widget may be destroyed while the load is suspended, so members are reached only through
    // this pointer afterwards.
    QPointer<MemberAvatar> self(this);
    const QImage image = co_await ImageLoader::instance().load(QUrl(url));
    // With A requested and then B, a late A finds url_ equal to B and is dropped.
    if (!self || self->url_ != url || image.isNull())
        co_return;
    self->photo_ = image;
    self->update();
}

void MemberAvatar::paintEvent(QPaintEvent*)
{
    const hollin::GeneratedScheme& c = hollin::HollinThemes::current().colours;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    p.fillPath(circle, QColor::fromRgba(c.secondaryContainer));
    if (!photo_.isNull()) {
        p.setClipPath(circle);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), photo_);
        return;
    }
    QFont letterFont = font();
    letterFont.setPixelSize(12);
    letterFont.setWeight(QFont::DemiBold);
    p.setFont(letterFont);
    p.setPen(QColor::fromRgba(c.onSecondaryContainer));
    p.drawText(rect(), Qt::AlignCenter, letter());
}

} // namespace corvalis

#include "moc_member_avatar.cpp"
