#include "app/features/watch/idle/replay_import_flow.h"

#include "app/chat/controller/chat_controller.h"
#include "app/features/watch/idle/replay_help_sheet.h"
#include "hollin_design/hollin_button.h"
#include "platform/file_picker/file_picker.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/dialog_card.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/screen_guard.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <atomic>
#include <memory>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_LINUX)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace corvalis {

namespace {

void notify(const QPointer<NoticeHost>& notices, const QString& text)
{
    if (notices)
        notices->show(text);
}

// Shared by the worker and the UI thread: the worker writes the progress and reads the flag, the UI
// thread the other way round. The worker leaves what it read in `import`, which the UI thread takes once
// the reading has finished: taken, not copied out of the future, so that the messages have one owner and
// a change to one of them never copies the whole list.
struct ReadJob {
    std::atomic<bool> cancel { false };
    std::atomic<qint64> done { 0 };
    std::atomic<qint64> total { 0 };
    ReplayFileImport import;
};

// Frees a long list of messages on a worker thread.
void freeOffThread(QList<ChatMessage>&& messages)
{
    if (messages.size() < 1000)
        return;
    QThreadPool::globalInstance()->start([doomed = std::move(messages)]() mutable { doomed = {}; });
}

// The reading below the UI thread's priority for as long as it runs: the importer keeps every core busy,
// and the window must still be drawn on time. Threads the importer starts from here take the same
// priority on Linux; on Windows only this one does.
class BackgroundPriority {
public:
    BackgroundPriority()
    {
#if defined(Q_OS_WIN)
        previous_ = GetThreadPriority(GetCurrentThread());
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(Q_OS_LINUX)
        tid_ = gettid();
        errno = 0;
        previous_ = getpriority(PRIO_PROCESS, id_t(tid_));
        if (errno == 0)
            setpriority(PRIO_PROCESS, id_t(tid_), std::min(previous_ + 10, 19));
#endif
    }
    ~BackgroundPriority()
    {
        // The pool thread goes on to other work at its usual priority. A raise back may be refused to an
        // unprivileged process; the thread then stays lower, which harms nothing but its speed.
#if defined(Q_OS_WIN)
        SetThreadPriority(GetCurrentThread(), previous_);
#elif defined(Q_OS_LINUX)
        setpriority(PRIO_PROCESS, id_t(tid_), previous_);
#endif
    }
    BackgroundPriority(const BackgroundPriority&) = delete;
    BackgroundPriority& operator=(const BackgroundPriority&) = delete;

private:
    int previous_ = 0;
#if defined(Q_OS_LINUX)
    pid_t tid_ = 0;
#endif
};

QString sourceLabel(const std::optional<ReplayFormat>& format)
{
    if (!format)
        return QStringLiteral("the file");
    switch (*format) {
    case ReplayFormat::ytDlp:
        return QStringLiteral("yt-dlp live_chat.json");
    case ReplayFormat::chatDownloader:
        return QStringLiteral("chat-downloader JSON");
    }
    return QStringLiteral("the file");
}

} // namespace

ReplayImportProgress::ReplayImportProgress(const QString& fileName, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("replayImportProgress"));
    DialogCard card(this, QStringLiteral("Importing “%1”").arg(fileName));
    title_ = card.title();
    title_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 0); // until the first progress arrives
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(280);
    card.body()->addWidget(bar_);
    cancel_ = card.addButton(QStringLiteral("Cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] {
        cancel_->setEnabled(false);
        emit cancelRequested();
    });
}

void ReplayImportProgress::setProgress(qint64 done, qint64 total)
{
    if (total <= 0)
        return;
    bar_->setRange(0, 1000);
    bar_->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
}

QString ReplayImportFlow::pickerTitle() { return QStringLiteral("Choose a downloaded chat-replay file"); }

QString ReplayImportFlow::loadedNotice(const ReplayImportResult& result)
{
    const QString skipped
        = result.skipped >= 1 ? QStringLiteral(" (%1 entries skipped)").arg(result.skipped) : QString();
    // A download cut off part way still gives what came before the cut; the user is told the rest is not
    // there, rather than left to think the chat ended.
    const QString cut = result.endsEarly
        ? QStringLiteral(" — the file ends early, so later messages are missing")
        : QString();
    return QStringLiteral("Loaded %1 chat messages from %2%3%4.")
        .arg(result.count())
        .arg(sourceLabel(result.format), skipped, cut);
}

QString ReplayImportFlow::noMessagesNotice(const QString& fileName)
{
    return QStringLiteral(
        "No chat messages found in \"%1\". Make sure it’s a live_chat.json from yt-dlp or a "
        "chat-downloader JSON export.")
        .arg(fileName);
}

ReplayFileImport ReplayImportFlow::read(const ReplaySource& source, const ReplayImportControl& control)
{
    if (!source.path.isEmpty())
        return ReplayImporter::parseFile(source.path, control);
    ReplayFileImport import;
    // Malformed UTF-8 becomes replacement characters inside the reader, entry by entry.
    import.result = ReplayImporter::parse(QByteArrayView(source.bytes), control);
    return import;
}

