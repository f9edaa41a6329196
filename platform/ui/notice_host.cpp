/*
 * Shows short notices one at a time in a single bar at the bottom of a window. A new notice is
 * displayed at once when none is current and otherwise waits in a queue; hiding the current one,
 * by timer, close button or action, brings up the next. A notice may have an owner widget, and is
 * dropped instead of shown when that owner is off screen or a modal overlay is open. Events of the
 * window and of the current owner keep the bar in place and remove notices that no longer apply.
 */
#include "platform/ui/notice_host.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_snackbar.h"
#include "platform/time/clock.h"
#include "platform/ui/modal_overlay.h"

#include <QEvent>
#include <QWidget>

namespace corvalis {

NoticeHost::NoticeHost(QWidget* window, Clock* clock)
    : QObject(window)
    , window_(window)
{
    setObjectName(QStringLiteral("noticeHost"));
    bar_ = new hollin::HollinSnackbar(window);
    bar_->hide();

    timer_ = (clock ? *clock : Clock::system()).createTimer();
    connect(timer_.get(), &ClockTimer::timeout, this, &NoticeHost::hideCurrent);
    connect(bar_, &hollin::HollinSnackbar::actionTriggered, this, &NoticeHost::runAction);
    connect(bar_, &hollin::HollinSnackbar::closeRequested, this, &NoticeHost::hideCurrent);
    window->installEventFilter(this);
}

NoticeHost::~NoticeHost() = default;

NoticeHost* NoticeHost::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    return widget->window()->findChild<NoticeHost*>(QString(), Qt::FindDirectChildrenOnly);
}

QFrame* NoticeHost::bar() const { return bar_; }

void NoticeHost::show(Notice notice) { enqueue(Entry { std::move(notice), std::nullopt }); }

void NoticeHost::show(const QString& text, std::chrono::milliseconds duration)
{
    show(Notice { text, duration, {}, {} });
}

void NoticeHost::showFor(QWidget* owner, Notice notice)
{
    if (!owner)
        return;
    // Two levels: an absent optional means no owner was named, while a null pointer inside it
    // means the owner has been deleted.
    enqueue(Entry { std::move(notice), QPointer<QWidget>(owner) });
}

void NoticeHost::enqueue(Entry entry)
{
    // Checked on arrival and again in showNext(), as the owner may leave while its notice waits.
    if (ownerAway(entry))
        return;
    if (current_)
        queue_.append(std::move(entry));
    else
        display(std::move(entry));
}

void NoticeHost::withdraw(const QWidget* owner)
{
    // The queue is cleared first, because hideCurrent() shows the next entry, which could be
    // another one of this owner.
    queue_.removeIf([owner](const Entry& entry) { return entry.owner && entry.owner->data() == owner; });
    if (current_ && current_->owner && current_->owner->data() == owner)
        hideCurrent();
}

// Skips the queue: the current notice is given up, while those waiting keep their turn.
void NoticeHost::replace(Notice notice) { display(Entry { std::move(notice), std::nullopt }); }

void NoticeHost::replace(const QString& text, std::chrono::milliseconds duration)
{
    replace(Notice { text, duration, {}, {} });
}

void NoticeHost::hideCurrent()
{
    timer_->stop();
    if (current_ && current_->owner && *current_->owner)
        current_->owner->data()->removeEventFilter(this);
    // Reset before showNext(), so that isShowing() is false if nothing else is waiting.
    current_.reset();
    bar_->hide();
    showNext();
}

bool NoticeHost::isShowing() const { return current_.has_value(); }

QString NoticeHost::currentText() const { return current_ ? current_->notice.text : QString(); }

void NoticeHost::showNext()
{
    while (!queue_.isEmpty()) {
        Entry next = queue_.takeFirst();
        if (!ownerAway(next)) {
            display(std::move(next));
            return;
        }
    }
}

void NoticeHost::dropAwayOwner()
{
    // Reached through queued calls, so the state is checked afresh: by now another notice may be
    // current or the owner may be visible again.
    if (current_ && ownerAway(*current_))
        hideCurrent();
}

