#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace corvalis {

// The caption formats a script is read from, in the order the import flow names them.
enum class ScriptFormat { json3, srv3, vtt, srt };

// The format's name in notices and in the screen's summary line.
QString scriptFormatLabel(ScriptFormat format);

// One timed line of a script.
struct ScriptCue {
    std::chrono::milliseconds start { 0 };
    std::chrono::milliseconds end { 0 };
    QString text; // cleaned, never empty

    // The line's label from the whole seconds of its start: "0:05", "12:30", "1:02:03".
    QString timestampLabel() const { return timestampLabelFor(start); }
    static QString timestampLabelFor(std::chrono::milliseconds start);

    // "[label] text", as a line is copied.
    QString copyText() const;

    bool operator==(const ScriptCue&) const = default;
};

} // namespace corvalis

// A list of a million cues grows in place (the allocator moves its pages) instead of being copied over.
Q_DECLARE_TYPEINFO(corvalis::ScriptCue, Q_RELOCATABLE_TYPE);

namespace corvalis {

struct ScriptParseResult {
    QList<ScriptCue> cues;
    // Entries that looked like cues but could not be read.
    qsizetype skipped = 0;
    // Absent when nothing in the text looked like any of the formats.
    std::optional<ScriptFormat> format;

    bool isEmpty() const { return cues.isEmpty(); }
    qsizetype count() const { return cues.size(); }
};

} // namespace corvalis
