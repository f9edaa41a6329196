#include "app/features/presenters_script/script_cue.h"

namespace corvalis {

QString scriptFormatLabel(ScriptFormat format)
{
    switch (format) {
    case ScriptFormat::json3:
        return QStringLiteral("YouTube json3");
    case ScriptFormat::srv3:
        return QStringLiteral("YouTube srv3 (XML)");
    case ScriptFormat::vtt:
        return QStringLiteral("WebVTT");
    case ScriptFormat::srt:
        return QStringLiteral("SubRip (.srt)");
    }
    return QString();
}

QString ScriptCue::timestampLabelFor(std::chrono::milliseconds start)
{
    // A caption file may carry a time before the video's start; it is labelled with a minus sign rather
    // than with negative minutes and seconds.
    const qint64 seconds = start.count() / 1000;
    const bool negative = seconds < 0;
    const quint64 whole = negative ? quint64(-(seconds + 1)) + 1 : quint64(seconds);
    const quint64 hours = whole / 3600;
    const quint64 minutes = whole % 3600 / 60;
    const quint64 secs = whole % 60;
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (hours == 0)
        return sign + QStringLiteral("%1:%2").arg(minutes).arg(secs, 2, 10, QLatin1Char('0'));
    return sign
        + QStringLiteral("%1:%2:%3")
              .arg(hours)
              .arg(minutes, 2, 10, QLatin1Char('0'))
              .arg(secs, 2, 10, QLatin1Char('0'));
}

QString ScriptCue::copyText() const
{
    return QLatin1Char('[') + timestampLabel() + QStringLiteral("] ") + text;
}

} // namespace corvalis
