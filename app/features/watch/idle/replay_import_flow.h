#pragma once

#include "app/chat/replay/replay_importer.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvalis {

class ChatController;
class FilePicker;

// What the import of one picked file reads: its bytes when the picker gave them, else the file at `path`.
struct ReplaySource {
    QString name;
    QString path;
    QByteArray bytes;
};

// The card shown while a replay file is read: the file's name, how far the reading got, and "Cancel".
class ReplayImportProgress : public QWidget {
    Q_OBJECT
public:
    explicit ReplayImportProgress(const QString& fileName, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    void setProgress(qint64 done, qint64 total);

signals:
    void cancelRequested();

private:
    QLabel* title_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Reads a source on the worker thread; tests put a slower or scripted reader here.
using ReplayReader
    = std::function<ReplayFileImport(const ReplaySource& source, const ReplayImportControl& control)>;

struct ReplayImportOptions {
    FilePicker* picker = nullptr; // the system's when null
    ReplayReader reader; // ReplayImporter when empty
};

// From "Import a chat replay…" to a replay session: the help sheet, the file picker, the reading of the
// file on a worker thread (the window keeps drawing, with a progress card that can cancel), the amounts'
// conversion and the controller's loadReplay, with the notice that reports the outcome. A file that gives
// no message, a cancelled reading and a failure leave the controller's session as it was.
class ReplayImportFlow {
public:
    using Options = ReplayImportOptions;
    using Reader = ReplayReader;

    // The help sheet over `context`'s window, then pickAndLoad() when its "Choose file…" is pressed. False
    // when the sheet was dismissed, `context` went away meanwhile, or nothing was loaded.
    static QCoro::Task<bool> run(QWidget* context, ChatController& controller, Options options = {});
    // The file choice, reading and loading alone; true when a replay was loaded. Its notices go to the
    // window `context` is in when it starts, so that they still show if `context` closes meanwhile.
    static QCoro::Task<bool> pickAndLoad(QWidget* context, ChatController& controller, Options options = {});

    static QString pickerTitle();
    static QString loadedNotice(const ReplayImportResult& result);
    static QString noMessagesNotice(const QString& fileName);
    // The importer on the source: the mapped file, or the bytes.
    static ReplayFileImport read(const ReplaySource& source, const ReplayImportControl& control);
};

} // namespace corvalis
