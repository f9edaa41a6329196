/*
 * Runs the comments screen end to end against a StandIn that serves both the app's backend and the
 * YouTube API. The test first reads all comments of a video straight through a ChatRepository, and
 * that list is the measure for what the screen must show. The screen then loads the same video,
 * posts a reply and loads again. The list has to be read before the reply is posted, since the
 * service carries one more comment afterwards. Steps that depend on the service are waited for
 * with qWaitFor().
 */
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/comments/comments_cell.h"
#include "app/features/comments/comments_column.h"
#include "app/features/comments/comments_columns_row.h"
#include "app/features/comments/comments_widgets.h"
#include "app/features/comments/reply_sheet.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"
#include "hollin_design/hollin_button.h"
#include "tests/app/features/comments/comments_test_support.h"
#include "tools/standin/standin.h"

#include <QTest>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The issued token carries both scopes: reading account data takes the first, and YouTube asks for
// the second when a comment is inserted.
const QString kReadScope = QStringLiteral("https://www.googleapis.com/auth/youtube.readonly");
const QString kWriteScope = QStringLiteral("https://www.googleapis.com/auth/youtube.force-ssl");

// Every comment and reply of a video, paged straight from the backend.
QCoro::Task<QList<ChatMessage>> everyComment(ChatRepository& repository, QString video)
{
    // resolve() turns the video into the id that is paged, and each page's cursor leads to the
    // next. The video is taken by value so that it survives the suspensions; the repository is a
    // reference and must outlive the task.
    QList<ChatMessage> all;
    try {
        const ChatResolution resolution = co_await repository.resolve(video, true);
        std::optional<QString> cursor;
        // Ends at the first page without a cursor, or after 200 fetches if the cursor never runs
        // out: the 200th raises the counter to 200, which is no longer below the limit.
        int pages = 0;
        do {
            const ChatPage page = co_await repository.fetchMessages(resolution.liveChatId, cursor);
            all.append(page.messages);
            cursor = page.nextCursor;
        } while (cursor && ++pages < 200);
    } catch (const std::exception& error) {
        // The error is not passed on. The caller gets what was read so far, and its check on the
        // size fails if that is 40 comments or fewer.
        qWarning() << "paging failed:" << error.what();
    }
    co_return all;
}

} // namespace

