#pragma once

#include "app/chat/data/chat_message.h"

#include <QHash>
#include <QSet>
#include <QString>

namespace corvalis {

// What the filters work out from a message's text (the lower-cased text and author, the spam and
// question tests, the topic bucket, the @mentions), kept per message so that it is worked out once and not
// once per cell on every refilter.
//
// ChatMessage stays a plain record: the facts live here, keyed by the storage of the message's id. Copies of
// a message share that storage (implicit sharing), and the entry holds a reference to it, so the address
// cannot be reused by another string while the entry lives; looking it up costs a pointer hash instead of
// hashing the id's text on every cell's pass. An entry is used only while the message's text and author
// name are the ones it was made from, so a record rebuilt with the same id never gets another message's
// answers. Two generations bound the memory: when the current one fills up it becomes the old one,
// entries still in use move back on their next lookup, and the rest are dropped with it.
class MessageTextCache {
public:
    class Entry {
    public:
        const QString& lowerText();
        const QString& lowerAuthor();
        bool isSpam();
        bool isQuestion();
        int bucketIndex(); // see TopicBucketer::bucketIndexForLowerCase
        const QSet<QString>& mentions();

    private:
        friend class MessageTextCache;
        explicit Entry(const ChatMessage& m);
        bool matches(const ChatMessage& m) const;

        QString id_; // keeps the key's storage alive
        QString text_;
        QString author_;
        QString lowerText_;
        QString lowerAuthor_;
        QSet<QString> mentions_;
        signed char spam_ = -1; // -1: not worked out yet
        signed char question_ = -1;
        signed char bucket_ = -2; // -2: not worked out yet
        bool hasLowerText_ = false;
        bool hasLowerAuthor_ = false;
        bool hasMentions_ = false;
    };

    explicit MessageTextCache(qsizetype generationSize = 4096);

    // The entry stays valid until the next call of entryFor, forget or clear.
    Entry& entryFor(const ChatMessage& message);
    // Drops the message's entry: for a message its list let go, whose answers would only take room until
    // the generations turn over.
    void forget(const ChatMessage& message);
    void clear();
    qsizetype size() const { return current_.size() + previous_.size(); }

    // The cache the filter engine uses when its caller gives none. One per thread: the UI thread's cells
    // all share it.
    static MessageTextCache& shared();

private:
    qsizetype generationSize_;
    QHash<const QChar*, Entry> current_;
    QHash<const QChar*, Entry> previous_;
};

} // namespace corvalis
