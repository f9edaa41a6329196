/*
 * Takes the user from a help sheet to a parsed caption script. After the sheet is accepted, a file
 * is picked, then read and parsed, on a worker thread when it is large and in place when it is
 * small. Both routes yield the same outcome value, which the coroutine turns into a notice and
 * either an import or nothing. One size limit governs the path route, the bytes route and the text
 * of the refusal.
 */
#include "app/features/presenters_script/presenters_script_import_flow.h"

#include "app/features/presenters_script/presenters_script_parser.h"
#include "app/features/presenters_script/script_help_sheet.h"
#include "platform/file_picker/file_picker.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace corvalis {

namespace {

// The pointer clears itself if the host is destroyed during a wait; the text is then dropped.
void showNotice(const QPointer<NoticeHost>& notices, const QString& text)
{
    if (notices)
        notices->show(text);
}

// How reading a picked file ended.
struct ReadOutcome {
    // Failures travel as values, so the reading functions touch no widgets and can run on a
    // worker; the coroutine shows the notice once it has resumed.
    enum class Status { parsed, tooLarge, failed };
    Status status = Status::parsed;
    ScriptParseResult result;
    qint64 size = 0; // for tooLarge
    QString error; // for failed
};

// The file's size, asked of the open file before any of it is read; a device without one (a pipe)
// answers 0 and is held to the limit as it is read.
ReadOutcome readAndParse(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return { ReadOutcome::Status::failed, {}, 0, file.errorString() };
    const qint64 size = file.size();
    // A file of exactly the limit is accepted.
    if (size > PresentersScriptImportFlow::kMaxFileBytes)
        return { ReadOutcome::Status::tooLarge, {}, size, {} };
    QByteArray bytes;
    bytes.reserve(qsizetype(size));
    qint64 done = 0;
    while (true) {
        // A device without a size grows its buffer as it is read.
        const qint64 want = std::max<qint64>(bytes.capacity() - done, 64 << 10);
        // Resizing may move the buffer, so data() is asked for afterwards. A regular file of
        // 100,000 bytes was reserved whole, so the first pass asks for at least that many and
        // normally finishes the job.
        bytes.resize(qsizetype(done + want));
        const qint64 read = file.read(bytes.data() + done, want);
        if (read < 0)
            return { ReadOutcome::Status::failed, {}, 0, file.errorString() };
        done += read;
        // Cuts off the part the read did not fill, so the parser sees only bytes that came from
        // the file.
        bytes.resize(qsizetype(done));
        // Checked on each pass because a pipe gives no size beforehand and a regular file can grow
        // after it was asked. The size reported is what was read so far, not the whole.
        if (done > PresentersScriptImportFlow::kMaxFileBytes)
            return { ReadOutcome::Status::tooLarge, {}, done, {} };
        // A regular file stops at its known size without a further read; a sequential one goes on
        // until a read brings nothing.
        if (read == 0 || (!file.isSequential() && done >= size))
            break;
    }
    return { ReadOutcome::Status::parsed, PresentersScriptParser::parseUtf8(std::move(bytes)), 0, {} };
}

// The picker gave the bytes themselves: they are already read.
ReadOutcome parseBytes(const QByteArray& bytes)
{
    if (bytes.size() > PresentersScriptImportFlow::kMaxFileBytes)
        return { ReadOutcome::Status::tooLarge, {}, bytes.size(), {} };
    return { ReadOutcome::Status::parsed, PresentersScriptParser::parseUtf8(bytes), 0, {} };
}

// "64 MB", "1.2 GB": decimal units, one figure after the point below ten, or `decimals` when given.
QString sizeText(qint64 bytes, std::optional<int> decimals = std::nullopt)
{
    // The figure is compared with ten before rounding, so 9.96 MB reads "10.0 MB".
    const auto format = [decimals](double value, const char* unit) {
        return QString::number(value, 'f', decimals.value_or(value < 10 ? 1 : 0)) + QLatin1Char(' ')
            + QLatin1StringView(unit);
    };
    if (bytes >= 1'000'000'000)
        return format(double(bytes) / 1e9, "GB");
    return format(double(bytes) / 1e6, "MB");
}

// A size in as many figures as it takes not to read as `limit` itself: 64,000,001 bytes is "64.000001 MB".
QString sizeBeside(qint64 bytes, qint64 limit)
{
    // Repeats the unit and rounding choice of sizeText, so the loop starts from the text that
    // function would give by itself. Keep the two in step.
    int decimals = (bytes >= 1'000'000'000 ? double(bytes) / 1e9 : double(bytes) / 1e6) < 10 ? 1 : 0;
    QString text = sizeText(bytes, decimals);
    // With a limit of 64,000,000, a size of 64,200,000 first reads "64 MB" like the limit, then
    // "64.2 MB" against "64.0 MB", and the loop ends. Nine decimals are enough, since the ninth
    // figure of a GB is a single byte.
    while (bytes != limit && decimals < 9 && text == sizeText(limit, decimals))
        text = sizeText(bytes, ++decimals);
    return text;
}

} // namespace

QString PresentersScriptImportFlow::pickerTitle()
{
    return QStringLiteral("Choose a downloaded subtitle / captions file");
}

const QStringList& PresentersScriptImportFlow::extensions()
{
    static const QStringList list { QStringLiteral("json"), QStringLiteral("json3"), QStringLiteral("srv3"),
        QStringLiteral("srv2"), QStringLiteral("srv1"), QStringLiteral("vtt"), QStringLiteral("srt"),
        QStringLiteral("xml"), QStringLiteral("txt") };
    return list;
}

QString PresentersScriptImportFlow::loadedNotice(qsizetype lines, ScriptFormat format, qsizetype skipped)
{
    // Brings its own leading space, so with nothing skipped the sentence closes directly after the
    // format's label.
    const QString skippedText
        = skipped > 0 ? QStringLiteral(" (%1 entries skipped)").arg(skipped) : QString();
    return QStringLiteral("Loaded %1 lines from %2%3.")
        .arg(lines)
        .arg(scriptFormatLabel(format), skippedText);
}

QString PresentersScriptImportFlow::tooLargeNotice(const QString& fileName, qint64 bytes)
{
    // The three texts go in through one arg call, so a file name that itself contains "%2" is left
    // as it is.
    return QStringLiteral("\"%1\" is too large to be a caption file (%2; the most it can be is %3).")
        .arg(fileName, sizeBeside(bytes, kMaxFileBytes), sizeText(kMaxFileBytes));
}

QString PresentersScriptImportFlow::noLinesNotice(const QString& fileName)
{
    return QStringLiteral(
        "No lines found in \"%1\". Make sure it’s a subtitle file from yt-dlp (json3, srv3, "
        ".vtt or .srt).")
        .arg(fileName);
}

// The picker is held by reference across the waits, so it must outlive the task.
QCoro::Task<std::optional<ScriptImport>> PresentersScriptImportFlow::run(QWidget* context, FilePicker& picker)
{
    // The widget may be destroyed while the sheet is open; this pointer then turns null where the
    // raw one would dangle.
    QPointer<QWidget> self(context);
    SheetOptions options;
    options.initialFraction = 0.8;
    options.maxFraction = 0.95;
    options.cornerRadius = 28;
    const std::optional<QVariant> answer = co_await showBottomSheet(context, new ScriptHelpSheet, options);
    // A sheet closed without an answer and an answer of false both end the import without a
    // notice.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    // Asked after the wait, before a picker is opened on the widget.
    if (!isShown(self))
        co_return std::nullopt;
    co_return co_await pickAndParse(self, picker);
}

QCoro::Task<std::optional<ScriptImport>> PresentersScriptImportFlow::pickAndParse(
    QWidget* context, FilePicker& picker, qsizetype workerThreshold)
{
    // Looked up before the first wait, because the context is not touched again once the picker
    // has returned.
    const QPointer<NoticeHost> notices = NoticeHost::of(context);
    // A path where the picker can give one, so that the file's size is known before it is read.
    const FilePickResult picked = co_await picker.pickFileLocation(context, pickerTitle(), extensions());
    switch (picked.status) {
    case FilePickResult::Status::cancelled:
        co_return std::nullopt;
    case FilePickResult::Status::failed:
        showNotice(notices, QStringLiteral("Could not open file: ") + picked.error);
        co_return std::nullopt;
    case FilePickResult::Status::picked:
        break;
    }

    ReadOutcome read;
    const QString path = picked.file.path;
    if (!path.isEmpty()) {
        // A size equal to the threshold is still read in place. A missing file counts as 0 here,
        // and opening it then reports the error.
        if (QFileInfo(path).size() > workerThreshold)
            read = co_await QtConcurrent::run(readAndParse, path);
        else
            read = readAndParse(path);
    } else if (picked.file.bytes.size() > workerThreshold) {
        // The task keeps its own copy of the byte array, which shares the data and does not
        // duplicate it.
        read = co_await QtConcurrent::run(parseBytes, picked.file.bytes);
    } else {
        read = parseBytes(picked.file.bytes);
    }
    switch (read.status) {
    case ReadOutcome::Status::failed:
        showNotice(notices, QStringLiteral("Could not open file: ") + read.error);
        co_return std::nullopt;
    case ReadOutcome::Status::tooLarge:
        showNotice(notices, tooLargeNotice(picked.file.name, read.size));
        co_return std::nullopt;
    case ReadOutcome::Status::parsed:
        break;
    }
    ScriptParseResult result = std::move(read.result);

    // The format is dereferenced below, so a result without one ends here even if it has lines.
    if (result.isEmpty() || !result.format) {
        showNotice(notices, noLinesNotice(picked.file.name));
        co_return std::nullopt;
    }
    // The notice reads the result before the next statement moves the cues out of it.
    showNotice(notices, loadedNotice(result.count(), *result.format, result.skipped));
    co_return ScriptImport { std::move(result.cues), picked.file.name, *result.format };
}

} // namespace corvalis
