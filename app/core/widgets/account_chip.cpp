/*
 * Shows the signed-in account as a round avatar with a name and opens the profile route on a
 * click. follow() subscribes once to the auth object, and each user it reports goes to setUser(),
 * which either hides the chip or refreshes its tooltip, photo and size. The photo arrives later
 * through a coroutine, so painting draws a placeholder first and covers it once an image is there.
 * The size hint and the painting both take their text from shownName(), which keeps the reserved
 * width and the drawn name in step.
 */
#include "app/core/widgets/account_chip.h"

#include "app/app_core/context/app_dependencies.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/images/image_loader.h"
#include "platform/router/router.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace corvalis {

namespace {
constexpr int kAvatar = 24;
constexpr int kGap = 6;
constexpr int kPadX = 6;
constexpr int kPadY = 4;
} // namespace

AccountChip::AccountChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("accountChip"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (Router* router = Router::of(this))
            router->go(QStringLiteral("/profile"));
    });
    // Stays hidden until setUser() receives a signed-in user.
    hide();
}

AccountChip::~AccountChip() = default;

QString AccountChip::nameFor(const cloud::CloudUser& user)
{
    // A display name made only of spaces trims to empty and falls through to the e-mail address.
    const QString name = user.displayName.value_or(QString()).trimmed();
    if (!name.isEmpty())
        return name;
    if (user.email && !user.email->isEmpty())
        return *user.email;
    return QStringLiteral("Account");
}

QString AccountChip::tooltipFor(const cloud::CloudUser& user)
{
    QString text = QStringLiteral("Signed in as ") + nameFor(user);
    if (user.email && !user.email->isEmpty())
        text += QLatin1Char('\n') + *user.email;
    return text + QStringLiteral("\nTap for Profile (sign out / switch account)");
}

void AccountChip::follow(cloud::CloudAuth* auth)
{
    // A null auth leaves following_ unset, so a later call with a real one can still subscribe.
    if (following_ || !auth)
        return;
    following_ = true;
    auth->subscribe(this, [this](const std::optional<cloud::CloudUser>& user) { setUser(user); });
}

void AccountChip::setUser(const std::optional<cloud::CloudUser>& user)
{
    user_ = user;
    if (!user_) {
        photo_ = QImage();
        // The URL is cleared with the image; otherwise the same user signing in again would match
        // the old URL and get no photo.
        photoUrl_ = QUrl();
        setToolTip(QString());
        hide();
        return;
    }
    setToolTip(tooltipFor(*user_));
    const QUrl url(user_->photoUrl.value_or(QString()));
    if (url != photoUrl_) {
        // Must be set before loadPhoto() runs, because that compares its own URL with this one
        // when the image arrives.
        photoUrl_ = url;
        photo_ = QImage();
        if (!url.isEmpty())
            loadPhoto(url);
    }
    // The size policy is fixed, so the layout has to be told that a new name changed the size
    // hint.
    updateGeometry();
    update();
    show();
}

QCoro::Task<void> AccountChip::loadPhoto(QUrl url)
{
    QPointer<AccountChip> self(this);
    const QImage image = co_await ImageLoader::instance().load(url);
    // The chip may be gone after the wait, so self is tested before photoUrl_ is read. A changed
    // URL means the user or photo changed meanwhile, and the late image is dropped.
    if (!self || url != photoUrl_ || image.isNull())
        co_return;
    photo_ = image;
    update();
}

QFont AccountChip::nameFont() const
{
    QFont f = font();
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

QString AccountChip::shownName() const
{
    if (!user_)
        return QString();
    return QFontMetrics(nameFont()).elidedText(nameFor(*user_), Qt::ElideRight, kMaxNameWidth);
}

QSize AccountChip::sizeHint() const
{
    const QFontMetrics metrics(nameFont());
    const int nameWidth = std::min(metrics.horizontalAdvance(shownName()), kMaxNameWidth);
    return QSize(
        kPadX + kAvatar + kGap + nameWidth + kPadX, kPadY + std::max(kAvatar, metrics.height()) + kPadY);
}

void AccountChip::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AccountChip::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AccountChip::paintEvent(QPaintEvent*)
{
    if (!user_)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const hollin::HollinTheme& theme = hollin::HollinThemes::current();
    if (hovered_ || isDown()) {
        QColor wash = theme.titleBarForeground;
        wash.setAlphaF(isDown() ? 0.12 : 0.08);
        QPainterPath pill;
        pill.addRoundedRect(QRectF(rect()), 20, 20);
        painter.fillPath(pill, wash);
    }

    const QRect avatar(kPadX, (height() - kAvatar) / 2, kAvatar, kAvatar);
    QPainterPath circle;
    circle.addEllipse(QRectF(avatar));
    painter.fillPath(circle, hollin::HollinTheme::colour(theme.colours.surfaceContainerHighest));
    MaterialIcons::icon(QStringLiteral("person"), hollin::HollinTheme::colour(theme.colours.onSurfaceVariant))
        .paint(&painter, avatar.adjusted(5, 5, -5, -5));
    if (!photo_.isNull()) {
        painter.save();
        // The clip rounds the photo; restore() lifts it again, or the name drawn below would be
        // cut away.
        painter.setClipPath(circle);
        painter.drawImage(QRectF(avatar), photo_);
        painter.restore();
    }

    painter.setFont(nameFont());
    painter.setPen(theme.titleBarForeground);
    // QRect::right() is left + width - 1, hence the + 1: 29 + 1 + 6 starts the text at x = 36, the
    // offset sizeHint() allows for.
    const QRect text(avatar.right() + 1 + kGap, 0, kMaxNameWidth, height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shownName());
}

} // namespace corvalis

#include "moc_account_chip.cpp"
