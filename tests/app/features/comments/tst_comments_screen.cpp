/*
 * Drives a CommentsScreen with simulated clicks, typing and clock steps, then checks its widgets,
 * its controller, the store and the requests sent. Apart from replyBoxLimits(), each test builds
 * its own CommentsRig, scripts the backend's pages or errors and opens the screen. Scripted
 * answers must be in place before the action that uses them, because opening with a video starts
 * the load at once. rig.settle() stands between an action and the checks on its result. The
 * literal rows and counts follow from the four comments of firstThreads().
 */
#include "app/core/widgets/search_debouncer.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/comments/comments_cell.h"
#include "app/features/comments/comments_column.h"
#include "app/features/comments/comments_columns_row.h"
#include "app/features/comments/comments_flagged_sheet.h"
#include "app/features/comments/comments_widgets.h"
#include "app/features/comments/reply_sheet.h"
#include "app/features/watch/dashboard/chat_cell.h"
#include "app/features/watch/dashboard/chat_column.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_model.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/progress_ring.h"
#include "platform/ui/screen_guard.h"
#include "tests/app/features/comments/comments_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// Two threads: A with the replies B and C, and D with none. The order matters, because tests pick
// comments by index (0 is A, 2 is C, 3 is D) and cut the list into pages with mid(0, 2) and mid(2,
// 2).
QList<ChatMessage> firstThreads()
{
    return { comment("A", "Alice", "Hello everyone"),
        comment("B", "Bob", "@Alice thanks", QStringLiteral("A"), QStringLiteral("Alice")),
        comment("C", "Carol", "Agreed", QStringLiteral("A"), QStringLiteral("Alice")),
        comment("D", "Dave", "Great video") };
}

// Calls first() on both lists, so the screen must have at least one column with at least one cell.
// The pointer is good only as long as that column stays.
CommentsCell* firstCell(CommentsScreen* screen)
{
    return screen->columnsRow()->columns().first()->cells().first();
}

// Flattens the rows to strings so that a whole cell can be compared in one line: a comment gives
// its id, a toggle its label. firstThreads() unfolded gives A, Hide replies, B, C, D; with A's
// thread folded it gives A, 2 replies, D.
QStringList rowsOf(CommentsCell* cell)
{
    QStringList shown;
    for (const CommentRow& row : cell->rows())
        shown << (row.kind == CommentRow::Kind::comment
                ? row.comment.id
                : CommentDisplay::toggleLabel(row.replyCount, row.repliesShown));
    return shown;
}

// The list's own record of a row, as it draws and clicks it.
QStringList listIds(CommentsCell* cell)
{
    QStringList ids;
    // Toggle rows are in this list too, under ids made by CommentsCell::toggleRowId(), so it is as
    // long as the list from rowsOf().
    for (const ChatMessage& m : cell->list()->messages())
        ids << m.id;
    return ids;
}

// Polls for up to two seconds, because a sheet may appear only after the call that asks for it has
// returned. Gives null on timeout, which callers check before use. findChild() looks at existence
// and not at visibility, so a closed sheet that is not yet deleted is found as well;
// switchPostingChannel() has to allow for that.
template <typename T> T* waitForChild(QWidget& window)
{
    T* found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = window.findChild<T*>()) != nullptr; }, 2000))
        return nullptr;
    return found;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills a
