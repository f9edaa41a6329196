// Columns and cells over a live chat session, offscreen.
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/features/watch/dashboard/dashboard.h"
#include "app/message_list/menu_row.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "dashboard_test_support.h"
#include "hollin_design/hollin_label.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QToolButton>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The defaults describe the plain case, all messages, newest first, at full height, so a test
// names only what it varies. The id is part of the title too, which keeps several cells in one
// column apart.
CellConfig cell(
    const QString& id, ChatLens lens = ChatLens::all, double height = 1.0, CellSort sort = CellSort::newest)
{
    CellConfig c;
    c.id = id;
    c.title = QStringLiteral("Cell ") + id;
    c.lens = lens;
    c.heightFactor = height;
    c.sort = sort;
    return c;
}

// The width is fixed at 300 px because the height of a message row depends on it, and with that
// the scroll positions the tests compare.
ColumnConfig column(const QString& id, QList<CellConfig> cells)
{
    return ColumnConfig { id, 300, std::move(cells) };
}

// A dashboard filling the session's window.
Dashboard* dashboardIn(Session& s, QList<ColumnConfig> columns)
{
    // The window is the parent and owns the board. The board gets a fixed size before its columns,
    // so rows wrap the same way in each test and a list has a known height to scroll in.
    auto* board = new Dashboard(s.controller, *s.store, s.clock, &s.window);
    board->setGeometry(0, 0, 1000, 800);
    board->setColumns(std::move(columns));
    board->show();
    s.board = board;
    s.settle();
    return board;
}

// Needs a board with at least one column that has at least one cell, since first() on an empty
// list is not allowed. The pointer stays usable only while that column and cell remain on the
// board.
ChatCell* firstCell(Dashboard* board) { return board->columns().first()->cells().first(); }

// A varied live chat: questions, staff, members, paid messages, likes, a keyword, replies to people.
QList<ChatMessage> variedPage(int& serial, int count, QRandomGenerator& rng)
{
    // "serial" is advanced through the reference, so the next page continues the ids of this one
    // and no id comes twice.
    QList<ChatMessage> page;
    for (int i = 0; i < count; ++i, ++serial) {
        ChatMessage m = numberedMessage(serial);
        m.authorName = QStringLiteral("Viewer %1").arg(rng.bounded(40));
        // One draw decides the kind, so a message is a question, from staff or a member, paid, or
        // a reply, but not two of these. Six of the twelve values leave it plain, which gives the
        // filters something to leave out.
        const quint32 kind = rng.bounded(12);
        if (kind == 0)
            m.text += QStringLiteral(" — when is the raffle?");
        m.authorIsOwner = kind == 1;
        m.authorIsModerator = kind == 2;
        m.authorIsMember = kind == 3;
        if (kind == 4) {
            m.eventKind = ChatEventKind::superChat;
            m.paidAmount = QStringLiteral("$5.00");
            m.paidTier = 2;
        }
        // Replaces the text instead of adding to it. The message mentions "Viewer 7" and holds the
        // word "raffle", so it reaches both the cell that follows that person with mentions and
        // the keyword cell.
        if (kind == 5)
            m.text = QStringLiteral("@Viewer 7 raffle please");
        // About a quarter of the messages get a count from 0 to 49. Equal counts are therefore
        // common, and a most-liked order has to settle ties the same way each time.
        if (rng.bounded(4) == 0)
            m.likeCount = rng.bounded(50);
        page.append(m);
    }
    return page;
}

// Keeps the order of the messages, so comparing two results finds a wrong place as well as a
// missing or repeated message.
QStringList idsOf(const QList<SharedMessage>& messages)
{
    QStringList ids;
    for (const SharedMessage& m : messages)
        ids.append(m->id);
    return ids;
}

// Every row stands where a list laid out afresh puts it: right below the one before, as high as its layout.
bool laidOutAfresh(MessageListView* list)
{
    // Row rectangles are in viewport coordinates, so the first row starts at minus the scroll
    // position: scrolled down by 120 px, its top is −120.
    int top = -list->verticalScrollBar()->value();
    for (int row = 0; row < list->messageModel()->rowCount(); ++row) {
        // Each row has to begin exactly where the last one ended and have the height of its own
        // layout. A gap, an overlap or a height left over from an earlier layout returns false; an
        // empty list is true.
        const QRect rect = list->rowRect(row);
        if (rect.top() != top || rect.height() != list->rowLayout(row)->height)
            return false;
        top += rect.height();
    }
    return true;
}

// Checks both views, because an empty view shown over a list that is still visible would be wrong
// as well.
bool showsEmpty(ChatCell* cell) { return cell->emptyView()->isVisible() && !cell->list()->isVisible(); }

// The newest row is drawn inside the viewport.
bool newestInView(ChatCell* cell)
{
    MessageListView* list = cell->list();
    // For an empty list this is −1. The rectangle is fetched all the same, but the result then
    // depends on "last >= 0" and is false.
    const int last = list->messageModel()->rowCount() - 1;
    const QRect r = list->rowRect(last);
    // The bottom edge must be neither below the viewport nor above its top. The top edge may be
    // cut off, so a message taller than the view still counts as in view.
    return last >= 0 && r.bottom() <= list->viewport()->height() && r.bottom() > 0;
}

} // namespace

