/*
 * Checks ISO 8601 parsing and formatting of Timestamp, its arithmetic, ordering and QDateTime
 * conversion, and then the timers and sleeps built on Clock. A timestamp is tested as a count of
 * microseconds since 1970 plus a UTC-or-local flag, and the expected local values hold only in the
 * zone that initTestCase sets. Timer tests mostly run on ManualClock, where time moves only when
 * the test calls advance() or setNow(), so due times can be compared exactly. The system clock
 * tests wait in real time and therefore use lower bounds and generous timeouts.
 */
#include "platform/time/clock.h"
#include "platform/time/manual_clock.h"
#include "platform/time/timestamp.h"

#include <QCoroTask>
#include <QElapsedTimer>

#include <QTest>

#include <limits>

#include <ctime>

using corvalis::Clock;
using corvalis::ClockTimer;
using corvalis::ManualClock;
using corvalis::Timestamp;
using namespace std::chrono_literals;

namespace {
// Being 64-bit, it also makes products such as 1709294400 * S 64-bit; the result, about 1.7e15,
// would not fit in an int.
constexpr qint64 S = 1'000'000; // microseconds per second

// Runs up to its co_await as soon as it is called, so the sleep has begun before the caller gets
// the task back. The clock and the flag are held by reference and pointer and must outlive the
// sleep.
QCoro::Task<void> sleepThenSet(Clock& clock, std::chrono::milliseconds interval, bool* done)
{
    co_await corvalis::sleepFor(clock, interval);
    *done = true;
}

QCoro::Task<void> sleepUntilGoneThenSet(
    Clock& clock, std::chrono::milliseconds interval, const QObject* until, bool* done)
{
    co_await corvalis::sleepFor(clock, interval, until);
    *done = true;
}
} // namespace

