#pragma once

#include <QFileDevice>
#include <QString>

namespace corvalis::files {

// What this user's own files hold (watch history, hidden authors, subscriptions, saved chats, downloads)
// is nobody else's business on a shared machine: folders are 0700 and files 0600. On Windows the user's
// profile folders are private already and these only keep the files writable.
inline constexpr QFileDevice::Permissions kPrivateFolder
    = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
inline constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the folder (and any missing parents) when it does not exist, the folder itself private from the
// start, and makes an existing one private as far as this user may change it. False when the folder does
// not exist afterwards.
bool ensurePrivateFolder(const QString& path);

// Makes an existing file (or folder, with kPrivateFolder) private to this user. True when the path does
// not exist.
bool makePrivate(const QString& path, QFileDevice::Permissions permissions = kPrivateFile);

} // namespace corvalis::files
