#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/data/shared_message.h"
#include "app/chat/prefs/ordered_text_set.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace corvalis {

class MessageTextCache;

// The part of every cell's filter chain that does not depend on the cell: the hidden authors, the search
// text and the selected topics are the same for all cells of the screen, so their per-message tests (with
// the lower-cased author and text) run once per change of the feed, not once per cell. The cells then run
// only their own lens, members and sort over kept().
//
// It also numbers the messages in order of arrival. The feed keeps only its newest messages, so at its cap
// its length stops changing while messages still arrive; a cell counts what is new by these numbers.
//
// It holds each message of the feed once, as a SharedMessage: kept(), and every cell's chain and model drawn
// from it, point at these records instead of copying them. A record is made when its message arrives (or
// changes) and kept while the feed, or a list that still shows it, holds it.
//
// prepare() is cheap when nothing changed: the same feed (record by record) and the same screen filters
// reuse the previous result.
class PreparedFeed {
public:
    PreparedFeed();
    ~PreparedFeed();

    // The whole feed (oldest first), the hidden authors (trimmed, lower-cased), the search text as typed,
    // the selected topics (lower-cased) and the members of every watch list (lower-cased).
    void prepare(const QList<ChatMessage>& feed, const OrderedTextSet& hiddenAuthors,
        const QString& searchText, const QSet<QString>& selectedTopics,
        const QSet<QString>& watchedNames = {});
    void prepare(const QList<ChatMessage>& feed, const OrderedTextSet& hiddenAuthors,
        const QString& searchText, const QSet<QString>& selectedTopics, const QSet<QString>& watchedNames,
        MessageTextCache& cache);

    // The feed as given.
    const QList<SharedMessage>& feed() const { return feed_; }
    // The feed without hidden authors, messages that miss the search text, and (with topics selected)
    // messages about none of them; oldest first.
    const QList<SharedMessage>& kept() const { return kept_; }
    // The selected topics, then the trimmed, lower-cased search text when it is longer than two characters.
    const QStringList& highlightTerms() const { return highlightTerms_; }

    // 1, 2, 3… in order of arrival; 0 for a message not in the feed. Copies of a feed message share its id,
    // so the lookup is by the id's storage first.
    quint64 arrivalOf(const ChatMessage& message) const;
    // The number of the newest arrival so far (0 before any).
    quint64 newestArrival() const { return nextArrival_ - 1; }
    // Whether the message's author is on a watch list. Every row asks on every layout pass, so the answer
    // is worked out once per message here.
    bool isWatched(const ChatMessage& message) const;

    // Every prepare() that changes kept() gives it a new generation, unique across all prepared feeds; 0
    // before the first.
    quint64 generation() const { return generation_; }
    // The usual change of a live feed: the last prepare() only dropped the oldest messages and appended
    // new ones to the end, each kept message unchanged and the screen filters the same. kept() is then the
    // kept() of previousGeneration() without the dropped messages, followed by its last appendedKept()
    // messages; a cell that had that generation filters only those. False after any other change.
    bool appendedOnly() const { return appendedOnly_; }
    quint64 previousGeneration() const { return previousGeneration_; }
    qsizetype appendedKept() const { return appendedKept_; }
    // The messages the last prepare() found gone from the feed (the oldest, when appendedOnly()).
    const QList<SharedMessage>& dropped() const { return dropped_; }
    // Which of `records` the screen filters (hidden authors, search, topics) keep, in their order: for
    // messages a list still shows that the feed may no longer hold.
    QList<SharedMessage> keptOf(const QList<SharedMessage>& records, MessageTextCache& cache) const;
    // How many messages at the front of `previous`, a list in the order of the previous kept() and drawn
    // from it, are gone since: after appendedOnly(), the dropped messages lead every such list.
    qsizetype droppedFrom(const QList<SharedMessage>& previous) const;

private:
    struct Facts {
        quint64 arrival = 0;
        bool watched = false;
    };
    void number();
    // How `next` follows the held feed: when it is the held feed with its `trimmed` oldest dropped and
    // new ones appended from `kept` on, every kept record unchanged. appended is false otherwise.
    struct Match {
        bool appended = false;
        qsizetype trimmed = 0;
        qsizetype kept = 0;
    };
    Match match(const QList<ChatMessage>& next) const;
    // The records of `next`: those of the held feed where a message is unchanged, new ones for the rest.
    QList<SharedMessage> recordsOf(const QList<ChatMessage>& next) const;
    bool passes(const ChatMessage& m, const QString& query, MessageTextCache& cache) const;
    void renumberAppended(qsizetype start, bool sameWatched, MessageTextCache& cache);
    void markWatched(MessageTextCache& cache);

    QList<SharedMessage> feed_;
    QList<SharedMessage> kept_;
    QStringList highlightTerms_;
    OrderedTextSet hidden_;
    QString search_;
    QSet<QString> topics_;
    QSet<QString> watched_;
    bool prepared_ = false;
    quint64 generation_ = 0;
    quint64 previousGeneration_ = 0;
    bool appendedOnly_ = false;
    qsizetype appendedKept_ = 0;
    QList<SharedMessage> dropped_;

    QHash<QString, quint64> arrivals_;
    QHash<const QChar*, Facts> facts_; // by the storage of the message's id
    quint64 nextArrival_ = 1;
};

} // namespace corvalis
