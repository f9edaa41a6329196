/*
 * Keeps the messages that meet all the active settings, in their original order. The settings are
 * first prepared once per call, then each message is tested: cheap flags on the record come first,
 * and the text facts are fetched from the cache only when a setting needs them. Plain and shared
 * messages go through the same template, and the overloads without a cache argument use the shared
 * one.
 */
#include "app/chat/filter/chat_filter_engine.h"

#include "app/chat/filter/message_text_cache.h"
#include "app/chat/filter/topic_bucketer.h"

#include <QSet>

#include <vector>

namespace corvalis {

namespace {

// The settings worked out once per call.
struct Prepared {
    // A reference, so this object must not outlive the settings it was made from.
    const FilterSettings& settings;
    std::optional<QString> lowerAuthor;
    QSet<QString> members;
    std::optional<QString> lowerKeyword;
    // The bucket index the topic asks for; -1 matches nothing (no message has that bucket).
    int topicBucket = -1;
    bool needsText = false;

    explicit Prepared(const FilterSettings& s)
        : settings(s)
    {
        if (s.author)
            lowerAuthor = s.author->toLower();
        // The names are taken as given but looked up by the lower-case author name, so only
        // entries already in lower case can match.
        if (s.lens == ChatLens::watchList)
            members = QSet<QString>(s.watchListMembers.cbegin(), s.watchListMembers.cend());
        if (s.keyword)
            lowerKeyword = s.keyword->toLower();
        if (s.topic)
            topicBucket = int(TopicBucketer::bucketNames().indexOf(*s.topic));
        // Must cover every setting tested after the early return in passes(). A new text test
        // missing from this list would be skipped whenever no other text setting is active.
        needsText = s.lens == ChatLens::questions || s.lens == ChatLens::watchList || s.hideSpam || s.topic
            || s.author || s.keyword;
    }

    bool passes(const ChatMessage& m, MessageTextCache& cache) const
    {
        switch (settings.lens) {
        // The questions and watch list lenses can't be decided from the record's flags; they are
        // tested below, once the text facts are at hand.
        case ChatLens::all:
        case ChatLens::questions:
        case ChatLens::watchList:
            break;
        case ChatLens::owner:
            if (!m.authorIsOwner)
                return false;
            break;
        case ChatLens::moderators:
            if (!m.authorIsModerator)
                return false;
            break;
        case ChatLens::ownerAndMods:
            if (!m.authorIsOwner && !m.authorIsModerator)
                return false;
            break;
        case ChatLens::paidAndMembers:
            if (!m.isHighlightEvent())
                return false;
            break;
        }
        if (!needsText)
            return true;

        MessageTextCache::Entry& facts = cache.entryFor(m);
        if (settings.lens == ChatLens::questions && !facts.isQuestion())
            return false;
        if (settings.lens == ChatLens::watchList && !members.contains(facts.lowerAuthor()))
            return false;
        if (settings.hideSpam && facts.isSpam())
            return false;
        // An unknown topic rejects every message rather than switching the topic filter off.
        if (settings.topic && (topicBucket < 0 || facts.bucketIndex() != topicBucket))
            return false;
        // Passes messages written by the author and, unless `authorExact` is set, those that
        // mention the author. With "Ana" chosen, Ben's message mentioning ana is kept in the loose
        // mode and dropped in the exact one.
        if (lowerAuthor && facts.lowerAuthor() != *lowerAuthor
            && (settings.authorExact || !facts.mentions().contains(*lowerAuthor)))
            return false;
        // A plain substring test without word boundaries: "art" also finds "start".
        if (lowerKeyword && !facts.lowerText().contains(*lowerKeyword))
            return false;
        return true;
    }
};

// Positions are collected first so that nothing is copied until it is known that something was
// filtered out. When all pass, the input list itself is returned, which with Qt's implicit sharing
// copies no elements; otherwise the result is reserved at its exact size.
template <typename Message>
QList<Message> keepPassing(
    const QList<Message>& messages, const FilterSettings& settings, MessageTextCache& cache)
{
    const Prepared prepared(settings);
    std::vector<qsizetype> passing;
    passing.reserve(size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (prepared.passes(recordOf(messages[i]), cache))
            passing.push_back(i);
    }
    if (qsizetype(passing.size()) == messages.size())
        return messages;

    QList<Message> kept;
    kept.reserve(qsizetype(passing.size()));
    for (qsizetype i : passing)
        kept.append(messages[i]);
    return kept;
}

} // namespace

QList<ChatMessage> ChatFilterEngine::apply(const QList<ChatMessage>& messages, const FilterSettings& settings)
{
    return apply(messages, settings, MessageTextCache::shared());
}

QList<ChatMessage> ChatFilterEngine::apply(
    const QList<ChatMessage>& messages, const FilterSettings& settings, MessageTextCache& cache)
{
    return keepPassing(messages, settings, cache);
}

QList<SharedMessage> ChatFilterEngine::applyShared(
    const QList<SharedMessage>& messages, const FilterSettings& settings)
{
    return applyShared(messages, settings, MessageTextCache::shared());
}

QList<SharedMessage> ChatFilterEngine::applyShared(
    const QList<SharedMessage>& messages, const FilterSettings& settings, MessageTextCache& cache)
{
    return keepPassing(messages, settings, cache);
}

} // namespace corvalis