class TstDashboardCells : public QObject {
    Q_OBJECT

private slots:
    // Menus and columns released with deleteLater() are destroyed between data rows, so a later
    // findChild() cannot come upon one from an earlier row.
    void cleanup()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The sizes cover one message, a part of the feed, and a page as long as the whole feed, after
    // which none of the messages shown before is left in it.
    void followAndUnseenAcrossTheCap_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("one at a time") << 1;
        QTest::newRow("pages of 200") << 200;
        QTest::newRow("a whole feed at once") << 1000;
    }

    // At its cap the feed drops as many old messages as it gains, so its length says nothing about
    // arrivals. Both the following and the unseen count have to come from the messages themselves,
    // and the test first follows three pages, then reads back over two.
    void followAndUnseenAcrossTheCap()
    {
        QFETCH(int, page);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c") }) });
        s.goLive(numbered(0, ChatController::kFeedCap));
        ChatCell* c = firstCell(board);
        QCOMPARE(c->visibleCount(), 1000);
        QVERIFY(c->followState().following());
        QVERIFY(newestInView(c));

        // Following: the feed stays at its cap, yet every page is followed.
        int next = 1000;
        // "next" is the number of the first message not sent yet. It goes on over both loops, so
        // each page consists of new ids.
        for (int round = 0; round < 3; ++round) {
            s.arrive(numbered(next, page));
            next += page;
            QCOMPARE(s.controller.allMessages().size(), 1000);
            QCOMPARE(c->list()->messages().last().id, numberedMessage(next - 1).id);
            QVERIFY(newestInView(c));
            QVERIFY(c->followState().following());
            QCOMPARE(c->followState().unseen(), 0);
            QCOMPARE(c->header()->chip()->text(), QStringLiteral("Live"));
        }

        // Reading back: every arrival counts, though the length no longer changes.
        c->list()->verticalScrollBar()->setValue(0);
        QVERIFY(!c->followState().following());
        for (int round = 1; round <= 2; ++round) {
            s.arrive(numbered(next, page));
            next += page;
            QCOMPARE(c->visibleCount(), 1000);
            // With pages of 200 the count goes 200, 400. With pages of 1,000 it reaches 2,000 over
            // a feed of 1,000, so messages that have already left the feed unread still count.
            QCOMPARE(c->followState().unseen(), round * page);
            QCOMPARE(c->header()->chip()->text(), LiveFollowChip::label(round * page));
            QVERIFY(!c->followState().following());
        }
    }

    // The reader's place is a message and its pixel offset, not a scroll value. With row 700 at
    // the top, 500 arrivals trim the oldest 500 from the feed, and the message being read must
    // still stand at the same height.
    void readingBackKeepsTheFirstVisibleMessage()
    {
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c") }) });
        s.goLive(numbered(0, ChatController::kFeedCap));
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        list->scrollTo(list->messageModel()->index(700), QAbstractItemView::PositionAtTop);
        QVERIFY(!c->followState().following());
        // The message is taken from what is really at the top edge, and "y" may be negative if the
        // row is cut off there. Both are compared again after the arrivals.
        const QModelIndex top = list->indexAt(QPoint(1, 0));
        const QString id = list->messageModel()->messageAt(top.row()).id;
        const int y = list->rowRect(top.row()).top();

        for (int i = 0; i < 5; ++i)
            s.arrive(numbered(1000 + 100 * i, 100));

        // Found by its id, because rows removed above it may have changed its row number while it
        // stayed in the same place on the screen.
        const int row = list->messageModel()->rowOf(id);
        QVERIFY(row >= 0);
        QCOMPARE(list->indexAt(QPoint(1, 0)).row(), row);
        QCOMPARE(list->rowRect(row).top(), y);
        // Five pages of 100 count as 500, while the chip stops at "99+ new".
        QCOMPARE(c->followState().unseen(), 500);
        QVERIFY(c->header()->chip()->isVisible());
        QCOMPARE(c->header()->chip()->text(), QStringLiteral("99+ new"));

        // The chip jumps back to the newest message.
        QTest::mouseClick(c->header()->chip(), Qt::LeftButton);
        QVERIFY(c->followState().following());
        QCOMPARE(c->followState().unseen(), 0);
        QVERIFY(newestInView(c));
        QCOMPARE(c->header()->chip()->text(), QStringLiteral("Live"));
        // Back at the end it follows again.
        s.arrive(numbered(1500, 10));
        QVERIFY(newestInView(c));
        QCOMPARE(c->followState().unseen(), 0);
    }

    // A page of hundreds of messages reaches a cell over several turns of the event loop, newest first, so
    // that no turn lays out the whole page: a reader at the live end sees the newest messages at once and
    // the same screen on every turn after, while the older ones go in above; a reader further back keeps
    // the message at the top of the view where it was, and the whole page counts as new at once. In the end
    // the cell shows exactly what its chain gives.
    void largePagesGoInNewestFirst_data()
    {
        // The rows are chosen so that part of the page is still waiting after it arrived. The last
        // one goes past the cap: 600 shown and 1,000 new make 1,600, of which the feed keeps
        // 1,000.
        QTest::addColumn<int>("before"); // messages already shown
        QTest::addColumn<int>("page");
        QTest::addColumn<bool>("following");
        QTest::newRow("the first page") << 0 << 1000 << true;
        QTest::newRow("a busy page, at the live end") << 1000 << 400 << true;
        QTest::newRow("a busy page, reading back") << 1000 << 400 << false;
        QTest::newRow("a page past the cap, reading back") << 600 << 1000 << false;
    }

    // Steps through the turns of the event loop one by one and compares the screen on each, where
    // other tests look only once everything has settled. The second cell, with questions, checks
    // that a filtered cell also ends up complete.
    void largePagesGoInNewestFirst()
    {
        QFETCH(int, before);
        QFETCH(int, page);
        QFETCH(bool, following);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c"), cell("q", ChatLens::questions) }) });
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        if (before > 0) {
            s.goLive(numbered(0, before));
            // A third of the way down there are messages on both sides, so rows put in above the
            // reader and rows put in below are both covered.
            if (!following)
                list->scrollTo(list->messageModel()->index(before / 3), QAbstractItemView::PositionAtTop);
            QCOMPARE(c->followState().following(), following);
            // Queues the page and moves the clock on by the poll interval, so that the controller
            // fetches it. The loop below then turns the event loop itself, which keeps the waiting
            // rows observable.
            s.backend.pages.push_back(numbered(before, page));
            s.clock.advance(ChatController::kMinPollInterval);
        } else {
            s.backend.pages.push_back(numbered(0, page));
            QCoro::waitFor(s.controller.connect(QStringLiteral("vid")));
        }

        // What the view shows, row by row with its place.
        const auto screen = [list] {
            QStringList shown;
            const MessageListModel* model = list->messageModel();
            for (int row = 0; row < model->rowCount(); ++row) {
                const QRect r = list->rowRect(row);
                if (r.bottom() >= 0 && r.top() < list->viewport()->height())
                    shown.append(model->messageAt(row).id + QLatin1Char('@') + QString::number(r.top()));
            }
            return shown;
        };
        const int arrived = before == 0 ? 0 : page;
        const QString newest = numberedMessage(before + page - 1).id;
        // Guards the test: if the whole page had gone in at once, the loop below would not run and
        // nothing would be checked.
        QVERIFY(c->pendingRows() > 0);
        QVERIFY(list->messageModel()->rowCount() < before + page);
        // A follower sees the newest message before the older ones of the same page are in.
        if (following)
            QCOMPARE(list->messageModel()->messages().last().id, newest);
        const QStringList first = screen();
        int pending = c->pendingRows();
        while (pending > 0) {
            QCOMPARE(screen(), first);
            // The count includes the rows still waiting, so the header shows the final number from
            // the start: for 600 and 1,000 it is the cap, 1,000, and not a number that climbs turn
            // by turn.
            QCOMPARE(c->visibleCount(), std::min(before + page, ChatController::kFeedCap));
            QCOMPARE(c->followState().following(), following);
            QCOMPARE(c->followState().unseen(), following ? 0 : arrived);
            QCoreApplication::processEvents();
            // Each turn has to put in at least one row. This also makes sure the loop ends, since
            // a stalled cell fails here instead of running on.
            QVERIFY(c->pendingRows() < pending);
            pending = c->pendingRows();
        }
        QCOMPARE(screen(), first);
        QCOMPARE(list->messageModel()->messages().last().id, newest);
        QCOMPARE(c->followState().unseen(), following ? 0 : arrived);
        if (following)
            QVERIFY(newestInView(c));
        s.settle();
        // Below the rows held for a reader, the chain's messages.
        for (ChatColumn* col : board->columns()) {
            for (ChatCell* each : col->cells()) {
                // The first heldRows() rows are ones kept for the reader that may have left the
                // feed, so they are skipped. The rest has to equal what the cell's chain makes
                // from the current feed.
                QCOMPARE(idsOf(each->list()->messageModel()->rows().mid(each->heldRows())),
                    idsOf(CellChain::visible(each->cell(), board->preparedFeed(), s.store->watchLists())));
            }
        }
    }

    // Every cell fed page by page shows exactly what its chain gives over the whole feed at once, record for
    // record and row for row where a new list would lay them out, across the cap, pages of every size,
    // replies put in the middle, and the people and search filters changing under it.
    void deltasMatchARebuild()
    {
        Session s;
        const NamedWatchList list = QCoro::waitFor(s.store->createList(QStringLiteral("Regulars")));
        QCoro::waitFor(s.store->addToList(list.id, QStringLiteral("Viewer 3")));
        CellConfig watch = cell("w", ChatLens::watchList);
        watch.watchListId = list.id;
        CellConfig keyword = cell("k");
        keyword.keyword = QStringLiteral("raffle");
        CellConfig person = cell("p");
        person.authorName = QStringLiteral("Viewer 7");
        person.authorMentions = true;
        CellConfig noSpam = cell("s");
        noSpam.hideSpam = true;
        // Nine cells with different filters and orders, each in its own column so that each has
        // the full height. They share one feed, and one arrival may therefore append rows in one
        // cell, put them in the middle of another and leave a third unchanged.
        const QList<CellConfig> configs { cell("a"), cell("q", ChatLens::questions),
            cell("o", ChatLens::ownerAndMods), cell("m", ChatLens::paidAndMembers), watch, keyword, person,
            noSpam, cell("l", ChatLens::all, 1.0, CellSort::mostLiked) };
        QList<ColumnConfig> columns;
        for (const CellConfig& c : configs)
            columns.append(column(c.id, { c }));
        Dashboard* board = dashboardIn(s, columns);
        // The seed is fixed, so the same steps come in the same order on each run and a failure at
        // a given step can be repeated.
        QRandomGenerator rng(47);
        int serial = 0;
        s.goLive(variedPage(serial, 400, rng));
        for (int step = 0; step < 120; ++step) {
            // Of twenty values, one inserts a reply, one hides an author, one changes the search,
            // and the other seventeen bring a page. The rare steps thus fall between runs of
            // ordinary arrivals.
            const quint32 what = rng.bounded(20);
            if (what == 0) {
                // The parent is one of the first 100 messages in the feed, so the reply does not
                // belong at the end. The feed starts with 400 messages, which keeps the index in
                // range.
                const QString parent = s.controller.allMessages().at(int(rng.bounded(100))).id;
                s.controller.insertOptimisticReply(QStringLiteral("Viewer 7"), std::nullopt,
                    QStringLiteral("reply-%1").arg(step), QStringLiteral("Viewer 1"), parent,
                    QStringLiteral("a reply about the raffle"));
            } else if (what == 1) {
                QCoro::waitFor(s.store->hideAuthor(QStringLiteral("Viewer %1").arg(rng.bounded(40))));
            } else if (what == 2) {
                // Odd steps set the search and even ones clear it, so the cells go both from many
                // rows to few and back. Setting the value it already has can happen too and must
                // change nothing.
                board->setSearchText(step % 2 ? QStringLiteral("raffle") : QString());
            } else {
                // The sizes go from a single message to a page that replaces the whole feed, with
                // 200, 650 and 1,000 large enough to cross the cap in few steps.
                const int sizes[] = { 1, 7, 20, 200, 650, 1000 };
                s.arrive(variedPage(serial, sizes[rng.bounded(int(std::size(sizes)))], rng));
            }
            s.settle();
            for (ChatColumn* col : board->columns()) {
                ChatCell* c = col->cells().first();
                // The expected rows are computed from the same prepared feed and lists that the
                // cell used, without its earlier rows, so an error carried along from step to step
                // shows up here.
                const QList<SharedMessage> rebuilt
                    = CellChain::visible(c->cell(), board->preparedFeed(), s.store->watchLists());
                const QList<SharedMessage>& shown = c->list()->messageModel()->rows();
                // The ids are compared first because a failure can then name the cell and the
                // step. The loop after it compares the shared records, which catches a row with
                // the right id that still shows an outdated record.
                if (idsOf(shown) != idsOf(rebuilt))
                    QFAIL(qPrintable(QStringLiteral("cell %1 after step %2").arg(c->cell().id).arg(step)));
                for (qsizetype i = 0; i < shown.size(); ++i)
                    QVERIFY(shown.at(i) == rebuilt.at(i));
                QCOMPARE(c->visibleCount(), int(rebuilt.size()));
                // Walking the layout of each row is left to steps 0, 8, 16 and so on and to the
                // last one; the contents are compared on all steps.
                if (step % 8 == 0 || step == 119)
                    QVERIFY2(laidOutAfresh(c->list()),
                        qPrintable(QStringLiteral("cell %1 after step %2").arg(c->cell().id).arg(step)));
            }
        }
    }

    // A most-liked cell takes a long session of small pages as steps on its rows: its list stays the one a
    // rebuild makes, row for row and record for record, each row right below the one before, and a reader
    // part way down keeps the message at the top of the view where it was.
    void mostLikedDeltasMatchARebuild()
    {
        Session s;
        const CellConfig liked = cell("l", ChatLens::all, 1.0, CellSort::mostLiked);
        Dashboard* board = dashboardIn(s, { column("l", { liked }) });
        QRandomGenerator rng(5);
        int serial = 0;
        s.goLive(variedPage(serial, 600, rng));
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        // Half way down, new messages with many likes go in above the reader and others below, so
        // both kinds of change happen around the place that has to hold.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
        for (int step = 0; step < 150; ++step) {
            // The top message is taken anew before each page. The scroll position has to be
            // corrected for that one page, and a small drift would not be hidden by later ones.
            const QModelIndex top = list->indexAt(QPoint(1, 0));
            const QString topId = list->messageModel()->messageAt(top.row()).id;
            const int topY = list->visualRect(top).top();
            // Up to 30 messages, and 0 as well, so that an empty page is also shown to leave the
            // list intact.
            s.arrive(variedPage(serial, int(rng.bounded(31)), rng));
            const QList<SharedMessage> rebuilt
                = CellChain::visible(c->cell(), board->preparedFeed(), s.store->watchLists());
            const QList<SharedMessage>& shown = list->messageModel()->rows();
            if (idsOf(shown) != idsOf(rebuilt))
                QFAIL(qPrintable(QStringLiteral("after step %1").arg(step)));
            for (qsizetype i = 0; i < shown.size(); ++i)
                QVERIFY(shown.at(i) == rebuilt.at(i));
            // Rows put in or taken out in the middle shift those after them. The lookup from id to
            // row has to follow, or a later change would act on the wrong row.
            for (qsizetype i = 0; i < shown.size(); ++i)
                QCOMPARE(list->messageModel()->rowOf(shown.at(i)->id), int(i));
            // Arrivals may have pushed the top message out of the feed. Then rowOf() gives −1 and
            // there is no place to compare.
            if (const int row = list->messageModel()->rowOf(topId); row >= 0)
                QCOMPARE(list->visualRect(list->messageModel()->index(row)).top(), topY);
            if (step % 10 == 0 || step == 149)
                QVERIFY2(laidOutAfresh(list), qPrintable(QStringLiteral("after step %1").arg(step)));
        }
    }

    // Reading back in a busy chat: the messages under the reader stay while thousands arrive and the feed
    // lets them go, the pill counts every arrival, and the way back to the end (the pill or the scroll bar)
    // shows the live feed again.
    void readingBackHoldsThePlace_data()
    {
        QTest::addColumn<int>("arrivals");
        QTest::addColumn<bool>("byPill");
        QTest::addColumn<QString>("label");
        QTest::newRow("50, back by the pill") << 50 << true << QStringLiteral("50 new");
        QTest::newRow("5,000, back by the pill") << 5000 << true << QStringLiteral("99+ new");
        QTest::newRow("5,000, back by scrolling") << 5000 << false << QStringLiteral("99+ new");
    }

    // Message 300 leaves the feed itself once 301 messages have arrived, so in the 5,000 rows it
    // stays on the screen only because the cell holds on to it. The test checks the place after
    // each page and then how the held rows are let go.
    void readingBackHoldsThePlace()
    {
        QFETCH(int, arrivals);
        QFETCH(bool, byPill);
        QFETCH(QString, label);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c") }) });
        s.goLive(numbered(0, ChatController::kFeedCap));
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        list->scrollTo(list->messageModel()->index(300), QAbstractItemView::PositionAtTop);
        QVERIFY(!c->followState().following());
        const QModelIndex top = list->indexAt(QPoint(1, 0));
        const QString id = list->messageModel()->messageAt(top.row()).id;
        const int y = list->rowRect(top.row()).top();

        for (int sent = 0; sent < arrivals; sent += 100) {
            // The last page is cut to what is left: with 50 arrivals in all, it holds 50 and not
            // 100.
            const int page = std::min(100, arrivals - sent);
            s.arrive(numbered(1000 + sent, page));
            const int row = list->messageModel()->rowOf(id);
            QVERIFY2(row >= 0, qPrintable(QStringLiteral("gone after %1").arg(sent + page)));
            QCOMPARE(list->indexAt(QPoint(1, 0)).row(), row);
            QCOMPARE(list->rowRect(row).top(), y);
            // The held rows are limited too, so a reader who never goes back does not make the
            // list grow without end.
            QVERIFY(list->messageModel()->rowCount() <= ChatCell::kHeldRows);
        }
        // The newest messages are there below the held ones, and nothing is shown twice.
        QCOMPARE(list->messageModel()->messages().last().id, numberedMessage(999 + arrivals).id);
        QCOMPARE(c->followState().unseen(), arrivals);
        QCOMPARE(c->header()->chip()->text(), label);
        // The count is that of the feed. The held rows are shown above it but are not part of it,
        // so the list has more rows than this says.
        QCOMPARE(c->visibleCount(), ChatController::kFeedCap);

        if (byPill) {
            QTest::mouseClick(c->header()->chip(), Qt::LeftButton);
        } else {
            QScrollBar* bar = list->verticalScrollBar();
            bar->setValue(bar->maximum());
        }
        QVERIFY(c->followState().following());
        QCOMPARE(c->followState().unseen(), 0);
        QCOMPARE(c->header()->chip()->text(), QStringLiteral("Live"));
        // Going back to the end drops the held rows. After 5,000 arrivals the feed runs from
        // message 5,000 to 5,999, and the first row has to be the former.
        QCOMPARE(list->messageModel()->rowCount(), ChatController::kFeedCap);
        QCOMPARE(list->messageModel()->messages().first().id, numberedMessage(arrivals).id);
        QVERIFY(newestInView(c));
        s.arrive(numbered(1000 + arrivals, 10));
        QVERIFY(newestInView(c));
        QCOMPARE(list->messageModel()->rowCount(), ChatController::kFeedCap);
    }

    // The rows a reader held while thousands arrived are part of what the cell shows: what starts the feed
    // again (a clear, an import, a new connect, another search) leaves the cell as a new cell over the same
    // session shows it; a deletion or a hidden author takes its rows from the held ones as from the rest,
    // and back at the end the cell is the new cell again.
    void heldRowsFollowTheSession_data()
    {
        // "holds" means the held rows outlast the step, apart from those it removes. "startsOver"
        // means that following and unseen count are those of a new cell as well.
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("holds");
        // Another chat: the place and the count start over too.
        QTest::addColumn<bool>("startsOver");
        QTest::newRow("clear chat") << QStringLiteral("clear") << false << true;
        QTest::newRow("clear chat, then an import") << QStringLiteral("clear+import") << false << true;
        QTest::newRow("an import over the live chat") << QStringLiteral("import") << false << true;
        QTest::newRow("a new connect") << QStringLiteral("connect") << false << true;
        // Neither flag is set: the rows are those of a new cell under this search, but the chat is
        // still the same one, so the follow state is not compared.
        QTest::newRow("another search") << QStringLiteral("search") << false << false;
        QTest::newRow("a held message deleted") << QStringLiteral("delete held") << true << false;
        QTest::newRow("a live message deleted") << QStringLiteral("delete live") << true << false;
        QTest::newRow("a user hidden") << QStringLiteral("hide") << true << false;
    }

    // The expectation comes from a second board made over the same session after the step. It
    // never held any rows, so whatever the first board shows beyond it must be explained by the
    // list of held rows taken beforehand.
    void heldRowsFollowTheSession()
    {
        QFETCH(QString, step);
        QFETCH(bool, holds);
        QFETCH(bool, startsOver);
        Session s;
        const QList<ColumnConfig> columns { column("c", { cell("c") }) };
        Dashboard* board = dashboardIn(s, columns);
        s.goLive(numbered(0, ChatController::kFeedCap));
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        list->scrollTo(list->messageModel()->index(300), QAbstractItemView::PositionAtTop);
        QVERIFY(!c->followState().following());
        for (int sent = 0; sent < 5000; sent += 100)
            s.arrive(numbered(1000 + sent, 100));
        QVERIFY(c->heldRows() > 1000);
        // This list shares the records, so they can still be compared after the step has made the
        // cell let go of them.
        const QList<SharedMessage> held = list->messageModel()->rows().first(c->heldRows());
        const QString heldId = held.at(held.size() / 2)->id;
        const QString hidden = QStringLiteral("Viewer 5");
        const int topRow = list->indexAt(QPoint(1, 0)).row();
        const QString topId = list->messageModel()->messageAt(topRow).id;
        const int topY = list->rowRect(topRow).top();
        // Checks the choice of author: if the top message were by "Viewer 5", hiding them would
        // take away the very row whose place is measured.
        QCOMPARE(list->messageModel()->messageAt(topRow).authorName == hidden, false);

        // "clear+import" matches here and in the next condition, so both run, in that order, while
        // "clear" and "import" each match one of them.
        if (step.startsWith(QStringLiteral("clear")))
            s.controller.clearSession();
        if (step.endsWith(QStringLiteral("import")))
            s.controller.loadReplay(numbered(20000, 400), QStringLiteral("Replay"));
        if (step == QStringLiteral("connect"))
            s.goLive(numbered(30000, 50));
        if (step == QStringLiteral("search"))
            board->setSearchText(QStringLiteral("number 5"));
        if (step == QStringLiteral("delete held"))
            s.controller.removeMessage(heldId);
        // After 5,000 arrivals the feed holds messages 5,000 to 5,999, so this one is a live
        // message and not a held one.
        if (step == QStringLiteral("delete live"))
            s.controller.removeMessage(numberedMessage(5500).id);
        if (step == QStringLiteral("hide"))
            QCoro::waitFor(s.store->hideAuthor(hidden));
        s.settle();

        // What a cell made now shows.
        auto* fresh = new Dashboard(s.controller, *s.store, s.clock, &s.window);
        fresh->setGeometry(0, 0, 1000, 800);
        fresh->setSearchText(step == QStringLiteral("search") ? QStringLiteral("number 5") : QString());
        fresh->setColumns(columns);
        fresh->show();
        s.settle();
        ChatCell* made = firstCell(fresh);
        const QList<SharedMessage>& madeRows = made->list()->messageModel()->rows();
        QList<SharedMessage> expected;
        // The expected list is the held rows without the deleted message or the hidden author's
        // messages, followed by the rows of the new board. When nothing is held, it is the new
        // board's rows alone.
        if (holds) {
            for (const SharedMessage& m : held) {
                if (m->id != heldId || step != QStringLiteral("delete held")) {
                    if (m->authorName != hidden || step != QStringLiteral("hide"))
                        expected.append(m);
                }
            }
        }
        expected.append(madeRows);
        const QList<SharedMessage>& rows = list->messageModel()->rows();
        QCOMPARE(idsOf(rows), idsOf(expected));
        // The held rows are not counted, so both cells give the same number even where one shows
        // thousands of rows more.
        QCOMPARE(c->visibleCount(), made->visibleCount());
        QCOMPARE(c->header()->count()->text(), made->header()->count()->text());
        QCOMPARE(showsEmpty(c), showsEmpty(made));
        QVERIFY(laidOutAfresh(list));
        if (holds) {
            // The reader's place holds, and what went is no arrival.
            QVERIFY(!c->followState().following());
            const int row = list->messageModel()->rowOf(topId);
            QCOMPARE(list->indexAt(QPoint(1, 0)).row(), row);
            QCOMPARE(list->rowRect(row).top(), topY);
            // The count stays at 5,000 even if one of the unseen messages was deleted or its
            // author hidden: it counts arrivals, not rows that are still there.
            QCOMPARE(c->followState().unseen(), 5000);
            // Going live again drops what was held, and from here on the two cells have to be the
            // same.
            c->resumeLive();
            QCOMPARE(idsOf(list->messageModel()->rows()), idsOf(madeRows));
        } else {
            QCOMPARE(c->heldRows(), 0);
        }
        if (startsOver) {
            QCOMPARE(c->followState().following(), made->followState().following());
            QCOMPARE(c->followState().unseen(), made->followState().unseen());
            QCOMPARE(c->header()->chip()->text(), made->header()->chip()->text());
            if (!madeRows.isEmpty())
                QCOMPARE(newestInView(c), newestInView(made));
        }
        // The next page reaches both alike.
        if (s.controller.status() == ChatStatus::live && (holds || startsOver)) {
            s.arrive(numbered(40000, 30));
            if (holds)
                QCOMPARE(c->followState().unseen(), 0);
            QCOMPARE(idsOf(list->messageModel()->rows()), idsOf(made->list()->messageModel()->rows()));
        }
    }

    // A right-click's menu is for the message under the pointer when the button went down, whatever moved
    // before the menu opened: the list pushed down by a row of chips appearing above it, or a page that
    // scrolled the rows up under the pointer.
    void aRightClickNamesThePressedMessage_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::newRow("the list pushed down 44 px") << true;
        QTest::newRow("a page arrives") << false;
    }

    // Press, movement and menu event are sent one by one, so that the list can move between the
    // press and the menu. The message under the pointer when the menu opens is then not the one
    // that was pressed.
    void aRightClickNamesThePressedMessage()
    {
        QFETCH(bool, pushed);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("a") }) });
        s.goLive(numbered(0, 40));
        QStringList moderated;
        board->setActions([](const ChatMessage&) {}, [&](const ChatMessage& m) { moderated << m.id; });
        MessageListView* list = firstCell(board)->list();
        const int row = list->messageModel()->rowOf(QStringLiteral("m36"));
        // Near the top of the row, so that the 44 px take another row under the pointer.
        const QPoint at(list->rowRect(row).left() + list->rowLayout(row)->textRect.center().x(),
            list->rowRect(row).top() + 8);
        // The screen position is fixed before anything moves. Translating it back afterwards gives
        // the spot in the list that the unmoved pointer is over by then.
        const QPoint global = list->viewport()->mapToGlobal(at);
        QTest::mousePress(list->viewport(), Qt::RightButton, {}, at);
        // The press was 8 px below the top of the row. With the board 44 px lower, the pointer is
        // 36 px above that row.
        if (pushed)
            board->move(0, 44);
        else
            s.arrive(numbered(40, 3));
        // The pointer has not moved; the list has.
        const QPoint now = list->viewport()->mapFromGlobal(global);
        const QModelIndex under = list->indexAt(now);
        QVERIFY(under.isValid());
        // Makes sure the movement did put another author's message under the pointer. Otherwise a
        // menu built from the current position would name the right person as well and the test
        // would show nothing.
        QVERIFY(list->messageModel()->messageAt(under.row()).authorName != numberedMessage(36).authorName);
        QTest::mouseRelease(list->viewport(), Qt::RightButton, {}, now);
        // The event carries both positions as they are after the movement, so the menu can name
        // message 36 only if the list remembered the press.
        QContextMenuEvent click(QContextMenuEvent::Mouse, now, global);
        QApplication::sendEvent(list->viewport(), &click);
        QMenu* menu = list->findChild<QMenu*>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().constLast()->text(),
            QStringLiteral("Moderate ") + numberedMessage(36).authorName + QStringLiteral("…"));
        // Cleared first, so that a text left from earlier cannot be taken for the result of the
        // copy entry.
        QGuiApplication::clipboard()->clear();
        menu->actions().constFirst()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), numberedMessage(36).text);
        menu->actions().constLast()->trigger();
        QCOMPARE(moderated, QStringList { "m36" });
        menu->close();
    }

    // A message the user deleted leaves every cell at once; the reader's place holds, and its going is no
    // arrival to count.
    void aDeletedMessageLeavesTheCells_data()
    {
        QTest::addColumn<bool>("following");
        QTest::newRow("following") << true;
        QTest::newRow("reading back") << false;
    }

    // Message 20 lies above the reader at row 100 and message 150 below. Removing the upper one
    // moves the rows after it up by one number, and the scroll position has to make up for its
    // height.
    void aDeletedMessageLeavesTheCells()
    {
        QFETCH(bool, following);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("a"), cell("b", ChatLens::all, 1.0) }) });
        s.goLive(numbered(0, 200));
        const QList<ChatCell*> cells = board->columns().first()->cells();
        ChatCell* reader = cells.first();
        MessageListView* list = reader->list();
        if (!following)
            list->scrollTo(list->messageModel()->index(100), QAbstractItemView::PositionAtTop);
        QCOMPARE(reader->followState().following(), following);
        const int top = list->indexAt(QPoint(1, 0)).row();
        const QString readId = list->messageModel()->messageAt(top).id;
        const int y = list->rowRect(top).top();

        s.controller.removeMessage(QStringLiteral("m150"));
        s.controller.removeMessage(QStringLiteral("m20"));
        QCoreApplication::processEvents();
        for (ChatCell* c : cells) {
            // Two of the 200 are gone in both cells, and the unseen count stays 0, so a change of
            // length must not be taken for arrivals.
            QCOMPARE(c->visibleCount(), 198);
            QCOMPARE(c->list()->messageModel()->rowOf(QStringLiteral("m150")), -1);
            QCOMPARE(c->list()->messageModel()->rowOf(QStringLiteral("m20")), -1);
            QCOMPARE(c->followState().unseen(), 0);
        }
        if (following) {
            QVERIFY(newestInView(reader));
        } else {
            const int row = list->messageModel()->rowOf(readId);
            QCOMPARE(list->indexAt(QPoint(1, 0)).row(), row);
            QCOMPARE(list->rowRect(row).top(), y);
        }
        // A later page that still carries the deleted message does not bring it back.
        s.arrive({ numberedMessage(150), numberedMessage(200) });
        QCOMPARE(reader->list()->messageModel()->rowOf(QStringLiteral("m150")), -1);
        // Message 200 came in the same page as the deleted one. Its presence proves that the page
        // was taken in, which gives the absence of message 150 a meaning.
        QVERIFY(reader->list()->messageModel()->rowOf(QStringLiteral("m200")) >= 0);
    }

    // A right-click on a message opens what a long press opens: moderation while the chat is live.
    void aRightClickModeratesWhileLive_data()
    {
        QTest::addColumn<bool>("live");
        QTest::newRow("live") << true;
        QTest::newRow("not live") << false;
    }

    // The session connects in both rows; what differs is whether the board was given its handlers.
    // Without them the menu has nothing to call for moderation and offers the copy entry alone.
    void aRightClickModeratesWhileLive()
    {
        QFETCH(bool, live);
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("a") }) });
        s.goLive(numbered(0, 5));
        QStringList moderated;
        if (live)
            board->setActions([](const ChatMessage&) {}, [&](const ChatMessage& m) { moderated << m.id; });
        MessageListView* list = firstCell(board)->list();
        const int row = list->messageModel()->rowOf(QStringLiteral("m3"));
        // The text rectangle is relative to its row, so the row's corner is added to get a point
        // in the viewport.
        const QPoint at = list->rowRect(row).topLeft() + list->rowLayout(row)->textRect.center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        QMenu* menu = list->findChild<QMenu*>();
        QVERIFY(menu);
        QStringList texts;
        for (QAction* action : menu->actions()) {
            // Separators have no text to compare, and leaving them out keeps the test from
            // depending on how the entries are grouped.
            if (!action->isSeparator())
                texts << action->text();
        }
        const QString name = numberedMessage(3).authorName;
        const QStringList expected
            = live ? QStringList { "Copy", "Moderate " + name + "…" } : QStringList { "Copy" };
        QCOMPARE(texts, expected);
        if (live) {
            menu->actions().constLast()->trigger();
            QCOMPARE(moderated, QStringList { "m3" });
        }
        menu->close();
    }

    // The cells show the feed's records, not copies: a message in several cells, filtered or sorted
    // differently, is one record, and a message trimmed from the feed leaves every cell.
    void cellsShareTheFeedsRecords()
    {
        Session s;
        CellConfig person = cell("p");
        person.authorName = QStringLiteral("Viewer 3");
        Dashboard* board = dashboardIn(s,
            { column("a", { cell("a") }), column("l", { cell("l", ChatLens::all, 1.0, CellSort::mostLiked) }),
                column("p", { person }) });
        s.goLive(numbered(0, ChatController::kFeedCap));
        // Three pages of 20 go past the cap by 60, so messages 0 to 59 are trimmed and the first
        // row becomes message 60. Message 3, looked up further down, is one of them.
        for (int i = 0; i < 3; ++i)
            s.arrive(numbered(1000 + 20 * i, 20));
        MessageListModel* all = board->columns()[0]->cells().first()->list()->messageModel();
        QCOMPARE(all->rowCount(), 1000);
        QCOMPARE(all->messageAt(0).id, QStringLiteral("m60"));
        for (int i = 1; i < 3; ++i) {
            MessageListModel* model = board->columns()[i]->cells().first()->list()->messageModel();
            QVERIFY(model->rowCount() > 0);
            for (int row = 0; row < model->rowCount(); ++row) {
                const ChatMessage& shown = model->messageAt(row);
                const int at = all->rowOf(shown.id);
                QVERIFY(at >= 0);
                // Compares addresses, not contents: an equal copy would fail. The most-liked and
                // the one-person cell have to refer to the very object that the plain cell shows.
                QCOMPARE(&shown, &all->messageAt(at));
            }
            QCOMPARE(model->rowOf(QStringLiteral("m3")), -1);
        }
    }

    // Pins the limit of following to the pixel: kFollowSlack px above the end still follows, and
    // one pixel more does not. No chip is clicked, so the scroll bar alone has to clear the count.
    void returningToTheEndByHandClearsTheCount()
    {
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c") }) });
        s.goLive(numbered(0, 300));
        ChatCell* c = firstCell(board);
        QScrollBar* bar = c->list()->verticalScrollBar();
        bar->setValue(bar->maximum() - MessageListView::kFollowSlack - 1);
        QVERIFY(!c->followState().following());
        s.arrive(numbered(300, 10));
        QCOMPARE(c->followState().unseen(), 10);
        QCOMPARE(c->header()->chip()->text(), QStringLiteral("10 new"));
        // The maximum is read again, since the ten arrivals have made the list longer.
        bar->setValue(bar->maximum() - MessageListView::kFollowSlack);
        QVERIFY(c->followState().following());
        QCOMPARE(c->followState().unseen(), 0);
        QCOMPARE(c->header()->chip()->text(), QStringLiteral("Live"));
    }

    // 99 is the last number shown as it is; from 100 on the label is "99+ new". For 0 the label is
    // "Live" even while not following.
    void chipLabels_data()
    {
        QTest::addColumn<int>("unseen");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << QStringLiteral("Live");
        QTest::newRow("1") << 1 << QStringLiteral("1 new");
        QTest::newRow("99") << 99 << QStringLiteral("99 new");
        QTest::newRow("100") << 100 << QStringLiteral("99+ new");
    }

    void chipLabels()
    {
        QFETCH(int, unseen);
        QFETCH(QString, label);
        LiveFollowChip chip;
        // The first argument is whether the list follows. With true, the label is "Live" whatever
        // the count, as the second half checks with the same numbers.
        chip.setState(false, unseen);
        QCOMPARE(chip.text(), label);
        // While following it only says "Live" and takes no taps.
        chip.setState(true, unseen);
        QCOMPARE(chip.text(), QStringLiteral("Live"));
        QVERIFY(chip.testAttribute(Qt::WA_TransparentForMouseEvents));
    }

    // The chip needs a live chat, a cell sorted by newest and something to show. The test goes
    // through the cases where one of these is missing.
    void chipShownOnlyLiveAndNewest()
    {
        Session s;
        Dashboard* board = dashboardIn(s,
            { column("a", { cell("a") }),
                column("b", { cell("b", ChatLens::all, 1.0, CellSort::mostLiked) }) });
        ChatCell* newest = board->columns()[0]->cells()[0];
        ChatCell* liked = board->columns()[1]->cells()[0];
        QVERIFY(!newest->header()->chip()->isVisible()); // nothing visible yet
        s.goLive(numbered(0, 50));
        QVERIFY(newest->header()->chip()->isVisible());
        QVERIFY(!liked->header()->chip()->isVisible());
        QCOMPARE(newest->header()->count()->text(), QStringLiteral("50"));

        // A replay is not live: no chip, yet the cell still follows new messages.
        s.controller.loadReplay(numbered(0, 400), QStringLiteral("saved"));
        QCoreApplication::processEvents();
        QVERIFY(!newest->header()->chip()->isVisible());
        QVERIFY(newestInView(newest));
        // The most-liked cell stays where it was put.
        QCOMPARE(liked->list()->verticalScrollBar()->value(), 0);
    }

    // Two reasons for an empty cell give two texts: before any message has come it waits, and with
    // 20 messages of which none is the owner's it says that nothing matches.
    void emptyCell()
    {
        Session s;
        Dashboard* board
            = dashboardIn(s, { column("a", { cell("a") }), column("o", { cell("o", ChatLens::owner) }) });
        ChatCell* all = board->columns()[0]->cells()[0];
        ChatCell* owner = board->columns()[1]->cells()[0];
        QVERIFY(showsEmpty(all));
        QCOMPARE(all->emptyView()->text(), QStringLiteral("Waiting…"));
        s.goLive(numbered(0, 20));
        QVERIFY(!showsEmpty(all));
        QVERIFY(showsEmpty(owner));
        QCOMPARE(owner->emptyView()->text(), QStringLiteral("No messages match."));
        QCOMPARE(owner->header()->count()->text(), QStringLiteral("0"));
    }

    // The weight is the factor held between 0.1 and 1, times 100 and rounded: 0.05 becomes 0.1 and
    // so 10, 0.555 gives 55.5 and so 56, and 1.2 gives 100. The lower limit keeps a cell from
    // shrinking to nothing.
    void weights_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("weight");
        QTest::newRow("0.05 weighs as 0.1") << 0.05 << 10;
        QTest::newRow("0.1") << 0.1 << 10;
        QTest::newRow("0.555 rounds up") << 0.555 << 56;
        QTest::newRow("1.2 weighs as 1") << 1.2 << 100;
    }

    void weights()
    {
        QFETCH(double, factor);
        QFETCH(int, weight);
        Session s;
        // The column is built without a board, since the weights depend on its cells alone. The
        // second cell stays at 100 to show that one factor does not affect the other.
        ChatColumn col(column("c", { cell("a", ChatLens::all, factor), cell("b", ChatLens::all, 1.0) }), 0,
            s.controller, *s.store, s.clock);
        QCOMPARE(col.cellWeights(), (QList<int> { weight, 100 }));
    }

    void heightsShareTheColumn()
    {
        Session s;
        Dashboard* board = dashboardIn(s,
            { column("c",
                { cell("a", ChatLens::all, 1.0), cell("b", ChatLens::all, 0.5),
                    cell("d", ChatLens::all, 0.5) }) });
        const auto& cells = board->columns()[0]->cells();
        // Only the heights of the cells are added up, without the header or any space between
        // them, so the shares are exact: weights 100, 50 and 50 give a half and two quarters. Two
        // pixels are allowed for rounding.
        const int total = cells[0]->height() + cells[1]->height() + cells[2]->height();
        QVERIFY(total > 400);
        QVERIFY(qAbs(cells[0]->height() - total / 2) <= 2);
        QVERIFY(qAbs(cells[1]->height() - total / 4) <= 2);
        QVERIFY(qAbs(cells[2]->height() - total / 4) <= 2);
    }

    // Goes through the column menu in the order a user might: splitting, editing, removing. The
    // same column object is used throughout, so each step also shows what the board keeps when the
    // store changes under it.
    void columnMenu()
    {
        // The signal spy stores arguments by their meta-type, so the type is registered before the
        // spy on editRequested is made.
        qRegisterMetaType<ColumnConfig>();
        Session s;
        Dashboard* board = dashboardIn(s, s.store->dashboardColumns());
        // Closes the circle: a menu entry changes the store, the store signals, and the board
        // takes over the new columns. Without this connection the split would not reach the board.
        QObject::connect(s.store.get(), &SavedPrefsStore::dashboardColumnsChanged, board,
            [&] { board->setColumns(s.store->dashboardColumns()); });
        s.goLive(numbered(0, 30));
        QSignalSpy edits(board, &Dashboard::editRequested);
        QSignalSpy removals(board, &Dashboard::removeRequested);
        ChatColumn* first = board->columns()[0];
        QCOMPARE(first->header()->menuButton()->toolTip(), QStringLiteral("Column options"));

        QStringList entries;
        for (QAction* a : first->header()->menu()->actions())
            entries.append(a->isSeparator() ? QStringLiteral("—") : hollin::shownMnemonicText(a->text()));
        // As the menu shows them: the "&" of the first entry is a character, not a keyboard mnemonic.
        QCOMPARE(entries,
            (QStringList { "Edit column & cells", "—", "1 tile (single view)", "Split into 2 tiles",
                "Split into 4 tiles", "—", "Remove column" }));

        ChatCell* kept = first->cells()[0];
        // Puts the cell into a state other than its initial one, not following, so that a cell
        // rebuilt by the split would be noticed below.
        kept->list()->verticalScrollBar()->setValue(0);
        first->header()->action(QStringLiteral("Split into 2 tiles"))->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(s.store->dashboardColumns()[0].cells.size(), 2);
        // The board matches the new columns with those it has and updates them in place; the same
        // pointer shows that the column was not made anew.
        QCOMPARE(board->columns()[0], first);
        QCOMPARE(first->cells().size(), 2);
        // The cell that stayed in place keeps its state.
        QCOMPARE(first->cells()[0], kept);
        QVERIFY(!kept->followState().following());
        QCOMPARE(first->cellWeights(), (QList<int> { 50, 50 }));
        // The cell added by the split is filled from the feed at once and does not wait for the
        // next page.
        QCOMPARE(first->cells()[1]->visibleCount(), 30);

        first->header()->action(QStringLiteral("Edit column & cells"))->trigger();
        QCOMPARE(edits.size(), 1);
        QCOMPARE(edits[0][0].value<ColumnConfig>(), s.store->dashboardColumns()[0]);
        // Removed from its own menu, the column leaves the board at once and is deleted once control is back
        // in the event loop: the menu is still in use when the action's handlers return.
        QObject::connect(board, &Dashboard::removeRequested, s.store.get(),
            [&](const QString& id) { QCoro::waitFor(s.store->removeColumn(id)); });
        const int before = int(board->columns().size());
        // A QPointer turns null when its object is destroyed, which lets the test ask about the
        // column and its menu without touching freed memory.
        QPointer<ChatColumn> removed(first);
        QPointer<QMenu> menu(first->header()->menu());
        first->header()->action(QStringLiteral("Remove column"))->trigger();
        QCOMPARE(removals.size(), 1);
        QCOMPARE(removals[0][0].toString(), QStringLiteral("all"));
        QVERIFY(!board->columns().contains(removed.data()));
        // The board does not go below one column, so removing the only one still leaves one.
        QCOMPARE(int(board->columns().size()), std::max(before - 1, 1));
        QVERIFY(menu && removed && !removed->isVisible());
        // Delivers the postponed deletion. Just before, both objects still existed but were
        // hidden; afterwards both have to be gone, the menu together with its column.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!removed && !menu);
    }

    // Changes to lists, hidden authors and search have to reach cells that already show messages,
    // with no new page arriving. A cell that filtered only on arrival would keep its old counts.
    void storeChangesRefilter()
    {
        Session s;
        const NamedWatchList list = QCoro::waitFor(s.store->createList(QStringLiteral("Regulars")));
        CellConfig watch = cell("w", ChatLens::watchList);
        watch.watchListId = list.id;
        Dashboard* board = dashboardIn(s, { column("a", { cell("a"), watch }) });
        s.goLive(numbered(0, 74)); // authors "Viewer 0" … "Viewer 36", twice each
        ChatCell* all = board->columns()[0]->cells()[0];
        ChatCell* listed = board->columns()[0]->cells()[1];
        QCOMPARE(listed->visibleCount(), 0);
        QCoro::waitFor(s.store->addToList(list.id, QStringLiteral("Viewer 5")));
        QCoreApplication::processEvents();
        QCOMPARE(listed->visibleCount(), 2);
        // Hiding an author goes before being on a watch list: the listed cell falls back to 0, and
        // the plain one loses the same two messages, 74 − 2 = 72.
        QCoro::waitFor(s.store->hideAuthor(QStringLiteral("Viewer 5")));
        QCoreApplication::processEvents();
        QCOMPARE(listed->visibleCount(), 0);
        QCOMPARE(all->visibleCount(), 72);

        // The search text is trimmed and its case ignored. It applies at once, since the counts
        // are read without turning the event loop.
        board->setSearchText(QStringLiteral("  NUMBER 7 "));
        QCOMPARE(all->visibleCount(), 5); // numbers 7 and 70 to 73
        // The highlight gets the same cleaned term that the filter uses, so what is marked in a
        // message is what made it match.
        QCOMPARE(all->list()->messageDelegate()->highlightTerms(), QStringList { "number 7" });
    }

    // Following a person is a switch in the author menu: the first visit sets the session's filter
    // and the second offers to end it. Closing the menu must leave the filter as it is.
    void authorMenuFollowsThePerson()
    {
        Session s;
        Dashboard* board = dashboardIn(s, { column("c", { cell("c") }) });
        ChatMessage ana = numberedMessage(0);
        ana.authorName = QStringLiteral("Ana");
        ana.authorChannelId = QStringLiteral("UCana");
        s.goLive({ ana });
        ChatCell* c = firstCell(board);
        MessageListView* list = c->list();
        const TileLayout* layout = list->rowLayout(0);
        QVERIFY(layout);
        // The rectangle of the name is relative to its row, so the row's corner is added. The
        // point is used again later, which works because the single message is Ana's and stays in
        // place under the filter.
        const QPoint name = list->rowRect(0).topLeft() + layout->name.center();

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
        QCoreApplication::processEvents();
        auto* menu = s.window.findChild<AuthorMenu*>();
        QVERIFY(menu);
        QCOMPARE(menu->followRow()->title(), QStringLiteral("Follow just this person"));
        QCOMPARE(menu->closeButton()->toolTip(), QStringLiteral("Close"));
        QTest::mouseClick(menu->followRow(), Qt::LeftButton);
        QCoreApplication::processEvents();
        // The menu is destroyed only when its postponed deletion is delivered. Before that,
        // findChild() could still find the old menu instead of the one opened next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(s.controller.filter().author, std::optional<QString>(QStringLiteral("Ana")));
        QVERIFY(!s.window.findChild<AuthorMenu*>());

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
        QCoreApplication::processEvents();
        // The pointer is fetched again, since the first menu no longer exists. The new one reads
        // the filter as it opens and so shows the other title.
        menu = s.window.findChild<AuthorMenu*>();
        QVERIFY(menu);
        QCOMPARE(menu->followRow()->title(), QStringLiteral("Stop following"));
        QTest::mouseClick(menu->closeButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(s.controller.filter().author, std::optional<QString>(QStringLiteral("Ana")));
    }
};

// The number of failed tests is the return value, so that the program's main function can add it
// to the others.
int runDashboardCellTests(int argc, char** argv)
{
    TstDashboardCells tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_dashboard_cells.moc"
