/*
 * Checks when automatic chat messages are posted, first with the pure calculation in
 * ScheduleDecision::compute and then with a MessageScheduler on a clock that moves only when a
 * test moves it. The fixture hands the scheduler callbacks that read rules_ and canPost_ afresh on
 * each call, and a post action that records the text. A typical test sets those fields, arms the
 * scheduler, moves the clock with advanceTo, and reads posted_, nextFireAt(), log() and the number
 * of pending timers. After changing a field in mid-test it calls reschedule(), since nothing else
 * tells the scheduler of the change.
 */
#include "app/chat/schedule/message_scheduler.h"
#include "app/chat/schedule/schedule_decision.h"
#include "platform/time/manual_clock.h"

#include <QSignalSpy>
#include <QTest>

#include <QCoroSignal>
#include <QCoroTask>

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

// The text is built from the id, so an entry in posted_ or in the log shows which rule it came
// from.
ScheduledMessage repeatRule(const QString& id, qint64 everySeconds, bool enabled = true)
{
    ScheduledMessage rule;
    rule.id = id;
    rule.text = id + QStringLiteral(" text");
    rule.kind = ScheduleKind::repeat;
    rule.everySeconds = everySeconds;
    rule.enabled = enabled;
    return rule;
}

// The offset counts from the start of the stream, not from the moment of arming. The enabled flag
// keeps its default, and the tests rely on that default being on.
ScheduledMessage onceRule(const QString& id, qint64 atElapsedSeconds)
{
    ScheduledMessage rule;
    rule.id = id;
    rule.text = id + QStringLiteral(" text");
    rule.kind = ScheduleKind::once;
    rule.atElapsedSeconds = atElapsedSeconds;
    return rule;
}

// Lets a test hold posts open and answer them later.
class PostRelease : public QObject {
    Q_OBJECT
signals:
    // One emission answers all posts that are waiting at that moment. An empty text means success.
    void released(const QString& error);
};

} // namespace

class TestMessageScheduler : public QObject {
    Q_OBJECT

private:
    // Schedulers are built on *clock_ and init() replaces the clock, so a scheduler must not
    // outlive its test; the tests keep theirs in local variables.
    std::unique_ptr<ManualClock> clock_;
    QList<ScheduledMessage> rules_;
    bool canPost_ = true;
    QStringList posted_;
    // Answers of the immediate post action, in order; an empty text means success.
    QStringList errors_;
    // When true, a post stays suspended until release_ emits, and errors_ is not used.
    bool holdPosts_ = false;
    // Belongs to the fixture rather than to a scheduler, so a waiting post can still be answered
    // after its scheduler is disposed of or destroyed.
    PostRelease release_;
    // Counts suspended posts. Tests wait for it to reach 0 so that no coroutine is still open when
    // they end.
    int postsOpen_ = 0;

    std::unique_ptr<MessageScheduler> makeScheduler()
    {
        auto post = [this](QString text) -> QCoro::Task<std::optional<QString>> {
            // Recorded before any waiting or error, so posted_ counts attempts, including those
            // that fail.
            posted_.append(text);
            if (holdPosts_) {
                ++postsOpen_;
                const QString error = co_await qCoro(&release_, &PostRelease::released);
                --postsOpen_;
                co_return error.isEmpty() ? std::nullopt : std::optional<QString>(error);
            }
            // Each immediate post uses up one entry; once the list is empty, posts succeed.
            const QString error = errors_.isEmpty() ? QString() : errors_.takeFirst();
            co_return error.isEmpty() ? std::nullopt : std::optional<QString>(error);
        };
        return std::make_unique<MessageScheduler>(
            [this] { return rules_; }, [this] { return canPost_; }, post, *clock_);
    }

    // The same instant that init() gives the clock, but in local time, because nextFireAt() is
    // expected in local time.
    Timestamp start() const { return Timestamp::fromMillis(1'700'000'000'000).toLocal(); }
    Timestamp at(qint64 seconds) const { return start().addMillis(seconds * 1000); }

