// Any bytes given to the caption parser, decoded as the import does: it must never crash, hang or trip a
// sanitizer, and what it gives must hold together: cues sorted by start, ending no earlier than they start,
// with cleaned, non-empty text, and a format whenever there is a cue.

#include "app/features/presenters_script/presenters_script_parser.h"

#include <QString>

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
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const corvalis::ScriptParseResult result = corvalis::PresentersScriptParser::parse(text);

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
