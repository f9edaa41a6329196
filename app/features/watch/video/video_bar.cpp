/*
 * Lays out a fixed-height bar of icon buttons and forwards their clicks to callbacks supplied
 * through setActions(). The bar changes neither the mode nor the liked state on a click; its owner
 * reports them back through setMode() and setLiked(). Both of these, and theme changes, end in
 * applyLook(), which rebuilds the icons from the stored state and the current colours.
 */
#include "app/features/watch/video/video_bar.h"

#include "app/features/watch/video/video_geometry.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace corvalis {

namespace {

constexpr int kIconSize = 16;
constexpr int kButtonSize = 30;

using hollin::role;

} // namespace

VideoBar::VideoBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kVideoBarHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 2, 0);
    layout->setSpacing(0);
    icon_ = new QLabel(this);
    layout->addWidget(icon_);
    layout->addSpacing(6);
    caption_ = new QLabel(QStringLiteral("Video"), this);
    // The caption takes all the spare width, which pushes the buttons to the right edge.
    layout->addWidget(caption_, 1);

    // Created without a tooltip because applyLook() sets one that depends on the liked state.
    like_ = addButton(QString());
    subscribe_ = addButton(QStringLiteral("Subscribe to this channel"));
    mini_ = addButton(QStringLiteral("Mini"));
    quarter_ = addButton(QStringLiteral("Quarter"));
    fill_ = addButton(QStringLiteral("Fill"));
    popOut_ = addButton(QStringLiteral("Pop out"));
    close_ = addButton(QStringLiteral("Close"));
    // Hidden until setActions() supplies their callbacks; a hidden button takes no room in the
    // layout.
    like_->hide();
    subscribe_->hide();

    // The callback is looked up at the moment of the click, so setActions() can replace the whole
    // set without reconnecting anything, and a click with no callback set does nothing.
    connect(like_, &QToolButton::clicked, this, [this] {
        if (actions_.like)
            actions_.like();
    });
    connect(subscribe_, &QToolButton::clicked, this, [this] {
        if (actions_.subscribe)
            actions_.subscribe();
    });
    // Makes one click handler per mode. The mode is captured by value because the handler outlives
    // this call.
    const auto choose = [this](VideoMode mode) {
        return [this, mode] {
            if (actions_.chooseMode)
                actions_.chooseMode(mode);
        };
    };
    connect(mini_, &QToolButton::clicked, this, choose(VideoMode::mini));
    connect(quarter_, &QToolButton::clicked, this, choose(VideoMode::quarter));
    connect(fill_, &QToolButton::clicked, this, choose(VideoMode::full));
    // Closing is a mode choice like the other three, whereas popping out has a callback of its
    // own.
    connect(close_, &QToolButton::clicked, this, choose(VideoMode::hidden));
    connect(popOut_, &QToolButton::clicked, this, [this] {
        if (actions_.popOut)
            actions_.popOut();
    });
    // Needed here because setMode() and setLiked() return early when the value is unchanged, so a
    // bar left in its initial state would otherwise have no icons.
    applyLook();
}

QToolButton* VideoBar::addButton(const QString& tooltip)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setMinimumSize(kButtonSize, kButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(button);
    return button;
}

void VideoBar::setActions(Actions actions)
{
    actions_ = std::move(actions);
    // The presence of a callback decides visibility: passing Actions without one hides that button
    // again.
    like_->setVisible(bool(actions_.like));
    subscribe_->setVisible(bool(actions_.subscribe));
}

void VideoBar::setMode(VideoMode mode)
{
    if (mode_ == mode)
        return;
    mode_ = mode;
    applyLook();
}

void VideoBar::setLiked(bool liked)
{
    if (liked_ == liked)
        return;
    liked_ = liked;
    applyLook();
}

// The width comes from the layout, while the height repeats the fixed one set in the constructor.
QSize VideoBar::sizeHint() const { return QSize(QWidget::sizeHint().width(), kVideoBarHeight); }

void VideoBar::paintEvent(QPaintEvent*)
{
    // The colour is read from the theme at every paint, so the background needs no refresh in
    // applyLook().
    QPainter(this).fillRect(rect(), role(hollin::HollinThemes::current().colours.surfaceContainerHighest));
}

void VideoBar::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Icons are drawn in a fixed colour when made, so they must be made again when the palette or
    // style changes.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyLook();
}

void VideoBar::applyLook()
{
    const auto& colours = hollin::HollinThemes::current().colours;
    const QColor primary = role(colours.primary);
    const QColor onSurface = role(colours.onSurface);
    const QColor variant = role(colours.onSurfaceVariant);
    icon_->setPixmap(MaterialIcons::icon(QStringLiteral("videocam"), variant).pixmap(kIconSize, kIconSize));
    hollin::setTextColour(caption_, onSurface);

    like_->setIcon(liked_ ? MaterialIcons::icon(QStringLiteral("thumb_up"), primary)
                          : MaterialIcons::icon(QStringLiteral("thumb_up_off_alt"), variant));
    like_->setToolTip(liked_ ? QStringLiteral("Liked — tap to un-like") : QStringLiteral("Like this video"));
    subscribe_->setIcon(MaterialIcons::icon(QStringLiteral("subscriptions"), variant));

    // The button of the current mode gets the primary colour and the others the muted one. With
    // mode_ at quarter, for example, just quarter_ is highlighted; with hidden, none of the three
    // is.
    const auto modeIcon = [&](const char* name, VideoMode mode) {
        return MaterialIcons::icon(QString::fromLatin1(name), mode_ == mode ? primary : variant);
    };
    mini_->setIcon(modeIcon("picture_in_picture_alt", VideoMode::mini));
    quarter_->setIcon(modeIcon("view_quilt", VideoMode::quarter));
    fill_->setIcon(modeIcon("fullscreen", VideoMode::full));
    popOut_->setIcon(MaterialIcons::icon(QStringLiteral("open_in_new"), variant));
    close_->setIcon(MaterialIcons::icon(QStringLiteral("close"), variant));
}

} // namespace corvalis

#include "moc_video_bar.cpp"