    // Takes seconds since start(), not a step, and turns them into the distance from the clock's
    // present time. The target must not lie in the past. Timers on the way fire in turn, including
    // those set during the move.
    void advanceTo(qint64 seconds)
    {
        clock_->advance(std::chrono::milliseconds(at(seconds).millis() - clock_->now().millis()));
    }

private slots:
    void init()
    {
        clock_ = std::make_unique<ManualClock>(Timestamp::fromMillis(1'700'000'000'000));
        rules_.clear();
        canPost_ = true;
        posted_.clear();
        errors_.clear();
        holdPosts_ = false;
        postsOpen_ = 0;
    }

    // ---- the decision alone ---------------------------------------------------------------------------

    void compute_data()
    {
        // The repeat rows follow from whole periods: a rule is due when elapsed divided by the
        // interval exceeds its count, and the next wait is the rest of the current period. At 1900
        // with interval 600 and count 2, three periods have ended, so it is due once, and 600 -
        // 100 leaves 500.
        QTest::addColumn<QList<ScheduledMessage>>("rules");
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<QStringList>("firedOnce");
        QTest::addColumn<qint64>("countOfR"); // repeat count of the rule "r"
        QTest::addColumn<QStringList>("due");
        QTest::addColumn<qint64>("next"); // -1: none

        const QStringList none;
        QTest::newRow("repeat: not in the first period")
            << QList { repeatRule("r", 600) } << qint64(0) << none << qint64(0) << none << qint64(600);
        QTest::newRow("repeat: first period ends") << QList { repeatRule("r", 600) } << qint64(600) << none
                                                   << qint64(0) << QStringList { "r" } << qint64(600);
        QTest::newRow("repeat: already posted for the period")
            << QList { repeatRule("r", 600) } << qint64(1199) << none << qint64(1) << none << qint64(1);
        QTest::newRow("repeat: missed periods post once")
            << QList { repeatRule("r", 600) } << qint64(1900) << none << qint64(2) << QStringList { "r" }
            << qint64(500);
        QTest::newRow("repeat: interval raised to 60")
            << QList { repeatRule("r", 30) } << qint64(59) << none << qint64(0) << none << qint64(1);
        QTest::newRow("repeat: raised interval is due at 60")
            << QList { repeatRule("r", 30) } << qint64(60) << none << qint64(0) << QStringList { "r" }
            << qint64(60);
        QTest::newRow("once: ahead") << QList { onceRule("o", 300) } << qint64(100) << none << qint64(0)
                                     << none << qint64(200);
        // A once rule is due from its offset on until its id is among those fired. After that it
        // adds no wait, so next is -1.
        QTest::newRow("once: passed, not yet posted") << QList { onceRule("o", 120) } << qint64(300) << none
                                                      << qint64(0) << QStringList { "o" } << qint64(-1);
        QTest::newRow("once: at zero") << QList { onceRule("o", 0) } << qint64(0) << none << qint64(0)
                                       << QStringList { "o" } << qint64(-1);
        QTest::newRow("once: negative offset raised to zero")
            << QList { onceRule("o", -5) } << qint64(0) << none << qint64(0) << QStringList { "o" }
            << qint64(-1);
        QTest::newRow("once: already posted") << QList { onceRule("o", 10) } << qint64(300)
                                              << QStringList { "o" } << qint64(0) << none << qint64(-1);
        // Enabled, "r" would be due at 120. Only "o" counts, and 500 - 120 gives 380.
        QTest::newRow("disabled rules are skipped")
            << QList { repeatRule("r", 60, false), onceRule("o", 500) } << qint64(120) << none << qint64(0)
            << none << qint64(380);
        // "a" has the earlier offset but follows "b" because the list order decides. The waits are
        // 770 for "late" and 240 - 130 = 110 for "r", so 110 wins.
        QTest::newRow("due in list order, nearest wait")
            << QList { onceRule("late", 900), onceRule("b", 10), repeatRule("r", 120), onceRule("a", 5) }
            << qint64(130) << none << qint64(0) << QStringList { "b", "r", "a" } << qint64(110);
        QTest::newRow("nothing") << QList<ScheduledMessage> {} << qint64(42) << none << qint64(0) << none
                                 << qint64(-1);
    }

