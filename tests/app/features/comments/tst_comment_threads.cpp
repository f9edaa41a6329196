/*
 * Checks the rules behind the comments list without opening a screen: grouping into threads, the
 * rows shown, filtering, sorting, reply targets, banner texts and the memory of the video window.
 * Most tests build a short feed with the helpers, pass it through the code under test and turn the
 * result into one line of text with shape(), so that a data row can state the whole expected
 * outcome. Order matters in these strings, because feed order is part of what is tested.
 */
#include "app/features/comments/comment_threads.h"
#include "app/features/comments/comments_rules.h"
#include "tests/app/features/comments/comments_test_support.h"

#include <QTest>

using namespace corvalis;
using corvalis::testing::comment;

namespace {

// "A[B,C] D[]": each thread's top and its replies.
QString shape(const QList<CommentThread>& threads)
{
    // A thread without replies keeps its brackets, so "A[] X[]" is two threads and "A[X]" is one.
    QStringList parts;
    for (const CommentThread& t : threads) {
        QStringList replies;
        for (const ChatMessage& r : t.replies)
            replies << r.id;
        parts << t.top.id + QLatin1Char('[') + replies.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return parts.join(QLatin1Char(' '));
}

// "A | Hide replies | B": comment rows by id, toggle rows by what they read.
QString shape(const QList<CommentRow>& rows)
{
    // Toggle rows are rendered with the real toggleLabel(), so the expected strings also fix its
    // wording, including "1 reply" against "3 replies".
    QStringList parts;
    for (const CommentRow& row : rows)
        parts << (row.kind == CommentRow::Kind::comment
                ? row.comment.id
                : CommentDisplay::toggleLabel(row.replyCount, row.repliesShown));
    return parts.join(QStringLiteral(" | "));
}

// Has neither parent id nor parent author, which makes it a top-level comment. Likes left out mean
// uncounted, which is not the same as 0.
ChatMessage top(const QString& id, std::optional<qint64> likes = std::nullopt)
{
    return comment(id, QStringLiteral("Author ") + id, {}, std::nullopt, std::nullopt, likes);
}
// The parent author is spelt the way top() names it, so both details point to the same comment.
ChatMessage replyTo(const QString& id, const QString& parent)
{
    return comment(id, QStringLiteral("Author ") + id, {}, parent, QStringLiteral("Author ") + parent);
}
// A reply that names its parent's author only.
ChatMessage looseReply(const QString& id)
{
    return comment(id, QStringLiteral("Author ") + id, {}, std::nullopt, QStringLiteral("Someone"));
}

// Builds one thread: threadWith(2) is A, r1, r2. The last id therefore equals the number of
// replies.
QList<ChatMessage> threadWith(int replies)
{
    QList<ChatMessage> list { top(QStringLiteral("A")) };
    for (int i = 1; i <= replies; ++i)
        list << replyTo(QStringLiteral("r%1").arg(i), QStringLiteral("A"));
    return list;
}

} // namespace

class TstCommentThreads : public QObject {
    Q_OBJECT
private slots:
    // The rows fix grouping as one pass in feed order: a reply joins the thread before it if its
    // parent is that thread's top, and otherwise starts its own. Nothing is moved afterwards, so B
    // stays alone even when its parent A follows it.
    void threading_data()
    {
        QTest::addColumn<QList<ChatMessage>>("comments");
        QTest::addColumn<QString>("threads");
        QTest::newRow("nothing") << QList<ChatMessage> {} << QString();
        QTest::newRow("replies under their top, then the next top") << QList<ChatMessage> { top("A"),
            replyTo("B", "A"), replyTo("C", "A"), top("D") } << "A[B,C] D[]";
        QTest::newRow("an orphan reply heads its own thread")
            << QList<ChatMessage> { replyTo("B", "A") } << "B[]";
        QTest::newRow("orphans of one missing top each head a thread")
            << QList<ChatMessage> { replyTo("B", "A"), replyTo("C", "A") } << "B[] C[]";
        QTest::newRow("a reply whose parent arrives later")
            << QList<ChatMessage> { replyTo("B", "A"), top("A"), replyTo("C", "A") } << "B[] A[C]";
        QTest::newRow("a reply of another thread after a top")
            << QList<ChatMessage> { top("A"), replyTo("X", "P") } << "A[] X[]";
        QTest::newRow("a reply without parent id joins the thread before it")
            << QList<ChatMessage> { top("A"), looseReply("B") } << "A[B]";
        // The first loose reply has no thread to join and becomes a top. The second then finds
        // that thread and goes under it.
        QTest::newRow("a reply without parent id and no thread yet starts one")
            << QList<ChatMessage> { looseReply("B"), looseReply("C") } << "B[C]";
    }
    void threading()
    {
        QFETCH(QList<ChatMessage>, comments);
        QFETCH(QString, threads);
        QCOMPARE(shape(groupCommentThreads(comments)), threads);
    }

