#pragma once

#include <QByteArray>
#include <QString>

// The caption files hardest to show and to read, each as large as the import admits, for the screen's
// and the parser's benchmarks. All are SubRip.
namespace corvalis::bench {

enum class ScriptShape {
    oneRun64MB, // one cue of 64 MB of one run without a break opportunity, "xyz" at its very end
    entities4MB, // one cue of 4 MB of "&amp;"
    oneRun400KiB, // one cue of 400 KiB of one run, "xyz" at its end
    tinyCues, // 1.8 million cues of a word each
    oneCharLines, // one cue of 32 million lines of one character each (64 MB)
};

inline constexpr ScriptShape kScriptShapes[] = { ScriptShape::oneRun64MB, ScriptShape::entities4MB,
    ScriptShape::oneRun400KiB, ScriptShape::tinyCues, ScriptShape::oneCharLines };

const char* scriptShapeName(ScriptShape shape);
QByteArray generateScriptShape(ScriptShape shape);

} // namespace corvalis::bench