    void compute()
    {
        QFETCH(QList<ScheduledMessage>, rules);
        QFETCH(qint64, elapsed);
        QFETCH(QStringList, firedOnce);
        QFETCH(qint64, countOfR);
        QFETCH(qint64, next);
        QHash<QString, qint64> counts;
        // A count of zero is left out of the hash, so these rows also check that a missing entry
        // counts as zero.
        if (countOfR > 0)
            counts.insert(QStringLiteral("r"), countOfR);
        const ScheduleDecision decision = ScheduleDecision::compute(
            elapsed, QSet<QString>(firedOnce.begin(), firedOnce.end()), counts, rules);
        QStringList due;
        for (const ScheduledMessage& rule : decision.due) {
            due.append(rule.id);
            // Due rules come back already sanitized, with a short interval raised to 60 or a
            // negative offset to 0, so sanitizing again must change nothing.
            QCOMPARE(rule, rule.sanitized());
        }
        // QTEST compares with the column of that name, which is why "due" is not fetched above.
        QTEST(due, "due");
        QCOMPARE(decision.nextInSeconds.value_or(-1), next);
    }

    // ---- the scheduler --------------------------------------------------------------------------------

    void repeatRulePostsEveryPeriod()
    {
        rules_ = { repeatRule("r", 600) };
        auto scheduler = makeScheduler();
        QSignalSpy changed(scheduler.get(), &MessageScheduler::changed);
        scheduler->setArmed(true);
        QVERIFY(scheduler->armed());
        QVERIFY(changed.count() >= 1);
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(600)));
        QVERIFY(scheduler->nextFireAt()->isUtc() == false);
        QVERIFY(posted_.isEmpty());

        advanceTo(599);
        QVERIFY(posted_.isEmpty());
        advanceTo(600);
        QCOMPARE(posted_, QStringList { "r text" });
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(1200)));
        // One move passes both 1200 and 1800. Each timer fires at its own time, so this makes two
        // posts rather than a single catch-up.
        advanceTo(1800);
        QCOMPARE(posted_.size(), 3);
        // Each pass must leave just one timer behind, however many posts have gone out.
        QCOMPARE(clock_->pendingTimers(), 1);
        QCOMPARE(scheduler->log().size(), 3);
        QCOMPARE(scheduler->log().front(), (AutoPostLogEntry { "r text", true, std::nullopt }));
    }

    void catchesUpOnceWhenPostingReturns()
    {
        rules_ = { repeatRule("r", 600) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        advanceTo(1200);
        QCOMPARE(posted_.size(), 2);

        canPost_ = false;
        // With posting off, the pass drops the timer, so nothing happens at 1800 and only a later
        // reschedule() can resume.
        scheduler->reschedule();
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);
        QCOMPARE(clock_->pendingTimers(), 0);
        advanceTo(1900);
        QCOMPARE(posted_.size(), 2);

        canPost_ = true;
        scheduler->reschedule();
        // At 1900 three periods have ended and two were posted, so one post goes out at once. The
        // count then stands at three, which is why the second reschedule() below posts nothing.
        QCOMPARE(posted_.size(), 3);
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(2400)));
        scheduler->reschedule();
        QCOMPARE(posted_.size(), 3);
        advanceTo(2400);
        QCOMPARE(posted_.size(), 4);
    }

    void onceRulePastItsTimePostsWhenArmed()
    {
        rules_ = { onceRule("o", 120), onceRule("later", 400) };
        auto scheduler = makeScheduler();
        // Starts the stream's time at 0 while still disarmed. At 300 the rule for 120 is overdue
        // and posts within the setArmed call; the one for 400 gets a timer.
        scheduler->onConnected();
        advanceTo(300);
        QVERIFY(posted_.isEmpty());
        scheduler->setArmed(true);
        QCOMPARE(posted_, QStringList { "o text" });
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(400)));
        advanceTo(400);
        QCOMPARE(posted_, (QStringList { "o text", "later text" }));
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);
        QCOMPARE(clock_->pendingTimers(), 0);
        advanceTo(2000);
        QCOMPARE(posted_.size(), 2);
    }

    void disarmedRulesWaitAndRearmingContinues()
    {
        rules_ = { repeatRule("r", 600), onceRule("o", 900) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        advanceTo(600);
        QCOMPARE(posted_, QStringList { "r text" });

        // Disarming drops the timer but keeps the start time, the counts and the log.
        scheduler->setArmed(false);
        QVERIFY(!scheduler->armed());
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);
        QCOMPARE(clock_->pendingTimers(), 0);
        advanceTo(1000);
        QCOMPARE(posted_.size(), 1);

        // The clock kept running while disarmed: the once rule is overdue, the repeat rule's period not.
        scheduler->setArmed(true);
        QCOMPARE(posted_, (QStringList { "r text", "o text" }));
        // Periods still count from the start of the stream: the next one ends at 1200, not 600
        // seconds after arming again.
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(1200)));
        QCOMPARE(scheduler->log().size(), 2);

        // Arming twice changes nothing.
        scheduler->setArmed(true);
        QCOMPARE(posted_.size(), 2);
    }

    void neverWaitsLessThanASecond()
    {
        rules_ = { repeatRule("r", 60) };
        auto scheduler = makeScheduler();
        // Posting is off while arming so that no timer for the 60 second mark exists; the wait is
        // then worked out afresh at 59.5 seconds.
        canPost_ = false;
        scheduler->setArmed(true);
        clock_->advance(59'500ms);
        canPost_ = true;
        scheduler->reschedule();
        QVERIFY(posted_.isEmpty());
        // Half a second is left in the period, but the wait is a full second, so the post goes out
        // at 60.5 seconds.
        QCOMPARE(scheduler->nextFireAt(), std::optional(clock_->now().toLocal().addMillis(1000)));
        // The clock's own timer must agree with the time that the scheduler announces.
        QCOMPARE(clock_->nextDue(), std::optional(clock_->now().addMillis(1000)));
        clock_->advance(999ms);
        QVERIFY(posted_.isEmpty());
        clock_->advance(1ms);
        QCOMPARE(posted_.size(), 1);
    }

    void emptyRulesLeaveNoTimer()
    {
        auto scheduler = makeScheduler();
        QSignalSpy changed(scheduler.get(), &MessageScheduler::changed);
        scheduler->setArmed(true);
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);
        QCOMPARE(clock_->pendingTimers(), 0);
        // Arming is a change to report even when there is nothing to schedule.
        QVERIFY(changed.count() >= 1);
    }

    void disablingStopsAndReenablingCatchesUpOnce()
    {
        rules_ = { repeatRule("r", 60) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        advanceTo(60);
        QCOMPARE(posted_.size(), 1);

        rules_ = { repeatRule("r", 60, false) };
        scheduler->reschedule();
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);
        advanceTo(300);
        QCOMPARE(posted_.size(), 1);

        rules_ = { repeatRule("r", 60) };
        scheduler->reschedule();
        // At 300 five periods have ended and one was posted. The four missed ones give a single
        // post, and the next is due at 360.
        QCOMPARE(posted_.size(), 2);
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(360)));
    }

    void logKeepsTheLastTwenty()
    {
        for (int i = 1; i <= 25; ++i)
            rules_.append(onceRule(QStringLiteral("m%1").arg(i), i));
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        advanceTo(30);
        QCOMPARE(posted_.size(), 25);
        const QList<AutoPostLogEntry> log = scheduler->log();
        // The 25 rules fire one second apart, and the five oldest entries, m1 to m5, drop out.
        QCOMPARE(log.size(), 20);
        QCOMPARE(log.front().text, QStringLiteral("m6 text"));
        QCOMPARE(log.back().text, QStringLiteral("m25 text"));
    }

    void failedPostIsLoggedAndNotRetried()
    {
        rules_ = { onceRule("o", 10), repeatRule("r", 60) };
        // Two errors for the first two posts; the third finds the list empty and succeeds.
        errors_ = { QStringLiteral("Not connected to a live chat."), QStringLiteral("Slow mode") };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        advanceTo(60);
        QCOMPARE(posted_, (QStringList { "o text", "r text" }));
        QCOMPARE(scheduler->log(),
            (QList<AutoPostLogEntry> {
                { "o text", false, QStringLiteral("Not connected to a live chat.") },
                { "r text", false, QStringLiteral("Slow mode") },
            }));
        // A failed post counts as fired. The once rule is not tried again, and the repeat rule
        // waits for its next period at 120.
        scheduler->reschedule();
        advanceTo(119);
        QCOMPARE(posted_.size(), 2);
        advanceTo(120);
        QCOMPARE(posted_.size(), 3);
        QCOMPARE(scheduler->log().back().ok, true);
    }

    void newStreamStartsAfresh()
    {
        rules_ = { onceRule("o", 30) };
        auto scheduler = makeScheduler();
        scheduler->onConnected();
        scheduler->setArmed(true);
        advanceTo(30);
        QCOMPARE(posted_.size(), 1);
        QCOMPARE(scheduler->log().size(), 1);

        advanceTo(100);
        // A second connection clears the log, forgets which once rules have fired and restarts the
        // elapsed time, but leaves the scheduler armed. The offset of 30 now falls at 100 + 30 =
        // 130.
        scheduler->onConnected();
        QVERIFY(scheduler->armed());
        QVERIFY(scheduler->log().isEmpty());
        QCOMPARE(scheduler->nextFireAt(), std::optional(at(130)));
        advanceTo(130);
        QCOMPARE(posted_.size(), 2);
    }

    void duePostsRunSideBySide()
    {
        holdPosts_ = true;
        rules_ = { onceRule("a", 0), onceRule("b", 0) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        QCOMPARE(posted_, (QStringList { "a text", "b text" }));
        // Both posts are open at once, so the second did not wait for the first one's answer.
        QCOMPARE(postsOpen_, 2);
        // An entry is written when the answer arrives, not when the post starts.
        QVERIFY(scheduler->log().isEmpty());
        // The firing counted before any answer: another pass posts nothing again.
        scheduler->reschedule();
        QCOMPARE(posted_.size(), 2);

        emit release_.released(QString());
        // Lets the event loop run until both posts have finished, in case they do not resume
        // within the emit.
        QTRY_COMPARE(postsOpen_, 0);
        QCOMPARE(scheduler->log().size(), 2);
    }

    void disposeCancelsTheTimerAndDropsLateResults()
    {
        holdPosts_ = true;
        // One rule gives a post that stays open, the other a timer at 60, so dispose() has both to
        // deal with.
        rules_ = { onceRule("now", 0), repeatRule("r", 60) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        QCOMPARE(clock_->pendingTimers(), 1);
        QCOMPARE(postsOpen_, 1);

        // Created after arming, so it counts only signals from dispose() onwards, and none are
        // allowed.
        QSignalSpy changed(scheduler.get(), &MessageScheduler::changed);
        scheduler->dispose();
        QVERIFY(scheduler->isDisposed());
        QCOMPARE(clock_->pendingTimers(), 0);
        QCOMPARE(scheduler->nextFireAt(), std::nullopt);

        // The post itself still finishes, but its result must no longer reach the log.
        emit release_.released(QString());
        QTRY_COMPARE(postsOpen_, 0);
        QVERIFY(scheduler->log().isEmpty());
        advanceTo(600);
        // A disposed scheduler ignores further calls: by 600 the repeat rule would long have been
        // due.
        scheduler->reschedule();
        QCOMPARE(posted_.size(), 1);
        QCOMPARE(changed.count(), 0);
    }

    void destroyedWhilePosting()
    {
        holdPosts_ = true;
        rules_ = { onceRule("now", 0) };
        auto scheduler = makeScheduler();
        scheduler->setArmed(true);
        QCOMPARE(postsOpen_, 1);
        // Destroys the scheduler while its post is suspended. When the answer comes, the waiting
        // code must finish without touching the destroyed object.
        scheduler.reset();
        emit release_.released(QStringLiteral("late"));
        QTRY_COMPARE(postsOpen_, 0);
    }

    void throwingPostCountsAsFailed()
    {
        rules_ = { onceRule("o", 0) };
        auto scheduler = std::make_unique<MessageScheduler>([this] { return rules_; }, [] { return true; },
            [](QString) -> QCoro::Task<std::optional<QString>> {
                // The co_return after the throw is never reached, but it makes the lambda a
                // coroutine. The exception is therefore kept in the task and surfaces when the
                // task is awaited, not when the action is called.
                throw std::runtime_error("network down");
                co_return std::nullopt;
            },
            *clock_);
        // Must come before the warning is printed. It also makes the test fail if that warning
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, "[scheduler] auto-post threw: network down");
        scheduler->setArmed(true);
        QCOMPARE(scheduler->log(),
            (QList<AutoPostLogEntry> { { "o text", false, QStringLiteral("network down") } }));
    }
};

// The moc include below covers PostRelease as well as the test class, since both use Q_OBJECT in
// this .cpp file.
QTEST_GUILESS_MAIN(TestMessageScheduler)
#include "tst_message_scheduler.moc"
