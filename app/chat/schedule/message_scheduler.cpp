#include "app/chat/schedule/message_scheduler.h"

#include "app/chat/schedule/schedule_decision.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace corvalis {

MessageScheduler::MessageScheduler(
    RulesSource rules, CanPost canPost, PostAction post, Clock& clock, QObject* parent)
    : QObject(parent)
    , rules_(std::move(rules))
    , canPost_(std::move(canPost))
    , post_(std::move(post))
    , clock_(clock)
    , timer_(clock.createTimer())
{
    connect(timer_.get(), &ClockTimer::timeout, this, [this] {
        if (!disposed_)
            reschedule();
    });
}

MessageScheduler::~MessageScheduler() = default;

void MessageScheduler::setArmed(bool armed)
{
    if (armed == armed_)
        return;
    armed_ = armed;
    if (armed) {
        if (!startedAt_)
            startedAt_ = clock_.now().toLocal();
        reschedule();
        return;
    }
    cancelTimer();
    nextFireAt_.reset();
    emit changed();
}

void MessageScheduler::onConnected()
{
    startedAt_ = clock_.now().toLocal();
    firedOnce_.clear();
    repeatCounts_.clear();
    log_.clear();
    reschedule();
}

void MessageScheduler::reschedule()
{
    cancelTimer();
    if (!disposed_ && armed_ && canPost_ && canPost_()) {
        const qint64 elapsed = elapsedSeconds();
        const ScheduleDecision decision = ScheduleDecision::compute(
            elapsed, firedOnce_, repeatCounts_, rules_ ? rules_() : QList<ScheduledMessage>());
        // Everything due is recorded before the first post starts, so a pass that runs again from inside a
        // post (a post that answers at once and makes its owner call back) cannot post a rule twice.
        for (const ScheduledMessage& rule : decision.due)
            recordFiring(rule, elapsed);
        QPointer<MessageScheduler> self(this);
        for (const ScheduledMessage& rule : decision.due)
            post(rule.text);
        if (!self)
            return;
        if (!disposed_ && decision.nextInSeconds) {
            const std::chrono::seconds wait
                = std::max(std::chrono::seconds(*decision.nextInSeconds), kMinimumWait);
            nextFireAt_ = clock_.now().toLocal().addMicros(std::chrono::microseconds(wait).count());
            timer_->start(wait);
            emit changed();
            return;
        }
    }
    nextFireAt_.reset();
    emit changed();
}

void MessageScheduler::dispose()
{
    disposed_ = true;
    cancelTimer();
    nextFireAt_.reset();
    disconnect(this, &MessageScheduler::changed, nullptr, nullptr);
}

qint64 MessageScheduler::elapsedSeconds() const
{
    if (!startedAt_)
        return 0;
    const qint64 micros = clock_.now().micros() - startedAt_->micros();
    return std::max<qint64>(0, micros / 1'000'000);
}

void MessageScheduler::cancelTimer() { timer_->stop(); }

void MessageScheduler::recordFiring(const ScheduledMessage& rule, qint64 elapsedSeconds)
{
    if (rule.kind == ScheduleKind::once)
        firedOnce_.insert(rule.id);
    else
        repeatCounts_.insert(rule.id, elapsedSeconds / rule.everySeconds);
}

QCoro::Task<void> MessageScheduler::post(QString text)
{
    QPointer<MessageScheduler> self(this);
    // A copy, so the action's captures live as long as its post does, even if the scheduler goes first.
    const PostAction action = post_;
    std::optional<QString> error;
    // The action answers with an error text; one that throws instead counts as a failed post all the same.
    try {
        error = co_await action(text);
    } catch (const std::exception& e) {
        qWarning().noquote() << "[scheduler] auto-post threw:" << e.what();
        error = QString::fromUtf8(e.what());
    } catch (...) {
        qWarning().noquote() << "[scheduler] auto-post threw";
        error = QStringLiteral("The message could not be posted.");
    }
    if (!self || self->disposed_)
        co_return;
    log_.append(AutoPostLogEntry { text, !error.has_value(), error });
    if (log_.size() > kLogLimit)
        log_.remove(0, log_.size() - kLogLimit);
    emit changed();
}

} // namespace corvalis

#include "moc_message_scheduler.cpp"
