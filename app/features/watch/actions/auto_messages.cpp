/*
 * Gives the automatic chat posts their controls: a header button that shows whether the scheduler
 * is armed, and a sheet to arm it and see what was posted. Both read the scheduler afresh whenever
 * it signals a change, and both take their "m:ss" text from autoPostCountdown. The button also
 * refreshes each second while visible, since time passing sends no signal. The sheet never arms
 * the scheduler itself: it passes the wish to a callback and waits for the scheduler's change to
 * show the result. ClampedLabel keeps each log entry to a few lines.
 */
#include "app/features/watch/actions/auto_messages.h"

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/schedule/message_scheduler.h"
#include "hollin_design/hollin_button.h"
#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_switch.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace corvalis {

namespace {

// The green of an armed scheduler and of a post that went out.
constexpr QRgb kArmedGreen = 0xFF43A047;

// Plain text, so that characters such as "<" are shown as they are and not read as markup.
QLabel* textLabel(const QString& text, hollin::TypeRole type, hollin::ColourRole colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    hollin::setType(label, type);
    hollin::setTextRole(label, colour);
    return label;
}

} // namespace

// Gives no value, rather than 0:00, when the scheduler is off or has no next post; the callers
// choose other wording for that.
std::optional<QString> autoPostCountdown(bool armed, std::optional<Timestamp> nextFireAt, Timestamp now)
{
    if (!armed || !nextFireAt)
        return std::nullopt;
    // Whole seconds, cut toward zero; a time already passed reads 0:00.
    const qint64 seconds = std::max<qint64>(0, (nextFireAt->micros() - now.micros()) / 1'000'000);
    // Seconds are padded to two digits and minutes are not limited to 59: 125.9 seconds ahead
    // gives 125 and reads "2:05", and 3725 seconds reads "62:05".
    return QString::number(seconds / 60) + QLatin1Char(':')
        + QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

std::optional<QString> autoPostCountdown(const MessageScheduler& scheduler, Timestamp now)
{
    return autoPostCountdown(scheduler.armed(), scheduler.nextFireAt(), now);
}

// ---- the header button ----------------------------------------------------------------------------------

QString AutoMessagesButton::tooltipFor(bool armed, const std::optional<QString>& countdown)
{
    // The armed state is tested first, so a countdown passed along with a disarmed state is
    // ignored.
    if (!armed)
        return QStringLiteral("Scheduled auto-messages");
    QString tip = QStringLiteral("Auto-messages on");
    if (countdown)
        tip += QStringLiteral(" — next in ") + *countdown;
    return tip;
}

// The base class gets the "off" tooltip because the scheduler has not been read yet; the refresh()
// at the end puts in the real state. The timer is only made here and starts in showEvent.
AutoMessagesButton::AutoMessagesButton(MessageScheduler& scheduler, Clock& clock, QWidget* parent)
    : hollin::HollinIconButton(QStringLiteral("schedule_send"), tooltipFor(false, std::nullopt), parent)
    , scheduler_(&scheduler)
    , clock_(clock)
    , tick_(clock.createTimer())
{
    setAccessibleName(QStringLiteral("Auto-messages"));
    // While disarmed the tooltip has no countdown to move on, so the tick does nothing; arming is
    // reported by the scheduler's own signal.
    connect(tick_.get(), &ClockTimer::timeout, this, [this] {
        if (isVisible() && scheduler_ && scheduler_->armed())
            refresh();
    });
    connect(&scheduler, &MessageScheduler::changed, this, &AutoMessagesButton::refresh);
    refresh();
}

AutoMessagesButton::~AutoMessagesButton() = default;

bool AutoMessagesButton::isTicking() const { return tick_->isActive(); }

// Keeps the armed state in armed_ for paintEvent, so the painted icon and the tooltip come from
// the same reading. A missing scheduler counts as disarmed.
void AutoMessagesButton::refresh()
{
    armed_ = scheduler_ && scheduler_->armed();
    const std::optional<QString> countdown
        = scheduler_ ? autoPostCountdown(*scheduler_, clock_.now()) : std::nullopt;
    setToolTip(tooltipFor(armed_, countdown));
    update();
}

void AutoMessagesButton::showEvent(QShowEvent* event)
{
    hollin::HollinIconButton::showEvent(event);
    // The countdown stood still while the button was hidden, so it is brought up to date before
    // the first tick, a second later.
    refresh();
    tick_->start(std::chrono::seconds(1), true);
}

void AutoMessagesButton::hideEvent(QHideEvent* event)
{
    // Stopped while hidden, so that a button nobody sees does not wake the program each second.
    tick_->stop();
    hollin::HollinIconButton::hideEvent(event);
}

void AutoMessagesButton::paintEvent(QPaintEvent* event)
{
    // Disarmed, the button looks like any other icon button; armed, everything is painted here and
    // the base class paints nothing, so the hover and press wash has to be drawn as well.
    if (!armed_) {
        hollin::HollinIconButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor green = QColor::fromRgba(kArmedGreen);
    const qreal side = std::min(width(), height());
    // The largest centred circle that fits: a button 40 wide and 48 high gets a circle of 40,
    // starting 4 below the top.
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    if (underMouse() || isDown()) {
        QColor wash = green;
        wash.setAlphaF(isDown() ? 0.10 : 0.08);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wash);
        painter.drawEllipse(circle);
    }
    const int icon = hollin::dp(24);
    const QRect box((width() - icon) / 2, (height() - icon) / 2, icon, icon);
    MaterialIcons::icon(QStringLiteral("schedule_send"), green).paint(&painter, box);
    const qreal radius = hollin::dpF(4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(green);
    // The dot sits on the icon's top right corner, half a radius inwards. In a 40 by 40 button,
    // with dp(24) as 24 and dpF(4) as 4, the box spans 8 to 31 and the dot's centre is (29, 10).
    painter.drawEllipse(QPointF(box.right() - radius / 2, box.top() + radius / 2), radius, radius);
}

// ---- a label of a few lines ----------------------------------------------------------------------------

ClampedLabel::ClampedLabel(int maxLines, QWidget* parent)
    : QLabel(parent)
    , maxLines_(maxLines)
{
    setTextFormat(Qt::PlainText);
    // The line breaks are put into the text by clamped(), so the label must not wrap a second
    // time.
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// The whole text stays in full_ and in the tooltip; only the label's own text is shortened. The
// new text may need another number of lines, so the layout is told.
void ClampedLabel::setFullText(const QString& text)
{
    full_ = text;
    setToolTip(text);
    reclamp();
    updateGeometry();
}

// Breaks full_ into lines with a text layout until one line is left to fill, then elides
// everything that remains into that line. With maxLines_ 2, a text that needs five lines keeps its
// first line whole and ends the second in "…"; a text that fits in one line is never elided. The
// width is raised to at least 1, as a label not yet laid out may pass zero or less after its
// margins.
QString ClampedLabel::clamped(int width, int* lineCount) const
{
    const QFontMetrics metrics(font());
    width = std::max(width, 1);
    QStringList lines;
    QTextLayout layout(full_, font());
    layout.beginLayout();
    int start = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines_ - 1) {
            // The last line shown takes the rest of the text, cut to fit.
            lines << metrics.elidedText(full_.mid(start).simplified(), Qt::ElideRight, width);
            start = int(full_.size());
            break;
        }
        // Trimming drops the space at which the line was wrapped.
        lines << full_.mid(line.textStart(), line.textLength()).trimmed();
        start = line.textStart() + line.textLength();
    }
    layout.endLayout();
    if (lineCount)
        *lineCount = std::max<int>(1, int(lines.size()));
    return lines.join(QLatin1Char('\n'));
}

// Runs the same breaking as the display, so height and text agree: at a line spacing of 16, two
// lines and no margins give 32.
int ClampedLabel::heightForWidth(int width) const
{
    const QMargins m = contentsMargins();
    int lines = 1;
    clamped(width - m.left() - m.right(), &lines);
    return QFontMetrics(font()).lineSpacing() * lines + m.top() + m.bottom();
}

QSize ClampedLabel::sizeHint() const
{
    // The base hint comes from the text as already cut, which can be very narrow; the floor of 200
    // keeps the label from asking for a tall, thin shape.
    const int width = std::max(QLabel::sizeHint().width(), 200);
    return { width, heightForWidth(width) };
}

QSize ClampedLabel::minimumSizeHint() const { return { 40, QFontMetrics(font()).lineSpacing() }; }

void ClampedLabel::reclamp()
{
    const QMargins m = contentsMargins();
    setText(clamped(width() - m.left() - m.right()));
}

void ClampedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    reclamp();
}

void ClampedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // Breaks and cuts depend on the font's widths, so a new font or style needs a new clamping and
    // a new height.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        reclamp();
        updateGeometry();
    }
}

// ---- the sheet ------------------------------------------------------------------------------------------

QString AutoMessagesSheet::subtitleFor(bool armed, const std::optional<QString>& countdown)
{
    if (!armed)
        return QStringLiteral("Off — no messages will be auto-posted.");
    if (countdown)
        return QStringLiteral("On — next post in ") + *countdown + QLatin1Char('.');
    return QStringLiteral("On — waiting (no rule due yet).");
}

QString AutoMessagesSheet::summaryFor(int enabled, int total)
{
    // Having no rules gets its own sentence, to avoid "0 of 0 rule(s) enabled."; two enabled out
    // of five reads "2 of 5 rule(s) enabled."
    if (total == 0)
        return QStringLiteral("You have no scheduled messages yet.");
    return QStringLiteral("%1 of %2 rule(s) enabled.").arg(enabled).arg(total);
}

AutoMessagesSheet::AutoMessagesSheet(
    MessageScheduler& scheduler, SavedPrefsStore& prefs, Clock& clock, QWidget* parent)
    : QWidget(parent)
    , scheduler_(&scheduler)
    , prefs_(prefs)
    , clock_(clock)
{
    auto* column = new QVBoxLayout(this);
    hollin::setMargins(column, 24, 4, 24, 24);
    hollin::setSpacing(column, 8);

    auto* titleRow = new QHBoxLayout;
    hollin::setSpacing(titleRow, 12);
    titleRow->addWidget(
        new hollin::HollinIcon(QStringLiteral("schedule_send"), 24, hollin::ColourRole::primary, this));
    titleRow->addWidget(textLabel(QStringLiteral("Auto-messages"), hollin::TypeRole::titleMedium,
                            hollin::ColourRole::onSurface, this),
        1);
    column->addLayout(titleRow);
    column->addWidget(
        textLabel(QStringLiteral("Posts your scheduled messages to this live chat as you. Runs only "
                                 "while you’re here and connected; stops automatically when you "
                                 "stop, pause, or leave."),
            hollin::TypeRole::bodySmall, hollin::ColourRole::onSurfaceVariant, this));

    auto* armRow = new QHBoxLayout;
    hollin::setSpacing(armRow, 16);
    auto* armTexts = new QVBoxLayout;
    hollin::setSpacing(armTexts, 2);
    armTexts->addWidget(textLabel(QStringLiteral("Arm for this stream"), hollin::TypeRole::bodyLarge,
        hollin::ColourRole::onSurface, this));
    // Left empty here, like the summary below; refresh() and refreshSummary() fill them at the end
    // of the constructor.
    subtitle_ = textLabel({}, hollin::TypeRole::bodyMedium, hollin::ColourRole::onSurfaceVariant, this);
    armTexts->addWidget(subtitle_);
    armRow->addLayout(armTexts, 1);
    switch_ = new hollin::HollinSwitch(QStringLiteral("Arm for this stream"), this);
    armRow->addWidget(switch_, 0, Qt::AlignVCenter);
    hollin::addGap(column, 4);
    column->addLayout(armRow);

    summary_ = textLabel({}, hollin::TypeRole::bodyMedium, hollin::ColourRole::onSurface, this);
    hollin::addGap(column, 4);
    column->addWidget(summary_);
    manageButton_ = new hollin::HollinButton(
        QStringLiteral("Manage scheduled messages"), hollin::HollinButton::Variant::text, this);
    manageButton_->setIconName(QStringLiteral("edit"));
    column->addWidget(manageButton_, 0, Qt::AlignLeft);

    log_ = new QWidget(this);
    auto* logColumn = new QVBoxLayout(log_);
    hollin::setMargins(logColumn, 0, 0, 0, 0);
    hollin::setSpacing(logColumn, 8);
    logColumn->addWidget(new hollin::HollinDivider(log_));
    logColumn->addWidget(textLabel(QStringLiteral("Recently auto-posted"), hollin::TypeRole::titleSmall,
        hollin::ColourRole::onSurface, log_));
    logRows_ = new QWidget(log_);
    auto* rows = new QVBoxLayout(logRows_);
    hollin::setMargins(rows, 0, 0, 0, 0);
    hollin::setSpacing(rows, 6);
    logColumn->addWidget(logRows_);
    column->addWidget(log_);

    // Reacts to clicked, which a user's press sends but setChecked() does not, so refresh() can
    // set the switch without calling arm_ again. `on` is the state the user asked for; the switch
    // is put back to the real state before that wish is passed on.
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
        // The switch shows the scheduler's state; arming may still be declined at the gate.
        switch_->setChecked(scheduler_ && scheduler_->armed());
        if (arm_)
            arm_(on);
    });
    connect(manageButton_, &QPushButton::clicked, this, [this] {
        // Without a callback the press does nothing.
        if (manage_)
            manage_();
    });
    connect(&scheduler, &MessageScheduler::changed, this, &AutoMessagesSheet::refresh);
    // The rules live in the preferences, not in the scheduler, so the summary has its own signal
    // and its own refresh.
    connect(&prefs_, &SavedPrefsStore::scheduledMessagesChanged, this, &AutoMessagesSheet::refreshSummary);
    // Must precede refresh(): a button that is not checkable ignores setChecked(), and the switch
    // would open as off with an armed scheduler.
    switch_->setCheckable(true);
    refresh();
    refreshSummary();
}

