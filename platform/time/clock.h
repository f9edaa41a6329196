#pragma once

#include "platform/time/timestamp.h"

#include <QCoroTask>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <memory>

namespace corvalis {

// A timer made by a Clock. Single-shot or repeating; start() while active restarts it from now.
// Its owner keeps it (usually as a std::unique_ptr member) and connects to timeout().
class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // An interval below 0 counts as 0; one beyond the longest a timer holds (2^31 - 1 ms, about 24.8
    // days) as that longest (see fitted()), so such a timer fires early: whoever waits longer looks at the
    // time when it fires and waits again.
    virtual void start(std::chrono::milliseconds interval, bool repeating = false) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

    static constexpr std::chrono::milliseconds kLongestInterval { 2147483647 };
    // The interval as every timer takes it: held within 0 and kLongestInterval.
    static std::chrono::milliseconds fitted(std::chrono::milliseconds interval)
    {
        return std::clamp(interval, std::chrono::milliseconds(0), kLongestInterval);
    }

signals:
    void timeout();
};

// Where code asks for the current time and for timers, so tests can drive both (see ManualClock).
class Clock {
public:
    virtual ~Clock();
    virtual Timestamp now() const = 0; // UTC
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;

    // Wall-clock time with microseconds; its timers are precise QTimers on the calling thread.
    static Clock& system();
};

// Resumes after `interval` by the given clock's timers, from the event loop once the timer has fired (with a
// ManualClock: after advance(), when events are next processed). If the clock is destroyed first, it never
// resumes.
QCoro::Task<void> sleepFor(Clock& clock, std::chrono::milliseconds interval);
// The same, but also resumes at once when `until` is destroyed, so a loop that sleeps on behalf of an object
// ends with it rather than lingering (or, on a clock that never moves again, staying suspended for ever).
QCoro::Task<void> sleepFor(Clock& clock, std::chrono::milliseconds interval, const QObject* until);

} // namespace corvalis
