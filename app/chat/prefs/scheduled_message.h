#pragma once

#include <QString>

#include "platform/json/json_fwd.h"

namespace corvalis {

// Stored by name; a name that matches no value reads as `repeat`.
enum class ScheduleKind { repeat, once };

QString scheduleKindName(ScheduleKind kind);
ScheduleKind scheduleKindFromName(const QString& name);

// A message the scheduler posts to the live chat: every `everySeconds` (repeat) or once at
// `atElapsedSeconds` after the session's start (once).
struct ScheduledMessage {
    QString id; // required
    QString text; // required
    bool enabled = true;
    ScheduleKind kind = ScheduleKind::repeat;
    qint64 everySeconds = 600;
    qint64 atElapsedSeconds = 300;

    // The interval raised to at least 60 s and the offset to at least 0. Applied when a rule is added or
    // updated, not on load, so an older stored rule keeps its value.
    ScheduledMessage sanitized() const;

    static ScheduledMessage fromJson(const Json& object); // throws json::FormatError
    Json toJson() const;

    bool operator==(const ScheduledMessage&) const = default;
};

} // namespace corvalis
