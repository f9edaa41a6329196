/*
 * Polls the chat repository for the quota and shows the answer as a ring, a remaining count and a
 * reset time. The first show event starts a timer and a first fetch(); each answer replaces
 * status_, and rebuild() derives the ring, labels, colours and tooltip from it. Theme changes run
 * rebuild() again on the stored status without a new request. The timer and the displayed times
 * use the same clock, which is looked up once and then kept.
 */
#include "app/core/widgets/quota_meter.h"

#include "app/app_core/context/app_dependencies.h"
#include "app/chat/repository/chat_repository.h"
#include "hollin_design/hollin_themes.h"
#include "platform/time/clock.h"
#include "platform/ui/screen_guard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace corvalis {

// The 22 x 22 ring: the track in the highest surface container, the used part in the meter's colour.
class QuotaRing : public QWidget {
public:
    explicit QuotaRing(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(22, 22);
    }
    void set(double fraction, QColor colour)
    {
        // An overdrawn quota, say 1.3, shows as a full ring rather than more than one turn.
        fraction_ = std::clamp(fraction, 0.0, 1.0);
        colour_ = colour;
        update();
    }
    double fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half of the 3 px pen falls outside its path, so an inset of 1.5 keeps the stroke within
        // the widget.
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        const hollin::HollinTheme& theme = hollin::HollinThemes::current();
        painter.setPen(QPen(hollin::HollinTheme::colour(theme.colours.surfaceContainerHighest), 3));
        painter.drawEllipse(box);
        QPen arc(colour_, 3);
        // Qt's default square cap would lengthen the arc by half the pen width at each end and
        // overstate the use.
        arc.setCapStyle(Qt::FlatCap);
        // Qt measures arcs in sixteenths of a degree, with negative spans running clockwise: a
        // fraction of 0.25 gives -1440, a quarter turn.
        painter.setPen(arc);
        // From twelve o'clock, clockwise.
        painter.drawArc(box, 90 * 16, -qRound(fraction_ * 360 * 16));
    }

private:
    double fraction_ = 0;
    QColor colour_;
};

namespace {
QFont sized(const QFont& base, int pixels, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}
} // namespace

