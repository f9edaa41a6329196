/*
 * Draws a floating player card over an owner widget and keeps it in line with the chosen mode, the
 * video and the holds on it. Changes to video, mode, actions or holds end in sync(), which builds
 * or releases the embed, settles the drawn mode and calls place() for the geometry. A change
 * between two drawn modes then starts a timer, whose ticks ease radius and elevation towards the
 * target frame. applyShape() puts the current values on the card's mask and on the shadow, a
 * sibling widget that has to be moved and raised along with the card.
 */
#include "app/features/watch/video/video_window.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/features/watch/video/video_bar.h"
#include "app/features/watch/video/watch_address.h"
#include "hollin_design/hollin_themes.h"
#include "platform/time/clock.h"
#include "plugins/registry/url_launcher.h"

#include <QDebug>
#include <QEasingCurve>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvalis {

namespace {

constexpr std::chrono::milliseconds kFrameInterval { 16 };

// A soft shadow under the card, drawn as rings that fade outwards. It lets every click through.
class VideoShadow : public QWidget {
public:
    explicit VideoShadow(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Places the shadow around `card` for the given corners and elevation.
    void follow(const QRect& card, qreal radius, qreal elevation)
    {
        radius_ = radius;
        spread_ = std::max(0, int(std::lround(elevation)));
        // The card in the shadow's own coordinates, moved down by half the spread so that the
        // shadow falls lower. For a 320 x 180 card at elevation 8 the widget is 336 x 200 and the
        // card lies at (8, 12), which leaves room for the widest ring on each side.
        card_ = QRect(QPoint(spread_, spread_), card.size()).translated(0, spread_ / 2);
        setGeometry(card.adjusted(-spread_, -spread_, spread_, spread_ + spread_ / 2));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (spread_ == 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor shadow = hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.shadow);
        // The rings are filled shapes that overlap, so their alpha adds up towards the card. With
        // a spread of 8 the outermost gets 0.05 * (1 - 7/8) = 0.00625 and the innermost 0.05.
        for (int ring = spread_; ring >= 1; --ring) {
            shadow.setAlphaF(0.05 * (1.0 - qreal(ring - 1) / spread_));
            painter.setBrush(shadow);
            const QRectF area = QRectF(card_).adjusted(-ring, -ring, ring, ring);
            painter.drawRoundedRect(area, radius_ + ring, radius_ + ring);
        }
    }

private:
    QRect card_;
    qreal radius_ = 0;
    int spread_ = 0;
};

bool isLarge(VideoMode mode) { return mode == VideoMode::quarter || mode == VideoMode::full; }

} // namespace

struct VideoSuppression::Hold {
    QPointer<VideoWindow> window;
    ~Hold()
    {
        // A hold may outlive the window, and the pointer is null by then.
        if (window)
            window->endSuppression();
    }
};

VideoWindow::VideoWindow(QWidget* owner, Options options)
    : QWidget(owner)
    , owner_(owner)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : &Clock::system())
{
    setObjectName(QStringLiteral("videoWindow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bar_ = new VideoBar(this);
    column->addWidget(bar_);
    bar_->setActions({ [this](VideoMode mode) { setMode(mode); }, [this] { popOut(); }, {}, {} });

    shadow_ = new VideoShadow(owner);
    shadow_->hide();
    hide();
    if (owner)
        owner->installEventFilter(this);
    frames_ = clock_->createTimer();
    connect(frames_.get(), &ClockTimer::timeout, this, &VideoWindow::tick);
}

VideoWindow::~VideoWindow()
{
    delete embed_;
    // The shadow is the owner's child and would stay behind without this. If the owner has already
    // deleted it, the pointer is null and the delete does nothing.
    delete shadow_;
}

void VideoWindow::setVideo(const QString& videoId)
{
    if (videoId_ == videoId)
        return;
    videoId_ = videoId;
    sync();
}

void VideoWindow::setMode(VideoMode mode)
{
    if (mode_ == mode)
        return;
    mode_ = mode;
    sync();
    // Sent after sync(), so a slot that reads drawnMode() or targetFrame() finds the new state.
    // The early return above stops a slot that sets the same mode again from looping.
    emit modeChanged(mode);
}

VideoMode VideoWindow::drawnMode() const
{
    // Hidden wins over a hold, otherwise an open sheet would bring a hidden player back as mini.
    if (mode_ == VideoMode::hidden)
        return VideoMode::hidden;
    return suppressDepth_ > 0 ? VideoMode::mini : mode_;
}

void VideoWindow::setLiked(bool liked)
{
    liked_ = liked;
    bar_->setLiked(liked);
}

void VideoWindow::setLikeAction(std::function<void()> like)
{
    like_ = std::move(like);
    sync();
}

void VideoWindow::setSubscribeAction(std::function<void()> subscribe)
{
    subscribe_ = std::move(subscribe);
    sync();
}

VideoSuppression VideoWindow::suppress()
{
    // Asks for the chosen mode, not the drawn one, so a second sheet over a player already held to
    // mini still takes its own hold. The depth is then 2, and the first release leaves it at 1,
    // still mini.
    if (!isLarge(mode_))
        return VideoSuppression();
    auto hold = std::make_shared<VideoSuppression::Hold>();
    hold->window = this;
    ++suppressDepth_;
    sync();
    return VideoSuppression(std::move(hold));
}

void VideoWindow::endSuppression()
{
    suppressDepth_ = std::max(0, suppressDepth_ - 1);
    sync();
}

bool VideoWindow::isAnimating() const { return frames_->isActive(); }

// Brings the card in line with the video, the mode and the actions.
void VideoWindow::sync()
{
    bar_->setActions({ [this](VideoMode mode) { setMode(mode); }, [this] { popOut(); }, like_, subscribe_ });
    bar_->setLiked(liked_);
    const VideoMode drawn = drawnMode();
    if (drawn == VideoMode::hidden || videoId_.isEmpty()) {
        // Nothing to draw: the player and its browser view go, so an idle screen keeps no renderer.
        delete embed_;
        embed_ = nullptr;
        frames_->stop();
        // Marks the next showing as a first one, which takes its corners and elevation at once
        // instead of easing from old values.
        shownMode_ = VideoMode::hidden;
        target_ = {};
        hide();
        shadow_->hide();
        return;
    }
    // A living player is kept across mode changes. setVideoId() ignores an id it has already
    // loaded, so calling it on each sync() does not restart the video.
    if (!embed_) {
        embed_ = buildVideoEmbed(videoId_, embedEnvironment(), this);
        static_cast<QVBoxLayout*>(layout())->addWidget(embed_, 1);
    } else {
        embed_->setVideoId(videoId_);
    }
    bar_->setMode(drawn);
    // The old mode is saved for the comparison below, because shownMode_ must change before
    // place(), which works out the target from it.
    const VideoMode previous = shownMode_;
    shownMode_ = drawn;
    place();
    if (previous == VideoMode::hidden) {
        frames_->stop();
        radius_ = target_.cornerRadius;
        elevation_ = target_.elevation;
        // place() has already shaped the card, but with the radius and elevation from before, so
        // it is shaped again with the final ones.
        applyShape();
    } else if (previous != drawn) {
        startAnimation();
    }
}

// Size and place follow the owner at once; only the corners and the elevation animate.
void VideoWindow::place()
{
    // Without an owner this is an invalid size of -1 x -1, for which videoFrameFor() returns an
    // empty frame, and the card hides.
    const QSize available = owner_ ? owner_->size() : QSize();
    target_ = videoFrameFor(shownMode_, available);
    // An area that is too small hides the card but keeps the player and shownMode_, so a later
    // resize of the owner can show it again.
    if (!target_.drawn()) {
        hide();
        shadow_->hide();
        return;
    }
    setGeometry(target_.rect);
    applyShape();
    if (!isVisible()) {
        shadow_->show();
        show();
    }
    // The order matters: the card is raised last and so ends up above its shadow.
    shadow_->raise();
    raise();
}

void VideoWindow::startAnimation()
{
    // Starts from what is drawn at this moment, so a mode change in the middle of an animation
    // turns towards the new target without a jump.
    fromRadius_ = radius_;
    fromElevation_ = elevation_;
    animationStart_ = clock_->now();
    frames_->start(kFrameInterval);
}

void VideoWindow::tick()
{
    const qint64 elapsedMs = (clock_->now().micros() - animationStart_.micros()) / 1000;
    // A late tick is cut to the end state: 230 ms would give 1.15 and counts as 1.0.
    const qreal t = std::clamp(qreal(elapsedMs) / qreal(kVideoFrameAnimation.count()), 0.0, 1.0);
    // The standard easing of a surface that changes shape: quick to leave, slow to settle.
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.4, 0.0), QPointF(0.2, 1.0), QPointF(1.0, 1.0));
        return c;
    }();
    const qreal eased = curve.valueForProgress(t);
    // From mini to full the radius goes from 10 to 0, so at an eased value of 0.25 it is 10 + (0 -
    // 10) * 0.25 = 7.5.
    radius_ = fromRadius_ + (target_.cornerRadius - fromRadius_) * eased;
    elevation_ = fromElevation_ + (target_.elevation - fromElevation_) * eased;
    if (t >= 1.0) {
        radius_ = target_.cornerRadius;
        elevation_ = target_.elevation;
    } else {
        // The last frame lands on the end of the animation, not a frame after it.
        const qint64 remaining = kVideoFrameAnimation.count() - elapsedMs;
        // After 190 of the 200 ms the remaining 10 ms win over the 16 ms frame.
        frames_->start(std::min(kFrameInterval, std::chrono::milliseconds(std::max<qint64>(1, remaining))));
    }
    applyShape();
}

