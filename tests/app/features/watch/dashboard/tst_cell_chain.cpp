// The cell's filter chain and its follow state, without widgets.
#include "app/features/watch/dashboard/cell_chain.h"
#include "app/features/watch/dashboard/prepared_feed.h"
#include "tests/app/message_list/widgets_test_support.h"

#include <QRandomGenerator>
#include <QTest>

using namespace corvalis;
using corvalis::testing::Msg;

namespace {

// One message of each kind a cell tells apart.
QList<ChatMessage> fixedFeed()
{
    // The expected ids in chain_data depend on these exact texts, names and like counts, and on
    // their order. A new message has to be added to the expectation of each row that lets it
    // through.
    return {
        Msg("q1", "Ana", "how do I join the raffle?"),
        Msg("o1", "Owner", "welcome everyone").owner(),
        Msg("m1", "Mod", "be nice in chat").mod(),
        Msg("p1", "Payer", "thanks for the stream").superChat(QStringLiteral("$5.00")),
        Msg("w1", "Bob", "greetings from Bob's place"),
        Msg("s1", "Spammer", "lol"),
        Msg("t1", "Cat", "@Ana great point about the Raffle"),
        Msg("t2", "Ana", "the raffle is open now"),
        Msg("l1", "Dan", "like this one").likes(5),
        Msg("l2", "Eve", "and like this one more").likes(9),
    };
}

// Members are in lower case while the feed has "Bob" and "Eve", so a match shows that the case of
// the author's name does not count.
QList<NamedWatchList> lists()
{
    NamedWatchList regulars;
    regulars.id = QStringLiteral("regulars");
    regulars.name = QStringLiteral("Regulars");
    regulars.members = { QStringLiteral("bob"), QStringLiteral("eve") };
    return { regulars };
}

CellConfig cellOf(ChatLens lens)
{
    CellConfig cell;
    cell.id = QStringLiteral("c");
    cell.title = QStringLiteral("Cell");
    cell.lens = lens;
    return cell;
}

// Keeps the order of the messages, so comparing two id lists checks the sorting as well as the
// filtering.
QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList out;
    for (const ChatMessage& m : messages)
        out.append(m.id);
    return out;
}

