/*
 * Builds SubRip caption text in memory, one extreme per shape. A shape gives the same bytes on
 * every run, since the pseudo-random letters start from a fixed seed. The single-cue shapes share
 * one header and differ in the text under it; the many-cue shape writes its own time lines.
 */
#include "bench/presenters_script/script_shapes.h"

#include <cstdio>

namespace corvalis::bench {

namespace {

// The import's limit.
constexpr qsizetype kLimit = 64'000'000;

// Letters and digits without a break opportunity between them, and without "x", "y" or "z", so that the
// query "xyz" finds only the mark at the end.
QByteArray oneRun(qsizetype bytes)
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvw0123456789ABCDEFGHIJKLMNOPQRSTUVW";
    QByteArray run(bytes, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < bytes; ++i) {
        // The product wraps modulo 2^32. The low bits of such a generator repeat quickly, so the
        // letter comes from the high 16.
        state = state * 1103515245u + 12345u;
        run[i] = kAlphabet[(state >> 16) % (sizeof kAlphabet - 1)];
    }
    return run;
}

} // namespace

const char* scriptShapeName(ScriptShape shape)
{
    switch (shape) {
    case ScriptShape::oneRun64MB:
        return "one_run_64MB";
    case ScriptShape::entities4MB:
        return "entities_4MB";
    case ScriptShape::oneRun400KiB:
        return "one_run_400KiB";
    case ScriptShape::tinyCues:
        return "tiny_cues_1.8M";
    case ScriptShape::oneCharLines:
        return "one_char_lines_32M";
    }
    return "";
}

QByteArray generateScriptShape(ScriptShape shape)
{
    const QByteArray head = "1\n00:00:01,000 --> 00:00:02,000\n";
    switch (shape) {
    case ScriptShape::oneRun64MB:
        // The header takes 32 bytes and the mark with its newline 4, so the run is 63,999,964
        // bytes and the whole exactly kLimit.
        return head + oneRun(kLimit - head.size() - 4) + "xyz\n";
    case ScriptShape::oneRun400KiB:
        return head + oneRun(400 * 1024 - 4) + "xyz\n";
    case ScriptShape::entities4MB: {
        QByteArray out = head;
        out.reserve(4'000'000 + 64);
        // Adds whole entities only: after the 32-byte header 799,993 fit, ending at 3,999,997
        // bytes.
        while (out.size() + 5 <= 4'000'000)
            out += "&amp;";
        return out;
    }
    case ScriptShape::tinyCues: {
        static const char* const kWords[]
            = { "so", "today", "we", "are", "going", "to", "talk", "about", "the", "new", "release", "and",
                  "what", "it", "means", "for", "everyone", "watching", "right", "now" };
        // One a second, in whole seconds, so that 1.8 million fit the limit (about 54 MB).
        QByteArray out;
        out.reserve(kLimit);
        char line[64];
        for (int i = 0; i < 1'800'000; ++i) {
            // Hours do not wrap: the last cue reads 499:59:59 --> 500:00:00, 24 characters with
            // its newline, well within the buffer.
            const int n = std::snprintf(line, sizeof line, "%d:%02d:%02d --> %d:%02d:%02d\n", i / 3600,
                i / 60 % 60, i % 60, (i + 1) / 3600, (i + 1) / 60 % 60, (i + 1) % 60);
            out.append(line, n);
            // 7 and 20 share no factor, so all twenty words come up before one repeats.
            out += kWords[(i * 7) % 20];
            out += "\n\n";
        }
        return out;
    }
    case ScriptShape::oneCharLines: {
        QByteArray out = head;
        out.reserve(kLimit);
        while (out.size() + 2 <= kLimit)
            out += "a\n";
        return out;
    }
    }
    return {};
}

} // namespace corvalis::bench
