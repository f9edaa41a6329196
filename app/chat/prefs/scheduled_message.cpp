/*
 * Converts scheduled messages to and from JSON and raises their timings to the allowed minimum.
 * Reading and writing share the same key names and kind names, so a change on one side needs the
 * same change on the other. Reading does not call sanitized(), so the caller decides when the
 * limits apply.
 */
#include "app/chat/prefs/scheduled_message.h"

#include "platform/json/json.h"

#include <algorithm>

namespace corvalis {

QString scheduleKindName(ScheduleKind kind)
{
    return kind == ScheduleKind::once ? QStringLiteral("once") : QStringLiteral("repeat");
}

ScheduleKind scheduleKindFromName(const QString& name)
{
    // The match is exact, so "Once" reads as `repeat`.
    return name == u"once" ? ScheduleKind::once : ScheduleKind::repeat;
}

ScheduledMessage ScheduledMessage::sanitized() const
{
    ScheduledMessage copy = *this;
    // An interval of 10 becomes 60, while 600 stays. The explicit qint64 is needed because
    // std::max cannot deduce one type from a qint64 and an int.
    copy.everySeconds = std::max<qint64>(everySeconds, 60);
    copy.atElapsedSeconds = std::max<qint64>(atElapsedSeconds, 0);
    return copy;
}

ScheduledMessage ScheduledMessage::fromJson(const Json& object)
{
    ScheduledMessage message;
    message.id = json::requireString(object, "id");
    message.text = json::requireString(object, "text");
    // Only id and text are required; the fallbacks from here on repeat the struct's own defaults
    // and must stay in step with them.
    message.enabled = json::boolOr(object, "enabled", true);
    message.kind = scheduleKindFromName(json::stringOr(object, "kind", u"repeat"));
    message.everySeconds = json::intOr(object, "everySeconds", 600);
    message.atElapsedSeconds = json::intOr(object, "atElapsedSeconds", 300);
    return message;
}

Json ScheduledMessage::toJson() const
{
    return Json { { "id", json::fromQString(id) }, { "text", json::fromQString(text) },
        { "enabled", enabled }, { "kind", json::fromQString(scheduleKindName(kind)) },
        { "everySeconds", everySeconds }, { "atElapsedSeconds", atElapsedSeconds } };
}

} // namespace corvalis
