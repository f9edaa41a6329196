#include "app/features/presenters_script/presenters_script_import_flow.h"

#include "app/features/presenters_script/presenters_script_parser.h"
#include "app/features/presenters_script/script_help_sheet.h"
#include "platform/file_picker/file_picker.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

namespace corvalis {

namespace {

void showNotice(const QPointer<NoticeHost>& notices, const QString& text)
{
    if (notices)
        notices->show(text);
}

// Runs off the UI thread: it shares only the bytes (implicitly shared, read-only) and hands back a value.
ScriptParseResult decodeAndParse(const QByteArray& bytes)
{
    return PresentersScriptParser::parse(PresentersScriptImportFlow::decode(bytes));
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

QString PresentersScriptImportFlow::decode(const QByteArray& bytes)
{
    // The decoder replaces what is malformed and never fails; a byte-order mark it keeps is the parser's.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QString PresentersScriptImportFlow::loadedNotice(qsizetype lines, ScriptFormat format, qsizetype skipped)
{
    const QString skippedText
        = skipped > 0 ? QStringLiteral(" (%1 entries skipped)").arg(skipped) : QString();
    return QStringLiteral("Loaded %1 lines from %2%3.")
        .arg(lines)
        .arg(scriptFormatLabel(format), skippedText);
}

QString PresentersScriptImportFlow::noLinesNotice(const QString& fileName)
{
    return QStringLiteral(
        "No lines found in \"%1\". Make sure it’s a subtitle file from yt-dlp (json3, srv3, "
        ".vtt or .srt).")
        .arg(fileName);
}

QCoro::Task<std::optional<ScriptImport>> PresentersScriptImportFlow::run(QWidget* context, FilePicker& picker)
{
    QPointer<QWidget> self(context);
    SheetOptions options;
    options.initialFraction = 0.8;
    options.maxFraction = 0.95;
    options.cornerRadius = 28;
    const std::optional<QVariant> answer = co_await showBottomSheet(context, new ScriptHelpSheet, options);
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    if (!isShown(self))
        co_return std::nullopt;
    co_return co_await pickAndParse(self, picker);
}

QCoro::Task<std::optional<ScriptImport>> PresentersScriptImportFlow::pickAndParse(
    QWidget* context, FilePicker& picker, qsizetype workerThreshold)
{
    const QPointer<NoticeHost> notices = NoticeHost::of(context);
    const FilePickResult picked = co_await picker.pickFile(context, pickerTitle(), extensions());
    switch (picked.status) {
    case FilePickResult::Status::cancelled:
        co_return std::nullopt;
    case FilePickResult::Status::failed:
        showNotice(notices, QStringLiteral("Could not open file: ") + picked.error);
        co_return std::nullopt;
    case FilePickResult::Status::picked:
        break;
    }

    ScriptParseResult result;
    if (picked.file.bytes.size() > workerThreshold)
        result = co_await QtConcurrent::run(decodeAndParse, picked.file.bytes);
    else
        result = decodeAndParse(picked.file.bytes);

    if (result.isEmpty() || !result.format) {
        showNotice(notices, noLinesNotice(picked.file.name));
        co_return std::nullopt;
    }
    showNotice(notices, loadedNotice(result.count(), *result.format, result.skipped));
    co_return ScriptImport { std::move(result.cues), picked.file.name, *result.format };
}

} // namespace corvalis
