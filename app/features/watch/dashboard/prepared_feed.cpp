/*
 * Turns the raw chat feed into shared records, numbers them by arrival, marks the watched authors
 * and filters them once for the whole screen. prepare() first compares the new feed with the held
 * one, then returns at once, carries the old work over and handles only the appended messages, or
 * rebuilds everything. The facts of each message are kept under the address of its id's storage
 * for quick lookup, so they have to be renewed together with feed_. The arrival numbers are kept
 * by id as well, which lets a message keep its number when its record is replaced.
 */
#include "app/features/watch/dashboard/prepared_feed.h"

#include "app/chat/filter/message_text_cache.h"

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
    // Told apart before the held feed is replaced. The usual change: only its oldest gone, new ones at the
    // end; everything per message is then worked out for the new ones only.
    const Match held = prepared_ ? match(feed) : Match {};
    // Nothing trimmed and nothing appended. Two empty feeds count as the same too.
    const bool sameFeed = prepared_ && held.appended && held.trimmed == 0 && held.kept == feed.size();
    const bool sameWatched = prepared_ && watchedNames == watched_;
    const bool sameFilters
        = prepared_ && hiddenAuthors == hidden_ && searchText == search_ && selectedTopics == topics_;
    if (sameFeed && sameWatched && sameFilters)
        return;
    // Cleared only after the early return, so a call that changes nothing leaves the last dropped
    // messages readable.
    dropped_.clear();
    // The index of the first new message, or -1 for the full rebuild. With a, b, c, d held and c,
    // d, e given, trimmed is 2 and start is 2: a and b are dropped, c and d keep their records,
    // and only e gets a new one.
    const qsizetype start = prepared_ && !sameFeed && held.appended ? held.kept : -1;
    prepared_ = true;
    watched_ = watchedNames;
    if (start >= 0) {
        dropped_ = feed_.first(held.trimmed);
        QList<SharedMessage> next;
        next.reserve(feed.size());
        // The same records are carried over, so their ids stay at the same addresses and their
        // entries in facts_ remain valid.
        next.append(feed_.cbegin() + held.trimmed, feed_.cend());
        for (qsizetype i = start; i < feed.size(); ++i)
            next.append(SharedMessage(feed.at(i)));
        feed_ = std::move(next);
        renumberAppended(start, sameWatched, cache);
        if (!sameWatched)
            markWatched(cache);
    } else {
        if (!sameFeed) {
            QList<SharedMessage> next = recordsOf(feed);
            QSet<QString> kept;
            kept.reserve(feed.size());
            for (const ChatMessage& m : feed)
                kept.insert(m.id);
            // Only ids missing from the new feed count as dropped. A message whose content changed
            // under the same id gets a new record, but is not listed here.
            for (const SharedMessage& m : std::as_const(feed_)) {
                if (!kept.contains(m->id)) {
                    dropped_.append(m);
                    cache.forget(*m);
                }
            }
            feed_ = std::move(next);
            number();
        }
        // number() has just reset every watched flag to false, so a new feed needs this even when
        // the watch lists are the same.
        if (!sameFeed || !sameWatched)
            markWatched(cache);
    }
    // When only the watch lists changed, the flags above are all there is to do: kept() does not
    // depend on them, so it keeps its generation.
    if (sameFeed && sameFilters)
        return;
    // Set before any filtering, because passes() reads the hidden authors and topics from the
    // members.
    hidden_ = hiddenAuthors;
    search_ = searchText;
    topics_ = selectedTopics;

    const QString query = searchText.trimmed().toLower();
    highlightTerms_ = QStringList(selectedTopics.cbegin(), selectedTopics.cend());
    // A QSet has no fixed order; sorting gives the same terms for the same topics every time.
    highlightTerms_.sort();
    if (query.size() > 2)
        highlightTerms_.append(query);

    static quint64 generations = 0;
    previousGeneration_ = generation_;
    generation_ = ++generations;
    // The watch lists need not be the same here, since no test in passes() looks at them.
    appendedOnly_ = start >= 0 && sameFilters;
    appendedKept_ = 0;

    if (hiddenAuthors.isEmpty() && query.isEmpty() && selectedTopics.isEmpty()) {
        if (appendedOnly_)
            appendedKept_ = feed_.size() - start;
        kept_ = feed_;
        return;
    }
    QList<SharedMessage> kept;
    kept.reserve(feed_.size());
    qsizetype from = 0;
    if (appendedOnly_) {
        // The earlier results still hold because the filters are the same: the dropped messages
        // come off the front, and only the messages from `start` on are tested.
        const qsizetype gone = droppedFrom(kept_);
        kept.append(kept_.cbegin() + gone, kept_.cend());
        from = start;
    }
    const qsizetype carried = kept.size();
    for (qsizetype i = from; i < feed_.size(); ++i) {
        if (passes(*feed_.at(i), query, cache))
            kept.append(feed_.at(i));
    }
    if (appendedOnly_)
        appendedKept_ = kept.size() - carried;
    // When everything passed, share the feed's data (so a cell's diff sees the same list).
    kept_ = kept.size() == feed_.size() ? feed_ : kept;
}

