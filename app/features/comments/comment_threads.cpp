/*
 * Turns a flat, feed-ordered comment list into the rows a comments cell shows.
 * CommentsChain::filtered() narrows the list, CommentsChain::threads() groups it and may order it
 * by likes, and CommentDisplay::rows() flattens the threads again with toggle rows between.
 * Grouping compares a comment with the thread just before it, so filtering must keep feed order
 * and ordering by likes has to come after grouping. The functions hold no state of their own; the
 * lower-cased author and text come from the shared MessageTextCache.
 */
#include "app/features/comments/comment_threads.h"

#include "app/chat/filter/chat_filter_engine.h"
#include "app/chat/filter/message_text_cache.h"

#include <algorithm>
#include <vector>

namespace corvalis {

QList<CommentThread> groupCommentThreads(const QList<ChatMessage>& comments)
{
    QList<CommentThread> threads;
    std::optional<CommentThread> current;
    for (const ChatMessage& m : comments) {
        // !current is tested before current->top is read. With parent authors set on the replies,
        // A, r1 (parent A), r2 (parent B), r3 (parent B) gives A with r1, then r2 alone, then r3
        // alone: r3's parent id is compared with r2's own id, not with r2's parent.
        const bool startsThread
            = !m.parentAuthorName || !current || (m.parentId && *m.parentId != current->top.id);
        if (startsThread) {
            if (current)
                threads.append(std::move(*current));
            current = CommentThread { m, {} };
        } else {
            current->replies.append(m);
        }
    }
    // The loop appends a thread when the next one starts, so the last is still open here; empty
    // input leaves nothing to append.
    if (current)
        threads.append(std::move(*current));
    return threads;
}

QList<CommentThread> orderThreadsByLikes(QList<CommentThread> threads)
{
    std::stable_sort(threads.begin(), threads.end(), [](const CommentThread& a, const CommentThread& b) {
        // A missing count becomes -1, below a real 0: likes of 5, none, 0 come out as 5, 0, none.
        return a.top.likeCount.value_or(-1) > b.top.likeCount.value_or(-1);
    });
    return threads;
}

bool CommentDisplay::repliesShown(int replyCount, bool flipped)
{
    if (replyCount <= 0)
        return false;
    // The flip is what is remembered, not the visibility, so growth can reverse it: a flipped
    // thread is hidden at 3 replies and shown at 4.
    return replyCount <= 3 ? !flipped : flipped;
}

QList<CommentRow> CommentDisplay::rows(
    const QList<CommentThread>& threads, bool showReplies, const QSet<QString>& flippedThreads)
{
    QList<CommentRow> rows;
    rows.reserve(threads.size());
    for (const CommentThread& thread : threads) {
        rows.append(CommentRow { CommentRow::Kind::comment, thread.top, {}, 0, false });
        if (!showReplies || thread.replies.isEmpty())
            continue;
        const int count = int(thread.replies.size());
        const bool shown = repliesShown(count, flippedThreads.contains(thread.top.id));
        rows.append(CommentRow { CommentRow::Kind::toggle, {}, thread.top.id, count, shown });
        if (!shown)
            continue;
        for (const ChatMessage& reply : thread.replies)
            rows.append(CommentRow { CommentRow::Kind::comment, reply, {}, 0, false });
    }
    return rows;
}

QString CommentDisplay::toggleLabel(int replyCount, bool shown)
{
    if (shown)
        return QStringLiteral("Hide replies");
    return QString::number(replyCount)
        + (replyCount == 1 ? QStringLiteral(" reply") : QStringLiteral(" replies"));
}

QStringList CommentsChain::members(const CellConfig& cell, const QList<NamedWatchList>& lists)
{
    if (cell.lens != ChatLens::watchList || !cell.watchListId)
        return {};
    for (const NamedWatchList& list : lists) {
        if (list.id == *cell.watchListId)
            return list.members;
    }
    return {};
}

QList<ChatMessage> CommentsChain::filtered(const CellConfig& cell, const QList<ChatMessage>& comments,
    const QList<NamedWatchList>& lists, const OrderedTextSet& hiddenAuthors, const QString& search)
{
    MessageTextCache& cache = MessageTextCache::shared();
    const QList<ChatMessage> passed
        = ChatFilterEngine::apply(comments, cell.toFilterSettings(members(cell, lists)), cache);
    // A search of spaces alone becomes empty and filters nothing.
    const QString query = search.trimmed().toLower();
    if (hiddenAuthors.isEmpty() && query.isEmpty())
        return passed;
    QList<ChatMessage> kept;
    kept.reserve(passed.size());
    for (const ChatMessage& m : passed) {
        MessageTextCache::Entry& facts = cache.entryFor(m);
        // Hidden names are stored trimmed and lower-cased.
        if (!hiddenAuthors.isEmpty() && hiddenAuthors.contains(facts.lowerAuthor().trimmed()))
            continue;
        if (!query.isEmpty() && !facts.lowerAuthor().contains(query) && !facts.lowerText().contains(query))
            continue;
        kept.append(m);
    }
    // When nothing was dropped, handing back the filter's own list keeps its storage shared
    // instead of holding a second copy.
    return kept.size() == passed.size() ? passed : kept;
}

QList<CommentThread> CommentsChain::threads(const CellConfig& cell, const QList<ChatMessage>& filtered)
{
    QList<CommentThread> threads = groupCommentThreads(filtered);
    // Threading needs feed order, so a most-liked cell orders whole threads afterwards.
    if (cell.sort == CellSort::mostLiked)
        threads = orderThreadsByLikes(std::move(threads));
    return threads;
}

} // namespace corvalis
