#pragma once

#include "app/chat/data/chat_message.h"

#include <QExplicitlySharedDataPointer>
#include <QList>
#include <QSharedData>

namespace corvalis {

// One message record held once and shown by many lists: the dashboard's cells and their models keep these
// (a pointer each) instead of copies of the record, so a page of messages costs its records once however
// many cells show it. The record cannot change; a changed message is a new SharedMessage. A list that still
// shows a message keeps its record alive after the feed has let it go.
class SharedMessage {
public:
    SharedMessage() = default;
    explicit SharedMessage(ChatMessage message)
        : d_(new Data(std::move(message)))
    {
    }

    bool isNull() const { return !d_; }
    const ChatMessage& operator*() const { return d_->message; }
    const ChatMessage* operator->() const { return &d_->message; }
    const ChatMessage& get() const { return d_->message; }
    // The same record, not merely an equal one.
    bool operator==(const SharedMessage& other) const { return d_ == other.d_; }

    static QList<SharedMessage> wrap(const QList<ChatMessage>& messages)
    {
        QList<SharedMessage> out;
        out.reserve(messages.size());
        for (const ChatMessage& m : messages)
            out.append(SharedMessage(m));
        return out;
    }
    static QList<ChatMessage> unwrap(const QList<SharedMessage>& messages)
    {
        QList<ChatMessage> out;
        out.reserve(messages.size());
        for (const SharedMessage& m : messages)
            out.append(*m);
        return out;
    }

private:
    struct Data : QSharedData {
        explicit Data(ChatMessage m)
            : message(std::move(m))
        {
        }
        const ChatMessage message;
    };
    QExplicitlySharedDataPointer<Data> d_;
};

// The record behind a list element, for code written once over lists of either kind.
inline const ChatMessage& recordOf(const ChatMessage& m) { return m; }
inline const ChatMessage& recordOf(const SharedMessage& m) { return *m; }

} // namespace corvalis

// A pointer: moved by memmove when a list makes room.
Q_DECLARE_TYPEINFO(corvalis::SharedMessage, Q_RELOCATABLE_TYPE);