QuotaMeter::QuotaMeter(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quotaMeter"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    body_ = new QWidget(this);
    outer->addWidget(body_);
    auto* row = new QHBoxLayout(body_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    ring_ = new QuotaRing(body_);
    row->addWidget(ring_, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    remaining_ = new QLabel(body_);
    remaining_->setObjectName(QStringLiteral("quotaRemaining"));
    remaining_->setFont(sized(font(), 11, true));
    reset_ = new QLabel(body_);
    reset_->setObjectName(QStringLiteral("quotaReset"));
    reset_->setFont(sized(font(), 9, false));
    column->addWidget(remaining_);
    column->addWidget(reset_);
    row->addLayout(column);
    // Only the inner body is hidden. The meter itself must remain showable, since its show event
    // is what starts the requests.
    body_->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QuotaMeter::~QuotaMeter() = default;

QColor QuotaMeter::colourFor(double fractionUsed, const hollin::HollinTheme& theme)
{
    // The higher limit is tested first, as 0.97 would also pass the test for orange.
    if (fractionUsed >= 0.95)
        return hollin::HollinTheme::colour(theme.colours.error);
    if (fractionUsed >= 0.80)
        return QColor::fromRgba(kOrange);
    // On a title bar drawn in the primary colour (the classic look) the bar's own foreground stands in.
    const QColor primary = hollin::HollinTheme::colour(theme.colours.primary);
    return theme.titleBarBackground == primary ? theme.titleBarForeground : primary;
}

QString QuotaMeter::resetIn(const std::optional<Timestamp>& at, const Timestamp& now)
{
    if (!at)
        return QString();
    const qint64 micros = at->micros() - now.micros();
    if (micros < 0)
        return QStringLiteral("soon");
    // Both divisions round down: 7530 s gives 125 minutes and so "2h 5m", while less than a minute
    // left gives "0m".
    const qint64 minutes = micros / 60'000'000;
    const qint64 hours = minutes / 60;
    if (hours < 1)
        return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
}

QString QuotaMeter::tooltipFor(const QuotaStatus& s, const Timestamp& now)
{
    QString keys = QStringLiteral("%1 remaining across %2 key(s)").arg(s.remaining).arg(s.keys);
    if (s.keysExhausted >= 1)
        keys += QStringLiteral(" (%1 exhausted)").arg(s.keysExhausted);
    return QStringList { QStringLiteral("YouTube quota (estimated)"),
        QStringLiteral("%1 / %2 units used").arg(s.used).arg(s.total), keys,
        QStringLiteral("Resets in ") + resetIn(s.resetsAt, now) }
        .join(QLatin1Char('\n'));
}

// isHidden() looks at the body's own state, so the answer holds even while the window around it is
// not visible.
bool QuotaMeter::isShowingQuota() const { return !body_->isHidden(); }
QString QuotaMeter::remainingText() const { return remaining_->text(); }
QString QuotaMeter::resetText() const { return reset_->text(); }

QColor QuotaMeter::currentColour() const
{
    // Before the first answer the result is an invalid QColor.
    return status_ ? colourFor(status_->fractionUsed(), hollin::HollinThemes::current()) : QColor();
}

// Looks up the clock on first use, when the meter can find the dependencies, and falls back to the
// system clock. The choice is cached, so a clock provided later is not picked up.
Clock& QuotaMeter::clock()
{
    if (!clock_) {
        const AppDependencies* deps = AppDependencies::find(this);
        clock_ = deps && deps->platform().clock ? deps->platform().clock : &Clock::system();
    }
    return *clock_;
}

void QuotaMeter::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The meter can be shown many times, but the timer and the first request are set up only once.
    if (started_)
        return;
    started_ = true;
    // The first request waits until the first frame is drawn.
    QTimer::singleShot(0, this, &QuotaMeter::start);
}

void QuotaMeter::start()
{
    timer_ = clock().createTimer();
    connect(timer_.get(), &ClockTimer::timeout, this, [this] { fetch(); });
    // Started before the first request, so a slow answer does not push back the next one.
    timer_->start(kRefreshInterval, true);
    fetch();
}

QCoro::Task<void> QuotaMeter::fetch()
{
    QPointer<QuotaMeter> self(this);
    const AppDependencies* deps = AppDependencies::find(this);
    ChatRepository* repository = deps ? deps->chatRepository() : nullptr;
    // Without a repository this round is skipped, and the next timer tick looks again.
    if (!repository)
        co_return;
    std::optional<QuotaStatus> answer;
    try {
        answer = co_await repository->fetchQuota();
    } catch (...) {
        co_return; // offline or a backend error: the last status stays on show
    }
    // The meter may have been destroyed during the wait, so the check goes through the guarded
    // pointer before any member is touched.
    if (!isShown(self))
        co_return;
    status_ = answer;
    rebuild();
}

void QuotaMeter::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && status_)
        rebuild();
}

void QuotaMeter::rebuild()
{
    // A total of zero counts as having no quota to show. The tooltip belongs to the meter, which
    // stays in place when the body hides, so it is cleared separately.
    if (!status_ || status_->total == 0) {
        body_->hide();
        setToolTip(QString());
        return;
    }
    const double f = status_->fractionUsed();
    const hollin::HollinTheme& theme = hollin::HollinThemes::current();
    const QColor colour = colourFor(f, theme);
    // Read once, so that the label and the tooltip give the same time left.
    const Timestamp now = clock().now();
    ring_->set(f, colour);
    remaining_->setText(QString::number(status_->remaining));
    hollin::setTextColour(remaining_, colour);
    reset_->setText(QStringLiteral("reset ") + resetIn(status_->resetsAt, now));
    hollin::setTextColour(reset_, theme.titleBarForeground);
    setToolTip(tooltipFor(*status_, now));
    body_->show();
}

} // namespace corvalis

#include "moc_quota_meter.cpp"