void AutoMessagesSheet::refresh()
{
    const bool armed = scheduler_ && scheduler_->armed();
    switch_->setChecked(armed);
    subtitle_->setText(
        subtitleFor(armed, scheduler_ ? autoPostCountdown(*scheduler_, clock_.now()) : std::nullopt));

    const QList<AutoPostLogEntry> log = scheduler_ ? scheduler_->log() : QList<AutoPostLogEntry>();
    // The old rows are deleted at once, not later: they are found by name, and a row still waiting
    // for deletion would also turn up in logTexts().
    for (QWidget* row :
        logRows_->findChildren<QWidget*>(QStringLiteral("logRow"), Qt::FindDirectChildrenOnly))
        delete row;
    log_->setVisible(!log.isEmpty());
    auto* rows = static_cast<QVBoxLayout*>(logRows_->layout());
    // Walks back from the end, so that the last entry comes first, and stops after kLogRows rows
    // or at the start of the log. If kLogRows were 3, ten entries would give indexes 9, 8 and 7,
    // and two entries 1 and 0.
    for (qsizetype i = log.size() - 1; i >= 0 && i >= log.size() - kLogRows; --i) {
        const AutoPostLogEntry& entry = log.at(i);
        auto* row = new QWidget(logRows_);
        row->setObjectName(QStringLiteral("logRow"));
        auto* line = new QHBoxLayout(row);
        hollin::setMargins(line, 0, 0, 0, 0);
        hollin::setSpacing(line, 8);
        auto* icon
            = new hollin::HollinIcon(entry.ok ? QStringLiteral("check_circle") : QStringLiteral("error"), 16,
                hollin::ColourRole::error, row);
        // The icon is made in the error colour; a successful post replaces it with green.
        if (entry.ok)
            icon->setColour(QColor::fromRgba(kArmedGreen));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new ClampedLabel(2, row);
        hollin::setType(text, hollin::TypeRole::bodySmall);
        hollin::setTextRole(text, hollin::ColourRole::onSurface);
        // A failed post adds its reason after the dash, and the two-line limit covers both; a
        // failure without a reason ends at the dash.
        text->setFullText(
            entry.ok ? entry.text : entry.text + QStringLiteral(" — ") + entry.error.value_or(QString()));
        line->addWidget(text, 1);
        rows->addWidget(row);
    }
}

// Counts from the stored rules each time, so nothing has to be kept in step when one is added,
// removed or switched.
void AutoMessagesSheet::refreshSummary()
{
    const QList<ScheduledMessage> rules = prefs_.scheduledMessages();
    const auto enabled
        = std::count_if(rules.begin(), rules.end(), [](const ScheduledMessage& r) { return r.enabled; });
    summary_->setText(summaryFor(int(enabled), int(rules.size())));
}

// Returns the full texts, not the cut ones on screen, so the result does not depend on the sheet's
// width.
QStringList AutoMessagesSheet::logTexts() const
{
    QStringList texts;
    for (auto* label : logRows_->findChildren<ClampedLabel*>())
        texts << label->fullText();
    return texts;
}

} // namespace corvalis

#include "moc_auto_messages.cpp"