// Uses the filters stored by the last prepare(), with the query trimmed and lower-cased in the
// same way, so both give the same answer for a message.
QList<SharedMessage> PreparedFeed::keptOf(const QList<SharedMessage>& records, MessageTextCache& cache) const
{
    const QString query = search_.trimmed().toLower();
    if (hidden_.isEmpty() && query.isEmpty() && topics_.isEmpty())
        return records;
    QList<SharedMessage> kept;
    kept.reserve(records.size());
    for (const SharedMessage& m : records) {
        if (passes(*m, query, cache))
            kept.append(m);
    }
    return kept;
}

// A message must get past every filter that is set. The search text may be in the author's name or
// in the message, while topics are looked for in the message only, and one of them is enough.
bool PreparedFeed::passes(const ChatMessage& m, const QString& query, MessageTextCache& cache) const
{
    MessageTextCache::Entry& facts = cache.entryFor(m);
    // Hidden names are stored trimmed and lower-cased.
    if (!hidden_.isEmpty() && hidden_.contains(facts.lowerAuthor().trimmed()))
        return false;
    if (!query.isEmpty() && !facts.lowerAuthor().contains(query) && !facts.lowerText().contains(query))
        return false;
    if (!topics_.isEmpty()) {
        const QString& text = facts.lowerText();
        for (const QString& topic : topics_) {
            if (text.contains(topic))
                return true;
        }
        return false;
    }
    return true;
}

