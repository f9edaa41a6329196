#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

class QWidget;

namespace corvalis {

// What the user picked: the file's name without its folder, and its whole content. A file picked with
// pickFileLocation() has its full path instead, and no bytes.
struct PickedFile {
    QString name;
    QByteArray bytes;
    QString path;
};

// The outcome of one pick. A failure (the picker could not open, the file could not be read) carries the
// platform's error text; it never throws, so callers can wait for it anywhere.
struct FilePickResult {
    enum class Status { picked, cancelled, failed };
    Status status = Status::cancelled;
    PickedFile file;
    QString error;

    static FilePickResult picked(PickedFile file) { return { Status::picked, std::move(file), {} }; }
    static FilePickResult cancelled() { return {}; }
    static FilePickResult failed(QString error) { return { Status::failed, {}, std::move(error) }; }
};

// The platform's picker for one file of a custom type, filtered by extensions (without dots), returning the
// file's name and bytes.
class FilePicker {
public:
    virtual ~FilePicker();
    virtual QCoro::Task<FilePickResult> pickFile(QWidget* parent, QString title, QStringList extensions) = 0;
    // The same choice, for a file too large to read on the UI thread: the caller reads it from `path`. A
    // picker that cannot give a path answers as pickFile() does, with the bytes, so callers take either.
    virtual QCoro::Task<FilePickResult> pickFileLocation(
        QWidget* parent, QString title, QStringList extensions);

    // The desktop's own file dialog.
    static FilePicker& system();
};

} // namespace corvalis
