#include "platform/ui/notice_host.h"

#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_snackbar.h"
#include "platform/time/clock.h"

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

void NoticeHost::show(Notice notice)
{
    if (current_)
        queue_.append(std::move(notice));
    else
        display(std::move(notice));
}

void NoticeHost::show(const QString& text, std::chrono::milliseconds duration)
{
    show(Notice { text, duration, {}, {} });
}

void NoticeHost::replace(Notice notice) { display(std::move(notice)); }

void NoticeHost::replace(const QString& text, std::chrono::milliseconds duration)
{
    replace(Notice { text, duration, {}, {} });
}

void NoticeHost::hideCurrent()
{
    timer_->stop();
    current_.reset();
    bar_->hide();
    showNext();
}

bool NoticeHost::isShowing() const { return current_.has_value(); }

QString NoticeHost::currentText() const { return current_ ? current_->text : QString(); }

void NoticeHost::showNext()
{
    if (!queue_.isEmpty())
        display(queue_.takeFirst());
}

void NoticeHost::display(Notice notice)
{
    timer_->stop();
    const bool persistent = !notice.actionLabel.isEmpty();
    bar_->setText(notice.text);
    bar_->setAction(notice.actionLabel);
    bar_->setClosable(persistent);
    if (!persistent)
        timer_->start(notice.duration);
    current_ = std::move(notice);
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
    const int h = bar_->heightForWidth(w);
    bar_->setGeometry((window_->width() - w) / 2, window_->height() - inset - h, w, h);
}

void NoticeHost::runAction()
{
    if (!current_)
        return;
    bar_->actionButton()->setEnabled(false); // one tap, one action
    const std::function<void()> action = current_->action;
    const quint64 serial = serial_;
    QPointer<NoticeHost> self(this);
    if (action)
        action();
    // The action may have put up a notice of its own; that one stays.
    if (self && serial_ == serial)
        hideCurrent();
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && bar_->isVisible()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::StyleChange:
        case QEvent::FontChange:
            layoutBar();
            break;
        case QEvent::ChildAdded:
            // A sheet or dialog opened later must not cover the notice; it raises itself once shown.
            QMetaObject::invokeMethod(
                this,
                [this] {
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
