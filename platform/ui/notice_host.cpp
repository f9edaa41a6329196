#include "platform/ui/notice_host.h"

#include "platform/ui/material_icons.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace corvalis {

NoticeHost::NoticeHost(QWidget* window)
    : QObject(window)
    , window_(window)
{
    setObjectName(QStringLiteral("noticeHost"));
    bar_ = new QFrame(window);
    bar_->setObjectName(QStringLiteral("noticeBar"));
    bar_->setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(bar_);
    layout->setContentsMargins(16, 6, 8, 6);
    layout->setSpacing(8);
    text_ = new QLabel(bar_);
    text_->setObjectName(QStringLiteral("noticeText"));
    text_->setWordWrap(true);
    text_->setMinimumHeight(36);
    layout->addWidget(text_, 1);
    actionButton_ = new QPushButton(bar_);
    actionButton_->setObjectName(QStringLiteral("noticeAction"));
    actionButton_->setFlat(true);
    QFont bold = actionButton_->font();
    bold.setBold(true);
    actionButton_->setFont(bold);
    layout->addWidget(actionButton_);
    closeButton_ = new QToolButton(bar_);
    closeButton_->setObjectName(QStringLiteral("noticeClose"));
    closeButton_->setAutoRaise(true);
    closeButton_->setToolTip(QStringLiteral("Close"));
    layout->addWidget(closeButton_);
    bar_->hide();
    applyPalette();

    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &NoticeHost::hideCurrent);
    connect(actionButton_, &QPushButton::clicked, this, &NoticeHost::runAction);
    connect(closeButton_, &QToolButton::clicked, this, &NoticeHost::hideCurrent);
    window->installEventFilter(this);
}

NoticeHost::~NoticeHost() = default;

NoticeHost* NoticeHost::of(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    return widget->window()->findChild<NoticeHost*>(QString(), Qt::FindDirectChildrenOnly);
}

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
    timer_.stop();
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
    timer_.stop();
    const bool persistent = !notice.actionLabel.isEmpty();
    text_->setText(notice.text);
    actionButton_->setText(notice.actionLabel);
    actionButton_->setVisible(persistent);
    actionButton_->setEnabled(true);
    closeButton_->setVisible(persistent);
    if (!persistent)
        timer_.start(notice.duration);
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
    const int w = window_->width();
    const int h = bar_->hasHeightForWidth() ? bar_->heightForWidth(w) : bar_->sizeHint().height();
    bar_->setGeometry(0, window_->height() - h, w, h);
}

void NoticeHost::runAction()
{
    if (!current_)
        return;
    actionButton_->setEnabled(false); // one tap, one action
    const std::function<void()> action = current_->action;
    const quint64 serial = serial_;
    QPointer<NoticeHost> self(this);
    if (action)
        action();
    // The action may have put up a notice of its own; that one stays.
    if (self && serial_ == serial)
        hideCurrent();
}

// Inverse colours, so that the bar stands out on a light and on a dark page alike.
void NoticeHost::applyPalette()
{
    const QPalette page = window_->palette();
    QPalette palette = page;
    palette.setColor(QPalette::Window, page.color(QPalette::WindowText));
    palette.setColor(QPalette::WindowText, page.color(QPalette::Window));
    palette.setColor(QPalette::ButtonText, page.color(QPalette::Window));
    bar_->setPalette(palette);
    closeButton_->setIcon(MaterialIcons::icon(QStringLiteral("close"), page.color(QPalette::Window)));
}

bool NoticeHost::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_) {
        if (event->type() == QEvent::Resize && bar_->isVisible()) {
            layoutBar();
        } else if (event->type() == QEvent::PaletteChange
            || event->type() == QEvent::ApplicationPaletteChange) {
            applyPalette();
        } else if (event->type() == QEvent::ChildAdded && bar_->isVisible()) {
            // A sheet or dialog opened later must not cover the notice; it raises itself once shown.
            QMetaObject::invokeMethod(
                this, [this] { bar_->raise(); }, Qt::QueuedConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvalis
