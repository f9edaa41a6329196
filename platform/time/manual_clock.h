#pragma once

#include "platform/time/clock.h"

#include <QList>
#include <QPointer>

#include <optional>

namespace corvalis {

class ManualClockTimer;

// A clock for tests: time stands still until advance(), which fires the due timers synchronously, one at a
// time in due order (ties in the order they were started or last fired), with now() set to each one's due
// time. A timer started or stopped from a callback takes effect within the same advance(). setNow() moves
// only the wall clock, like a system clock change: timers keep their remaining time and do not fire. A
// repeating timer of 0 ms counts as 1 ms here, so advance() always ends.
class ManualClock : public QObject, public Clock {
    Q_OBJECT
public:
    explicit ManualClock(
        Timestamp start = Timestamp::fromMillis(1'700'000'000'000), QObject* parent = nullptr);
    ~ManualClock() override;

    Timestamp now() const override;
    std::unique_ptr<ClockTimer> createTimer() override;

    void setNow(Timestamp now);
    void advance(std::chrono::milliseconds by);

    int pendingTimers() const; // active timers
    std::optional<Timestamp> nextDue() const; // when the next active timer fires

private:
    friend class ManualClockTimer;
    ManualClockTimer* nextTimer(qint64 untilElapsed) const;

    Timestamp wallAtZero_;
    qint64 elapsedMs_ = 0; // monotonic time, the timers' scale
    quint64 nextSequence_ = 0;
    QList<QPointer<ManualClockTimer>> timers_;
};

class ManualClockTimer final : public ClockTimer {
    Q_OBJECT
public:
    explicit ManualClockTimer(ManualClock* clock);
    ~ManualClockTimer() override;

    void start(std::chrono::milliseconds interval, bool repeating = false) override;
    void stop() override;
    bool isActive() const override { return active_; }

private:
    friend class ManualClock;
    QPointer<ManualClock> clock_;
    bool active_ = false;
    bool repeating_ = false;
    qint64 intervalMs_ = 0;
    qint64 dueMs_ = 0;
    quint64 sequence_ = 0;
};

} // namespace corvalis