namespace {

bool same(const QString& a, const QString& b)
{
    // Copies of one record share their storage, which makes the usual case a pointer comparison.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

bool same(const OptionalText& a, const OptionalText& b)
{
    // The value is compared only when both sides have one; two empty ones are equal.
    return a.shares(b) || (a.has_value() == b.has_value() && (!a || same(*a, *b)));
}

// Every field: a record rebuilt with other content is a changed message, never the same one.
bool sameRecord(const ChatMessage& a, const ChatMessage& b)
{
    // A field added to ChatMessage has to be added here as well, or a change in that field alone
    // would leave the old record in use.
    return same(a.id, b.id) && same(a.authorName, b.authorName) && same(a.text, b.text)
        && same(a.authorPhotoUrl, b.authorPhotoUrl) && same(a.authorChannelId, b.authorChannelId)
        && a.publishedAt == b.publishedAt && a.authorIsModerator == b.authorIsModerator
        && a.authorIsOwner == b.authorIsOwner && a.authorIsMember == b.authorIsMember
        && same(a.parentAuthorName, b.parentAuthorName) && same(a.parentId, b.parentId)
        && a.likeCount == b.likeCount && a.eventKind == b.eventKind && same(a.paidAmount, b.paidAmount)
        && a.paidTier == b.paidTier && same(a.paidAmountGbp, b.paidAmountGbp)
        && same(a.paidCurrency, b.paidCurrency) && a.paidGbpValue == b.paidGbpValue
        && a.membershipType == b.membershipType && same(a.memberLevelName, b.memberLevelName)
        && a.memberMonths == b.memberMonths && a.memberIsUpgrade == b.memberIsUpgrade
        && a.giftCount == b.giftCount && same(a.giftLevelName, b.giftLevelName)
        && same(a.gifterChannelId, b.gifterChannelId);
}

} // namespace

PreparedFeed::Match PreparedFeed::match(const QList<ChatMessage>& next) const
{
    const qsizetype old = feed_.size();
    // Stays at `old` when the new feed's first message is not held. Then everything held is
    // dropped and everything given is new, which still counts as appending; an empty new feed ends
    // up here too.
    qsizetype trimmed = old;
    if (!next.isEmpty()) {
        for (qsizetype i = 0; i < old; ++i) {
            if (same(feed_.at(i)->id, next.first().id)) {
                trimmed = i;
                break;
            }
        }
    }
    const qsizetype kept = old - trimmed;
    // The end of the held feed is missing from the new one, which is no append: with a, b, c held
    // and only b given, kept would be 2 but there is 1 message.
    if (kept > next.size())
        return {};
    for (qsizetype j = 0; j < kept; ++j) {
        if (!sameRecord(*feed_.at(trimmed + j), next.at(j)))
            return {};
    }
    return Match { true, trimmed, kept };
}

// Keeping the old record of an unchanged message spares a copy and lets lists that already hold it
// go on pointing to the same one.
QList<SharedMessage> PreparedFeed::recordsOf(const QList<ChatMessage>& next) const
{
    QHash<QString, SharedMessage> held;
    held.reserve(feed_.size());
    for (const SharedMessage& m : feed_)
        held.insert(m->id, m);
    QList<SharedMessage> records;
    records.reserve(next.size());
    for (const ChatMessage& m : next) {
        const auto found = held.constFind(m.id);
        records.append(found != held.cend() && sameRecord(**found, m) ? *found : SharedMessage(m));
    }
    return records;
}

qsizetype PreparedFeed::droppedFrom(const QList<SharedMessage>& previous) const
{
    // `previous` is in feed order and the dropped messages are the oldest, so the gone ones lead it.
    qsizetype gone = 0;
    // `previous` may be filtered and lack some of the dropped messages; those are passed over.
    // With a and b dropped and b, d in `previous`, a matches nothing, b matches the front, and the
    // result is 1.
    for (const SharedMessage& m : dropped_) {
        if (gone == previous.size())
            break;
        if (same(previous.at(gone)->id, m->id))
            ++gone;
    }
    return gone;
}

void PreparedFeed::renumberAppended(qsizetype start, bool sameWatched, MessageTextCache& cache)
{
    // Numbers first, against the numbers held so far: a dropped message that arrives again keeps its
    // number, as a full renumbering gives it.
    QList<Facts> appended;
    appended.reserve(feed_.size() - start);
    QSet<QString> again;
    for (qsizetype i = start; i < feed_.size(); ++i) {
        const ChatMessage& m = *feed_.at(i);
        auto known = arrivals_.constFind(m.id);
        if (known != arrivals_.cend())
            again.insert(m.id);
        const quint64 arrival = known != arrivals_.cend() ? *known : nextArrival_++;
        // With changed watch lists the flag stays false for now, and markWatched() works it out
        // for the whole feed afterwards.
        const bool watched
            = sameWatched && !watched_.isEmpty() && watched_.contains(cache.entryFor(m).lowerAuthor());
        appended.append(Facts { arrival, watched });
    }
    for (const SharedMessage& m : std::as_const(dropped_)) {
        // The keys are addresses, so they are removed while dropped_ still holds the records;
        // otherwise a later id stored at the same address would find these facts. The new facts go
        // in after this loop, because a message that came back may share the old id's storage.
        facts_.remove(m->id.constData());
        if (!again.contains(m->id)) {
            arrivals_.remove(m->id);
            cache.forget(*m);
        }
    }
    for (qsizetype i = start; i < feed_.size(); ++i) {
        const ChatMessage& m = *feed_.at(i);
        const Facts& facts = appended.at(i - start);
        facts_.insert(m.id.constData(), facts);
        arrivals_.insert(m.id, facts.arrival);
    }
}

// Ids already known keep their numbers and only the others draw new ones; ids no longer in the
// feed fall away with the old table. nextArrival_ never goes back, so a number is not given out
// twice.
void PreparedFeed::number()
{
    QHash<QString, quint64> next;
    next.reserve(feed_.size());
    facts_.clear();
    facts_.reserve(feed_.size());
    for (const SharedMessage& m : std::as_const(feed_)) {
        auto known = arrivals_.constFind(m->id);
        const quint64 arrival = known != arrivals_.cend() ? *known : nextArrival_++;
        next.insert(m->id, arrival);
        facts_.insert(m->id.constData(), Facts { arrival, false });
    }
    arrivals_ = std::move(next);
}

void PreparedFeed::markWatched(MessageTextCache& cache)
{
    for (const SharedMessage& m : std::as_const(feed_)) {
        auto it = facts_.find(m->id.constData());
        if (it != facts_.end())
            it->watched = !watched_.isEmpty() && watched_.contains(cache.entryFor(*m).lowerAuthor());
    }
}

quint64 PreparedFeed::arrivalOf(const ChatMessage& message) const
{
    auto byStorage = facts_.constFind(message.id.constData());
    if (byStorage != facts_.cend())
        return byStorage->arrival;
    // The message may hold its id in storage of its own, so it is looked up by the id's text
    // before 0 is returned.
    return arrivals_.value(message.id, 0);
}

bool PreparedFeed::isWatched(const ChatMessage& message) const
{
    auto byStorage = facts_.constFind(message.id.constData());
    if (byStorage != facts_.cend())
        return byStorage->watched;
    // For a message without facts, such as one a list still shows after it left the feed, the
    // answer comes straight from the name.
    return !watched_.isEmpty() && watched_.contains(message.authorName.toLower());
}

} // namespace corvalis
