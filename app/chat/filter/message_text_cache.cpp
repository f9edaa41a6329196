/*
 * Works out facts about a message's text on first request and keeps them in an Entry. entryFor
 * looks in the current generation, then in the previous one, and builds a new Entry only when
 * neither has one that matches the message. The spam and topic tests share the lower-cased text,
 * while the question test and the mentions read the original text.
 */
#include "app/chat/filter/message_text_cache.h"

#include "app/chat/filter/question_detector.h"
#include "app/chat/filter/spam_filter.h"
#include "app/chat/filter/thread_grouper.h"
#include "app/chat/filter/topic_bucketer.h"

namespace corvalis {

MessageTextCache::Entry::Entry(const ChatMessage& m)
    : id_(m.id)
    , text_(m.text)
    , author_(m.authorName)
{
}

namespace {

bool same(const QString& a, const QString& b)
{
    // Copies of one record share their storage, which makes the usual case a pointer comparison.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

bool MessageTextCache::Entry::matches(const ChatMessage& m) const
{
    return same(text_, m.text) && same(author_, m.authorName);
}

const QString& MessageTextCache::Entry::lowerText()
{
    if (!hasLowerText_) {
        lowerText_ = text_.toLower();
        hasLowerText_ = true;
    }
    return lowerText_;
}

const QString& MessageTextCache::Entry::lowerAuthor()
{
    if (!hasLowerAuthor_) {
        lowerAuthor_ = author_.toLower();
        hasLowerAuthor_ = true;
    }
    return lowerAuthor_;
}

bool MessageTextCache::Entry::isSpam()
{
    if (spam_ < 0)
        spam_ = SpamFilter::isSpamLowerCase(lowerText()) ? 1 : 0;
    return spam_ == 1;
}

bool MessageTextCache::Entry::isQuestion()
{
    if (question_ < 0)
        question_ = QuestionDetector::isQuestion(text_) ? 1 : 0;
    return question_ == 1;
}

int MessageTextCache::Entry::bucketIndex()
{
    // -1 is a real answer here (no keyword), so the unset mark has to be another value.
    if (bucket_ == -2)
        bucket_ = static_cast<signed char>(TopicBucketer::bucketIndexForLowerCase(lowerText()));
    return bucket_;
}

const QSet<QString>& MessageTextCache::Entry::mentions()
{
    if (!hasMentions_) {
        mentions_ = ThreadGrouper::mentionsIn(text_);
        hasMentions_ = true;
    }
    return mentions_;
}

MessageTextCache::MessageTextCache(qsizetype generationSize)
    : generationSize_(qMax<qsizetype>(generationSize, 1))
{
}

MessageTextCache::Entry& MessageTextCache::entryFor(const ChatMessage& message)
{
    const QChar* key = message.id.constData();
    auto it = current_.find(key);
    if (it != current_.end()) {
        // The key is the id's address alone, so text and author are checked too; a mismatch
        // replaces the entry, with none of the old answers kept.
        if (!it->matches(message))
            *it = Entry(message);
        return *it;
    }

    // At most two full generations exist at once: with the default 4096 that is 8192 entries.
    if (current_.size() >= generationSize_) {
        previous_ = std::move(current_);
        current_ = QHash<const QChar*, Entry>();
        current_.reserve(generationSize_);
    }
    auto old = previous_.find(key);
    if (old != previous_.end() && old->matches(message)) {
        // Moved out before the erase, which destroys the stored entry; the answers already worked
        // out go along.
        Entry moved = std::move(*old);
        previous_.erase(old);
        return *current_.emplace(key, std::move(moved));
    }
    return *current_.emplace(key, Entry(message));
}

void MessageTextCache::forget(const ChatMessage& message)
{
    // Both generations are cleared, since a previous entry that no longer matched stays behind
    // when a new one is built.
    const QChar* key = message.id.constData();
    current_.remove(key);
    previous_.remove(key);
}

void MessageTextCache::clear()
{
    current_.clear();
    previous_.clear();
}

MessageTextCache& MessageTextCache::shared()
{
    thread_local MessageTextCache cache;
    return cache;
}

} // namespace corvalis
