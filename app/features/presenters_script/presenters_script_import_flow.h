#pragma once

#include "app/features/presenters_script/script_cue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QWidget;

namespace corvalis {

class FilePicker;

// A caption file that gave at least one line.
struct ScriptImport {
    QList<ScriptCue> cues; // never empty
    QString fileName; // without its folder
    ScriptFormat format = ScriptFormat::srt;
};

// From "Import a script…" to the parsed lines: the help sheet, the file picker, decoding, parsing and the
// notice that reports the outcome. The file is only read into memory; nothing of it is kept but the result.
class PresentersScriptImportFlow {
public:
    // Files larger than this are read, decoded and parsed on a worker thread, so the window keeps drawing.
    // The slowest text to parse (one cue of entities) goes at about 50 MB/s, so a file read on the window
    // thread takes it a few milliseconds at most.
    static constexpr qsizetype kWorkerThreshold = 256 * 1024;
    // A larger file is refused before it is read. Twelve hours of automatic captions in json3, the largest
    // form (a segment per word, indented), come to about 30 MB; the other forms to a fraction of that.
    static constexpr qint64 kMaxFileBytes = 64'000'000;

    // The help sheet over `context`'s window, then pickAndParse() when its file button is pressed. None
    // when the user backs out, `context` went away meanwhile, or the file gave no lines.
    static QCoro::Task<std::optional<ScriptImport>> run(QWidget* context, FilePicker& picker);
    // The file choice and parse alone. Its notice goes to the window `context` is in when it starts, so the
    // notice is still shown if `context` closes meanwhile.
    static QCoro::Task<std::optional<ScriptImport>> pickAndParse(
        QWidget* context, FilePicker& picker, qsizetype workerThreshold = kWorkerThreshold);

    static QString pickerTitle();
    static const QStringList& extensions();
    static QString loadedNotice(qsizetype lines, ScriptFormat format, qsizetype skipped);
    static QString noLinesNotice(const QString& fileName);
    static QString tooLargeNotice(const QString& fileName, qint64 bytes);
};

} // namespace corvalis
