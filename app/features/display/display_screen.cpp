/*
 * Stacks three views on one page and picks between them from two inputs: the signed-in user and
 * the last state reported for that user's display. connectServices starts it all, from the
 * constructor when an auth service was passed and otherwise on the first show; it subscribes to
 * user and zoom changes and then calls rebuild. rebuild ties one watch to one user, and each state
 * the watch reports is kept in state_ and drawn by showState. Zoom and colours take paths of their
 * own that leave the watch and the state alone.
 */
#include "app/features/display/display_screen.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/router/router.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis {

namespace {

// Shown while state_ is empty, so also when the watch could not be started.
const auto kConnecting = QStringLiteral("Connecting…");
// Shown both for a state that is not visible and for a visible one without messages; showState
// does not tell the two apart.
const auto kWaiting = QStringLiteral("Waiting for highlighted messages. On the Watch screen, turn on "
                                     "“Send to display” — flagged messages (or a chosen column) will appear "
                                     "here.");

using hollin::role;

// The label over the messages, on the surface-container colour of the current look.
class SourceBand : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter has its own block so that it ends before QLabel paints, because Qt
            // allows only one active painter on a widget at a time. The fill must come first or it
            // would cover the text.
            QPainter painter(this);
            painter.fillRect(rect(), role(hollin::HollinThemes::current().colours.surfaceContainer));
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

DisplayScreen::DisplayScreen(QWidget* parent)
    : DisplayScreen(Options {}, parent)
{
}

DisplayScreen::DisplayScreen(Options options, QWidget* parent)
    : QWidget(parent)
    , options_(options)
{
    setObjectName(QStringLiteral("corvalisPage"));
    setAttribute(Qt::WA_StyledBackground);
    setProperty("pageTitle", QStringLiteral("Display page"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    pages_ = new QStackedWidget(this);
    layout->addWidget(pages_);

    // The first page added to a QStackedWidget becomes the current one, so this view shows until
    // rebuild picks another.
    signedOut_ = new QLabel(QStringLiteral("Sign in to use the display."), pages_);
    signedOut_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(signedOut_);

    idle_ = new QWidget(pages_);
    auto* idleColumn = new QVBoxLayout(idle_);
    idleColumn->setContentsMargins(32, 32, 32, 32);
    idleColumn->setSpacing(12);
    idleColumn->addStretch();
    idleIcon_ = new QLabel(idle_);
    idleIcon_->setAlignment(Qt::AlignCenter);
    idleColumn->addWidget(idleIcon_);
    idleHeading_ = new QLabel(QStringLiteral("Display ready"), idle_);
    idleHeading_->setAlignment(Qt::AlignCenter);
    QFont heading = idleHeading_->font();
    heading.setPixelSize(22);
    idleHeading_->setFont(heading);
    idleColumn->addWidget(idleHeading_);
    idleText_ = new QLabel(kConnecting, idle_);
    idleText_->setAlignment(Qt::AlignCenter);
    idleText_->setWordWrap(true);
    idleColumn->addWidget(idleText_);
    idleColumn->addStretch();
    pages_->addWidget(idle_);

    messages_ = new QWidget(pages_);
    auto* messagesColumn = new QVBoxLayout(messages_);
    messagesColumn->setContentsMargins(0, 0, 0, 0);
    messagesColumn->setSpacing(0);
    band_ = new SourceBand(messages_);
    band_->setObjectName(QStringLiteral("displaySourceBand"));
    band_->setContentsMargins(16, 8, 16, 8);
    QFont label = band_->font();
    label.setPixelSize(14);
    label.setWeight(QFont::Medium);
    band_->setFont(label);
    messagesColumn->addWidget(band_);
    list_ = new MessageListView(messages_);
    // New messages never move what the audience is reading.
    list_->setAutoFollow(false);
    // The list takes every press for its selection; the back button still leaves the page.
    list_->viewport()->installEventFilter(this);
    messagesColumn->addWidget(list_, 1);
    pages_->addWidget(messages_);

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &DisplayScreen::leave);

    applyColours();
    applyZoom();
    // The signed-in state is known at once when the services were given.
    if (options_.auth)
        connectServices();
}

DisplayScreen::~DisplayScreen() = default;

DisplayScreen::View DisplayScreen::view() const
{
    if (pages_->currentWidget() == signedOut_)
        return View::signedOut;
    if (pages_->currentWidget() == messages_)
        return View::messages;
    return View::idle;
}

double DisplayScreen::clampedTextScale(double systemScale)
{
    return std::clamp(systemScale, kMinTextScale, kMaxTextScale);
}

// Undoes the division made in applyZoom: the page's zoom acts on top of the list's own, and the
// product is the size as seen.
double DisplayScreen::messageTextScale() const { return list_->zoom() * appZoom_; }

void DisplayScreen::setAppZoom(double zoom)
{
    // Zero, negative and NaN values all fail the comparison and become 1.0, which keeps the
    // division in applyZoom defined.
    appZoom_ = zoom > 0 ? zoom : 1.0;
    applyZoom();
}

void DisplayScreen::followZoom()
{
    if (options_.prefs)
        setAppZoom(options_.prefs->zoom());
}

void DisplayScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Without this check, each return to the page would connect the signals again and run their
    // slots several times per change.
    if (!connected_)
        connectServices();
}

void DisplayScreen::leave()
{
    Router* router = Router::of(this);
    if (!router)
        return;
    // Only the paths are compared, so a previous location that is this same page with another
    // query does not count as a way out; it leads to the Watch screen, as having no previous
    // location does.
    const std::optional<RouteLocation>& from = router->previousLocation();
    if (from && from->path != router->currentLocation().path)
        router->go(*from);
    else
        router->go(QStringLiteral("/watch"));
}

void DisplayScreen::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::BackButton) {
        leave();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool DisplayScreen::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the press here, so the list does not also take it for its selection.
    // Other events go on to the viewport unchanged.
    if (event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::BackButton) {
        leave();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DisplayScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The icon is a pixmap drawn in one fixed colour, so it does not follow a new look by itself
    // and has to be rendered again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        applyColours();
}

void DisplayScreen::connectServices()
{
    connected_ = true;
    if (AppDependencies* deps = AppDependencies::find(this)) {
        // Services passed in the options win; the holder only fills the ones that are null.
        if (!options_.auth)
            options_.auth = deps->platform().cloudAuth;
        if (!options_.firestore)
            options_.firestore = deps->platform().firestore;
        if (!options_.prefs)
            options_.prefs = deps->prefs();
    }
    if (options_.auth)
        connect(options_.auth, &cloud::CloudAuth::authStateChanged, this, &DisplayScreen::rebuild);
    if (options_.prefs)
        connect(options_.prefs, &SavedPrefsStore::zoomChanged, this, &DisplayScreen::followZoom);
    // The signals report later changes only, so the present zoom and user are read once here.
    followZoom();
    rebuild();
}

void DisplayScreen::rebuild()
{
    const auto user = options_.auth ? options_.auth->currentUser() : std::nullopt;
    // A missing database is treated like a missing user, since there is nothing to follow without
    // it.
    if (!user || !options_.firestore) {
        delete watch_.data();
        watchedUid_.clear();
        state_.reset();
        pages_->setCurrentWidget(signedOut_);
        return;
    }
    // A notification for the same user keeps the running watch, so the messages do not fall back
    // to the connecting text. Testing watch_ as well lets a later notification try again when an
    // earlier start threw and left it null.
    if (watch_ && watchedUid_ == user->uid)
        return;
    // Deleting the old watch also cuts its connections, so no late state of the previous user can
    // arrive. Clearing state_ keeps that user's messages off the page until the new watch reports.
    delete watch_.data();
    state_.reset();
    watchedUid_ = user->uid;
    if (!repository_)
        repository_ = std::make_unique<DisplayChannelRepository>(*options_.firestore);
    try {
        watch_ = repository_->watch(user->uid, this);
        connect(watch_, &DisplayChannelWatch::stateChanged, this, [this](const DisplayChannelState& state) {
            state_ = state;
            showState();
        });
        connect(watch_, &DisplayChannelWatch::readFailed, this, [](const QString& error) {
            qDebug().noquote() << "[display] unreadable display document:" << error;
        });
        connect(watch_, &DisplayChannelWatch::failed, this, [](const cloud::CloudError& error) {
            qDebug().noquote() << "[display] stopped following the display:" << error.toString();
        });
    } catch (const cloud::CloudError& error) {
        qDebug().noquote() << "[display] cannot follow the display:" << error.toString();
    }
    showState();
}

void DisplayScreen::showState()
{
    if (!state_) {
        idleText_->setText(kConnecting);
        pages_->setCurrentWidget(idle_);
        return;
    }
    if (!state_->visible || state_->messages.isEmpty()) {
        idleText_->setText(kWaiting);
        pages_->setCurrentWidget(idle_);
        return;
    }
    band_->setText(state_->source);
    band_->setVisible(!state_->source.isEmpty());
    // Must be read before the switch below. Only coming from another view scrolls to the top; a
    // state that arrives while messages are showing leaves the reader's position alone.
    const bool wasShowing = pages_->currentWidget() == messages_;
    list_->setMessages(state_->messages);
    pages_->setCurrentWidget(messages_);
    if (!wasShowing)
        list_->scrollToTop();
}

// Divides the wanted scale by the zoom already in effect. At an app zoom of 1.0 the list gets
// 1.15; at 1.25, which is within the bounds, it gets 1.0; at 2.0 it gets 1.6 / 2.0 = 0.8, so the
// text ends at 1.6.
void DisplayScreen::applyZoom()
{
    // The page is drawn at the app-wide zoom already; the list adds what brings its text into the bounds.
    list_->setZoom(clampedTextScale(appZoom_) / appZoom_);
}

void DisplayScreen::applyColours()
{
    const auto& colours = hollin::HollinThemes::current().colours;
    const QColor muted = role(colours.onSurfaceVariant);
    idleIcon_->setPixmap(MaterialIcons::icon(QStringLiteral("cast"), muted).pixmap(56, 56));
    hollin::setTextColour(idleText_, muted);
    hollin::setTextColour(band_, muted);
}

} // namespace corvalis

#include "moc_display_screen.cpp"