    // Up to three replies start open, four or more start shut, and a flip reverses whichever start
    // applies. The same flip therefore closes a thread of 3 and opens a thread of 4.
    void displayList_data()
    {
        QTest::addColumn<QList<ChatMessage>>("comments");
        QTest::addColumn<bool>("showReplies");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<QString>("rows");
        QTest::newRow("no replies: no toggle") << threadWith(0) << true << false << "A";
        QTest::newRow("1 reply shown") << threadWith(1) << true << false << "A | Hide replies | r1";
        QTest::newRow("1 reply flipped shut") << threadWith(1) << true << true << "A | 1 reply";
        QTest::newRow("3 replies shown")
            << threadWith(3) << true << false << "A | Hide replies | r1 | r2 | r3";
        QTest::newRow("3 replies flipped shut") << threadWith(3) << true << true << "A | 3 replies";
        QTest::newRow("4 replies start shut") << threadWith(4) << true << false << "A | 4 replies";
        QTest::newRow("4 replies flipped open")
            << threadWith(4) << true << true << "A | Hide replies | r1 | r2 | r3 | r4";
        QTest::newRow("5 replies start shut") << threadWith(5) << true << false << "A | 5 replies";
        // The feed is A, r1, r2, D, E. With replies off, both the replies and the toggle rows
        // disappear.
        QTest::newRow("replies off: tops only")
            << (threadWith(2) << top("D") << replyTo("E", "D")) << false << false << "A | D";
        QTest::newRow("replies off ignores flips") << threadWith(4) << false << true << "A";
    }
    void displayList()
    {
        QFETCH(QList<ChatMessage>, comments);
        QFETCH(bool, showReplies);
        QFETCH(bool, flipped);
        QFETCH(QString, rows);
        // Flips are kept by the id of the thread's top, which is "A" in every feed from
        // threadWith().
        const QSet<QString> flips = flipped ? QSet<QString> { QStringLiteral("A") } : QSet<QString> {};
        const QList<CommentThread> threads = groupCommentThreads(comments);
        QCOMPARE(shape(CommentDisplay::rows(threads, showReplies, flips)), rows);
    }