class TstTime : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A zone with summer time, and one that kept +1 all through 1970, so local conversions show.
        qputenv("TZ", "Europe/London");
        // Makes the C library read TZ again; changing the variable alone need not affect a zone
        // that is already loaded.
        tzset();
    }

    void parseIso_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");

        QTest::newRow("utc") << "2024-03-01T12:00:00Z" << true << 1709294400 * S << true;
        QTest::newRow("lower-case z") << "2024-03-01T12:00:00z" << true << 1709294400 * S << true;
        QTest::newRow("epoch") << "1970-01-01T00:00:00.000Z" << true << 0LL << true;
        QTest::newRow("micros") << "2024-03-01T12:00:00.123456Z" << true << 1709294400 * S + 123456 << true;
        QTest::newRow("millis") << "2024-03-01T12:00:00.123Z" << true << 1709294400 * S + 123000 << true;
        QTest::newRow("one digit") << "2024-03-01T12:00:00.1Z" << true << 1709294400 * S + 100000 << true;
        // Digits past the sixth are cut off, not rounded: .123456789 gives 123456, where rounding
        // would give 123457.
        QTest::newRow("nine digits truncated")
            << "2024-03-01T12:00:00.123456789Z" << true << 1709294400 * S + 123456 << true;
        QTest::newRow("comma fraction")
            << "2024-03-01T12:00:00,5Z" << true << 1709294400 * S + 500000 << true;
        QTest::newRow("space") << "2024-03-01 12:00:00Z" << true << 1709294400 * S << true;
        QTest::newRow("no seconds") << "2024-03-01T12:00Z" << true << 1709294400 * S << true;
        // The offset is subtracted to reach UTC: 12:00 at +01:00 is 11:00Z, 3600 seconds less than
        // the first row. At -0530 it is 17:30Z, 19800 seconds more.
        QTest::newRow("+01:00") << "2024-03-01T12:00:00+01:00" << true << 1709290800 * S << true;
        QTest::newRow("-0530") << "2024-03-01T12:00:00-0530" << true << 1709314200 * S << true;
        QTest::newRow("+01") << "2024-03-01T12:00:00+01" << true << 1709290800 * S << true;
        QTest::newRow("+00:00 with fraction")
            << "2024-03-01T12:00:00.000001+00:00" << true << 1709294400 * S + 1 << true;
        QTest::newRow("basic form") << "20240301T120000Z" << true << 1709294400 * S << true;
        QTest::newRow("basic with offset") << "20240301T1300+0100" << true << 1709294400 * S << true;
        // 00:30 on 1 March at +01:00 is 23:30Z on 29 February. The expected value goes from noon
        // back 12 hours to midnight and another 1800 seconds.
        QTest::newRow("offset crosses the date")
            << "2024-03-01T00:30:00+01:00" << true << (1709294400 - 12 * 3600 - 1800) * S << true;

        // No zone: the wall-clock time in the system zone (GMT in winter, BST in summer).
        QTest::newRow("local winter") << "2024-03-01T12:00:00" << true << 1709294400 * S << false;
        // Noon in British summer time is 11:00Z, so the expected second is one hour less than noon
        // UTC. The date-only row likewise means local midnight, which is 23:00Z on 30 June.
        QTest::newRow("local summer") << "2024-07-01T12:00:00.25" << true << 1719831600 * S + 250000 << false;
        QTest::newRow("date only") << "2024-07-01" << true << 1719788400 * S << false;
        // This time does not exist in London: clocks jump from 01:00 to 02:00 that night. It is
        // taken with the winter offset, giving 01:30Z, which local clocks show as 02:30.
        QTest::newRow("local in the spring gap") << "2024-03-31T01:30:00" << true << 1711848600 * S << false;

        // Before 1970: the fraction still counts forward from the whole second.
        QTest::newRow("last micro before epoch") << "1969-12-31T23:59:59.999999Z" << true << -1LL << true;
        // The whole second is -1 and the fraction adds 500000 microseconds, giving -500000.
        // Subtracting the fraction instead would give -1500000.
        QTest::newRow("half second before epoch") << "1969-12-31T23:59:59.5Z" << true << -S / 2 << true;
        QTest::newRow("1900") << "1900-01-01T00:00:00Z" << true << -2208988800 * S << true;
        QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << true << -62167219200 * S << true;
        QTest::newRow("year 1") << "0001-01-01T00:00:00Z" << true << -62135596800 * S << true;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << true << (1709294400 - 36 * 3600) * S << true;

        // Covers incomplete fields, days that the month lacks (29 February 2023), stray blanks and
        // offsets out of range. Hour 24 and second 60 are refused too, not carried over into the
        // next day or minute. The micros and utc columns are only fillers here, since parseIso()
        // stops once it has seen that there is no value.
        for (const char* bad : { "", "garbage", "2024", "2024-03", "2024-3-1", "2024-13-01", "2024-00-10",
                 "2024-02-30", "2023-02-29", "2024-03-01T24:00:00Z", "2024-03-01T12:60:00Z",
                 "2024-03-01T12:00:60Z", "2024-03-01T12:00:00X", "2024-03-01T12:00:00.Z", "2024-03-01T12:00:",
                 "2024-03-01T12:0", "2024-03-01T12:00:00+1", "2024-03-01T12:00:00+01:0", "2024-03-01T",
                 "2024-03-01Z", " 2024-03-01", "2024-03-01T12:00:00Z ", "2024-03-01T12:00:00+24:00",
                 "2024-03-01T12:00:00+01:60", "999999999-01-01", "2024-03-01X12:00:00Z" })
            QTest::newRow(qPrintable(QStringLiteral("bad: \"%1\"").arg(QString::fromLatin1(bad))))
                << QString::fromLatin1(bad) << false << 0LL << true;
    }

    void parseIso()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, micros);
        QFETCH(bool, utc);

        const auto ts = Timestamp::parseIso(text);
        QCOMPARE(ts.has_value(), valid);
        // A rejected text leaves the optional empty, so the lines below must not dereference it.
        if (!valid)
            return;
        QCOMPARE(ts->micros(), micros);
        QCOMPARE(ts->isUtc(), utc);
    }

    void toIso_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("utc");
        QTest::addColumn<QString>("iso");

        // The fraction has three digits when the microseconds are a whole number of milliseconds
        // and six otherwise: 123000 is written .123, but 123004 is written .123004.
        QTest::newRow("epoch") << 0LL << true << "1970-01-01T00:00:00.000Z";
        QTest::newRow("one micro") << 1LL << true << "1970-01-01T00:00:00.000001Z";
        QTest::newRow("millis only") << 123000LL << true << "1970-01-01T00:00:00.123Z";
        QTest::newRow("millis and micros") << 123004LL << true << "1970-01-01T00:00:00.123004Z";
        QTest::newRow("one micro before epoch") << -1LL << true << "1969-12-31T23:59:59.999999Z";
        QTest::newRow("one milli before epoch") << -1000LL << true << "1969-12-31T23:59:59.999Z";
        QTest::newRow("1900") << -2208988800 * S << true << "1900-01-01T00:00:00.000Z";
        QTest::newRow("year 0") << -62167219200 * S << true << "0000-01-01T00:00:00.000Z";
        // Years outside 0 to 9999 get a sign and six digits. Year -1 is not a leap year, so it
        // begins 365 days before year 0.
        QTest::newRow("year -1") << (-62167219200 - 365 * 86400) * S << true << "-000001-01-01T00:00:00.000Z";
        QTest::newRow("year 10000") << 253402300800 * S << true << "+010000-01-01T00:00:00.000Z";
        QTest::newRow("local winter") << 1709294400 * S << false << "2024-03-01T12:00:00.000";
        QTest::newRow("local summer") << 1719831600 * S + 5 << false << "2024-07-01T12:00:00.000005";
        // The Unix epoch is 01:00 on a London clock, because the zone was an hour ahead of UTC
        // that winter. Using today's winter offset would give 00:00.
        QTest::newRow("local epoch (+1 in 1970)") << 0LL << false << "1970-01-01T01:00:00.000";
        QTest::newRow("local before epoch") << -1000LL << false << "1970-01-01T00:59:59.999";
    }

    void toIso()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, utc);
        QFETCH(QString, iso);

        const Timestamp ts = Timestamp::fromMicros(micros, utc);
        QCOMPARE(ts.toIso(), iso);
        // What is written reads back as the same instant in the same zone.
        const auto back = Timestamp::parseIso(ts.toIso());
        QVERIFY(back.has_value());
        // Equality covers the zone flag as well as the instant, so a local time must come back as
        // local. The rows for years -1 and 10000 also make parseIso() accept signed six-digit
        // years.
        QCOMPARE(*back, ts);
    }

    void roundTripAcrossZones()
    {
        // A local time written in one zone reads back as the same wall-clock time, which is what a local
        // time means; a UTC time reads back as the same instant wherever it is read.
        const Timestamp local = Timestamp::fromMicros(1719831600 * S + 42, false);
        const Timestamp utc = local.toUtc();
        // Both texts have to be made before TZ changes, because a local time is written in
        // whatever zone is current at that moment.
        const QString localText = local.toIso();
        const QString utcText = utc.toIso();
        qputenv("TZ", "America/New_York");
        tzset();
        const auto localBack = Timestamp::parseIso(localText);
        const auto utcBack = Timestamp::parseIso(utcText);
        // The zone is put back before any check: a failing QVERIFY or QCOMPARE returns at once and
        // would leave later tests running in New York time.
        qputenv("TZ", "Europe/London");
        tzset();
        QVERIFY(localBack && utcBack);
        // The text says 12:00 on 1 July. That was 11:00Z in London but is 16:00Z in New York,
        // hence five hours more. The 42 microseconds survive the trip.
        QCOMPARE(localBack->micros(), local.micros() + 5 * 3600 * S);
        QCOMPARE(*utcBack, utc);
    }

    void millisFloor_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("millis");
        QTest::newRow("zero") << 0LL << 0LL;
        QTest::newRow("999 micros") << 999LL << 0LL;
        QTest::newRow("-1 micro") << -1LL << -1LL;
        QTest::newRow("-1000 micros") << -1000LL << -1LL;
        // Shows rounding towards minus infinity: -1001 becomes -2, while plain integer division
        // would give -1. The -1 row likewise gives -1, not 0.
        QTest::newRow("-1001 micros") << -1001LL << -2LL;
    }

    void millisFloor()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, millis);
        QCOMPARE(Timestamp::fromMicros(micros).millis(), millis);
        QCOMPARE(Timestamp::fromMicros(micros).toQDateTime().toMSecsSinceEpoch(), millis);
    }

    void equalityAndOrdering()
    {
        const Timestamp a = Timestamp::fromMillis(1000);
        QCOMPARE(Timestamp(), Timestamp::fromMicros(0, true));
        QVERIFY(a == Timestamp::fromMicros(1'000'000));
        // Equality and ordering differ on purpose here: == also compares the zone, while <=> looks
        // at the instant alone. Two values can therefore be unequal although neither is less, and
        // an ordered container would treat them as the same key.
        QVERIFY(a != a.toLocal()); // same instant, other zone
        QVERIFY((a <=> a.toLocal()) == 0);
        QVERIFY(a < a.addMicros(1));
        QVERIFY(a.addMillis(-1) < a);
        QCOMPARE(a.addMillis(-2000).micros(), -1'000'000);
        QVERIFY(a.toLocal().addMicros(5).toLocal() == a.toLocal().addMicros(5));
        QVERIFY(!a.toLocal().addMicros(5).isUtc());
    }

    void qDateTimeConversion()
    {
        const QDateTime utc = QDateTime::fromMSecsSinceEpoch(1709294400123, Qt::UTC);
        const Timestamp fromUtc = Timestamp::fromQDateTime(utc);
        QCOMPARE(fromUtc.micros(), 1709294400123 * 1000);
        QVERIFY(fromUtc.isUtc());
        QCOMPARE(fromUtc.toQDateTime(), utc);
        QCOMPARE(fromUtc.toQDateTime().timeSpec(), Qt::UTC);

        const QDateTime local = utc.toLocalTime();
        const Timestamp fromLocal = Timestamp::fromQDateTime(local);
        QVERIFY(!fromLocal.isUtc());
        QCOMPARE(fromLocal.toQDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(fromLocal.toQDateTime(), local);
        // Display code reads the local wall-clock time through QDateTime; it must agree with toIso().
        QCOMPARE(fromLocal.toIso(), local.toString(Qt::ISODateWithMs));

        // Only UTC or local can be recorded, so a time with a fixed offset keeps its instant,
        // becomes UTC and loses the 3600-second offset.
        const Timestamp fromOffset = Timestamp::fromQDateTime(utc.toOffsetFromUtc(3600));
        QVERIFY(fromOffset.isUtc());
        QCOMPARE(fromOffset, fromUtc);

        // An invalid QDateTime becomes the default timestamp, the epoch in UTC, and afterwards
        // cannot be told apart from a real time at the epoch.
        QCOMPARE(Timestamp::fromQDateTime(QDateTime()), Timestamp());
        // Sub-millisecond digits are dropped by flooring, also before 1970.
        QCOMPARE(Timestamp::fromMicros(-1500).toQDateTime().toMSecsSinceEpoch(), -2);
    }

    void manualClockFiresInDueOrder()
    {
        ManualClock clock(Timestamp::fromMillis(1'000'000));
        QStringList fired;
        QList<qint64> firedAt;
        // Reads the clock inside the callback, so firedAt shows whether now() stands at each
        // timer's own due time while advance() is still running, rather than at the end of the
        // step.
        auto record = [&](const QString& name) {
            fired << name;
            firedAt << clock.now().millis();
        };
        auto slow = clock.createTimer();
        auto fast = clock.createTimer();
        auto tick = clock.createTimer();
        auto sameAsSlow = clock.createTimer();
        QObject::connect(slow.get(), &ClockTimer::timeout, [&] { record("slow"); });
        QObject::connect(fast.get(), &ClockTimer::timeout, [&] { record("fast"); });
        QObject::connect(tick.get(), &ClockTimer::timeout, [&] { record("tick"); });
        QObject::connect(sameAsSlow.get(), &ClockTimer::timeout, [&] { record("same"); });
        slow->start(3000ms);
        fast->start(500ms);
        tick->start(1000ms, true);
        sameAsSlow->start(3000ms);

        QCOMPARE(clock.pendingTimers(), 4);
        QCOMPARE(clock.nextDue(), Timestamp::fromMillis(1'000'500));
        // Ends one millisecond short of 1'003'000, when slow and same are due. On the way fast
        // fires at 1'000'500 and tick at 1'001'000 and 1'002'000.
        clock.advance(2999ms);
        QCOMPARE(fired, (QStringList { "fast", "tick", "tick" }));
        QCOMPARE(firedAt, (QList<qint64> { 1'000'500, 1'001'000, 1'002'000 }));
        QCOMPARE(clock.now().millis(), 1'002'999);

        clock.advance(1ms);
        // Due at the same moment: the repeating timer was last armed (at 2000) after the single-shots.
        QCOMPARE(fired, (QStringList { "fast", "tick", "tick", "slow", "same", "tick" }));
        QVERIFY(!slow->isActive());
        QVERIFY(tick->isActive());
        QCOMPARE(clock.pendingTimers(), 1);

        // Many periods in one step: each fires at its own time.
        fired.clear();
        firedAt.clear();
        // Moves from 1'003'000 to 1'006'500, which holds three whole periods of tick; the
        // remaining 500 ms must not fire it.
        clock.advance(3500ms);
        QCOMPARE(fired, (QStringList { "tick", "tick", "tick" }));
        QCOMPARE(firedAt, (QList<qint64> { 1'004'000, 1'005'000, 1'006'000 }));
        tick->stop();
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(clock.nextDue(), std::nullopt);
    }

    void manualClockCallbacksRestartStopAndDelete()
    {
        ManualClock clock;
        const qint64 t0 = clock.now().millis();
        QList<qint64> pollAt;
        auto poll = clock.createTimer();
        auto victim = clock.createTimer();
        auto killer = clock.createTimer();
        bool victimFired = false;
        // A self-rescheduling single-shot, the way a poll loop re-arms after each answer.
        QObject::connect(poll.get(), &ClockTimer::timeout, [&] {
            pollAt << clock.now().millis() - t0;
            if (pollAt.size() < 3)
                poll->start(1000ms);
        });
        QObject::connect(victim.get(), &ClockTimer::timeout, [&] { victimFired = true; });
        // Destroys another timer that is due at this very moment, while advance() is still working
        // through the due timers. The victim must then be skipped, not called through a stale
        // pointer.
        QObject::connect(killer.get(), &ClockTimer::timeout, [&] { victim.reset(); });
        poll->start(1000ms);
        killer->start(1500ms);
        victim->start(1500ms); // due at the same time, but after the killer
        // A single step also has to run timers that are started inside callbacks: poll re-arms
        // itself at 1000 and 2000 and fires for the last time at 3000.
        clock.advance(10s);
        QCOMPARE(pollAt, (QList<qint64> { 1000, 2000, 3000 }));
        QVERIFY(!victimFired);
        QCOMPARE(clock.pendingTimers(), 0);

        // A restart pushes the due time out from now.
        poll->start(1000ms);
        clock.advance(600ms);
        // Counting from the first start, the timer would be due at 1000 ms. Restarted at 600, it
        // is due at 1600, so nothing fires at 1500 and the last 100 ms bring the fourth call.
        poll->start(1000ms);
        clock.advance(900ms);
        QCOMPARE(pollAt.size(), 3);
        clock.advance(100ms);
        QCOMPARE(pollAt.size(), 4);
    }

    void manualClockSetNowMovesOnlyTheWallClock()
    {
        ManualClock clock(Timestamp::fromMillis(0));
        auto timer = clock.createTimer();
        int fired = 0;
        QObject::connect(timer.get(), &ClockTimer::timeout, [&] { ++fired; });
        timer->start(1000ms);
        // Setting the time keeps the wait that is left instead of the old due time. The full 1000
        // ms remain, so the timer is now due at 5'001'000'123 microseconds and the jump itself
        // fires nothing.
        clock.setNow(Timestamp::fromMicros(5'000'000'123));
        QCOMPARE(fired, 0);
        QCOMPARE(clock.now(), Timestamp::fromMicros(5'000'000'123));
        QCOMPARE(clock.nextDue(), Timestamp::fromMicros(5'001'000'123));
        clock.advance(1000ms);
        QCOMPARE(fired, 1);
        QCOMPARE(clock.now(), Timestamp::fromMicros(5'001'000'123));
        QVERIFY(clock.now().isUtc());
    }

    // The clock goes out of scope with the timer still armed, so both the later start() and the
    // timer's destructor run when the clock no longer exists.
    void manualClockOutlivedByTimer()
    {
        std::unique_ptr<ClockTimer> timer;
        {
            ManualClock clock;
            timer = clock.createTimer();
            timer->start(10ms);
        }
        timer->start(10ms); // must not touch the dead clock
        timer.reset();
    }

    void sleepForOnManualClock()
    {
        ManualClock clock;
        bool done = false;
        auto task = sleepThenSet(clock, 2000ms, &done);
        // The sleep was armed when the coroutine was called, so this step counts towards it.
        // Events are processed before each check to let a resumption that goes through the event
        // loop happen.
        clock.advance(1999ms);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        clock.advance(1ms);
        QCoreApplication::processEvents();
        QVERIFY(done);
    }

    // A loop sleeping for an object ends with it, even on a clock that never moves again.
    void sleepForEndsWithItsObject()
    {
        ManualClock clock;
        auto owner = std::make_unique<QObject>();
        bool done = false;
        auto task = sleepUntilGoneThenSet(clock, 2000ms, owner.get(), &done);
        QCoreApplication::processEvents();
        QVERIFY(!done);
        // The clock has not moved since the sleep began, so only the owner's destruction can end
        // it.
        owner.reset();
        QCoreApplication::processEvents();
        QVERIFY(done);

        // While the object lives, the interval still ends the sleep.
        QObject alive;
        bool timedOut = false;
        auto timed = sleepUntilGoneThenSet(clock, 2000ms, &alive, &timedOut);
        clock.advance(2000ms);
        QCoreApplication::processEvents();
        QVERIFY(timedOut);
    }

    void intervalsThatDoNotFit_data()
    {
        QTest::addColumn<qint64>("intervalMs");
        QTest::addColumn<qint64>("firesAfterMs"); // -1: not within the test
        // 2^31 is 2147483648, one more than a 32-bit signed integer holds, so the wait is cut to
        // 2147483647 ms. The largest 64-bit count is cut to the same value, and a negative
        // interval counts as zero.
        QTest::newRow("2^31 ms") << (qint64(1) << 31) << qint64(2147483647);
        QTest::newRow("the longest a count holds")
            << std::numeric_limits<qint64>::max() << qint64(2147483647);
        QTest::newRow("below zero") << qint64(-5000) << qint64(0);
    }

    void intervalsThatDoNotFit()
    {
        QFETCH(qint64, intervalMs);
        QFETCH(qint64, firesAfterMs);
        // A timer that wrapped to a negative interval would be refused and never fire; held at the
        // longest, it is still pending.
        auto system = Clock::system().createTimer();
        system->start(std::chrono::milliseconds(intervalMs));
        // The longest wait is about 24.8 days, so on the real clock only the pending state is
        // checked. No event loop runs before stop(), so even the zero-length timer is still active
        // here.
        QVERIFY(system->isActive());
        system->stop();

        ManualClock clock;
        auto timer = clock.createTimer();
        int fired = 0;
        QObject::connect(timer.get(), &ClockTimer::timeout, [&] { ++fired; });
        timer->start(std::chrono::milliseconds(intervalMs));
        // Stops one millisecond before the due time to show that the timer does not fire early.
        // The zero-length row skips this, and its advance of 0 ms must still fire what is already
        // due.
        if (firesAfterMs > 0) {
            clock.advance(std::chrono::milliseconds(firesAfterMs - 1));
            QCOMPARE(fired, 0);
            QVERIFY(timer->isActive());
        }
        clock.advance(firesAfterMs > 0 ? 1ms : 0ms);
        QCOMPARE(fired, 1);
    }

    void systemClock()
    {
        Clock& clock = Clock::system();
        QVERIFY(&clock == &Clock::system());
        // The clock's reading must lie between two readings of Qt's own, taken before and after
        // it.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const Timestamp now = clock.now();
        QVERIFY(now.isUtc());
        QVERIFY(now.millis() >= before && now.millis() <= QDateTime::currentMSecsSinceEpoch());

        auto timer = clock.createTimer();
        int fired = 0;
        QObject::connect(timer.get(), &ClockTimer::timeout, [&] { ++fired; });
        QElapsedTimer elapsed;
        elapsed.start();
        timer->start(50ms);
        QVERIFY(timer->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(fired, 1, 2000);
        QVERIFY(elapsed.elapsed() >= 50); // precise timers do not fire early
        QVERIFY(!timer->isActive());

        timer->start(20ms, true);
        // The single shot already left fired at 1, so reaching 3 takes at least two more timeouts
        // and proves that the timer repeats.
        QTRY_VERIFY_WITH_TIMEOUT(fired >= 3, 2000);
        timer->stop();
        QVERIFY(!timer->isActive());

        elapsed.restart();
        QCoro::waitFor(corvalis::sleepFor(clock, 30ms));
        QVERIFY(elapsed.elapsed() >= 30);
    }
};

// Creates a QCoreApplication without any GUI. The real timers, processEvents() and
// QCoro::waitFor() rely on its event handling.
QTEST_GUILESS_MAIN(TstTime)
#include "tst_time.moc"