QStringList ids(const QList<SharedMessage>& messages) { return ids(SharedMessage::unwrap(messages)); }

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills a table, and the
// slot of the same name without that ending runs once for each row, reading its columns with
// QFETCH.
class TstCellChain : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a cell's settings, the filters shared by the whole feed (hidden names,
    // search, topics) and the ids that must remain, in order. Rows mostly change one setting, so a
    // failing row points at one stage of the chain.
    void chain_data()
    {
        QTest::addColumn<CellConfig>("cell");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSet<QString>>("topics");
        QTest::addColumn<QStringList>("expected");

        const QStringList everyone { "q1", "o1", "m1", "p1", "w1", "s1", "t1", "t2", "l1", "l2" };
        const QSet<QString> none;
        QTest::newRow("all") << cellOf(ChatLens::all) << QStringList() << QString() << none << everyone;
        // Only q1 is phrased as a question; t1 and t2 talk about the raffle too but must not pass.
        QTest::newRow("questions") << cellOf(ChatLens::questions) << QStringList() << QString() << none
                                   << QStringList { "q1" };
        QTest::newRow("owner") << cellOf(ChatLens::owner) << QStringList() << QString() << none
                               << QStringList { "o1" };
        QTest::newRow("mods") << cellOf(ChatLens::moderators) << QStringList() << QString() << none
                              << QStringList { "m1" };
        QTest::newRow("owner and mods") << cellOf(ChatLens::ownerAndMods) << QStringList() << QString()
                                        << none << QStringList { "o1", "m1" };
        QTest::newRow("paid and members")
            << cellOf(ChatLens::paidAndMembers) << QStringList() << QString() << none << QStringList { "p1" };

        CellConfig watch = cellOf(ChatLens::watchList);
        watch.watchListId = QStringLiteral("regulars");
        // Bob wrote w1 and Eve wrote l2; both stay in feed order.
        QTest::newRow("watch list") << watch << QStringList() << QString() << none
                                    << QStringList { "w1", "l2" };
        CellConfig deleted = watch;
        // No list has this id. The cell must then come out empty and not fall back to showing
        // everyone.
        deleted.watchListId = QStringLiteral("gone");
        QTest::newRow("watch list deleted: no members")
            << deleted << QStringList() << QString() << none << QStringList();
        // Members are only read for the watch-list lens.
        CellConfig allWithList = cellOf(ChatLens::all);
        allWithList.watchListId = QStringLiteral("regulars");
        QTest::newRow("list ignored by another lens")
            << allWithList << QStringList() << QString() << none << everyone;

        CellConfig spam = cellOf(ChatLens::all);
        spam.hideSpam = true;
        QStringList noSpam = everyone;
        noSpam.removeAll("s1");
        QTest::newRow("hide spam") << spam << QStringList() << QString() << none << noSpam;

        // Hiding goes by author: Ana's q1 and t2 go, but t1 stays although its text mentions her.
        QTest::newRow("hidden author everywhere")
            << cellOf(ChatLens::all) << QStringList { "ana" } << QString() << none
            << QStringList { "o1", "m1", "p1", "w1", "s1", "t1", "l1", "l2" };
        // The only question is Ana's, so hiding her leaves the lens with nothing.
        QTest::newRow("hidden author and a lens")
            << cellOf(ChatLens::questions) << QStringList { "ana" } << QString() << none << QStringList();

        QTest::newRow("search text, any case, trimmed")
            << cellOf(ChatLens::all) << QStringList() << QStringLiteral("  RAFFLE ") << none
            << QStringList { "q1", "t1", "t2" };
        QTest::newRow("search by author name") << cellOf(ChatLens::all) << QStringList()
                                               << QStringLiteral("bOb") << none << QStringList { "w1" };
        // "ev" is found in the text of o1 ("everyone") and in the author name of l2 ("Eve"), so
        // both places are searched even for a short term.
        QTest::newRow("two-letter search still filters")
            << cellOf(ChatLens::all) << QStringList() << QStringLiteral("Ev") << none
            << QStringList { "o1", "l2" };
        // Spaces alone trim to nothing, which must count as no search and not as a search for
        // spaces.
        QTest::newRow("blank search keeps all")
            << cellOf(ChatLens::all) << QStringList() << QStringLiteral("   ") << none << everyone;

        CellConfig author = cellOf(ChatLens::all);
        // The spaces around the name must be ignored, or no author would match.
        author.authorName = QStringLiteral(" Ana ");
        QTest::newRow("author, own messages")
            << author << QStringList() << QString() << none << QStringList { "q1", "t2" };
        // Mentions add t1, Cat's message to "@Ana", at its place in the feed and not after Ana's
        // own messages.
        author.authorMentions = true;
        QTest::newRow("author with mentions")
            << author << QStringList() << QString() << none << QStringList { "q1", "t1", "t2" };
        // The author filter leaves q1, t1 and t2, and of these only t1 contains "point": the
        // filters narrow each other.
        QTest::newRow("author with mentions and a search")
            << author << QStringList() << QStringLiteral("point") << none << QStringList { "t1" };

        CellConfig keyword = cellOf(ChatLens::all);
        keyword.keyword = QStringLiteral("JOIN");
        QTest::newRow("keyword") << keyword << QStringList() << QString() << none << QStringList { "q1" };

        QTest::newRow("one topic") << cellOf(ChatLens::all) << QStringList() << QString()
                                   << QSet<QString> { "raffle" } << QStringList { "q1", "t1", "t2" };
        // Several topics widen the result: "welcome" adds o1 to the three raffle messages.
        QTest::newRow("either topic")
            << cellOf(ChatLens::all) << QStringList() << QString() << QSet<QString> { "raffle", "welcome" }
            << QStringList { "q1", "o1", "t1", "t2" };
        // A topic and a search narrow each other: three messages are about the raffle, but only t2
        // also has "open".
        QTest::newRow("topic and search") << cellOf(ChatLens::all) << QStringList() << QStringLiteral("open")
                                          << QSet<QString> { "raffle" } << QStringList { "t2" };

        CellConfig liked = cellOf(ChatLens::all);
        liked.sort = CellSort::mostLiked;
        // l2 has 9 likes and l1 has 5. The others are tied without likes, and ties must keep feed
        // order, so the sort has to be stable.
        QTest::newRow("most liked first, the rest in feed order")
            << liked << QStringList() << QString() << none
            << QStringList { "l2", "l1", "q1", "o1", "m1", "p1", "w1", "s1", "t1", "t2" };
        CellConfig likedWatch = watch;
        likedWatch.sort = CellSort::mostLiked;
        // The list lets through w1 and l2, and the 9 likes of l2 then put it first.
        QTest::newRow("sort after the filters")
            << likedWatch << QStringList() << QString() << none << QStringList { "l2", "w1" };
    }

    void chain()
    {
        QFETCH(CellConfig, cell);
        QFETCH(QStringList, hidden);
        QFETCH(QString, search);
        QFETCH(QSet<QString>, topics);
        QFETCH(QStringList, expected);

        PreparedFeed feed;
        // The filters shared by all cells go in here, once per feed; the cell's own settings and
        // the watch lists are applied by visible, which reads the prepared result.
        feed.prepare(fixedFeed(), OrderedTextSet(hidden), search, topics);
        QCOMPARE(ids(CellChain::visible(cell, feed, lists())), expected);
    }

    // Highlighting is stricter than filtering: a search needs at least three letters after
    // trimming, though two already filter the feed.
    void highlightTerms_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QSet<QString>>("topics");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("nothing") << QString() << QSet<QString>() << QStringList();
        QTest::newRow("search, trimmed and lower-cased")
            << QStringLiteral("  RaFfle ") << QSet<QString>() << QStringList { "raffle" };
        // Four characters as typed but two once trimmed, so the length has to be measured after
        // trimming.
        QTest::newRow("two letters filter but do not highlight")
            << QStringLiteral(" ab ") << QSet<QString>() << QStringList();
        QTest::newRow("three letters highlight")
            << QStringLiteral("abc") << QSet<QString>() << QStringList { "abc" };
        QTest::newRow("topics, then the search")
            << QStringLiteral("hello") << QSet<QString> { "raffle" } << QStringList { "raffle", "hello" };
    }

    void highlightTerms()
    {
        QFETCH(QString, search);
        QFETCH(QSet<QString>, topics);
        QFETCH(QStringList, terms);
        PreparedFeed feed;
        feed.prepare(fixedFeed(), {}, search, topics);
        QCOMPARE(feed.highlightTerms(), terms);
    }

    // At the cap the feed keeps its length while messages still arrive; numbering by arrival tells them.
    void arrivalsAtTheCap()
    {
        QList<ChatMessage> feed;
        for (int i = 0; i < 4; ++i)
            feed.append(Msg("", "A", "x"));
        // Each message needs its own id, as arrival numbers are looked up per message.
        for (int i = 0; i < 4; ++i)
            feed[i].id = QStringLiteral("a%1").arg(i);
        PreparedFeed prepared;
        prepared.prepare(feed, {}, {}, {});
        // Numbers start at 1, so four messages end at 4 and 0 is left to mean "not known".
        QCOMPARE(prepared.newestArrival(), quint64(4));
        const quint64 third = prepared.arrivalOf(feed[2]);

        // Two new at the end, the two oldest gone: same length.
        QList<ChatMessage> next = feed.mid(2);
        // The feed goes from a0 a1 a2 a3 to a2 a3 b0 b1. The two that stay keep their numbers, and
        // the new ones get 5 and 6.
        next.append(Msg("b0", "A", "x"));
        next.append(Msg("b1", "A", "x"));
        prepared.prepare(next, {}, {}, {});
        QCOMPARE(prepared.feed().size(), feed.size());
        QCOMPARE(prepared.arrivalOf(next[0]), third);
        QCOMPARE(prepared.newestArrival(), quint64(6));
        QCOMPARE(prepared.arrivalOf(next[3]), quint64(6));
        // A copy of the record, not sharing its storage, still finds its number.
        ChatMessage copy = next[2];
        // Builds the id in a new buffer, so the lookup has to compare the text of the id and not
        // where it is stored.
        copy.id = QString::fromUtf8("b0");
        QCOMPARE(prepared.arrivalOf(copy), quint64(5));
        QCOMPARE(prepared.arrivalOf(Msg("zz", "A", "x")), quint64(0));
    }

    // A feed at its cap that loses its oldest and gains a page on every poll, with now and then a change of
    // another kind (a record rebuilt with new content, a reply placed mid-feed, the search typed, a name
    // hidden, a watch list edited): a cell that carries its last result over shows exactly what the whole
    // chain shows, and counts the same new arrivals.
    void incrementalEqualsFullAcrossTrims_data()
    {
        QTest::addColumn<CellConfig>("cell");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("hidden");

        QTest::newRow("all") << cellOf(ChatLens::all) << QString() << QStringList();
        QTest::newRow("all, searched") << cellOf(ChatLens::all) << QStringLiteral("raffle") << QStringList();
        // Hidden names are given in lower case here, while the messages say "Viewer 3".
        QTest::newRow("questions, a name hidden")
            << cellOf(ChatLens::questions) << QString() << QStringList { "viewer 3" };
        CellConfig spam = cellOf(ChatLens::all);
        spam.hideSpam = true;
        QTest::newRow("no spam") << spam << QString() << QStringList();
        CellConfig keyword = cellOf(ChatLens::ownerAndMods);
        keyword.keyword = QStringLiteral("Raffle");
        QTest::newRow("staff with a keyword") << keyword << QString() << QStringList();
        CellConfig watch = cellOf(ChatLens::watchList);
        watch.watchListId = QStringLiteral("regulars");
        QTest::newRow("watch list") << watch << QString() << QStringList();
        CellConfig person = cellOf(ChatLens::all);
        person.authorName = QStringLiteral("Viewer 2");
        person.authorMentions = true;
        QTest::newRow("one person and mentions") << person << QString() << QStringList();
        CellConfig liked = cellOf(ChatLens::all);
        liked.sort = CellSort::mostLiked;
        QTest::newRow("most liked") << liked << QString() << QStringList();
    }

    void incrementalEqualsFullAcrossTrims()
    {
        QFETCH(CellConfig, cell);
        QFETCH(QString, search);
        QFETCH(QStringList, hidden);

        const QStringList texts { "how do I join the raffle?", "lol", "@Viewer 2 the raffle is open",
            "hello everyone", "what a play", "RAFFLE time", "gg" };
        // Runs on through the whole test, so an id is never used twice, even after its message has
        // been trimmed.
        int serial = 0;
        auto message = [&] {
            const int n = serial++;
            ChatMessage m;
            m.id = QStringLiteral("m%1").arg(n);
            // All fields follow from n, so each run sees the same feed. For example, n = 20 gives
            // m20 from Viewer 6 saying "gg", a moderator with 2 likes.
            m.authorName = QStringLiteral("Viewer %1").arg(n % 7);
            m.text = texts[n % texts.size()];
            m.authorIsModerator = n % 5 == 0;
            if (n % 4 == 0)
                m.likeCount = n % 9;
            return m;
        };
        constexpr int cap = 40;
        QList<ChatMessage> feed;
        for (int i = 0; i < cap; ++i)
            feed.append(message());
        QList<NamedWatchList> watchLists = lists();
        // Replaces the members from lists(), who do not occur among the "Viewer" names of this
        // feed.
        watchLists[0].members = { QStringLiteral("viewer 1"), QStringLiteral("viewer 4") };

        // These two live through all the steps and so have earlier results to carry over. The
        // fresh feed made inside the loop has none, which makes it the reference.
        PreparedFeed prepared;
        IncrementalCellChain chain;
        QString typed = search;
        quint64 seen = 0;
        int incrementalSteps = 0;
        for (int step = 0; step < 30; ++step) {
            if (step == 9) {
                // A record rebuilt with new content, keeping its id.
                feed[cap / 2].text = QStringLiteral("edited: how is the raffle drawn?");
                // Far above the other like counts, which stay below 9, so in the most-liked cell
                // the edited record also has to move to the top.
                feed[cap / 2].likeCount = 99;
            } else if (step == 14) {
                // A reply placed after its parent, mid-feed.
                ChatMessage reply = message();
                reply.parentAuthorName = QStringLiteral("Viewer 2");
                // Inserted at index 13 and at 12 once the first message is gone. It is the newest
                // arrival without being at the end, so new messages cannot be told by position
                // alone.
                feed.insert(cap / 3, reply);
                feed.removeFirst();
            } else if (step == 19) {
                // Turns the search over: rows that began with one lose it, the others start
                // searching for "hello". Either way, results kept from the old search no longer
                // hold.
                typed = typed.isEmpty() ? QStringLiteral("hello") : QString();
            } else if (step == 23) {
                // The feed itself does not change in this step, so the chain has to notice the
                // edited list by itself.
                watchLists[0].members.append(QStringLiteral("viewer 5"));
            } else if (step == 26) {
                hidden.append(QStringLiteral("viewer 6"));
            } else if (step > 0) {
                // The usual poll: a page of new messages, the oldest trimmed to keep the cap.
                const int page = 1 + step % 6;
                // Pages hold 1 to 6 messages: step 5 brings 6 and step 6 brings 1. As many are
                // removed as are added, so the length stays at 40.
                feed.remove(0, page);
                for (int i = 0; i < page; ++i)
                    feed.append(message());
            }
            prepared.prepare(feed, OrderedTextSet(hidden), typed, {});

            PreparedFeed fresh;
            fresh.prepare(feed, OrderedTextSet(hidden), typed, {});
            // Checks the shared filters first, so that a difference there is not mistaken for one
            // in the cell's chain.
            QCOMPARE(ids(prepared.kept()), ids(fresh.kept()));

            qsizetype appended = 0;
            // Sets appended to the number of rows at the end of filtered() that the chain reports
            // as new.
            const QList<SharedMessage> visible = chain.update(cell, prepared, watchLists, &appended);
            QCOMPARE(ids(visible), ids(CellChain::visible(cell, fresh, watchLists)));
            if (!chain.lastWasFull())
                ++incrementalSteps;

            // Only what the chain reports as new can be newer than what was seen before.
            int arrivedAll = 0;
            // Counts over the visible rows, where sorting may have put a new message anywhere.
            for (const SharedMessage& m : visible)
                arrivedAll += prepared.arrivalOf(*m) > seen ? 1 : 0;
            int arrivedNew = 0;
            const QList<SharedMessage>& filtered = chain.filtered();
            // Counts over the reported tail only. If a new message lay outside it, this count
            // would be smaller than the one over all visible rows.
            for (qsizetype i = filtered.size() - appended; i < filtered.size(); ++i)
                arrivedNew += prepared.arrivalOf(*filtered[i]) > seen ? 1 : 0;
            QCOMPARE(arrivedNew, arrivedAll);
            // Moved on only after both counts, which need the newest number of the step before.
            seen = prepared.newestArrival();
        }
        // Most polls took the short way.
        QVERIFY2(incrementalSteps >= 20, qPrintable(QString::number(incrementalSteps)));
    }

    // A most-liked cell over a long session of small pages: the steps the chain reports, taken on its last
    // result, give its new one, which is the whole chain's, and most pages take that short way.
    void mostLikedEditsReplayTheOrder_data()
    {
        // likeValues is the exclusive upper bound of a like count, and likedOneIn gives the odds
        // of drawing one: 3 and 2 mean that about half the messages draw 0, 1 or 2.
        QTest::addColumn<int>("likeValues");
        QTest::addColumn<int>("likedOneIn");
        QTest::addColumn<QString>("search");

        // Many equal counts test the order among ties, which an insertion in the wrong place would
        // break.
        QTest::newRow("few like counts, many ties") << 3 << 2 << QString();
        QTest::newRow("wide like counts") << 5000 << 3 << QString();
        QTest::newRow("mostly unliked") << 20 << 9 << QString();
        QTest::newRow("searched") << 4 << 2 << QStringLiteral("raffle");
    }

    void mostLikedEditsReplayTheOrder()
    {
        QFETCH(int, likeValues);
        QFETCH(int, likedOneIn);
        QFETCH(QString, search);

        // The fixed seed gives the same messages and page sizes on each run, so a failure can be
        // repeated.
        QRandomGenerator rng(11);
        int serial = 0;
        auto message = [&] {
            ChatMessage m;
            m.id = QStringLiteral("m%1").arg(serial++);
            m.authorName = QStringLiteral("Viewer %1").arg(rng.bounded(9));
            m.text = rng.bounded(3) == 0 ? QStringLiteral("the raffle?") : QStringLiteral("hello");
            if (rng.bounded(likedOneIn) == 0)
                m.likeCount = rng.bounded(likeValues);
            return m;
        };
        constexpr int cap = 120;
        QList<ChatMessage> feed;
        for (int i = 0; i < cap; ++i)
            feed.append(message());
        CellConfig cell = cellOf(ChatLens::all);
        cell.sort = CellSort::mostLiked;

        PreparedFeed prepared;
        IncrementalCellChain chain;
        QList<SharedMessage> previous;
        int edits = 0;
        constexpr int steps = 400;
        for (int step = 0; step < steps; ++step) {
            if (step > 0) {
                // A page of 0 to 30 new messages; the oldest trimmed to keep the cap.
                const int page = int(rng.bounded(31));
                for (int i = 0; i < page; ++i)
                    feed.append(message());
                // The feed starts at the cap, so a page of 30 takes it to 150 and the 30 oldest
                // go. A page of 0 leaves it as it was.
                if (feed.size() > cap)
                    feed.remove(0, feed.size() - cap);
            }
            prepared.prepare(feed, OrderedTextSet(), search, {});
            const QList<SharedMessage> visible = chain.update(cell, prepared, lists());

            PreparedFeed fresh;
            fresh.prepare(feed, OrderedTextSet(), search, {});
            // Checked at each step, whether or not the chain reports an edit.
            QCOMPARE(ids(visible), ids(CellChain::visible(cell, fresh, lists())));

            if (const auto& edit = chain.lastEdit()) {
                ++edits;
                QList<SharedMessage> replayed = previous;
                // Removed rows are positions in the previous result, so they are taken out from
                // the last to the first; otherwise each removal would shift the ones still to
                // come.
                for (qsizetype i = edit->removed.size() - 1; i >= 0; --i)
                    replayed.remove(edit->removed.at(i));
                // Inserted rows are positions in the new result, taken in the order listed. Say A
                // B C loses rows 0 and 2, leaving B; X put in at 0 and Y at 2 then give X B Y.
                for (int row : edit->inserted)
                    replayed.insert(row, visible.at(row));
                QCOMPARE(ids(replayed), ids(visible));
                // Equal ids are not enough: the rows carried over must also compare equal as
                // messages to those in the new result.
                for (qsizetype i = 0; i < visible.size(); ++i)
                    QVERIFY(replayed.at(i) == visible.at(i));
            }
            // The next edit is relative to this result, so it is kept even when this step reported
            // none.
            previous = visible;
        }
        // At least 360 of the 400 steps must report an edit, which leaves room for the first build
        // and some full runs.
        QVERIFY2(edits >= steps * 9 / 10, qPrintable(QString::number(edits)));
    }

    // Walks one state object through a cell's life, so each check depends on the calls before it.
    // afterBuild takes the number of rows shown, the number of new arrivals and whether the cell
    // sorts by likes.
    void followState()
    {
        CellFollowState state;
        using Step = CellFollowState::Step;
        // Nothing shown: the first jump waits for rows.
        QCOMPARE(state.afterBuild(0, 0, false), Step::none);
        QVERIFY(state.initialJumpPending());
        QCOMPARE(state.afterBuild(5, 5, false), Step::jumpToEnd);
        QVERIFY(!state.initialJumpPending());
        // Following: arrivals jump, nothing is counted.
        QCOMPARE(state.afterBuild(5, 2, false), Step::jumpToEnd);
        QCOMPARE(state.unseen(), 0);
        // Stands for the user scrolling up: leaving the end stops the following.
        state.atEndChanged(false);
        QVERIFY(!state.following());
        // Away from the end: arrivals are counted even when the count stays (the feed is at its cap).
        QCOMPARE(state.afterBuild(5, 3, false), Step::addUnseen);
        // Seven arrivals with only five rows shown: the unseen count adds up arrivals, 3 + 7 = 10,
        // and is not limited by the rows.
        QCOMPARE(state.afterBuild(5, 7, false), Step::addUnseen);
        QCOMPARE(state.unseen(), 10);
        // Fewer rows and no arrivals: the step is none, and the 10 already counted stay.
        QCOMPARE(state.afterBuild(4, 0, false), Step::none);
        QCOMPARE(state.unseen(), 10);
        // Reaching the end again does two things at once: it turns following back on and clears
        // the count.
        state.atEndChanged(true);
        QVERIFY(state.following());
        QCOMPARE(state.unseen(), 0);
        state.atEndChanged(false);
        // Leaves one message unseen, so that resume has something to clear.
        state.afterBuild(4, 1, false);
        state.resume();
        QVERIFY(state.following());
        QCOMPARE(state.unseen(), 0);
    }

    // With the third argument true, the newest message need not be at the end, so a build neither
    // jumps nor counts.
    void mostLikedNeverJumpsNorCounts()
    {
        CellFollowState state;
        using Step = CellFollowState::Step;
        QCOMPARE(state.afterBuild(5, 5, true), Step::none);
        state.atEndChanged(false);
        QCOMPARE(state.afterBuild(9, 4, true), Step::none);
        QCOMPARE(state.unseen(), 0);
        // The row count is still recorded, though the build asked for no step.
        QCOMPARE(state.lastCount(), 9);
        // Its first jump stayed pending: switched to newest, the next build jumps.
        QVERIFY(state.initialJumpPending());
        // Jumps without any arrivals and although the view had left the end: a pending first jump
        // comes before both.
        QCOMPARE(state.afterBuild(9, 0, false), Step::jumpToEnd);
    }
};

// Returns the result of qExec, which is zero when no test failed.
int runCellChainTests(int argc, char** argv)
{
    TstCellChain tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_cell_chain.moc"
