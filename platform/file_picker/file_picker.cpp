/*
 * Lets the user choose one existing file in a Qt dialog and hands back either its bytes or its
 * path, without blocking the event loop. Both kinds of pick go through choose(), which opens the
 * dialog and suspends until it finishes or is destroyed. The dialog's signals write into a shared
 * DialogAnswer, which wakes the waiting coroutine through the application's event queue. An empty
 * path stands for a cancelled pick all the way up.
 */
#include "platform/file_picker/file_picker.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include <coroutine>
#include <memory>

namespace corvalis {

namespace {

// The dialog's answer, kept apart from the dialog: it may be destroyed with its window while the caller
// waits, and the wait must still end.
struct DialogAnswer {
    bool done = false;
    bool accepted = false;
    QStringList files;
    std::coroutine_handle<> waiter;

    void complete()
    {
        // A normal close arrives twice, from finished and later from destroyed. Only the first may
        // count, as a coroutine handle must not be resumed twice.
        if (done)
            return;
        done = true;
        if (waiter && qApp) {
            // Resumed from the event loop, never from inside the dialog's own signal.
            QMetaObject::invokeMethod(
                qApp, [handle = std::exchange(waiter, {})] { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

// Takes the pointer by value, so the coroutine's frame keeps the answer alive while suspended; the
// awaiter itself borrows it.
QCoro::Task<void> waitFor(std::shared_ptr<DialogAnswer> answer)
{
    struct Awaiter {
        DialogAnswer* answer;
        // An answer that is already complete must not suspend: no later complete() would wake the
        // waiter.
        bool await_ready() const noexcept { return answer->done; }
        void await_suspend(std::coroutine_handle<> handle) { answer->waiter = handle; }
        void await_resume() const noexcept { }
    };
    co_await Awaiter { answer.get() };
}

class DialogFilePicker : public FilePicker {
public:
    QCoro::Task<FilePickResult> pickFile(QWidget* parent, QString title, QStringList extensions) override
    {
        const QString path = co_await choose(parent, std::move(title), std::move(extensions));
        if (path.isEmpty())
            co_return FilePickResult::cancelled();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return FilePickResult::failed(file.errorString());
        QByteArray bytes = file.readAll();
        // readAll() returns whatever it got before an error, so only the error state tells a
        // broken read from a short or empty file.
        if (file.error() != QFileDevice::NoError)
            co_return FilePickResult::failed(file.errorString());
        co_return FilePickResult::picked(
            PickedFile { QFileInfo(file.fileName()).fileName(), std::move(bytes), {} });
    }

    QCoro::Task<FilePickResult> pickFileLocation(
        QWidget* parent, QString title, QStringList extensions) override
    {
        const QString path = co_await choose(parent, std::move(title), std::move(extensions));
        if (path.isEmpty())
            co_return FilePickResult::cancelled();
        const QFileInfo info(path);
        // Nothing opens the file here, so a folder, a vanished file or one without read permission
        // is turned away before the caller gets its path.
        if (!info.isFile() || !info.isReadable())
            co_return FilePickResult::failed(QStringLiteral("The file cannot be read."));
        co_return FilePickResult::picked(PickedFile { info.fileName(), {}, info.absoluteFilePath() });
    }

private:
    // The chosen file's path; empty when the user cancelled.
    static QCoro::Task<QString> choose(QWidget* parent, QString title, QStringList extensions)
    {
        // The extensions "json" and "csv" give the filter "Files (*.json *.csv)".
        QStringList patterns;
        for (const QString& extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        auto* dialog = new QFileDialog(parent, title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setNameFilter(QStringLiteral("Files (%1)").arg(patterns.join(QLatin1Char(' '))));

        auto answer = std::make_shared<DialogAnswer>();
        QObject::connect(dialog, &QFileDialog::finished, dialog, [answer, dialog](int result) {
            answer->accepted = result == QDialog::Accepted;
            // Copied now, because the dialog may be gone by the time the caller resumes.
            answer->files = dialog->selectedFiles();
            dialog->deleteLater();
            answer->complete();
        });
        // Covers a dialog destroyed with its parent before it finished: accepted is still false,
        // so the pick ends as cancelled.
        QObject::connect(dialog, &QObject::destroyed, [answer] { answer->complete(); });
        // Window-modal through open() rather than exec(), so no event loop is nested.
        dialog->open();
        co_await waitFor(answer);

        if (!answer->accepted || answer->files.isEmpty())
            co_return QString();
        co_return answer->files.first();
    }
};

} // namespace

FilePicker::~FilePicker() = default;

// The fallback for pickers that do not override it: the result carries bytes and whatever path
// pickFile() gives.
QCoro::Task<FilePickResult> FilePicker::pickFileLocation(
    QWidget* parent, QString title, QStringList extensions)
{
    co_return co_await pickFile(parent, std::move(title), std::move(extensions));
}

FilePicker& FilePicker::system()
{
    static DialogFilePicker picker;
    return picker;
}

} // namespace corvalis
