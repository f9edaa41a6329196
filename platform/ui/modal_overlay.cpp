#include "platform/ui/modal_overlay.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <coroutine>

namespace corvalis {

// Shared by the overlay and the coroutines waiting on it, so that a waiter outlives the overlay safely.
struct ModalOverlay::State {
    bool done = false;
    std::optional<QVariant> result;
    QList<std::coroutine_handle<>> waiters;

    void complete(std::optional<QVariant> value)
    {
        if (done)
            return;
        done = true;
        result = std::move(value);
        if (!qApp)
            return;
        // Resumed from the event loop, never from inside finish() or the overlay's destructor.
        for (std::coroutine_handle<> handle : std::exchange(waiters, {}))
            QMetaObject::invokeMethod(
                qApp, [handle]() { handle.resume(); }, Qt::QueuedConnection);
    }
};

namespace {

constexpr int kDialogMinWidth = 280;
constexpr int kDialogMaxWidth = 560;
constexpr int kDialogMargin = 24;

} // namespace

ModalOverlay::ModalOverlay(QWidget* from, QWidget* panel)
    : QWidget(from ? from->window() : nullptr)
    , panel_(panel)
    , window_(parentWidget())
    , state_(std::make_shared<State>())
{
    setObjectName(QStringLiteral("modalOverlay"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    panel_->setParent(this);
    if (panel_->objectName().isEmpty())
        panel_->setObjectName(QStringLiteral("modalPanel"));
    if (window_)
        window_->installEventFilter(this);
    hide();
}

ModalOverlay::~ModalOverlay() { state_->complete(std::nullopt); }

ModalOverlay* ModalOverlay::of(const QWidget* inside)
{
    for (const QWidget* w = inside; w; w = w->parentWidget()) {
        if (auto* overlay = qobject_cast<const ModalOverlay*>(w))
            return const_cast<ModalOverlay*>(overlay);
    }
    return nullptr;
}

void ModalOverlay::setCornerRadius(int radius)
{
    cornerRadius_ = radius;
    update();
}

void ModalOverlay::open()
{
    if (state_->done)
        return;
    previousFocus_ = QApplication::focusWidget();
    if (window_)
        setGeometry(window_->rect());
    layoutPanel();
    show();
    raise();
    setFocus(Qt::PopupFocusReason);
}

bool ModalOverlay::isFinished() const { return state_->done; }

void ModalOverlay::finish(std::optional<QVariant> result)
{
    if (state_->done)
        return;
    state_->complete(std::move(result));
    hide();
    if (window_)
        window_->removeEventFilter(this);
    setParent(nullptr);
    if (previousFocus_)
        previousFocus_->setFocus(Qt::PopupFocusReason);
    emit finished();
    deleteLater();
}

QCoro::Task<std::optional<QVariant>> ModalOverlay::result() const { return waitFor(state_); }

// Not a member coroutine: it holds the shared state and never touches the overlay after waiting. The
// awaiter holds a plain pointer, as the parameter keeps the state alive for the whole wait.
QCoro::Task<std::optional<QVariant>> ModalOverlay::waitFor(std::shared_ptr<State> state)
{
    struct Awaiter {
        State* state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.append(handle); }
        void await_resume() const noexcept { }
    };
    co_await Awaiter { state.get() };
    // A copy: every awaiter of the result gets it, and co_return of an lvalue would move it out.
    co_return std::optional<QVariant>(state->result);
}

QRect ModalOverlay::panelGeometry() const
{
    const int margin = hollin::dp(kDialogMargin);
    const int available = std::max(0, width() - 2 * margin);
    const int w = std::min(
        std::clamp(panel_->sizeHint().width(), hollin::dp(kDialogMinWidth), hollin::dp(kDialogMaxWidth)),
        available);
    int h = panel_->hasHeightForWidth() ? panel_->heightForWidth(w) : panel_->sizeHint().height();
    h = std::min(h, std::max(0, height() - 2 * margin));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void ModalOverlay::layoutPanel() { panel_->setGeometry(panelGeometry()); }

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_
        && (event->type() == QEvent::Resize || event->type() == QEvent::StyleChange
            || event->type() == QEvent::LayoutRequest)) {
        setGeometry(window_->rect());
        layoutPanel();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalOverlay::paintEvent(QPaintEvent*)
{
    const hollin::HollinTheme& theme = hollin::HollinThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor scrim = theme.role(hollin::ColourRole::scrim);
    scrim.setAlphaF(0.32);
    painter.fillRect(rect(), scrim);

    // One shape: the rounded card, and for a sheet its square lower half. Winding fill, so that where the
    // two overlap counts as inside, not as a hole.
    const QRectF card = panel_->geometry();
    const qreal r = std::min<qreal>(hollin::dp(cornerRadius_), card.height() / 2);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRoundedRect(card, r, r);
    if (!roundsBottomCorners())
        path.addRect(card.adjusted(0, r, 0, 0));
    painter.fillPath(path, theme.role(panelRole()));
}

void ModalOverlay::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    if (dismissible_ && !panel_->geometry().contains(event->position().toPoint()))
        finish();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        if (dismissible_)
            finish();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Tab and Backtab go round the overlay's own controls only: what lies beneath is out of reach.
bool ModalOverlay::focusNextPrevChild(bool next)
{
    QWidget* current = QApplication::focusWidget();
    if (!current || !isAncestorOf(current))
        current = this;
    QWidget* candidate = current;
    for (int guard = 0; guard < 1000; ++guard) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (!candidate || candidate == current)
            return false;
        if (candidate != this && isAncestorOf(candidate) && candidate->isVisibleTo(this)
            && candidate->isEnabled() && (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

} // namespace corvalis

#include "moc_modal_overlay.cpp"