bool NoticeHost::ownerAway(const Entry& entry) const
{
    if (!entry.owner)
        return false;
    const QWidget* owner = entry.owner->data();
    return !owner || !owner->isVisible() || !window_ || owner->window() != window_ || sheetOpen();
}

bool NoticeHost::sheetOpen() const
{
    if (!window_)
        return false;
    // An overlay is a direct child of the window it covers; one that is made but not yet opened is
    // hidden and does not count.
    for (const ModalOverlay* overlay : window_->findChildren<ModalOverlay*>(Qt::FindDirectChildrenOnly)) {
        if (overlay->isVisible() && !overlay->isFinished())
            return true;
    }
    return false;
}

void NoticeHost::display(Entry entry)
{
    timer_->stop();
    // current_ is still the previous notice here; its owner must be let go before the new entry
    // takes over.
    if (current_ && current_->owner && *current_->owner)
        current_->owner->data()->removeEventFilter(this);
    const Notice& notice = entry.notice;
    const bool persistent = !notice.actionLabel.isEmpty();
    bar_->setText(notice.text);
    bar_->setAction(notice.actionLabel);
    bar_->setClosable(persistent);
    // A notice with an action gets no timer and stays until it is used, closed, replaced or
    // withdrawn, or its owner goes away.
    if (!persistent)
        timer_->start(notice.duration);
    if (entry.owner && *entry.owner) {
        QWidget* owner = entry.owner->data();
        owner->installEventFilter(this);
        // Queued, so the check runs after the owner's destruction; unique, so several notices of
        // one owner do not add up connections.
        connect(owner, &QObject::destroyed, this, &NoticeHost::dropAwayOwner,
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    current_ = std::move(entry);
    // Marks each display with a new number, by which runAction() notices that the bar has changed
    // hands.
    ++serial_;
    layoutBar();
    bar_->show();
    bar_->raise();
}

void NoticeHost::layoutBar()
{
    if (!window_)
        return;
    const int inset = hollin::dp(hollin::HollinSnackbar::kInset);
    const int w
        = std::max(0, std::min(window_->width() - 2 * inset, hollin::dp(hollin::HollinSnackbar::kMaxWidth)));
    // The height depends on the width, as the text wraps. With an inset of 16, a 400 wide window
    // gives a width of 368 at x = 16, if the maximum allows it.
    const int h = bar_->heightForWidth(w);
    bar_->setGeometry((window_->width() - w) / 2, window_->height() - inset - h, w, h);
}

void NoticeHost::runAction()
{
    if (!current_)
        return;
    bar_->actionButton()->setEnabled(false); // one tap, one action
    // Copied, because the action may call replace(), which overwrites current_ while the function
    // is still running.
    const std::function<void()> action = current_->notice.action;
    const quint64 serial = serial_;
    // The action may also delete the window and this host with it.
    QPointer<NoticeHost> self(this);
    if (action)
        action();
    // The action may have put up a notice of its own; that one stays.
    if (self && serial_ == serial)
        hideCurrent();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    // The owner of the notice showing leaves the screen; a minimised window is not leaving.
    if (current_ && current_->owner && watched == current_->owner->data() && event->type() == QEvent::Hide
        && !event->spontaneous()) {
        // Queued, so that the hiding is over before the owner's visibility is judged.
        QMetaObject::invokeMethod(this, &NoticeHost::dropAwayOwner, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
    // A hidden bar needs no care here, since display() lays it out anew.
    if (watched == window_ && bar_->isVisible()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            layoutBar();
            break;
        // The event comes while the child is only being added, before it is shown, so the check
        // waits for the event loop.
        case QEvent::ChildAdded:
            // A sheet or dialog opened later must not cover the notice; it raises itself once shown.
            // A notice about what the sheet now covers goes instead.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (current_ && ownerAway(*current_)) {
                        // This may already have displayed the next notice, raised and laid out, so
                        // nothing is left to do.
                        hideCurrent();
                        return;
                    }
                    bar_->raise();
                    layoutBar();
                },
                Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvalis

#include "moc_notice_host.cpp"
