/*
 * Shows a video's watch page inside the app, or a message with a button that opens the page
 * outside when the browser view cannot be used. The embed stacks a spinner, the web view and the
 * fallback, and moves from starting to ready or failed as the view's signals arrive. A ready
 * player can still fail when its view stops, and nothing leads out of failed, so another try needs
 * a new embed. The environment supplies the view factory, the watch host and the opener that the
 * fallback button ends up calling.
 */
#include "app/features/watch/video/windows_video_embed.h"

#include "app/features/watch/video/watch_address.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/progress_ring.h"
#include "plugins/registry/web_view.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace corvalis {

namespace {

// The player's own surface: black in every look, as a video is.
class BlackBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

constexpr int kSpinnerDiameter = 20;
constexpr int kFallbackTextSize = 12;
constexpr int kButtonIconSize = 18;

} // namespace

QUrl VideoEmbedEnvironment::watchUrl(const QString& videoId) const
{
    return watchHost.isEmpty() ? watchPageUrl(videoId) : watchPageUrl(watchHost, videoId);
}

// ---- VideoFallback -----------------------------------------------------------------------------------

VideoFallback::VideoFallback(std::function<void()> open, QWidget* parent)
    : QWidget(parent)
    , onOpen_(std::move(open))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addStretch();
    message_ = new QLabel(messageText(), this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    QFont font = message_->font();
    font.setPixelSize(kFallbackTextSize);
    message_->setFont(font);
    layout->addWidget(message_);
    open_ = new QPushButton(QStringLiteral("Open on YouTube"), this);
    open_->setMinimumHeight(40);
    open_->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    open_->setCursor(Qt::PointingHandCursor);
    layout->addWidget(open_, 0, Qt::AlignHCenter);
    layout->addStretch();
    connect(open_, &QPushButton::clicked, this, [this] {
        if (onOpen_)
            onOpen_();
    });
    // Comes last because it colours both the label and the button, which must exist by then.
    applyColours();
}

void VideoFallback::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), Qt::black); }

void VideoFallback::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

void VideoFallback::applyColours()
{
    // The message is light grey on the black box whatever the look; the button is the look's filled one.
    hollin::setTextColour(message_, QColor(255, 255, 255, 178));
    const auto& colours = hollin::HollinThemes::current().colours;
    const QColor primary = hollin::HollinTheme::colour(colours.primary);
    const QColor onPrimary = hollin::HollinTheme::colour(colours.onPrimary);
    QPalette filled = open_->palette();
    filled.setColor(QPalette::Button, primary);
    filled.setColor(QPalette::ButtonText, onPrimary);
    filled.setColor(QPalette::WindowText, onPrimary);
    // This runs on each palette or style change, so a palette that is already right is not set
    // again.
    if (filled != open_->palette())
        open_->setPalette(filled);
    // The icon is made in one given colour and does not follow the palette, so a new look needs a
    // new icon.
    open_->setIcon(MaterialIcons::icon(QStringLiteral("open_in_new"), onPrimary));
}

// ---- WindowsVideoEmbed -------------------------------------------------------------------------------

WindowsVideoEmbed::WindowsVideoEmbed(QString videoId, VideoEmbedEnvironment environment, QWidget* parent)
    : QWidget(parent)
    , videoId_(std::move(videoId))
    , environment_(std::move(environment))
{
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    starting_ = new BlackBox(this);
    auto* centre = new QVBoxLayout(starting_);
    spinner_ = new ProgressRing(starting_, kSpinnerDiameter);
    centre->addWidget(spinner_, 0, Qt::AlignCenter);
    // The first widget added to a QStackedLayout becomes the current one, so the spinner shows
    // until onReady() or fail() switches the page.
    stack_->addWidget(starting_);
    // With no view to be had this fails while still in the constructor, before a caller can
    // connect to stateChanged.
    start();
}

WindowsVideoEmbed::~WindowsVideoEmbed()
{
    // The view goes now, not later: its renderer is what an idle screen must not keep.
    delete view_.data();
}

void WindowsVideoEmbed::start()
{
    plugins::WebView* view = environment_.webViews ? environment_.webViews->create(this) : nullptr;
    if (!view) {
        fail(QStringLiteral("No embedded browser is available."));
        return;
    }
    view_ = view;
    stack_->addWidget(view);
    // The signals are connected before load(), so a result that is reported at once is not missed.
    connect(view, &plugins::WebView::ready, this, &WindowsVideoEmbed::onReady);
    connect(view, &plugins::WebView::error, this, [this](const QString& message) {
        // Only the first page decides; later pages are loaded without waiting for them.
        if (state_ == State::starting)
            fail(message);
    });
    // Unlike an error, a stop counts in the ready state as well and replaces a playing video with
    // the fallback.
    connect(view, &plugins::WebView::stopped, this, [this](const QString& message) { fail(message); });
    loadedId_ = videoId_;
    view->load(environment_.watchUrl(videoId_));
}

void WindowsVideoEmbed::onReady()
{
    if (state_ != State::starting)
        return;
    // Has to come before the setVideoId() below, which loads nothing until the state is ready.
    setState(State::ready);
    stack_->setCurrentWidget(view_);
    // The video changed while the first page was loading: show the one the screen shows now.
    if (loadedId_ != videoId_)
        setVideoId(videoId_);
}

void WindowsVideoEmbed::setVideoId(const QString& videoId)
{
    videoId_ = videoId;
    // While A is still loading, a call with B only stores the id; onReady() then finds A loaded
    // and B wanted and calls again, which loads B. After a failure the id is stored too, so the
    // fallback button opens the current video.
    if (state_ != State::ready || !view_ || videoId == loadedId_)
        return;
    loadedId_ = videoId;
    view_->load(environment_.watchUrl(videoId));
}

// The first failure wins: its message is kept and later ones are ignored. The view is deleted
// later and not at once, because this can run inside one of the view's own signals.
void WindowsVideoEmbed::fail(const QString& message)
{
    if (state_ == State::failed)
        return;
    error_ = message;
    qDebug().noquote() << QStringLiteral("[video] in-app player failed: ") + message;
    if (!fallback_) {
        fallback_ = new VideoFallback([this] { openExternally(); }, this);
        stack_->addWidget(fallback_);
    }
    stack_->setCurrentWidget(fallback_);
    // A view that failed is of no further use; its renderer, if any is left, goes with it.
    if (view_)
        view_->deleteLater();
    // Set last, so a slot on stateChanged finds the message stored and the fallback already
    // showing.
    setState(State::failed);
}

void WindowsVideoEmbed::setState(State state)
{
    if (state_ == state)
        return;
    state_ = state;
    emit stateChanged(state);
}

void WindowsVideoEmbed::openExternally()
{
    if (environment_.openUrl)
        environment_.openUrl(environment_.watchUrl(videoId_));
    else
        qDebug().noquote() << QStringLiteral("[video] no URL launcher to open the watch page");
}

WindowsVideoEmbed* buildVideoEmbed(const QString& videoId, VideoEmbedEnvironment environment, QWidget* parent)
{
    // The parent owns the result, but the caller may delete it sooner, and Qt then takes it out of
    // the parent and its layout.
    return new WindowsVideoEmbed(videoId, std::move(environment), parent);
}

} // namespace corvalis

#include "moc_windows_video_embed.cpp"