// table, and the slot of the same name without the ending runs once per row of it. As the class is
// defined in a .cpp file, its moc output has to be included at the bottom.
class TstCommentsScreen : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each run of a test function, a failed one too. The hook is static
    // and QCOMPARE and QVERIFY return early on failure, so without the reset a hook that captures
    // a test's locals could be called by a later test, after those locals are gone.
    void cleanup() { ConfirmDialog::setTestHook({}); }

    void opensIdleAndIgnoresBlankLoad()
    {
        CommentsRig rig;
        CommentsScreen* screen = rig.open();
        QCOMPARE(screen->currentView(), static_cast<QWidget*>(screen->idleView()));
        QCOMPARE(screen->idleView()->titleLabel()->text(), QStringLiteral("Read a video’s comments"));
        QVERIFY(screen->idleView()->bodyLabel()->text().endsWith(
            QStringLiteral("(Ended streams open here automatically.)")));
        QCOMPARE(screen->title(), QStringLiteral("Comments"));
        // Spaces alone count as no video: the controller stays idle and the backend sees no fetch,
        // rather than a fetch that fails.
        screen->videoBox()->setText(QStringLiteral("   "));
        QTest::mouseClick(screen->loadButton(), Qt::LeftButton);
        rig.settle();
        QCOMPARE(screen->controller().status(), ChatStatus::idle);
        QCOMPARE(rig.backend.fetches, 0);
        // Without a session there is nothing to fold, flag or clear, so those buttons are hidden;
        // search is offered regardless.
        QVERIFY(!screen->repliesButton()->isVisible() && !screen->flaggedButton()->isVisible());
        QVERIFY(!screen->clearButton()->isVisible() && screen->searchButton()->isVisible());
    }

    // A video on the route fills the box and loads without a tap; the banner counts page by page and ends
    // with the all-loaded text and a disabled button.
    void loadsFromTheRouteAndCountsPages()
    {
        CommentsRig rig;
        Gate gate;
        // The gate must be set before open(), which starts the load. While it holds the first page
        // back, the banner can be seen at 0.
        rig.backend.hold = &gate;
        // A and B on the first page, C and D on the second. The cut runs through A's thread, so C
        // arrives a page later than its top comment.
        rig.backend.pages = { firstThreads().mid(0, 2), firstThreads().mid(2, 2) };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        QCOMPARE(screen->videoBox()->text(), QStringLiteral("v1"));
        QCOMPARE(screen->controller().status(), ChatStatus::vodComments);
        QCOMPARE(screen->commentsBanner()->text(), QStringLiteral("Loading comments… 0 so far"));
        QVERIFY(screen->commentsBanner()->progress()->isVisible());
        // Each open() of the gate lets one page through, so the count goes from 0 to 2 and, after
        // the second one, to the full 4.
        gate.open();
        rig.settle();
        QCOMPARE(screen->commentsBanner()->text(), QStringLiteral("Loading comments… 2 so far"));
        gate.open();
        rig.settle();
        QCOMPARE(screen->commentsBanner()->text(),
            QStringLiteral(
                "Showing all 4 comments (with replies). Not live chat — this is the video’s comment "
                "section, filtered."));
        QCOMPARE(screen->commentsBanner()->loadButton()->text(), QStringLiteral("All loaded"));
        QVERIFY(!screen->commentsBanner()->loadButton()->isEnabled());
        QCOMPARE(screen->title(), QStringLiteral("Video v1"));
        QVERIFY(screen->repliesButton()->isVisible() && screen->participantsButton()->isVisible());
        QVERIFY(screen->flaggedButton()->isVisible() && screen->clearButton()->isVisible());
        QCOMPARE(screen->participantsButton()->toolTip(), QStringLiteral("Who commented"));
    }

    // Paging that stopped with pages left offers "Load the rest", which goes on and adds only new comments.
    void loadTheRestContinues()
    {
        CommentsRig rig;
        rig.backend.pages = { firstThreads().mid(0, 2) };
        // The backend keeps handing out a cursor although it has only one page of comments. The
        // later fetches bring nothing new, so the feed holds 2 comments when the run stops.
        rig.backend.stopWithCursor = true;
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        // The page limit ends the run with the cursor still there; here every fetch answers, so the run
        // goes on to the limit.
        QCOMPARE(rig.backend.fetches, ChatController::kMaxCommentPages);
        QCOMPARE(screen->commentsBanner()->text(), QStringLiteral("Showing 2 comments — more still to load"));
        QCOMPARE(screen->commentsBanner()->loadButton()->text(), QStringLiteral("Load the rest"));
        // Without a cursor the next run can come to an end. Its page repeats A and B, so a total
        // of 4 and not 2 + 4 = 6 shows that comments already loaded are not added a second time.
        rig.backend.stopWithCursor = false;
        rig.backend.pages = { firstThreads() };
        QTest::mouseClick(screen->commentsBanner()->loadButton(), Qt::LeftButton);
        rig.settle();
        QCOMPARE(screen->controller().allMessages().size(), 4);
        QVERIFY(!screen->commentsBanner()->loadButton()->isEnabled());
    }

    // The two failures differ in what they leave on view. A 403 with nothing loaded puts the error
    // view in place of the feed, while a 429 after a good load keeps the feed and swaps the
    // comments banner for the quota banner. One screen goes through both and is then cleared back
    // to idle.
    void errorAndQuotaViews()
    {
        CommentsRig rig;
        rig.backend.pageError = ApiException(403, QStringLiteral("forbidden"));
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        QCOMPARE(screen->currentView(), static_cast<QWidget*>(screen->errorView()));
        QCOMPARE(screen->errorView()->titleLabel()->text(), QStringLiteral("Could not load comments"));
        QCOMPARE(screen->errorView()->bodyLabel()->text(),
            QStringLiteral("Comments are turned off for this video."));
        // The clear button stays as a way out of the error, but there are no replies to show or
        // hide.
        QVERIFY(screen->clearButton()->isVisible() && !screen->repliesButton()->isVisible());

        // The quota banner keeps what was loaded in view.
        rig.backend.pageError.reset();
        // The order counts here: the error is taken away before v2 is connected and the 429 is set
        // only after that load has settled. Otherwise the quota error would meet an empty feed and
        // prove nothing about keeping comments.
        rig.backend.pages = { firstThreads() };
        screen->controller().connect(QStringLiteral("v2"), true);
        rig.settle();
        rig.backend.pageError = ApiException(429, QStringLiteral("quota"));
        rig.backend.stopWithCursor = true;
        screen->controller().refreshComments();
        rig.settle();
        QCOMPARE(screen->controller().status(), ChatStatus::quotaExceeded);
        QCOMPARE(screen->currentView(), screen->feedView());
        QVERIFY(screen->quotaBanner()->isVisible() && !screen->commentsBanner()->isVisible());
        QCOMPARE(screen->quotaBanner()->text(),
            QStringLiteral(
                "YouTube API daily quota reached — try again after it resets (~08:00 UK). Any loaded "
                "comments stay visible."));
        // Two threads, A and D; the replies B and C are not counted.
        QCOMPARE(firstCell(screen)->threadCount(), 2);
        QVERIFY(screen->clearButton()->isVisible() && !screen->flaggedButton()->isVisible());

        // Clearing ends the whole session and not just the feed: the status goes back to idle, the
        // box is emptied and the idle view returns.
        QTest::mouseClick(screen->clearButton(), Qt::LeftButton);
        QCOMPARE(screen->controller().status(), ChatStatus::idle);
        QVERIFY(screen->videoBox()->text().isEmpty());
        QCOMPARE(screen->currentView(), static_cast<QWidget*>(screen->idleView()));
    }

    // Threads in a cell: the rows, the toggles, the header's thread count and the empty texts.
    void cellsThreadAndToggle()
    {
        CommentsRig rig;
        CommentsScreen* screen = rig.open();
        CommentsCell* cell = firstCell(screen);
        QCOMPARE(cell->emptyView()->text(), QStringLiteral("No comments loaded yet."));
        QCOMPARE(cell->header()->count()->text(), QStringLiteral("0"));

        rig.backend.pages = { firstThreads() };
        // This load goes through the box and the Return key, without the route or the load button.
        screen->videoBox()->setText(QStringLiteral("v1"));
        QTest::keyClick(screen->videoBox(), Qt::Key_Return);
        rig.settle();
        // Four comments make five rows: A gets a toggle row for its two replies, while D has no
        // replies and so no toggle.
        QCOMPARE(rowsOf(cell), (QStringList { "A", "Hide replies", "B", "C", "D" }));
        QCOMPARE(listIds(cell).size(), 5);
        // The toggle takes a place of its own in the message list, with an id derived from the
        // thread's top comment. Row 1 is therefore the one to click below.
        QCOMPARE(listIds(cell).at(1), CommentsCell::toggleRowId(QStringLiteral("A")));
        QCOMPARE(cell->header()->count()->text(), QStringLiteral("2"));

        // A click on the toggle row folds the thread away.
        MessageListView* list = cell->list();
        // The size is fixed first so that the rows are laid out and the centre of rowRect(1) is a
        // point inside the viewport that a click can hit.
        list->resize(400, 600);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(1).center());
        QCOMPARE(rowsOf(cell), (QStringList { "A", "2 replies", "D" }));
        QVERIFY(cell->flippedThreads().contains(QStringLiteral("A")));

        // Hiding replies for the whole screen removes the toggle rows as well as the replies. The
        // header still says 2, since it counts threads and not rows. When replies are turned on
        // again, A comes back folded, because the cell keeps the earlier click on its toggle.
        QTest::mouseClick(screen->repliesButton(), Qt::LeftButton);
        QCOMPARE(screen->repliesButton()->toolTip(), QStringLiteral("Show replies"));
        QCOMPARE(rowsOf(cell), (QStringList { "A", "D" }));
        QCOMPARE(cell->header()->count()->text(), QStringLiteral("2"));
        screen->toggleReplies();
        QCOMPARE(rowsOf(cell), (QStringList { "A", "2 replies", "D" }));

        // Hiding an author from anywhere takes their comments out of every cell at once.
        QCoro::waitFor(rig.store->hideAuthor(QStringLiteral("Alice")));
        // A is gone with its author, and its toggle with it. B and C stay, although they are
        // replies to Alice and B's text names her: each now stands as a top row of its own.
        QCOMPARE(rowsOf(cell), (QStringList { "B", "C", "D" }));
        screen->toggleSearch();
        QTest::keyClicks(screen->searchBox(), QStringLiteral("zzz"));
        // The delay is measured on the rig's clock, so the test steps that clock instead of
        // sleeping.
        rig.clock.advance(SearchDebouncer::kDelay);
        rig.settle();
        QCOMPARE(cell->emptyView()->text(), QStringLiteral("No comments match."));
        QCOMPARE(cell->header()->count()->text(), QStringLiteral("0"));
    }

    // The search waits for a pause of 250 ms and three letters; emptying or closing it clears the filter at
    // once, and the same text typed again filters again.
    void searchDebounces()
    {
        CommentsRig rig;
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        CommentsCell* cell = firstCell(screen);
        QTest::mouseClick(screen->searchButton(), Qt::LeftButton);
        QVERIFY(screen->isSearchOpen() && screen->searchRow()->isVisible());
        // Two letters are below the minimum of three, so even a full second, four times the delay,
        // sets no query.
        QTest::keyClicks(screen->searchBox(), QStringLiteral("gr"));
        rig.clock.advance(std::chrono::milliseconds(1000));
        rig.settle();
        QCOMPARE(screen->searchQuery(), QString());
        QTest::keyClicks(screen->searchBox(), QStringLiteral("e"));
        // Checks the exact edge: 249 ms after the last key is one short and leaves the query
        // empty, and the single millisecond that follows completes the 250.
        rig.clock.advance(std::chrono::milliseconds(249));
        rig.settle();
        QCOMPARE(screen->searchQuery(), QString());
        rig.clock.advance(std::chrono::milliseconds(1));
        rig.settle();
        // The letters "gre" occur in "Agreed" (C) and in "Great video" (D), so the match ignores
        // case and may lie inside a word.
        QCOMPARE(screen->searchQuery(), QStringLiteral("gre"));
        // "Agreed" is a reply whose top comment does not match: it heads its own thread.
        QCOMPARE(rowsOf(cell), (QStringList { "C", "D" }));

        // The clock is not moved between this trigger and the checks, so the filter must go
        // without any delay. The search row stays open, unlike with toggleSearch() below.
        screen->searchClearAction()->trigger();
        QCOMPARE(screen->searchQuery(), QString());
        QVERIFY(screen->isSearchOpen());
        QCOMPARE(rowsOf(cell).size(), 5);
        // A search that remembered the last text it sent and skipped an equal one would fail here,
        // unless clearing made it forget.
        QTest::keyClicks(screen->searchBox(), QStringLiteral("gre"));
        rig.clock.advance(SearchDebouncer::kDelay);
        rig.settle();
        QCOMPARE(screen->searchQuery(), QStringLiteral("gre"));

        screen->toggleSearch();
        QVERIFY(!screen->isSearchOpen());
        QCOMPARE(screen->searchQuery(), QString());
        QVERIFY(screen->searchBox()->text().isEmpty());
        QCOMPARE(rowsOf(cell).size(), 5);
    }

    // The window opens at a quarter for the first video, stays hidden for the same video once hidden, comes
    // back in the last size chosen for another; a sheet holds a large window down to mini.
    void videoWindowRemembersItsSize()
    {
        CommentsRig rig;
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        QCOMPARE(screen->videoWindow()->mode(), VideoMode::quarter);
        QCOMPARE(screen->videoWindow()->videoId(), QStringLiteral("v1"));
        QCOMPARE(screen->videoButton()->toolTip(), QStringLiteral("Hide video"));

        QTest::mouseClick(screen->videoButton(), Qt::LeftButton);
        QCOMPARE(screen->videoWindow()->mode(), VideoMode::hidden);
        QCOMPARE(screen->videoButton()->toolTip(), QStringLiteral("Show video"));
        // The box still holds v1, so this loads the same video again and must not bring the window
        // back.
        screen->load();
        rig.settle();
        QCOMPARE(screen->videoWindow()->mode(), VideoMode::hidden);

        // Shows the window again and lets it be set to full, which the memory takes over. The
        // toggle after that hides it without replacing the remembered size, so v2 opens at full
        // and not at a quarter.
        screen->toggleVideo();
        screen->videoWindow()->setMode(VideoMode::full); // the window's own size control
        QCOMPARE(screen->videoMemory().remembered(), VideoMode::full);
        screen->toggleVideo();
        screen->videoBox()->setText(QStringLiteral("v2"));
        screen->load();
        rig.settle();
        QCOMPARE(screen->videoWindow()->mode(), VideoMode::full);

        // Held down while the flagged sheet is open, back when it closes.
        screen->showFlagged();
        auto* sheet = waitForChild<CommentsFlaggedSheet>(rig.window);
        QVERIFY(sheet);
        // The hold shows in drawnMode(). Once the sheet has finished, full comes back without the
        // test setting a mode again.
        QVERIFY(screen->isVideoReduced());
        QCOMPARE(screen->videoWindow()->drawnMode(), VideoMode::mini);
        BottomSheet::of(sheet)->finish();
        rig.settle();
        QVERIFY(!screen->isVideoReduced());
        QCOMPARE(screen->videoWindow()->drawnMode(), VideoMode::full);

        // A mini window is left as it is.
        screen->videoWindow()->setMode(VideoMode::mini);
        // Mini is already the size a sheet holds the window to, so nothing is reduced and nothing
        // has to be restored afterwards.
        screen->showFlagged();
        sheet = waitForChild<CommentsFlaggedSheet>(rig.window);
        QVERIFY(!screen->isVideoReduced());
        BottomSheet::of(sheet)->finish();
        rig.settle();
    }

    void flaggedSheet()
    {
        CommentsRig rig;
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        QCOMPARE(screen->flaggedButton()->count(), 0);
        // Index 3 is D. The message passed is a newly built copy and not the object in the feed,
        // and the flag is counted all the same.
        screen->controller().toggleFlag(firstThreads().at(3));
        QCOMPARE(screen->flaggedButton()->count(), 1);
        QTest::mouseClick(screen->flaggedButton(), Qt::LeftButton);
        auto* sheet = waitForChild<CommentsFlaggedSheet>(rig.window);
        QVERIFY(sheet);
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("Pertinent comments (1)"));
        // One flagged comment is copied as a single line, the author, a colon and the text.
        QTest::mouseClick(sheet->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Dave: Great video"));
        QCOMPARE(rig.notices->currentText(), QStringLiteral("Copied"));
        // Taking the last flag off closes the sheet.
        QPointer<CommentsFlaggedSheet> guard(sheet);
        // Goes through the callback of the sheet's own list, so the sheet has to react to a change
        // made from inside itself. The QPointer is needed because the sheet may be deleted while
        // things settle, which would leave the plain pointer dangling.
        sheet->list()->messageDelegate()->callbacks().onToggleFlag(firstThreads().at(3));
        rig.settle();
        QVERIFY(!isShown(guard));
        QCOMPARE(screen->flaggedButton()->count(), 0);
    }

    // Columns are the store's; removing the last one brings the two default columns back.
    void columnsFollowTheStore()
    {
        CommentsRig rig;
        CommentsScreen* screen = rig.open();
        QCOMPARE(screen->columnsRow()->columns().size(), 2);
        CommentsColumn* first = screen->columnsRow()->columns().first();
        QCOMPARE(first->header()->title()->fullText(), QStringLiteral("All comments"));
        QCOMPARE(first->width(), 420);
        // No tile splits in a comment column's menu.
        QVERIFY(first->header()->action(QStringLiteral("Edit column & cells")));
        QVERIFY(first->header()->action(QStringLiteral("Remove column")));
        QVERIFY(!first->header()->action(QStringLiteral("Split into 2 tiles")));

        // The id is copied now because the column is deleted below. The last check compares it
        // with the first column after the defaults are restored, so a default column has to come
        // back under the same id.
        const QString firstId = first->column().id;
        QPointer<CommentsColumn> removed(first);
        first->header()->action(QStringLiteral("Remove column"))->trigger();
        rig.settle();
        QCOMPARE(screen->columnsRow()->columns().size(), 1);
        // An object given to deleteLater() is freed only when its DeferredDelete event is
        // delivered. Sending those events here makes the check on the QPointer independent of when
        // the event loop would get to them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!removed); // deleted once its menu was done with it
        screen->columnsRow()->columns().first()->header()->action(QStringLiteral("Remove column"))->trigger();
        rig.settle();
        QCOMPARE(rig.store->commentColumns().size(), 2);
        QCOMPARE(screen->columnsRow()->columns().size(), 2);
        QCOMPARE(screen->columnsRow()->columns().first()->column().id, firstId);
    }

    // ---- replies --------------------------------------------------------------------------------------

    void replyPostsAndShowsInPlace_data()
    {
        // Each row names the comment tapped and the answer to the post, then what must come of it:
        // the parent id sent, the text waiting in the box and the id of the comment inserted.
        QTest::addColumn<int>("tapped"); // index into firstThreads()
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("parentId");
        QTest::addColumn<QString>("prefill");
        QTest::addColumn<QString>("insertedId");
        QTest::newRow("to a top comment") << 0 << QByteArray(R"({"id":"Ugnew"})") << "A"
                                          << "@Alice "
                                          << "Ugnew";
        // Index 2 is C, itself a reply under A. YouTube threads are one level deep, so the post
        // must name A as parent, while the prefilled mention still names Carol, who is being
        // answered.
        QTest::newRow("to a reply: the thread's top") << 2 << QByteArray(R"({"id":"Ugnew"})") << "A"
                                                      << "@Carol "
                                                      << "Ugnew";
        // The answer carries no id, so the inserted comment gets a local one computed from the
        // parent and the text. The text used here is the box content before trimming: "@Alice "
        // and the typed " nice " give two spaces in the middle and one at the end.
        QTest::newRow("accepted without an id")
            << 0 << QByteArray("{}") << "A"
            << "@Alice " << ReplyTarget::localId(QStringLiteral("A"), QStringLiteral("@Alice  nice "));
    }
    void replyPostsAndShowsInPlace()
    {
        QFETCH(int, tapped);
        QFETCH(QByteArray, answer);
        QFETCH(QString, parentId);
        QFETCH(QString, prefill);
        QFETCH(QString, insertedId);
        CommentsRig rig;
        rig.replyAnswer = ScriptedResponse::json(200, answer);
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        CommentsCell* cell = firstCell(screen);
        // Starts from the callback of the list's delegate and not from screen->reply(), so the way
        // from the cell to the sheet is covered as well.
        cell->list()->messageDelegate()->callbacks().onReply(firstThreads().at(tapped));
        auto* sheet = waitForChild<CommentReplySheet>(rig.window);
        QVERIFY(sheet);
        // One entry means that the consent was asked for just once, and it was asked by the time
        // the sheet is there.
        QCOMPARE(rig.consentAsked, QStringList { "reply to comments" });
        QCOMPARE(sheet->postingLabel()->text(), QStringLiteral("Posts a public reply as you"));
        QCOMPARE(sheet->box()->toPlainText(), prefill);
        // The cursor must sit behind the mention, since the keys typed next go in wherever it is.
        QCOMPARE(sheet->box()->textCursor().position(), prefill.size());
        QTest::keyClicks(sheet->box(), QStringLiteral(" nice "));
        QTest::mouseClick(sheet->replyButton(), Qt::LeftButton);
        // The click returns before the post is answered, so the event loop is kept running until
        // the notice appears. Only then are the request and the new row there to check.
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.notices->currentText() == QLatin1String("Reply posted"); }, 5000));

        const RecordedRequest post = rig.youtube.requests().last();
        QCOMPARE(post.method, QByteArray("POST"));
        const Json body = json::parse(post.body);
        QCOMPARE(json::toQString(body["snippet"]["parentId"]), parentId);
        // The post is trimmed at its ends only: the box content "@Alice  nice " goes out as
        // "@Alice  nice", with both inner spaces kept.
        QCOMPARE(
            json::toQString(body["snippet"]["textOriginal"]), (prefill + QStringLiteral(" nice")).trimmed());
        // After the thread's last reply, under the top comment's author, as "You".
        QCOMPARE(rowsOf(cell), (QStringList { "A", "Hide replies", "B", "C", insertedId, "D" }));
        // Index 4 comes after A, its toggle, B and C. The parent is A by Alice in each data row,
        // also where Carol's reply was tapped.
        const ChatMessage inserted = cell->rows().at(4).comment;
        QCOMPARE(inserted.authorName, QStringLiteral("You"));
        QCOMPARE(inserted.parentAuthorName, std::optional<QString>(QStringLiteral("Alice")));
        QCOMPARE(inserted.parentId, std::optional<QString>(QStringLiteral("A")));
    }

    // Nothing is posted or shown when the consent is refused, the sheet is dismissed, or the text is blank;
    // a refusal by YouTube shows its own text and inserts nothing.
    void replyStopsOrFails_data()
    {
        // An empty notice marks a row where the flow must stop before anything is sent. The status
        // of 200 in those rows is there so that a post sent by mistake would succeed and be
        // noticed.
        QTest::addColumn<bool>("consent");
        QTest::addColumn<QString>("typed"); // "-" dismisses the sheet
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("consent refused") << false << QString() << 200 << QString();
        QTest::newRow("sheet dismissed") << true << "-" << 200 << QString();
        QTest::newRow("only spaces") << true << "   " << 200 << QString();
        QTest::newRow("refused by YouTube")
            << true << "thanks" << 403
            << "You can’t reply to this comment (comments may be turned off or restricted on this video).";
        // A 403 has a text of its own; this status has none and gets the general message with its
        // number in it.
        QTest::newRow("answered with an unexpected status")
            << true << "thanks" << 500 << "Failed to reply (HTTP 500).";
    }
    void replyStopsOrFails()
    {
        QFETCH(bool, consent);
        QFETCH(QString, typed);
        QFETCH(int, status);
        QFETCH(QString, notice);
        CommentsRig rig;
        rig.consentAnswer = consent;
        rig.replyAnswer = ScriptedResponse::json(status, "{}");
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        // Requests may have been sent while the screen opened, so the later check compares with
        // this count and not with zero.
        const int before = int(rig.youtube.requests().size());
        screen->reply(firstThreads().at(0));
        rig.settle();
        // A plain findChild() after settling, without waitForChild(), because in the row without
        // consent the right result is that no sheet turns up.
        auto* sheet = rig.window.findChild<CommentReplySheet*>();
        if (!consent) {
            QVERIFY(!sheet);
        } else {
            QVERIFY(sheet);
            if (typed == QLatin1String("-")) {
                BottomSheet::of(sheet)->finish();
            } else {
                // Replaces the whole content, the prefilled "@Alice " included. Typing the spaces
                // instead would leave the mention in the box, and the text would not be blank.
                sheet->box()->setPlainText(typed);
                QTest::mouseClick(sheet->replyButton(), Qt::LeftButton);
            }
        }
        if (notice.isEmpty()) {
            rig.settle();
            QCOMPARE(rig.youtube.requests().size(), before);
            QVERIFY(!rig.notices->isShowing());
        } else {
            QVERIFY(QTest::qWaitFor([&] { return rig.notices->currentText() == notice; }, 5000));
        }
        // Still the four loaded comments in every row: a reply that was refused must not be
        // inserted any more than one that was never sent.
        QCOMPARE(screen->controller().allMessages().size(), 4);
        QVERIFY(!screen->isVideoReduced());
    }

    // The user leaves while the post is on its way: the reply is not written into a session that is gone
    // (it went with the screen), and the outcome is still told in the window.
    void screenClosedWhilePosting()
    {
        CommentsRig rig;
        rig.replyAnswer = ScriptedResponse::json(200, R"({"id":"Uglate"})");
        // Holds the answer back so that the screen can be deleted between the request and its
        // answer. The delay runs on the rig's clock and ends with the advance() further down.
        rig.replyAnswer.delay = std::chrono::milliseconds(2000);
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        screen->reply(firstThreads().at(0));
        auto* sheet = waitForChild<CommentReplySheet>(rig.window);
        QVERIFY(sheet);
        sheet->box()->setPlainText(QStringLiteral("see you"));
        QTest::mouseClick(sheet->replyButton(), Qt::LeftButton);
        // Waits until the POST has arrived. If the screen were deleted sooner, the test could pass
        // without a reply ever being on its way.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto& requests = rig.youtube.requests();
                return !requests.isEmpty() && requests.last().method == "POST";
            },
            5000));
        // From here on the local pointer dangles and must not be used, while rig.screen turns null
        // by itself. The code that goes on after the answer has to cope with a screen and
        // controller that no longer exist.
        delete rig.screen;
        QVERIFY(!rig.screen);
        rig.clock.advance(std::chrono::milliseconds(2000));
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.notices->currentText() == QLatin1String("Reply posted"); }, 5000));
    }

    // "Switch channel" closes the sheet and asks first; after the switch the notice names the channel and the
    // next sheet replies as it.
    void switchPostingChannel()
    {
        CommentsRig rig;
        rig.backend.pages = { firstThreads() };
        CommentsScreen* screen = rig.open(QStringLiteral("v1"));
        QString asked;
        // Answers the dialog in the user's place and keeps its title for the check below.
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            asked = request.title;
            return true;
        });
        rig.channelTitle = QStringLiteral("Brand Channel");
        // Author A and index 3 further down are different threads, so the second sheet shows that
        // the new channel holds for the screen and not just for the comment first tapped.
        screen->reply(firstThreads().at(0));
        auto* sheet = waitForChild<CommentReplySheet>(rig.window);
        QVERIFY(sheet);
        QPointer<CommentReplySheet> guard(sheet);
        QTest::mouseClick(static_cast<QPushButton*>(sheet->switchButton()), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(
            [&] { return rig.notices->currentText() == QLatin1String("Now replying as Brand Channel."); },
            5000));
        QVERIFY(!isShown(guard));
        QCOMPARE(asked, QStringLiteral("Reply as a different channel?"));
        QCOMPARE(rig.switches, 1);
        QVERIFY(!screen->isVideoReduced());
        rig.settle();

        screen->reply(firstThreads().at(3));
        // The first sheet may still be a child of the window although it is closed. Finding some
        // sheet is therefore not enough: it has to be another one than before, and visible.
        QVERIFY(QTest::qWaitFor(
            [&] {
                auto* next = rig.window.findChild<CommentReplySheet*>();
                return next && next != guard && isShown(next);
            },
            2000));
        auto* next = rig.window.findChild<CommentReplySheet*>();
        const auto sheets = rig.window.findChildren<CommentReplySheet*>();
        // findChild() returns the first match, which can be the closed sheet, so the visible one
        // is picked from the full list.
        for (CommentReplySheet* s : sheets) {
            if (isShown(s))
                next = s;
        }
        QCOMPARE(next->postingLabel()->text(), QStringLiteral("Replying as Brand Channel"));
        BottomSheet::of(next)->finish();
        rig.settle();

        // Declined: nothing changes and nothing is said.
        ConfirmDialog::setTestHook([](const ConfirmRequest&) { return false; });
        // The notice about the switch could still be showing, and the last check would then take
        // it for a new one.
        rig.notices->hideCurrent();
        // Called directly and awaited, so the refusal has been dealt with in full when this line
        // returns. That makes it possible to check that nothing happened without waiting for a
        // timeout.
        QCoro::waitFor(screen->switchPostingChannel());
        QCOMPARE(rig.switches, 1);
        QVERIFY(!rig.notices->isShowing());
    }

    // Tests the sheet on its own, with no rig, screen or backend. The limits are checked on their
    // edges: the counter is hidden at 8000 characters and reads "8001 / 10000" one later, and at
    // 10000 nothing more goes in.
    void replyBoxLimits()
    {
        CommentReplySheet sheet(QStringLiteral("Maya"), std::nullopt, QStringLiteral("@Maya "));
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("Reply to Maya"));
        sheet.show();
        ReplyBox* box = sheet.box();
        QCOMPARE(box->shownLines(), 1);
        box->setPlainText(QString(8000, QLatin1Char('x')));
        QVERIFY(sheet.counterLabel()->isHidden());
        // setPlainText() leaves the cursor at the start, so it is moved to the end for the key to
        // be appended.
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, QStringLiteral("y"));
        QCOMPARE(sheet.counterLabel()->text(), QStringLiteral("8001 / 10000"));
        // Fills the box to the limit and then tries both ways in, a typed key and text inserted by
        // code. Neither may add a character.
        box->setPlainText(QString(10000, QLatin1Char('x')));
        box->moveCursor(QTextCursor::End);
        QTest::keyClicks(box, QStringLiteral("z"));
        QCOMPARE(box->length(), 10000);
        box->insertPlainText(QStringLiteral("more"));
        QCOMPARE(box->length(), 10000);
        QCOMPARE(sheet.counterLabel()->text(), QStringLiteral("10000 / 10000"));
        // Enter breaks the line; the box grows to eight lines and no further.
        box->setPlainText(QString());
        // Twelve breaks make thirteen lines, more than the box will show. All twelve stay in the
        // text; only the height is capped.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->toPlainText().count(QLatin1Char('\n')), 12);
        QCOMPARE(box->shownLines(), ReplyBox::kMaxLines);
    }
};

// qExec() returns the number of failed tests, which main() adds up. It gets the command line too,
// so Qt Test options apply to this suite as to the others.
int runCommentsScreenTests(int argc, char** argv)
{
    TstCommentsScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_comments_screen.moc"