    // The chain keeps feed order through every step; hidden authors and the search are trimmed and
    // lower-cased, and a match on a reply alone heads a thread of its own.
    void chain_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("threads");
        QTest::newRow("everything") << QStringList {} << QString() << QString() << "A[B,C] D[]";
        QTest::newRow("a hidden author's reply goes")
            << QStringList { "bob" } << QString() << QString() << "A[C] D[]";
        // Author " Alice " matches "alice" after trimming and lower-casing. With A gone, B and C
        // still name it as parent but find no such thread, so each heads its own.
        QTest::newRow("a hidden top leaves its replies as threads")
            << QStringList { "alice" } << QString() << QString() << "B[] C[] D[]";
        // The search becomes "video" and matches only "Great video". The text of C is "Agreed",
        // and neither A nor B has the word.
        QTest::newRow("search by text, any case, trimmed")
            << QStringList {} << "  VIDEO " << QString() << "D[]";
        QTest::newRow("search by author name") << QStringList {} << "carol" << QString() << "C[]";
        // Only B contains "thanks". Its parent A is hidden and does not match either, so the reply
        // stands alone.
        QTest::newRow("search and hidden together")
            << QStringList { "alice" } << "thanks" << QString() << "B[]";
        QTest::newRow("a keyword only a reply matches") << QStringList {} << QString() << "thanks"
                                                        << "B[]";
    }
    void chain()
    {
        QFETCH(QStringList, hidden);
        QFETCH(QString, search);
        QFETCH(QString, keyword);
        QFETCH(QString, threads);
        const QList<ChatMessage> feed { comment("A", " Alice ", "Hello everyone"),
            comment("B", "Bob", "@Alice thanks!", QStringLiteral("A"), QStringLiteral(" Alice ")),
            comment("C", "Carol", "Agreed", QStringLiteral("A"), QStringLiteral(" Alice ")),
            comment("D", "Dave", "Great video") };
        OrderedTextSet hiddenAuthors;
        for (const QString& name : hidden)
            hiddenAuthors.insert(name);
        CellConfig cell;
        cell.id = QStringLiteral("c");
        cell.title = QStringLiteral("All comments");
        // Set only when the row has a keyword, so the other rows run with the cell's default.
        if (!keyword.isEmpty())
            cell.keyword = keyword;
        // Filtering comes before threading, which is why a reply can lose its top and still be
        // shown.
        const QList<ChatMessage> kept = CommentsChain::filtered(cell, feed, {}, hiddenAuthors, search);
        QCOMPARE(shape(CommentsChain::threads(cell, kept)), threads);
    }

    // A most-liked cell orders whole threads by their top's likes; uncounted tops come last, ties and the
    // replies keep feed order.
    void mostLikedOrdersThreads()
    {
        // The tops have 5, none, 10, 5 and 0 likes, which covers a tie, a zero and a missing count
        // in one feed.
        const QList<ChatMessage> feed { top("A", 5), replyTo("a1", "A"), replyTo("a2", "A"), top("B"),
            top("C", 10), top("D", 5), top("E", 0), replyTo("e1", "E") };
        CellConfig cell;
        cell.id = QStringLiteral("c");
        cell.title = QStringLiteral("Liked");
        // The default sort is checked first, to show that the change of order below comes from the
        // sort setting alone.
        QCOMPARE(shape(CommentsChain::threads(cell, feed)), QStringLiteral("A[a1,a2] B[] C[] D[] E[e1]"));
        cell.sort = CellSort::mostLiked;
        // C leads with 10, A and D tie at 5 and keep feed order, and E with 0 still ranks above
        // the uncounted B. The replies travel with their tops.
        QCOMPARE(shape(CommentsChain::threads(cell, feed)), QStringLiteral("C[] A[a1,a2] D[] E[e1] B[]"));
    }

    void replyTargets_data()
    {
        QTest::addColumn<ChatMessage>("tapped");
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<QString>("threadTopAuthor");
        QTest::addColumn<QString>("prefill");
        // The name already begins with "@@", yet the prefill has a single "@": "@@Maya" gives
        // "@Maya " while the author is kept unchanged.
        QTest::newRow("a top comment") << comment("T", "@@Maya") << "T"
                                       << "@@Maya"
                                       << "@Maya ";
        // The answer is sent to the top T, but the prefill greets Sam, whose reply was tapped.
        QTest::newRow("a reply goes to its thread's top")
            << comment("R", "Sam", "hi", QStringLiteral("T"), QStringLiteral("@@Maya")) << "T"
            << "@@Maya"
            << "@Sam ";
        // Without a parent id the target falls back to the reply's own id, R, while the thread's
        // author still comes from the parent author name.
        QTest::newRow("a reply without a parent id answers the reply itself")
            << comment("R", "Sam", "hi", std::nullopt, QStringLiteral("Maya")) << "R"
            << "Maya"
            << "@Sam ";
    }
    void replyTargets()
    {
        QFETCH(ChatMessage, tapped);
        QFETCH(QString, parentId);
        QFETCH(QString, threadTopAuthor);
        QFETCH(QString, prefill);
        const ReplyTarget target = ReplyTarget::of(tapped);
        QCOMPARE(target.parentId, parentId);
        QCOMPARE(target.threadTopAuthor, threadTopAuthor);
        QCOMPARE(ReplyTarget::prefill(tapped), prefill);
    }

