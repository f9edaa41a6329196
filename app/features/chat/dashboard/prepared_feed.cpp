/*
 * Prepares a feed once for the filters given, so that a call with unchanged input costs little
 * more than comparisons. prepare() numbers the messages by arrival, marks watched authors, then
 * builds the highlight terms and the kept list, redoing just the stages whose inputs changed.
 * arrivalOf() and isWatched() answer from the facts gathered on the way, found by the address of
 * the id's characters.
 */
#include "app/features/chat/dashboard/prepared_feed.h"

#include "app/features/chat/filter/message_text_cache.h"

namespace corvalis {

PreparedFeed::PreparedFeed() = default;
PreparedFeed::~PreparedFeed() = default;

void PreparedFeed::prepare(const QList<ChatMessage>& feed, const OrderedTextSet& hiddenAuthors,
    const QString& searchText, const QSet<QString>& selectedTopics, const QSet<QString>& watchedNames)
{
    prepare(feed, hiddenAuthors, searchText, selectedTopics, watchedNames, MessageTextCache::shared());
}

void PreparedFeed::prepare(const QList<ChatMessage>& feed, const OrderedTextSet& hiddenAuthors,
    const QString& searchText, const QSet<QString>& selectedTopics, const QSet<QString>& watchedNames,
    MessageTextCache& cache)
{
    // Sharing is tested in constant time, with no message compared. Because feed_ holds a share, a
    // caller that edits its list detaches from it and is seen as bringing a new feed; an equal
    // list built separately counts as new too.
    const bool sameFeed = prepared_ && feed.isSharedWith(feed_) && feed.size() == feed_.size();
    const bool sameWatched = prepared_ && watchedNames == watched_;
    const bool sameFilters
        = prepared_ && hiddenAuthors == hidden_ && searchText == search_ && selectedTopics == topics_;
    if (sameFeed && sameWatched && sameFilters)
        return;
    prepared_ = true;
    if (!sameFeed)
        number(feed);
    // The order matters: number() has to create the facts first, and markWatched() reads feed_ and
    // watched_. Holding feed_ also keeps the id buffers alive whose addresses are the keys of
    // facts_.
    feed_ = feed;
    watched_ = watchedNames;
    if (!sameFeed || !sameWatched)
        markWatched(cache);
    // Just the watched names differ here, so the kept list and the highlight terms still hold.
    if (sameFeed && sameFilters)
        return;
    hidden_ = hiddenAuthors;
    search_ = searchText;
    topics_ = selectedTopics;

    const QString query = searchText.trimmed().toLower();
    highlightTerms_ = QStringList(selectedTopics.cbegin(), selectedTopics.cend());
    highlightTerms_.sort();
    // A shorter query still filters but is not highlighted: "ab" narrows the list, while "abc" is
    // added to the terms as well.
    if (query.size() > 2)
        highlightTerms_.append(query);

    if (hiddenAuthors.isEmpty() && query.isEmpty() && selectedTopics.isEmpty()) {
        kept_ = feed;
        return;
    }
    QList<ChatMessage> kept;
    kept.reserve(feed.size());
    for (const ChatMessage& m : feed) {
        MessageTextCache::Entry& facts = cache.entryFor(m);
        // Hidden names are stored trimmed and lower-cased.
        if (!hiddenAuthors.isEmpty() && hiddenAuthors.contains(facts.lowerAuthor().trimmed()))
            continue;
        if (!query.isEmpty() && !facts.lowerAuthor().contains(query) && !facts.lowerText().contains(query))
            continue;
        if (!selectedTopics.isEmpty()) {
            const QString& text = facts.lowerText();
            bool any = false;
            // One matching topic is enough. The text is lower-cased and the topic is compared as
            // it stands, so topics have to come in lower case.
            for (const QString& topic : selectedTopics) {
                if (text.contains(topic)) {
                    any = true;
                    break;
                }
            }
            if (!any)
                continue;
        }
        kept.append(m);
    }
    // When everything passed, share the feed's data (so a cell's diff sees the same list).
    kept_ = kept.size() == feed.size() ? feed : kept;
}

// Messages that stay keep their number and new ones get the next. With a=5, b=6 and nextArrival_
// at 7, a feed of b and c gives b=6 and c=7; a is forgotten and would get a fresh number if it
// came back.
void PreparedFeed::number(const QList<ChatMessage>& feed)
{
    QHash<QString, quint64> next;
    next.reserve(feed.size());
    facts_.clear();
    facts_.reserve(feed.size());
    for (const ChatMessage& m : feed) {
        auto known = arrivals_.constFind(m.id);
        const quint64 arrival = known != arrivals_.cend() ? *known : nextArrival_++;
        next.insert(m.id, arrival);
        facts_.insert(m.id.constData(), Facts { arrival, false });
    }
    arrivals_ = std::move(next);
}

void PreparedFeed::markWatched(MessageTextCache& cache)
{
    for (const ChatMessage& m : std::as_const(feed_)) {
        auto it = facts_.find(m.id.constData());
        if (it != facts_.end())
            it->watched = !watched_.isEmpty() && watched_.contains(cache.entryFor(m).lowerAuthor());
    }
}

// A copy of a message shares its id's storage and is found by address; an equal id stored
// elsewhere is looked up by its text. An id that is not in the prepared feed gives 0.
quint64 PreparedFeed::arrivalOf(const ChatMessage& message) const
{
    auto byStorage = facts_.constFind(message.id.constData());
    if (byStorage != facts_.cend())
        return byStorage->arrival;
    return arrivals_.value(message.id, 0);
}

bool PreparedFeed::isWatched(const ChatMessage& message) const
{
    auto byStorage = facts_.constFind(message.id.constData());
    if (byStorage != facts_.cend())
        return byStorage->watched;
    return !watched_.isEmpty() && watched_.contains(message.authorName.toLower());
}

} // namespace corvalis
