#pragma once

#include "app/chat/prefs/scheduled_message.h"
#include "app/chat/schedule/auto_post_log_entry.h"
#include "platform/time/clock.h"
#include "platform/time/timestamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis {

// Posts the user's scheduled messages into the live chat being watched, at times measured from the moment
// the stream connected: `once` rules a given number of seconds in, `repeat` rules every given number of
// seconds. It runs only while armed and while its owner says posting is possible, and keeps one one-shot
// timer to the next due rule (never shorter than a second), so nothing runs between rules.
//
// The owner calls reschedule() whenever posting may have become possible, onConnected() when a new live
// video connects, and dispose() when it closes. changed() fires after every pass and every logged post.
class MessageScheduler : public QObject {
    Q_OBJECT
public:
    // The current rules, read afresh at every pass.
    using RulesSource = std::function<QList<ScheduledMessage>()>;
    // Whether posting is possible right now.
    using CanPost = std::function<bool()>;
    // Posts one text; none on success, otherwise the error to show.
    using PostAction = std::function<QCoro::Task<std::optional<QString>>(QString text)>;

    static constexpr qsizetype kLogLimit = 20;
    static constexpr std::chrono::seconds kMinimumWait { 1 };

    // `clock` gives the stream clock and the timer; it must outlive the scheduler.
    MessageScheduler(RulesSource rules, CanPost canPost, PostAction post, Clock& clock = Clock::system(),
        QObject* parent = nullptr);
    ~MessageScheduler() override;

    bool armed() const { return armed_; }
    // Arming starts the stream clock if it never ran, and runs a pass. Disarming stops the timer but keeps
    // the clock, what was already posted and the log, so arming again carries on without repeats.
    void setArmed(bool armed);

    // A new live video: the clock restarts now, and what was posted and the log are forgotten. The armed
    // state carries over.
    void onConnected();

    // One scheduling pass: posts every due rule (without waiting for one post before the next) and sets
    // the timer to the next due rule.
    void reschedule();

    // Oldest first, at most kLogLimit entries.
    QList<AutoPostLogEntry> log() const { return log_; }
    // When the pending timer fires, in local time; none when no timer is pending.
    std::optional<Timestamp> nextFireAt() const { return nextFireAt_; }

    // Stops for good: the timer is cancelled and changed() has no more listeners. A post already under way
    // still completes, but its result is not logged.
    void dispose();
    bool isDisposed() const { return disposed_; }

signals:
    void changed();

private:
    qint64 elapsedSeconds() const;
    void cancelTimer();
    // A rule counts as fired from the moment it is handed to the post action, whatever the answer.
    void recordFiring(const ScheduledMessage& rule, qint64 elapsedSeconds);
    QCoro::Task<void> post(QString text);

    RulesSource rules_;
    CanPost canPost_;
    PostAction post_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> timer_;

    bool armed_ = false;
    bool disposed_ = false;
    std::optional<Timestamp> startedAt_;
    QSet<QString> firedOnce_;
    QHash<QString, qint64> repeatCounts_;
    QList<AutoPostLogEntry> log_;
    std::optional<Timestamp> nextFireAt_;
};

} // namespace corvalis