class TstCommentsStandIn : public QObject {
    Q_OBJECT
private slots:
    // Open a video's comments, page through all of them, reply to a thread and see the reply in place, then
    // load again without a second copy of it.
    void readAndReplyEndToEnd()
    {
        QTemporaryDir dir;
        ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
        standin::StandInOptions standinOptions;
        standinOptions.runDir = dir.path();
        standin::StandIn services(standinOptions, clock, &clock);
        QString error;
        QVERIFY2(services.start(&error), qPrintable(error));
        ApiClientOptions api;
        api.baseUrl = services.backendUrl();
        ApiClient client(api);
        ChatRepository repository(client);

        const QList<ChatMessage> expected
            = QCoro::waitFor(everyComment(repository, QStringLiteral("demo-vod-01")));
        // All later counts are measured against this list, so an empty or short one must stop the
        // test here.
        QVERIFY(expected.size() > 2 * 20);

        KeyValueStore kv(dir.path() + QStringLiteral("/kv"));
        MemoryFirestore firestore;
        UserDataSyncRepository sync { firestore };
        InMemorySecureStore secure;
        SavedPrefsStore store(sync, secure, kv, clock);
        QCoro::waitFor(store.loadForUser(QStringLiteral("uid-1")));

        QWidget window;
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* notices = new NoticeHost(&window, &clock);
        BlankWebViews webViews;
        const QString token = services.issueAccessToken(
            QStringLiteral("maya@example.com"), QStringLiteral("Maya"), { kReadScope, kWriteScope });
        CommentsScreen::Options options;
        options.clock = &clock;
        options.youtube.baseUrl = services.youtubeUrl();
        // Gives the same token whatever scopes are asked for, as it was issued with both.
        options.youtube.tokenForScopes
            = [token](QStringList) -> QCoro::Task<std::optional<QString>> { co_return token; };
        // Grants consent at once, so no dialog has to be answered.
        options.consent = [](QWidget*, QString) -> QCoro::Task<bool> { co_return true; };
        options.video.webViews = &webViews;
        auto* screen = new CommentsScreen(repository, store, QStringLiteral("demo-vod-01"), options);
        layout->addWidget(screen);
        window.show();

        ChatController& controller = screen->controller();
        // The status alone is not enough, since it is already vodComments while pages are still
        // coming in. Loading must have stopped, no cursor may be left and the count must match.
        QVERIFY(QTest::qWaitFor(
            [&] {
                return controller.status() == ChatStatus::vodComments && !controller.loadingComments()
                    && !controller.cursor() && controller.allMessages().size() == expected.size();
            },
            20000));
        // The channel can arrive later than the comments. Its title is needed for the sheet's
        // label and for the author of the new reply.
        QVERIFY(QTest::qWaitFor([&] { return store.myChannel().has_value(); }, 5000));
        QCOMPARE(screen->commentsBanner()->text(),
            QStringLiteral(
                "Showing all %1 comments (with replies). Not live chat — this is the video’s comment "
                "section, filtered.")
                .arg(expected.size()));
        CommentsCell* cell = screen->columnsRow()->columns().first()->cells().first();
        int tops = 0;
        // Adds one for each comment without a parent. The cell counts threads, so replies must not
        // add to the number.
        for (const ChatMessage& m : expected)
            tops += !m.parentId;
        QCOMPARE(cell->threadCount(), tops);

        // A thread with replies shown: the reply goes after its last one.
        int topRow = -1;
        // Looks for a comment directly followed by a toggle whose replies are shown. The loop ends
        // one row early because it reads row i + 1, and an empty list skips it, which leaves
        // topRow at -1 for the check below.
        for (int i = 0; i + 1 < cell->rows().size(); ++i) {
            const CommentRow& next = cell->rows().at(i + 1);
            if (next.kind == CommentRow::Kind::toggle && next.repliesShown && next.replyCount < 3) {
                topRow = i;
                break;
            }
        }
        QVERIFY(topRow >= 0);
        // The comment and its reply count are copied before posting, because the new reply changes
        // the rows.
        const ChatMessage top = cell->rows().at(topRow).comment;
        const int replies = cell->rows().at(topRow + 1).replyCount;
        cell->list()->messageDelegate()->callbacks().onReply(top);
        CommentReplySheet* sheet = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (sheet = window.findChild<CommentReplySheet*>()) != nullptr; }, 2000));
        QCOMPARE(sheet->postingLabel()->text(), QStringLiteral("Replying as ") + store.myChannel()->title);
        QTest::keyClicks(sheet->box(), QStringLiteral("thank you for watching"));
        QTest::mouseClick(sheet->replyButton(), Qt::LeftButton);
        QVERIFY(
            QTest::qWaitFor([&] { return notices->currentText() == QLatin1String("Reply posted"); }, 5000));

        // The toggle is at topRow + 1 and the old replies follow it. With topRow 0 and 2 replies
        // they fill rows 2 and 3, so the new one is at 0 + 2 + 2 = 4.
        const CommentRow posted = cell->rows().at(topRow + 2 + replies);
        QCOMPARE(posted.kind, CommentRow::Kind::comment);
        QCOMPARE(posted.comment.text,
            QStringLiteral("@") + top.authorName + QStringLiteral(" thank you for watching"));
        QCOMPARE(posted.comment.parentId, std::optional<QString>(top.id));
        QCOMPARE(posted.comment.authorName, store.myChannel()->title);
        // The id has to be the one the service gave, not a local one as used when an answer
        // carries none.
        QVERIFY(!posted.comment.id.startsWith(QLatin1String("local-reply-")));
        QCOMPARE(cell->rows().at(topRow + 1).replyCount, replies + 1);

        // Loading the rest starts from the first page again; the stand-in now carries the reply too, and the
        // feed keeps one copy.
        const qsizetype before = controller.allMessages().size();
        // The count taken just before already includes the posted reply, so a second copy would
        // raise it by one.
        controller.refreshComments();
        QVERIFY(
            QTest::qWaitFor([&] { return !controller.loadingComments() && !controller.cursor(); }, 20000));
        QCOMPARE(controller.allMessages().size(), before);
        // The screen's options point to webViews, which is declared after the window and so
        // destroyed before it. Deleting the screen here keeps the window from deleting it after
        // webViews is gone.
        delete screen;
    }
};

int runCommentsStandInTests(int argc, char** argv)
{
    TstCommentsStandIn tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_comments_standin.moc"
