#pragma once

#include "plugins/registry/web_view.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

namespace corvalis {

class ProgressRing;

// Where a player gets its browser view and how it opens an address outside the app.
struct VideoEmbedEnvironment {
    // Makes the browser view; none (or one that makes no view) means the machine has no engine.
    plugins::WebViewFactory* webViews = nullptr;
    // Opens an address in the external browser; the result is not looked at.
    std::function<void(const QUrl&)> openUrl;
    // The watch page's host; the build's when empty.
    QUrl watchHost;

    QUrl watchUrl(const QString& videoId) const;
};

// What the player shows after a failure: on black, why the video is not playing here, and a button that
// opens it in the browser instead.
class VideoFallback : public QWidget {
    Q_OBJECT
public:
    static QString messageText() { return QStringLiteral("Couldn’t start the in-app player on this PC."); }

    VideoFallback(std::function<void()> open, QWidget* parent = nullptr);

    QLabel* message() const { return message_; }
    QPushButton* openButton() const { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    std::function<void()> onOpen_;
    QLabel* message_ = nullptr;
    QPushButton* open_ = nullptr;
};

// The in-app player: the video service's watch page for one video in an embedded browser view. It makes
// its view when it is created and loads the page at once; until the page has loaded it shows a black box
// with a small spinner, then the page. A view that cannot be made, a page that cannot load, or a browser
// process that dies gives the fallback for good (no retry); the rest of the screen is not touched.
//
// Deleting the player releases its view and the renderer behind it.
class WindowsVideoEmbed : public QWidget {
    Q_OBJECT
public:
    enum class State { starting, ready, failed };
    Q_ENUM(State)

    WindowsVideoEmbed(QString videoId, VideoEmbedEnvironment environment, QWidget* parent = nullptr);
    ~WindowsVideoEmbed() override;

    // Another video in the same view: loaded at once when the player is ready, without waiting; before that,
    // the page that becomes ready is made to follow.
    void setVideoId(const QString& videoId);
    QString videoId() const { return videoId_; }

    State state() const { return state_; }
    // Why the player failed; only marks the failure, it is never shown.
    std::optional<QString> errorText() const { return error_; }

    plugins::WebView* webView() const { return view_; }
    ProgressRing* spinner() const { return spinner_; }
    VideoFallback* fallback() const { return fallback_; }

    // The watch page in the external browser.
    void openExternally();

signals:
    void stateChanged(corvalis::WindowsVideoEmbed::State state);

private:
    void start();
    void onReady();
    void fail(const QString& message);
    void setState(State state);

    QString videoId_;
    QString loadedId_; // the video the view was last told to load
    VideoEmbedEnvironment environment_;
    State state_ = State::starting;
    std::optional<QString> error_;
    QStackedLayout* stack_ = nullptr;
    QWidget* starting_ = nullptr;
    ProgressRing* spinner_ = nullptr;
    QPointer<plugins::WebView> view_;
    VideoFallback* fallback_ = nullptr;
};

// The player for a video.
WindowsVideoEmbed* buildVideoEmbed(
    const QString& videoId, VideoEmbedEnvironment environment, QWidget* parent);

} // namespace corvalis
