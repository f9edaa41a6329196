#pragma once

#include "app/features/presenters_script/script_cue.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <chrono>
#include <optional>
#include <string_view>

namespace corvalis {

// Turns the whole text of a caption file (json3, srv3 or its older srv1 form, WebVTT, SubRip) into timed
// lines. Pure and stateless, so a large file can be read on a worker thread. Caption files come from outside
// tools and are often damaged: no text makes it fail, what cannot be read is dropped or counted as skipped,
// and every reader is a hand-written scanner that stays linear in the size of its input.
class PresentersScriptParser {
public:
    static ScriptParseResult parse(const QString& text);
    // The same as parse() of the bytes decoded as UTF-8 (every malformed sequence a replacement character),
    // in far less memory: json3 is read from the bytes themselves, SubRip and WebVTT are decoded and read a
    // stretch of whole blocks at a time, and only srv3 is decoded whole (the bytes are let go first when
    // the caller moved them in). `stretchBytes`: about how much of a SubRip or WebVTT text is decoded at
    // a time (tests make it small).
    static ScriptParseResult parseUtf8(QByteArray bytes, qsizetype stretchBytes = 1 << 20);

private:
    friend class TestPresentersScriptParser;
    using Millis = std::chrono::milliseconds;

    struct Timing {
        Millis start;
        Millis end;
        bool operator==(const Timing&) const = default;
    };
    // An srv time: absent, read, or present but beyond what a time can hold (which fails its element).
    struct SrvTime {
        enum class State { none, time, unreadable };
        State state = State::none;
        Millis value { 0 };
    };

    // Steps 3 to 5 of parse(): the reader chosen by how the text begins, then finalising.
    static ScriptParseResult parseNormalised(QStringView text);
    static ScriptParseResult parseJson3(QStringView text);
    static ScriptParseResult parseJson3Utf8(std::string_view json);
    static ScriptParseResult parseSrv(QStringView text);
    static ScriptParseResult parseVtt(QStringView text);
    static ScriptParseResult parseSrt(QStringView text);

    static std::optional<Timing> parseArrowTiming(QStringView line);
    static std::optional<Millis> parseClock(QStringView text);
    static SrvTime srvTime(
        QStringView attributes, QLatin1StringView millisName, QLatin1StringView secondsName);
    static std::optional<QStringView> attr(QStringView attributes, QLatin1StringView name);

    static QString clean(QStringView text);
    static QString clean(QString text);
    static QString decodeEntities(QString text);

    static ScriptParseResult finalise(ScriptParseResult result);
};

} // namespace corvalis
