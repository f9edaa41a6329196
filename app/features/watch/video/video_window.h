#pragma once

#include "app/features/watch/video/video_geometry.h"
#include "app/features/watch/video/video_mode.h"
#include "app/features/watch/video/windows_video_embed.h"
#include "platform/time/timestamp.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace corvalis {

class Clock;
class ClockTimer;
class VideoBar;
class VideoWindow;

namespace plugins {
class WebViewFactory;
}

// Holds a quarter or full player down to mini while a sheet or dialog is open over its screen. Copies
// share one hold; the player is drawn in its chosen mode again when the last copy is gone or release()
// is called, whichever comes first, also when the screen has closed meanwhile. A hold taken while the
// player was hidden or mini does nothing.
class VideoSuppression {
public:
    VideoSuppression() = default;

    void release() { hold_.reset(); }
    bool isActive() const { return bool(hold_); }

private:
    friend class VideoWindow;
    struct Hold;
    explicit VideoSuppression(std::shared_ptr<Hold> hold)
        : hold_(std::move(hold))
    {
    }
    std::shared_ptr<Hold> hold_;
};

// What a VideoWindow takes from outside; every part has a default.
struct VideoWindowOptions {
    Clock* clock = nullptr; // the system clock when null
    // Where the player's browser view comes from; the app's web-view plug-in when null.
    plugins::WebViewFactory* webViews = nullptr;
    // Opens the watch page outside the app; the app's URL launcher when empty.
    std::function<void(const QUrl&)> openUrl;
    // The watch page's host; the build's when empty.
    QUrl watchHost;
};

// The floating player that a screen (Watch, Comments) lays over its page body. It places itself inside
// the owner widget by its mode, above the owner's other children, and follows the owner's size:
//
//     video_ = new VideoWindow(pageBody);              // hidden until a video and a mode are set
//     video_->setVideo(resolution.videoId);            // "" when there is nothing to play
//     video_->setMode(VideoMode::quarter);             // the header toggle: toggledVideoMode(mode())
//     connect(video_, &VideoWindow::modeChanged, ...); // the bar's buttons, "Close" included
//     video_->setLikeAction(isLive ? like : nullptr);  // buttons only for the actions given
//     video_->setSubscribeAction(hasChannel ? subscribe : nullptr);
//
// The screen's chosen mode lives here: mode() is what the user chose, drawnMode() what is drawn (mini while a
// sheet holds it down). Switching between mini, quarter and full keeps the same player and page; the
// corners and the elevation follow over 200 ms on the window's clock while the size changes at once. The
// player (and its browser view) exists only while something is drawn: hidden or no video releases it, and
// showing again starts a new one. A new video while shown loads in the same view.
//
// Sheets and dialogs run under suppressDuring() (coroutines) or hold a suppress() token (callbacks):
//
//     const auto column = co_await video_->suppressDuring([&] { return showColumnEditor(...); });
//
//     auto hold = video_->suppress();
//     sheet->onClosed([hold]() mutable { hold.release(); });
class VideoWindow : public QWidget {
    Q_OBJECT
public:
    using Options = VideoWindowOptions;

    explicit VideoWindow(QWidget* owner, Options options = {});
    ~VideoWindow() override;

    // The video to play; "" (no resolved video) draws nothing.
    void setVideo(const QString& videoId);
    QString videoId() const { return videoId_; }

    // The mode the user chose. Emits modeChanged when it changes, from here or from the bar.
    void setMode(VideoMode mode);
    VideoMode mode() const { return mode_; }
    // Mini while suppressed and not hidden, else the chosen mode.
    VideoMode drawnMode() const;
    bool isSuppressed() const { return suppressDepth_ > 0; }

    void setLiked(bool liked);
    bool liked() const { return liked_; }
    // The bar shows a button only for an action given; an empty one removes it.
    void setLikeAction(std::function<void()> like);
    void setSubscribeAction(std::function<void()> subscribe);

    // Takes a hold (see VideoSuppression) when the chosen mode is quarter or full; an inactive one
    // otherwise. Holds nest: the player comes back when the last one ends.
    [[nodiscard]] VideoSuppression suppress();

    // Runs a sheet or dialog under a hold and gives back its result. `action` is called after the hold is
    // taken and returns the task to wait for; its failure ends the hold and reaches the caller unchanged.
    template <typename Action> auto suppressDuring(Action action) -> decltype(action())
    {
        return suppressVideoDuring(QPointer<VideoWindow>(this), std::move(action));
    }
    // The same for a window that may be gone by the time the action ends (the hold then does nothing).
    template <typename Action>
    static auto suppressVideoDuring(QPointer<VideoWindow> window, Action action) -> decltype(action())
    {
        const VideoSuppression hold = window ? window->suppress() : VideoSuppression();
        co_return co_await action();
    }

    // The card as it should end up for the drawn mode in the owner's current size.
    VideoFrame targetFrame() const { return target_; }
    // The corners and elevation as drawn at this moment.
    qreal cornerRadius() const { return radius_; }
    qreal elevation() const { return elevation_; }
    bool isAnimating() const;

    VideoBar* bar() const { return bar_; }
    // The player; null while nothing is drawn.
    WindowsVideoEmbed* embed() const { return embed_; }

    // The watch page of the current video in the external browser.
    void popOut();

signals:
    void modeChanged(corvalis::VideoMode mode);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend struct VideoSuppression::Hold;
    void endSuppression();
    void sync();
    void place();
    void startAnimation();
    void tick();
    void applyShape();
    void openUrl(const QUrl& url);
    VideoEmbedEnvironment embedEnvironment();

    QPointer<QWidget> owner_;
    Options options_;
    Clock* clock_;
    QString videoId_;
    VideoMode mode_ = VideoMode::hidden;
    VideoMode shownMode_ = VideoMode::hidden; // what the card last drew
    int suppressDepth_ = 0;
    bool liked_ = false;
    std::function<void()> like_;
    std::function<void()> subscribe_;

    VideoFrame target_;
    qreal radius_ = 0;
    qreal elevation_ = 0;
    qreal fromRadius_ = 0;
    qreal fromElevation_ = 0;
    Timestamp animationStart_;
    std::unique_ptr<ClockTimer> frames_;

    VideoBar* bar_ = nullptr;
    WindowsVideoEmbed* embed_ = nullptr;
    QPointer<QWidget> shadow_; // a sibling under the card: the card itself clips to its corners
};

} // namespace corvalis
