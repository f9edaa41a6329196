/*
 * Turns a chat's messages into the text of one JSON document and back, leaving all file access to
 * the blob store. Saving builds the whole document in memory and hands it over in a single write.
 * Loading passes the text it gets to a decoder that answers with the complete list or with
 * nothing.
 */
#include "app/chat/saved_chats/saved_chat_store.h"

#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "platform/json/json.h"

namespace corvalis {

SavedChatStore::SavedChatStore(SavedChatBlobStore& blobs)
    : blobs_(blobs)
{
}

// The number must not be negative: its sign would put two "-" side by side, and the blob store's
// id check refuses that.
QString SavedChatStore::newId(const QString& title, qint64 number)
{
    const QString lower = title.toLower();
    QString slug;
    slug.reserve(lower.size());
    for (const QChar c : lower) {
        // Only ASCII passes, so "Café 2!" grows as "caf", "caf-", "caf-2", "caf-2-" and loses the
        // last "-" below.
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            slug.append(c);
        else if (!slug.isEmpty() && !slug.endsWith(u'-'))
            slug.append(u'-');
    }
    if (slug.endsWith(u'-'))
        slug.chop(1);
    if (slug.isEmpty())
        slug = QStringLiteral("chat");
    return slug + u'-' + QString::number(number);
}

QCoro::Task<void> SavedChatStore::save(QString id, QList<ChatMessage> messages)
{
    Json list = Json::array();
    for (const ChatMessage& m : messages)
        list.push_back(m.toJson());
    Json file = Json::object();
    file["v"] = 1;
    file["messages"] = std::move(list);
    co_await blobs_.write(std::move(id), json::dumpString(file));
}

QCoro::Task<std::optional<QList<ChatMessage>>> SavedChatStore::load(QString id)
{
    const std::optional<QString> text = co_await blobs_.read(std::move(id));
    if (!text)
        co_return std::nullopt;
    co_return decode(*text);
}

std::optional<QList<ChatMessage>> SavedChatStore::decode(const QString& text)
{
    const std::optional<Json> decoded = json::tryParse(QStringView(text));
    if (!decoded)
        return std::nullopt;
    // Points into `decoded`, which therefore has to live until the loop is done.
    const Json* list = &*decoded;
    if (decoded->is_object()) {
        const auto it = decoded->find("messages");
        if (it == decoded->end())
            return std::nullopt;
        list = &*it;
    }
    if (!list->is_array())
        return std::nullopt;
    QList<ChatMessage> messages;
    messages.reserve(qsizetype(list->size()));
    try {
        for (const Json& element : *list) {
            if (!element.is_object())
                return std::nullopt;
            messages.append(ChatMessage::fromJson(element));
        }
    } catch (const FormatError&) {
        return std::nullopt;
    }
    return messages;
}

} // namespace corvalis
