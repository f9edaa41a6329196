#pragma once

#include "app/chat/data/chat_message.h"

#include <QList>
#include <QString>

#include <optional>

#include <QCoroTask>

namespace corvalis {

class SavedChatBlobStore;

// A saved chat's file format: {"v":1,"messages":[…]} with each message in its one JSON form, compact
// UTF-8. A file holding only the bare list of messages reads too.
class SavedChatStore {
public:
    // `blobs` must outlive the store.
    explicit SavedChatStore(SavedChatBlobStore& blobs);

    // The title lower-cased, each run of characters other than a-z and 0-9 made one "-", no "-" at either
    // end, "chat" when nothing is left; then "-" and the number ("my-stream-1700000000000").
    static QString newId(const QString& title, qint64 number);

    // Replaces the chat's file. Throws SavedChatFileError, for an id that newId cannot give too.
    QCoro::Task<void> save(QString id, QList<ChatMessage> messages);
    // The messages in the file's order; none when there is no such file, the id is not one newId gives,
    // or the content is not a saved chat (one bad message loses the whole chat). Throws
    // SavedChatFileError when the file exists but cannot be read as text.
    QCoro::Task<std::optional<QList<ChatMessage>>> load(QString id);

private:
    // The messages of a file's text; none when it is not a saved chat.
    static std::optional<QList<ChatMessage>> decode(const QString& text);

    SavedChatBlobStore& blobs_;
};

} // namespace corvalis
