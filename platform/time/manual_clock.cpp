/*
 * Simulates time as a wall-clock base plus elapsed milliseconds. Starting a timer stamps it with a
 * due time on the elapsed scale and a sequence number; advance() keeps asking nextTimer() for the
 * earliest one due, moves the elapsed count there and emits its timeout. Clock and timers hold
 * guarded pointers to each other, and the caller owns the timers, so either side may be destroyed
 * first.
 */
#include "platform/time/manual_clock.h"

#include <algorithm>
#include <limits>

namespace corvalis {

ManualClock::ManualClock(Timestamp start, QObject* parent)
    : QObject(parent)
    , wallAtZero_(start.toUtc())
{
}

ManualClock::~ManualClock() = default;

Timestamp ManualClock::now() const { return wallAtZero_.addMillis(elapsedMs_); }

std::unique_ptr<ClockTimer> ManualClock::createTimer()
{
    auto timer = std::make_unique<ManualClockTimer>(this);
    timers_.append(timer.get());
    return timer;
}

// Takes off the elapsed part so that now() returns the given time: with 5000 ms elapsed, the base
// lies 5000 ms before it.
void ManualClock::setNow(Timestamp now) { wallAtZero_ = now.toUtc().addMillis(-elapsedMs_); }

ManualClockTimer* ManualClock::nextTimer(qint64 untilElapsed) const
{
    ManualClockTimer* best = nullptr;
    for (const auto& timer : timers_) {
        if (!timer || !timer->active_ || timer->dueMs_ > untilElapsed)
            continue;
        if (!best || timer->dueMs_ < best->dueMs_
            || (timer->dueMs_ == best->dueMs_ && timer->sequence_ < best->sequence_))
            best = timer;
    }
    return best;
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = elapsedMs_ + std::max<qint64>(by.count(), 0);
    QPointer<ManualClock> self(this);
    while (ManualClockTimer* timer = nextTimer(target)) {
        // A nested advance() in a callback may already have passed this due time; max keeps time
        // from running backwards.
        elapsedMs_ = std::max(elapsedMs_, timer->dueMs_);
        // Timer state changes before the emit, because the callback may stop, restart or delete
        // the timer.
        if (timer->repeating_) {
            timer->dueMs_ += std::max<qint64>(timer->intervalMs_, 1);
            timer->sequence_ = nextSequence_++;
        } else {
            timer->active_ = false;
        }
        emit timer->timeout();
        // The callback may have destroyed the clock, so no member can be touched then.
        if (!self)
            return;
    }
    // A callback may itself have advanced the clock past the target.
    elapsedMs_ = std::max(elapsedMs_, target);
    timers_.removeAll(nullptr);
}

int ManualClock::pendingTimers() const
{
    return int(std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t && t->active_; }));
}

std::optional<Timestamp> ManualClock::nextDue() const
{
    const ManualClockTimer* timer = nextTimer(std::numeric_limits<qint64>::max());
    if (!timer)
        return std::nullopt;
    return wallAtZero_.addMillis(timer->dueMs_);
}

ManualClockTimer::ManualClockTimer(ManualClock* clock)
    : clock_(clock)
{
}

ManualClockTimer::~ManualClockTimer()
{
    if (clock_)
        clock_->timers_.removeAll(this);
}

void ManualClockTimer::start(std::chrono::milliseconds interval, bool repeating)
{
    if (!clock_)
        return;
    active_ = true;
    repeating_ = repeating;
    intervalMs_ = fitted(interval).count();
    dueMs_ = clock_->elapsedMs_ + intervalMs_;
    sequence_ = clock_->nextSequence_++;
}

void ManualClockTimer::stop() { active_ = false; }

} // namespace corvalis

#include "moc_manual_clock.cpp"
