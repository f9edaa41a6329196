#pragma once

#include "app/core/api/user_facing_error.h"

#include <QString>
#include <QStringView>

#include <optional>

#include <QCoroTask>

namespace corvalis {

// A saved chat file that could not be written or read. The message names the file and the system's reason.
class SavedChatFileError : public UserFacingError {
public:
    using UserFacingError::UserFacingError;
};

// The saved chats' files: "<application-support folder>/saved_chats/<id>.json", one per chat, kept on this
// device only.
//
// Ids reach this store from the cloud mirror of the saved-chats list too, so an id is used in a path only
// when it has the form SavedChatStore::newId gives (runs of a-z and 0-9 joined by single "-", the last run
// a number). Any other id has no file here: reading it finds nothing and writing it fails, and neither
// leaves the folder. The folder and its files are readable by this user only.
class SavedChatBlobStore {
public:
    // Without a folder, the platform's application-support folder is asked for on first use.
    explicit SavedChatBlobStore(QString appSupportFolder = {});

    static bool isValidId(QStringView id);

    // Replaces the chat's file with the text as UTF-8. The new content takes the old one's place only once
    // it is completely on disk, so a crash or a full disk leaves the earlier file as it was. Throws
    // SavedChatFileError.
    QCoro::Task<void> write(QString id, QString text);
    // The file's text; none when the file does not exist or the id is not one of ours. Throws
    // SavedChatFileError when the file exists but cannot be read, or is not UTF-8 text.
    QCoro::Task<std::optional<QString>> read(QString id);

    // Creates the saved-chats folder (with missing parents) and makes it and the files in it private to
    // this user, once; later calls give the folder remembered. Start-up calls it so that files an earlier
    // version left readable are closed at once, not when a chat is next saved or opened. Throws
    // SavedChatFileError.
    QString ensureDir();

private:
    QString pathFor(const QString& id);

    QString appSupportFolder_;
    QString folder_; // empty until made
};

} // namespace corvalis
