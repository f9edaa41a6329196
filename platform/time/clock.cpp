#include "platform/time/clock.h"

#include <QCoroSignal>
#include <QTimer>

namespace corvalis {

namespace {

class SystemTimer final : public ClockTimer {
public:
    SystemTimer()
    {
        // Coarse timers may fire up to 5 % early, which breaks "at least 1 s apart" style guarantees.
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout);
    }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        timer_.setSingleShot(!repeating);
        // QTimer holds an int of milliseconds: a longer interval would wrap to a negative one, which it
        // refuses, and the timer would never fire.
        timer_.start(fitted(interval));
    }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    Timestamp now() const override
    {
        const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
        return Timestamp::fromMicros(
            std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch).count());
    }
    std::unique_ptr<ClockTimer> createTimer() override { return std::make_unique<SystemTimer>(); }
};

} // namespace

Clock::~Clock() = default;

Clock& Clock::system()
{
    static SystemClock clock;
    return clock;
}

QCoro::Task<void> sleepFor(Clock& clock, std::chrono::milliseconds interval)
{
    return sleepFor(clock, interval, nullptr);
}

QCoro::Task<void> sleepFor(Clock& clock, std::chrono::milliseconds interval, const QObject* until)
{
    // The timer lives in this frame, so nothing else can delete it while it is awaited.
    const std::unique_ptr<ClockTimer> timer = clock.createTimer();
    if (until)
        QObject::connect(until, &QObject::destroyed, timer.get(), &ClockTimer::timeout);
    timer->start(interval);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

} // namespace corvalis

#include "moc_clock.cpp"
