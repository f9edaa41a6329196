// Any bytes given to the caption parser, decoded as the import does: it must never crash, hang or trip a
// sanitizer, and what it gives must hold together: cues sorted by start, ending no earlier than they start,
// with cleaned, non-empty text, and a format whenever there is a cue. Read from the bytes themselves, a
// few at a time, the result must be the same as from the decoded text.

#include "app/features/presenters_script/presenters_script_parser.h"

#include <QString>
#include <QStringDecoder>

#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QString& detail)
{
    std::fprintf(stderr, "%s: %s\n", what, detail.toUtf8().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(bytes);
    const corvalis::ScriptParseResult result = corvalis::PresentersScriptParser::parse(text);
    for (const qsizetype stretch : { qsizetype(1), qsizetype(64) }) {
        const corvalis::ScriptParseResult fromBytes
            = corvalis::PresentersScriptParser::parseUtf8(bytes, stretch);
        if (fromBytes.cues != result.cues || fromBytes.skipped != result.skipped
            || fromBytes.format != result.format)
            fail("read from the bytes, the result differs", text);
    }

    if (result.skipped < 0)
        fail("negative skipped count", text);
    if (!result.format && !result.cues.isEmpty())
        fail("cues without a format", text);
    for (qsizetype i = 0; i < result.cues.size(); ++i) {
        const corvalis::ScriptCue& cue = result.cues[i];
        if (cue.text.isEmpty() || cue.text.trimmed() != cue.text || cue.text.contains(QStringLiteral("  ")))
            fail("text not cleaned", cue.text);
        if (cue.end < cue.start)
            fail("a cue ends before it starts", cue.text);
        if (i > 0 && result.cues[i - 1].start > cue.start)
            fail("cues out of order", cue.text);
        if (cue.timestampLabel().isEmpty())
            fail("no label", cue.text);
    }
    return 0;
}
