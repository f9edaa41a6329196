#include "app/chat/saved_chats/saved_chat_blob_store.h"

#include "platform/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>

namespace corvalis {

namespace {

bool isIdCharacter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

} // namespace

SavedChatBlobStore::SavedChatBlobStore(QString appSupportFolder)
    : appSupportFolder_(std::move(appSupportFolder))
{
}

bool SavedChatBlobStore::isValidId(QStringView id)
{
    if (id.isEmpty() || id.front() == u'-' || id.back() == u'-')
        return false;
    QChar previous;
    for (const QChar c : id) {
        if (c == u'-') {
            if (previous == u'-')
                return false;
        } else if (!isIdCharacter(c)) {
            return false;
        }
        previous = c;
    }
    // newId always ends in "-" and a number. Requiring that keeps out every name Windows reserves for a
    // device ("con", "nul", "com1"…), which would open the device instead of a file.
    const qsizetype dash = id.lastIndexOf(u'-');
    if (dash <= 0)
        return false;
    const QStringView number = id.mid(dash + 1);
    return std::all_of(number.begin(), number.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QString SavedChatBlobStore::ensureDir()
{
    if (!folder_.isEmpty())
        return folder_;
    QString base = appSupportFolder_;
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        throw SavedChatFileError(QStringLiteral("No application-support folder is available."));
    const QString folder = QDir(base).filePath(QStringLiteral("saved_chats"));
    // Saved chats show what this user watched: their folders and files are the user's alone, also those
    // an earlier version left readable to others.
    if (!files::ensurePrivateFolder(base) || !files::ensurePrivateFolder(folder))
        throw SavedChatFileError(
            QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(folder)));
    // Picked by name here, not by a name filter: that compiles a regular expression on the start path.
    const QFileInfoList existing = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo& file : existing) {
        if (file.fileName().endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            files::makePrivate(file.absoluteFilePath());
    }
    folder_ = folder;
    return folder_;
}

QString SavedChatBlobStore::pathFor(const QString& id)
{
    return QDir(ensureDir()).filePath(id + QStringLiteral(".json"));
}

QCoro::Task<void> SavedChatBlobStore::write(QString id, QString text)
{
    if (!isValidId(id))
        throw SavedChatFileError(QStringLiteral("“%1” is not a saved chat id.").arg(id));
    const QString path = pathFor(id);
    // Written beside the old file and renamed over it once flushed to disk.
    QSaveFile file(path);
    const QByteArray bytes = text.toUtf8();
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(files::kPrivateFile)
        || file.write(bytes) != bytes.size() || !file.commit()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw SavedChatFileError(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), reason));
    }
    co_return;
}

QCoro::Task<std::optional<QString>> SavedChatBlobStore::read(QString id)
{
    if (!isValidId(id))
        co_return std::nullopt;
    const QString path = pathFor(id);
    QFile file(path);
    if (!file.exists())
        co_return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw SavedChatFileError(
            QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SavedChatFileError(
            QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw SavedChatFileError(
            QStringLiteral("Could not read %1: it is not UTF-8 text.").arg(QDir::toNativeSeparators(path)));
    co_return text;
}

} // namespace corvalis