// Clips the card to its corners and moves the shadow with it.
void VideoWindow::applyShape()
{
    if (!target_.drawn())
        return;
    // Below half a pixel the corners count as square and the mask is dropped. A mask is fixed in
    // the card's own coordinates, so it must be rebuilt after each size change, which is why
    // place() comes here too.
    if (radius_ > 0.5) {
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(target_.rect.size())), radius_, radius_);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else {
        clearMask();
    }
    static_cast<VideoShadow*>(shadow_.data())->follow(target_.rect, radius_, elevation_);
    update();
}

bool VideoWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == owner_) {
        if (event->type() == QEvent::Resize && shownMode_ != VideoMode::hidden) {
            place();
        } else if (event->type() == QEvent::ChildAdded && isVisible()) {
            // A page part added later would cover the player: stay on top once it is in place.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // Checked again because the player may have been hidden before the queued call
                    // runs. With this window as its context, Qt drops the call if the window is
                    // destroyed first.
                    if (isVisible()) {
                        shadow_->raise();
                        raise();
                    }
                },
                Qt::QueuedConnection);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VideoWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

void VideoWindow::popOut() { openUrl(embedEnvironment().watchUrl(videoId_)); }

void VideoWindow::openUrl(const QUrl& url)
{
    if (options_.openUrl) {
        options_.openUrl(url);
        return;
    }
    AppDependencies* deps = AppDependencies::find(this);
    if (deps && deps->platform().urlLauncher)
        deps->platform().urlLauncher->openUrl(url);
    else
        qDebug().noquote() << QStringLiteral("[video] no URL launcher to open the watch page");
}

VideoEmbedEnvironment VideoWindow::embedEnvironment()
{
    VideoEmbedEnvironment environment;
    environment.webViews = options_.webViews;
    environment.watchHost = options_.watchHost;
    if (!environment.webViews) {
        if (AppDependencies* deps = AppDependencies::find(this))
            environment.webViews = deps->platform().webViews;
    }
    // The embed keeps this callback, so it holds a guarded pointer and does nothing once the
    // window is gone.
    QPointer<VideoWindow> self(this);
    environment.openUrl = [self](const QUrl& url) {
        if (self)
            self->openUrl(url);
    };
    return environment;
}

} // namespace corvalis

#include "moc_video_window.cpp"