QCoro::Task<bool> ReplayImportFlow::run(QWidget* context, ChatController& controller, Options options)
{
    QPointer<QWidget> self(context);
    QPointer<ChatController> session(&controller);
    SheetOptions sheet;
    sheet.initialFraction = ReplayHelpSheet::kInitialFraction;
    sheet.maxFraction = ReplayHelpSheet::kMaxFraction;
    const std::optional<QVariant> answer = co_await showBottomSheet(context, new ReplayHelpSheet, sheet);
    if (!answer || !answer->toBool() || !isShown(self) || !session)
        co_return false;
    co_return co_await pickAndLoad(self, *session, std::move(options));
}

QCoro::Task<bool> ReplayImportFlow::pickAndLoad(QWidget* context, ChatController& controller, Options options)
{
    QPointer<QWidget> self(context);
    QPointer<ChatController> session(&controller);
    const QPointer<NoticeHost> notices = NoticeHost::of(context);
    FilePicker& picker = options.picker ? *options.picker : FilePicker::system();
    // Built outside the await: GCC cannot take string literals into a coroutine's braced arguments.
    QStringList extensions { QString::fromLatin1("json") };
    const FilePickResult picked
        = co_await picker.pickFileLocation(context, pickerTitle(), std::move(extensions));
    switch (picked.status) {
    case FilePickResult::Status::cancelled:
        co_return false;
    case FilePickResult::Status::failed:
        notify(notices, QStringLiteral("Could not open file: ") + picked.error);
        co_return false;
    case FilePickResult::Status::picked:
        break;
    }
    if (!isShown(self))
        co_return false;

    const ReplaySource source { picked.file.name, picked.file.path, picked.file.bytes };
    auto job = std::make_shared<ReadJob>();
    auto* progress = new ReplayImportProgress(source.name);
    // The page going away stops the reading: nobody is left to show it.
    QObject::connect(self.data(), &QObject::destroyed, progress, [job] { job->cancel = true; });
    QPointer<ModalOverlay> overlay = new ModalOverlay(self, progress);
    overlay->setDismissible(false);
    QObject::connect(progress, &ReplayImportProgress::cancelRequested, [job] { job->cancel = true; });
    // The worker only writes numbers; the card reads them a few times a second.
    auto* poll = new QTimer(progress);
    poll->setInterval(100);
    QObject::connect(
        poll, &QTimer::timeout, progress, [progress, job] { progress->setProgress(job->done, job->total); });
    poll->start();
    overlay->open();

    Reader reader = options.reader ? options.reader : Reader(&ReplayImportFlow::read);
    // The future is made outside the await: GCC destroys a lambda temporary inside a coroutine's await
    // expression twice, and with it the job's reference.
    QFuture<void> reading = QtConcurrent::run([reader, source, job] {
        ReplayImportControl control;
        control.cancel = &job->cancel;
        control.progress = [job](qint64 done, qint64 total) {
            job->total = total;
            job->done = done;
        };
        const BackgroundPriority lowered;
        try {
            job->import = reader(source, control);
        } catch (const std::exception& error) {
            job->import = {};
            job->import.outcome = ReplayFileImport::Outcome::unreadable;
            job->import.error = QString::fromUtf8(error.what());
        }
    });
    co_await reading;
    ReplayFileImport import = std::move(job->import);
    job->import = {};
    if (overlay)
        overlay->finish();
    if (job->cancel && import.outcome != ReplayFileImport::Outcome::unreadable)
        import.outcome = ReplayFileImport::Outcome::cancelled;

    switch (import.outcome) {
    case ReplayFileImport::Outcome::cancelled:
        co_return false;
    case ReplayFileImport::Outcome::unreadable:
        notify(notices, QStringLiteral("Could not open file: ") + import.error);
        co_return false;
    case ReplayFileImport::Outcome::read:
        break;
    }
    if (!isShown(self) || !session) {
        freeOffThread(std::move(import.result.messages));
        co_return false;
    }
    if (import.result.isEmpty()) {
        notify(notices, noMessagesNotice(source.name));
        co_return false;
    }

    const QString loaded = loadedNotice(import.result);
    // Moved, not shared: the conversion changes a few messages in place.
    QList<ChatMessage> messages = co_await session->convertImportedAmounts(std::move(import.result.messages));
    if (!isShown(self) || !session) {
        freeOffThread(std::move(messages));
        co_return false;
    }
    // What the load needs of a hundred thousand messages (the feed, the donations) is worked out on a
    // worker thread, and the whole list freed there: either takes far longer than a frame. The kept
    // messages' texts get storage of their own, so that the import's large text blocks go with the rest.
    auto prepared = std::make_shared<ChatController::PreparedReplay>();
    QFuture<void> preparing = QtConcurrent::run([prepared, all = std::move(messages)]() mutable {
        *prepared = ChatController::prepareReplay(all);
        all = {};
        ReplayImporter::ownTexts(prepared->feed);
        ReplayImporter::ownTexts(prepared->donations);
    });
    co_await preparing;
    if (!isShown(self) || !session)
        co_return false;
    session->loadReplay(std::move(*prepared), source.name);
    notify(notices, loaded);
    co_return true;
}

} // namespace corvalis

#include "moc_replay_import_flow.cpp"
