#pragma once

#include "app/chat/data/chat_message.h"
#include "app/chat/prefs/column_config.h"
#include "app/chat/prefs/named_watch_list.h"
#include "app/chat/prefs/ordered_text_set.h"

#include <QList>
#include <QSet>
#include <QString>

namespace corvalis {

// One thread of a comments cell: a top comment and the replies that follow it, in feed order.
struct CommentThread {
    ChatMessage top;
    QList<ChatMessage> replies;
};

// Threads comments given in feed order, in one pass. A comment starts a new thread when it names no parent
// author, when there is no thread yet, or when its parent id differs from the current top's id; any other
// comment is a reply of the current thread. So a reply whose top comment was filtered out heads a thread of
// its own, and a reply without a parent id joins the thread before it.
QList<CommentThread> groupCommentThreads(const QList<ChatMessage>& comments);

// Threads ordered by their top comment's like count, most first; a top without a count comes after every
// counted one, equal counts keep their order, and the replies stay under their top as they were.
QList<CommentThread> orderThreadsByLikes(QList<CommentThread> threads);

// One row of a comments cell: a comment, or the toggle that shows or hides a thread's replies.
struct CommentRow {
    enum class Kind { comment, toggle };
    Kind kind = Kind::comment;
    ChatMessage comment; // a comment row's comment
    QString threadId; // a toggle row's top-comment id
    int replyCount = 0;
    bool repliesShown = false;
};

struct CommentDisplay {
    // A thread of one to three replies shows them until flipped; a longer one only while flipped.
    static bool repliesShown(int replyCount, bool flipped);
    // The rows thread by thread: the top comment, then (with replies on and at least one reply) the toggle
    // and, when shown, the replies. With replies off, top comments only.
    static QList<CommentRow> rows(
        const QList<CommentThread>& threads, bool showReplies, const QSet<QString>& flippedThreads);
    // "Hide replies" while shown, else "1 reply" or "<n> replies".
    static QString toggleLabel(int replyCount, bool shown);
};

// What a comments cell shows, from all of the session's comments in feed order.
struct CommentsChain {
    // The members of the cell's watch list: only for the watch-list lens with a list named, and none when
    // no list has that id.
    static QStringList members(const CellConfig& cell, const QList<NamedWatchList>& lists);
    // The cell's watch-list members, the filter engine with the cell's settings, then the hidden authors
    // (trimmed, lower-cased) and the search text (trimmed, lower-cased; matched against the lower-cased
    // author and text). Feed order is kept.
    static QList<ChatMessage> filtered(const CellConfig& cell, const QList<ChatMessage>& comments,
        const QList<NamedWatchList>& lists, const OrderedTextSet& hiddenAuthors, const QString& search);
    // The filtered comments threaded, ordered by likes for a most-liked cell.
    static QList<CommentThread> threads(const CellConfig& cell, const QList<ChatMessage>& filtered);
};

} // namespace corvalis
