#include "platform/files/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace corvalis::files {

bool ensurePrivateFolder(const QString& path)
{
    const QFileInfo info(path);
    if (info.exists()) {
        if (!info.isDir())
            return false;
        // A folder that is not ours to change (or a link to one) is still used; its mode is best effort.
        if (!info.isSymLink())
            QFile::setPermissions(path, kPrivateFolder);
        return true;
    }
    const QString absolute = info.absoluteFilePath();
    const QString parent = QFileInfo(absolute).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    // Made with its mode, so there is no moment in which others could enter it.
    return QDir().mkdir(absolute, kPrivateFolder) || QFileInfo(absolute).isDir();
}

bool makePrivate(const QString& path, QFileDevice::Permissions permissions)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    // A link may point anywhere; its target is not ours to change.
    if (info.isSymLink())
        return false;
    return QFile::setPermissions(path, permissions);
}

} // namespace corvalis::files