    void localReplyIdIsStablePerText()
    {
        // The parent id is part of the prefix. The rest depends on the text exactly as given, so "
        // thanks " and "thanks" get different ids.
        const QString id = ReplyTarget::localId(QStringLiteral("Ugx1"), QStringLiteral(" thanks "));
        QVERIFY(id.startsWith(QStringLiteral("local-reply-Ugx1-")));
        QCOMPARE(ReplyTarget::localId(QStringLiteral("Ugx1"), QStringLiteral(" thanks ")), id);
        QVERIFY(ReplyTarget::localId(QStringLiteral("Ugx1"), QStringLiteral("thanks")) != id);
    }

    void bannerAndHeader()
    {
        // While loading, the text counts what has arrived so far. Once loading is over, the second
        // flag decides between "more still to load" and "Showing all".
        QCOMPARE(CommentsTexts::banner(true, true, 40), QStringLiteral("Loading comments… 40 so far"));
        QCOMPARE(CommentsTexts::banner(false, true, 2000),
            QStringLiteral("Showing 2000 comments — more still to load"));
        QCOMPARE(CommentsTexts::banner(false, false, 7),
            QStringLiteral(
                "Showing all 7 comments (with replies). Not live chat — this is the video’s comment "
                "section, filtered."));
        const auto feed = CommentsHeaderState::of(ChatStatus::vodComments, QStringLiteral("v"));
        QVERIFY(feed.videoSwitch && feed.repliesSwitch && feed.participants && feed.flagged && feed.clear);
        // After an error or a used-up quota, clearing is the one control left, so the person can
        // still start over.
        for (ChatStatus status : { ChatStatus::error, ChatStatus::quotaExceeded }) {
            const auto state = CommentsHeaderState::of(status, QString());
            QVERIFY(state.clear && !state.videoSwitch && !state.repliesSwitch && !state.participants
                && !state.flagged);
        }
        const auto idle = CommentsHeaderState::of(ChatStatus::idle, QString());
        QVERIFY(!idle.clear && !idle.flagged);
    }

    // The window opens by itself for each newly resolved video, at the size last chosen; hiding it and
    // loading the same video again leaves it hidden.
    void videoMemory()
    {
        // Starts out hidden, and a resolve without a video id must not open it. The first real
        // video opens at quarter size.
        CommentsVideoMemory memory;
        QCOMPARE(memory.mode(), VideoMode::hidden);
        QVERIFY(!memory.onResolved(QString()));
        QVERIFY(memory.onResolved(QStringLiteral("v1")));
        QCOMPARE(memory.mode(), VideoMode::quarter);
        // Full size is chosen and then hidden by toggle(). Loading v1 again changes nothing, while
        // v2 opens at the remembered full size and not at quarter.
        memory.onModeChanged(VideoMode::full);
        memory.toggle();
        QCOMPARE(memory.mode(), VideoMode::hidden);
        QVERIFY(!memory.onResolved(QStringLiteral("v1")));
        QCOMPARE(memory.mode(), VideoMode::hidden);
        QVERIFY(memory.onResolved(QStringLiteral("v2")));
        QCOMPARE(memory.mode(), VideoMode::full);
        // Closing from the window's own bar keeps the size to come back in.
        memory.onModeChanged(VideoMode::mini);
        // A change to hidden must not replace the remembered size, or the next toggle() would have
        // nothing to come back to.
        memory.onModeChanged(VideoMode::hidden);
        QCOMPARE(memory.remembered(), VideoMode::mini);
        memory.toggle();
        QCOMPARE(memory.mode(), VideoMode::mini);
    }
};

// Used in place of QTEST_MAIN, so main() and the application object are left to the caller. The
// result is 0 when every test passes.
int runCommentThreadTests(int argc, char** argv)
{
    TstCommentThreads tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_comment_threads.moc"
