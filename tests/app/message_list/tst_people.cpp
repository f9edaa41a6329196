/*
 * Drives the people-related widgets of the message list with simulated clicks, keys and wheel
 * turns, then checks both what they show and what ends up in the preferences store. Tests that
 * need an environment build a People fixture, which joins a real store and chat controller to
 * in-memory fakes and a manual clock. Chat messages travel from a queue in the fake backend
 * through the controller into the participants sheet, and from there a click leads to the person
 * sheet and the column choice. Store writes and sheet openings finish asynchronously, so the tests
 * either wait on the task or poll with the QTRY macros before checking results.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/message_list/author_tiles.h"
#include "app/message_list/member_avatar.h"
#include "app/message_list/menu_row.h"
#include "app/message_list/participants_sheet.h"
#include "corvalis/build_settings.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/notice_host.h"
#include "platform/ui/text_prompt_dialog.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "widgets_test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <deque>

using namespace corvalis;
using namespace std::chrono_literals;
using corvalis::testing::MemoryFirestore;
using corvalis::testing::Msg;

namespace {

// The channel id the fake backend resolves every video to. The role tests also remember their
// moderator under it, so a different id there stands for somebody else's chat.
const QString kChannel = QStringLiteral("UCchan");

// Replaces the network side of a chat session. Its coroutines return without suspending, so a
// caller gets its answer at once and timing depends on the controller and the clock alone.
class FakeBackend : public ChatSessionBackend {
public:
    // Pages waiting to be fetched, oldest first. Each fetch consumes one, so a page is delivered a
    // single time.
    std::deque<QList<ChatMessage>> pages;
    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        ChatResolution r;
        r.liveChatId = QStringLiteral("lc");
        r.videoId = QStringLiteral("vid");
        r.channelId = kChannel;
        co_return r;
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        // The cursor is set even when the queue is empty, so a poll with nothing new looks like a
        // quiet chat that still goes on, not like its end.
        ChatPage page;
        page.nextCursor = QStringLiteral("more");
        if (!pages.empty()) {
            page.messages = pages.front();
            pages.pop_front();
        }
        co_return page;
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Discards the avatars and moderators the controller reports. What a test finds in the store is
// therefore what it put there itself, not a side effect of the messages it posted.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// A signed-in store, a live chat session and a window with notices.
struct People {
    People()
    {
        // The store keeps a reference to the key-value store, so that one has to exist first.
        // Waiting for the load means no test writes preferences before a user is set.
        kv = std::make_unique<KeyValueStore>(dir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        QCoro::waitFor(store->loadForUser(QStringLiteral("uid-1")));
        // The window must really be shown: Qt reports a child as visible only when its ancestors
        // are visible too, and row() as well as many checks depend on isVisible().
        window.resize(900, 800);
        notices = new NoticeHost(&window);
        window.show();
    }

    void connect(QList<ChatMessage> first)
    {
        // The page is queued before connecting, so the first fetch already finds it. In the other
        // order that fetch could come back empty and the messages would wait for a later poll.
        backend.pages.push_back(std::move(first));
        QCoro::waitFor(controller.connect(QStringLiteral("vid")));
    }
    // The next poll brings `messages`.
    void arrive(QList<ChatMessage> messages)
    {
        // Queue first, then move the clock, then run the events that the move made due. Jumping
        // five minimum intervals replaces real waiting; should more than one poll happen, the
        // extra ones get empty pages, so the messages still arrive once.
        backend.pages.push_back(std::move(messages));
        clock.advance(ChatController::kMinPollInterval * 5);
        QCoreApplication::processEvents();
    }
    // Finds a sheet of type T anywhere below the window and takes the last match, or null if there
    // is none. A closed sheet can still be found until it is deleted, which is why callers that
    // wait for closing also accept one that is no longer visible.
    template <typename T> T* open() const
    {
        const auto found = window.findChildren<T*>();
        return found.isEmpty() ? nullptr : found.last();
    }
    MenuRow* row(const QString& title) const
    {
        // Hidden rows are skipped, so a row left in a closed sheet that awaits deletion is not
        // mistaken for one on screen. The result is null without a match, and tests use that to
        // prove a row is absent.
        for (MenuRow* row : window.findChildren<MenuRow*>())
            if (row->title() == title && row->isVisible())
                return row;
        return nullptr;
    }

    // The declaration order matters, because members are destroyed in reverse. The window goes
    // first and takes its child widgets along while the controller and store they refer to still
    // exist; the controller then goes before its backend, authors and clock, the store before the
    // key-value store, and the directory after both.
    QTemporaryDir dir;
    ManualClock clock;
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeBackend backend;
    NoAuthorMemory authors;
    ChatController controller { backend, authors, nullptr, clock };
    QWidget window;
    NoticeHost* notices = nullptr;
};

// 500 people, none of them under "Q"; person i writes (i mod 3) + 1 messages.
QList<ChatMessage> roster()
{
    // 25 letters, Q left out. Person i gets letter i mod 25, so A belongs to 0, 25, … 475, which
    // is 20 people, and K to 10, 35, … 485, also 20.
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPRSTUVWXYZ");
    QList<ChatMessage> messages;
    int serial = 0;
    // The serial number runs on across people, so message ids stay unique over the whole roster,
    // while the messages of one person share a name and channel and must be merged into one
    // participant.
    auto post = [&](const QString& name, int count, const QString& channel) {
        for (int k = 0; k < count; ++k) {
            ChatMessage m = Msg("", "", "hello");
            m.id = QStringLiteral("r%1").arg(serial++);
            m.authorName = name;
            m.authorChannelId = channel;
            messages.append(m);
        }
    };
    // 496 generated people plus the four below make 500. They write 991 and 5 messages, so a sheet
    // that counted messages instead of people would show 996.
    for (int i = 0; i < 496; ++i)
        post(letters[i % letters.size()] + QStringLiteral("name%1").arg(i), i % 3 + 1,
            QStringLiteral("UCp%1").arg(i));
    // The last four names test the grouping by first letter: a leading at sign, leading digits,
    // and two names without any letter from A to Z.
    post(QStringLiteral("@zed"), 1, QStringLiteral("UCzed"));
    post(QStringLiteral("42kate"), 2, QStringLiteral("UCkate"));
    post(QStringLiteral("数字"), 1, QStringLiteral("UCdigits"));
    post(QStringLiteral("!!!"), 1, QStringLiteral("UCbang"));
    return messages;
}

QStringList names(const QList<Participant>& participants)
{
    QStringList out;
    for (const Participant& p : participants)
        out.append(p.name);
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// "_data" if there is one, and calls cleanup() after each run, by which time the locals of the
// test are gone.
class TstPeople : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        // The hook is global and may capture locals of a test by reference. Clearing it here also
        // covers a test that returned early on a failed check, so the next one doesn't call into a
        // dead frame.
        TextPromptDialog::setTestHook({});
        // Sheets resume their awaiters from the event loop, also when their window went away.
        QCoreApplication::processEvents();
        // A plain processEvents() outside a running event loop doesn't handle deleteLater(), so
        // these deletions are sent explicitly. Otherwise widgets would survive into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // ---- author tiles -------------------------------------------------------------------------------

    void hideAuthorTile()
    {
        People people;
        int done = 0;
        // The name has blanks and a capital on purpose: the store must end up with the key "bob",
        // so hiding and unhiding have to work on the trimmed, lower-case form.
        auto* tile = new HideAuthorTile(
            QStringLiteral("  Bob "), *people.store, [&] { ++done; }, &people.window);
        tile->show();
        QCOMPARE(tile->row()->title(), QStringLiteral("Hide messages from this person"));
        QCOMPARE(tile->row()->subtitle(), QStringLiteral("Hides them everywhere (live chat + comments)"));
        QTest::mouseClick(tile->row(), Qt::LeftButton);
        // The counter goes up once per finished toggle. Waiting for it before reading the store
        // and the row avoids looking at them while the write is still under way.
        QTRY_COMPARE(done, 1);
        QVERIFY(people.store->hiddenAuthors().contains(QStringLiteral("bob")));
        QCOMPARE(tile->row()->title(), QStringLiteral("Unhide this person"));
        QVERIFY(tile->row()->subtitle().isEmpty());
        QTest::mouseClick(tile->row(), Qt::LeftButton);
        QTRY_COMPARE(done, 2);
        QVERIFY(!people.store->isHidden(QStringLiteral("bob")));
    }

    void watchListPicker()
    {
        People people;
        // The list has to exist before the picker is built. The member is stored as "bob" while
        // the picker is opened for "BOB", so a ticked box proves that case is ignored.
        const NamedWatchList mods = QCoro::waitFor(people.store->createList(QStringLiteral("Mods")));
        QCoro::waitFor(people.store->addToList(mods.id, QStringLiteral("bob")));
        auto* picker = new WatchListPicker(QStringLiteral("BOB"), *people.store, &people.window);
        picker->show();

        // One box per list in the store's order; a name differing only in case counts as a member.
        const auto boxes = picker->checkBoxes();
        QCOMPARE(boxes.size(), people.store->watchLists().size());
        QCheckBox* modsBox = boxes.last();
        QCOMPARE(modsBox->text(), QStringLiteral("Mods"));
        QVERIFY(modsBox->isChecked());
        QVERIFY(!boxes.first()->isChecked());
        // Clicks near the left edge, because QCheckBox reacts only on its indicator and label. If
        // the layout stretches the box, its centre can lie in the empty part and the click would
        // do nothing.
        QTest::mouseClick(modsBox, Qt::LeftButton, {}, QPoint(8, modsBox->height() / 2));
        QTRY_VERIFY(!people.store->listById(mods.id)->contains(QStringLiteral("bob")));
        // The boxes are asked for again instead of reusing modsBox, so the check holds whether the
        // picker updates its boxes or builds new ones. The earlier list stays in use just for its
        // size, the number of lists before one is added.
        QTRY_VERIFY(!picker->checkBoxes().last()->isChecked());

        // "New list…": the trimmed name makes a list, and the person is in it.
        std::optional<TextPromptRequest> asked;
        // The hook answers in place of the dialog, so nothing blocks waiting for a user. It also
        // keeps the request, whose texts are checked once the new list has appeared.
        TextPromptDialog::setTestHook([&](const TextPromptRequest& request) {
            asked = request;
            return std::optional<QString>(QStringLiteral("  Regulars  "));
        });
        QCOMPARE(picker->newListRow()->title(), QStringLiteral("New list…"));
        QTest::mouseClick(picker->newListRow(), Qt::LeftButton);
        QTRY_COMPARE(people.store->watchLists().size(), boxes.size() + 1);
        QCOMPARE(asked->title, QStringLiteral("New watch list"));
        QCOMPARE(asked->hint, QStringLiteral("e.g. Regulars, Friends, Mods"));
        QCOMPARE(asked->confirmLabel, QStringLiteral("Create & add"));
        // New lists go to the end, so the last one is the one just made. "  Regulars  " gives the
        // name "Regulars" and the id "regulars", and "BOB" is entered as "bob".
        const NamedWatchList created = people.store->watchLists().last();
        QCOMPARE(created.id, QStringLiteral("regulars"));
        QCOMPARE(created.name, QStringLiteral("Regulars"));
        QCOMPARE(created.members, QStringList { QStringLiteral("bob") });
        QTRY_VERIFY(picker->checkBoxes().last()->isChecked());

        // A blank answer or "Cancel" makes nothing.
        for (const std::optional<QString>& answer :
            { std::optional<QString>(QStringLiteral("   ")), std::optional<QString>() }) {
            TextPromptDialog::setTestHook([answer](const TextPromptRequest&) { return answer; });
            // Calls the task directly rather than clicking the row. Nothing is expected to change,
            // so after a click there would be no condition to wait for; here the count is read
            // when the task has surely finished.
            QCoro::waitFor(picker->createListWithAuthor());
            QCOMPARE(people.store->watchLists().size(), boxes.size() + 1);
        }
    }

    void identityTiles_data()
    {
        QTest::addColumn<std::optional<QString>>("channelId");
        // An empty path marks the rows where no identity tiles may appear; the others give the
        // expected encoded end of the link.
        QTest::addColumn<QString>("pagePath");
        QTest::newRow("absent") << std::optional<QString>() << "";
        QTest::newRow("blank") << std::optional<QString>(QStringLiteral("   ")) << "";
        QTest::newRow("plain id, trimmed")
            << std::optional<QString>(QStringLiteral(" UC123abc ")) << "/channel/UC123abc";
        // Left as they are, the slashes would split the id into several path segments, and the
        // question mark and hash would start a query and a fragment. Encoded as %2F, %3F and %23
        // they remain part of the id; the dots need no encoding.
        QTest::newRow("separators stay in one segment")
            << std::optional<QString>(QStringLiteral("UC/../x?y#z")) << "/channel/UC%2F..%2Fx%3Fy%23z";
    }
    void identityTiles()
    {
        QFETCH(std::optional<QString>, channelId);
        QFETCH(QString, pagePath);
        People people;
        int done = 0;
        QList<QUrl> opened;
        // The last argument takes the place of the system's link opener: it records the URL and
        // reports success, so the test starts no browser.
        auto* tiles = new AuthorIdentityTiles(
            channelId, [&] { ++done; }, &people.window,
            [&](const QUrl& url) {
                opened.append(url);
                return true;
            });
        // Without a usable id there are no rows or label to click, so the remaining steps, which
        // dereference channelId and these pointers, must not run.
        if (pagePath.isEmpty()) {
            QVERIFY(tiles->isHidden());
            QVERIFY(!tiles->copyRow() && !tiles->openRow() && !tiles->idLabel());
            return;
        }
        tiles->show();
        const QString id = channelId->trimmed();
        QCOMPARE(tiles->idLabel()->text(), id);
        QCOMPARE(tiles->copyRow()->title(), QStringLiteral("Copy channel id"));
        QCOMPARE(tiles->openRow()->title(), QStringLiteral("Open channel on YouTube"));

        QTest::mouseClick(tiles->copyRow(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), id);
        QCOMPARE(people.notices->currentText(), QStringLiteral("Channel id copied"));
        QCOMPARE(done, 1);

        QTest::mouseClick(tiles->openRow(), Qt::LeftButton);
        QCOMPARE(done, 2);
        QCOMPARE(opened.size(), 1);
        const QUrl base(
            QString::fromUtf8(build::kWatchBaseUrl.data(), qsizetype(build::kWatchBaseUrl.size())));
        QCOMPARE(opened[0].host(), base.host());
        // The path is compared in fully encoded form, since QUrl decodes it by default and %2F
        // would then look like a real separator. Only the end is compared, so the base URL may
        // have a path of its own.
        QVERIFY2(opened[0].path(QUrl::FullyEncoded).endsWith(pagePath),
            qPrintable(opened[0].toString(QUrl::FullyEncoded)));
        QVERIFY(!opened[0].hasQuery() && !opened[0].hasFragment());
    }

    void memberAvatar_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << "ann"
                               << "A";
        QTest::newRow("after the at sign") << "@bob"
                                           << "B";
        // Leading at signs are dropped first, and if nothing is left the letter falls back to a
        // question mark, just as for an empty name.
        QTest::newRow("at signs only") << "@@"
                                       << "?";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("blanks after the at sign") << "@  cy"
                                                  << "C";
        // The e and the combining accent are two code units but one visible character. Taking just
        // the first unit would lose the accent.
        QTest::newRow("accented letter stays whole") << "e\u0301mile"
                                                     << "E\u0301";
    }
    void memberAvatar()
    {
        QFETCH(QString, name);
        QFETCH(QString, letter);
        QCOMPARE(MemberAvatar::letterFor(name), letter);
    }

    void memberAvatarFollowsTheCache()
    {
        People people;
        MemberAvatar avatar(*people.store, QStringLiteral("@Dee"));
        QVERIFY(avatar.photoUrl().isEmpty());
        // The avatar was made for "@Dee" and the photo is stored under "dee", so both must lead to
        // the same key. The URL is read without polling, so the avatar has to know the photo by
        // the time the task is done.
        QCoro::waitFor(people.store->rememberAvatars(
            { { QStringLiteral("dee"), QStringLiteral("http://127.0.0.1:9/dee.png") } }));
        QCOMPARE(avatar.photoUrl(), QStringLiteral("http://127.0.0.1:9/dee.png"));
    }

    // ---- participants -------------------------------------------------------------------------------

    void roleOfARow_data()
    {
        // Together the rows fix the precedence: a remembered moderator raises a plain viewer, and
        // only in the channel it was remembered for, while the owner and member roles carried by
        // the message win over it.
        QTest::addColumn<ChatMessage>("message");
        QTest::addColumn<QString>("chatChannel");
        // Roles travel as plain integers, so the data table and the comparison need no meta-type
        // or text form for the enum.
        QTest::addColumn<int>("role");
        QTest::newRow("remembered moderator of this channel")
            << ChatMessage(Msg("1", "Vic", "x").channel("UCvic")) << kChannel << int(ChatRole::moderator);
        QTest::newRow("same person in another channel's chat")
            << ChatMessage(Msg("1", "Vic", "x").channel("UCvic")) << "UCother" << int(ChatRole::viewer);
        QTest::newRow("no chat channel")
            << ChatMessage(Msg("1", "Vic", "x").channel("UCvic")) << "" << int(ChatRole::viewer);
        QTest::newRow("owner stays owner")
            << ChatMessage(Msg("1", "Vic", "x").channel("UCvic").owner()) << kChannel << int(ChatRole::owner);
        QTest::newRow("member who is a remembered moderator stays member") << ChatMessage(
            Msg("1", "Vic", "x").channel("UCvic").member()) << kChannel << int(ChatRole::member);
        QTest::newRow("unknown viewer")
            << ChatMessage(Msg("1", "Wu", "x").channel("UCwu")) << kChannel << int(ChatRole::viewer);
    }
    void roleOfARow()
    {
        QFETCH(ChatMessage, message);
        QFETCH(QString, chatChannel);
        QFETCH(int, role);
        People people;
        QCoro::waitFor(people.store->rememberMods(kChannel, { QStringLiteral("UCvic") }));
        // Goes through the real grouping step, so the row sees a participant just as the sheet
        // would. value(0) yields a default participant for an empty list instead of reading out of
        // bounds.
        const Participant p = deriveParticipants({ message }).value(0);
        QCOMPARE(int(ParticipantRow::roleFor(p, *people.store, chatChannel)), role);
    }

    void messagesText()
    {
        QCOMPARE(ParticipantRow::messagesText(1), QStringLiteral("1 message"));
        QCOMPARE(ParticipantRow::messagesText(2), QStringLiteral("2 messages"));
        QCOMPARE(ParticipantRow::messagesText(0), QStringLiteral("0 messages"));
    }

    void emptyChat()
    {
        People people;
        // The controller was never connected, so there are no messages. The sheet lives on the
        // stack and is declared after the fixture, so it is destroyed and leaves its parent window
        // before the window goes.
        ParticipantsSheet sheet(people.controller, *people.store, {}, &people.window);
        sheet.show();
        QCOMPARE(sheet.headingLabel()->text(), QStringLiteral("In this chat (0)"));
        QVERIFY(sheet.emptyLabel()->isVisible());
        QVERIFY(!sheet.listView()->isVisible());
        QCOMPARE(sheet.emptyLabel()->text(),
            QStringLiteral("No one has posted yet — as people chat, they’ll appear here."));
        QVERIFY(!sheet.letterBar()->chip(QStringLiteral("A"))->isEnabled());
        QVERIFY(sheet.letterBar()->chip(QStringLiteral("All"))->isEnabled());
    }

    void filtersLettersAndSorts()
    {
        People people;
        people.connect(roster());
        auto* sheet = new ParticipantsSheet(people.controller, *people.store, {}, &people.window);
        sheet->resize(600, 700);
        sheet->show();
        QCOMPARE(sheet->participants().size(), 500);
        QCOMPARE(sheet->headingLabel()->text(), QStringLiteral("In this chat (500)"));
        QCOMPARE(sheet->shown().size(), 500);
        QCOMPARE(sheet->listView()->model()->rowCount(), 500);

        // Nobody under "Q": dimmed and inert. "@zed" is a Z, "42kate" a K, the rest without A–Z a "#".
        LetterBar* bar = sheet->letterBar();
        // The row is wider than the sheet: the wheel runs along it to its last letter, which then shows
        // whole, above the row's scroll bar.
        QCoreApplication::processEvents();
        // Maps the chip into the coordinates of the viewport and asks for full containment, so a
        // chip cut off at an edge doesn't count as in view.
        const auto inView = [bar](const QString& label) {
            QAbstractButton* chip = bar->chip(label);
            const QRect at(chip->mapTo(bar->viewport(), QPoint(0, 0)), chip->size());
            return bar->viewport()->rect().contains(at);
        };
        QVERIFY(inView(QStringLiteral("All")));
        QVERIFY(!inView(QStringLiteral("#")));
        // A delta of -120 is one ordinary wheel notch. The wheel turns vertically although the row
        // runs sideways, so the bar must translate it. The limit of 20 turns makes a bar that
        // doesn't move fail at the check below instead of looping forever.
        for (int turn = 0; turn < 20 && !inView(QStringLiteral("#")); ++turn) {
            const QPoint at = bar->viewport()->rect().center();
            QWheelEvent wheel(at, bar->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(bar->viewport(), &wheel);
        }
        QVERIFY(inView(QStringLiteral("#")));
        QVERIFY(inView(QStringLiteral("Z")));
        QVERIFY(!bar->chip(QStringLiteral("Q"))->isEnabled());
        QTest::mouseClick(bar->chip(QStringLiteral("Q")), Qt::LeftButton);
        // The chip is disabled, so the click must leave the filter unset rather than show an empty
        // list.
        QVERIFY(!sheet->letter());
        QTest::mouseClick(bar->chip(QStringLiteral("#")), Qt::LeftButton);
        QCOMPARE(sheet->letter(), std::optional<QString>(QStringLiteral("#")));
        QCOMPARE(names(sheet->shown()), (QStringList { "!!!", "数字" }));
        QTest::mouseClick(bar->chip(QStringLiteral("K")), Qt::LeftButton);
        QVERIFY(names(sheet->shown()).contains(QStringLiteral("42kate")));
        for (const Participant& p : sheet->shown())
            QCOMPARE(p.initial(), QStringLiteral("K"));
        QTest::mouseClick(bar->chip(QStringLiteral("Z")), Qt::LeftButton);
        QVERIFY(names(sheet->shown()).contains(QStringLiteral("@zed")));

        // Search and letter together; the search ignores case.
        QTest::mouseClick(bar->chip(QStringLiteral("K")), Qt::LeftButton);
        // K holds 21 people here, the 20 generated ones and "42kate". The text leaves five of
        // them: Kname10, Kname110, Kname135, Kname160 and Kname185.
        QTest::keyClicks(sheet->searchField(), QStringLiteral("NAME1"));
        QCOMPARE(sheet->query(), QStringLiteral("NAME1"));
        QVERIFY(!sheet->shown().isEmpty());
        for (const Participant& p : sheet->shown())
            QVERIFY(p.initial() == QLatin1String("K") && p.name.contains(QLatin1String("name1")));

        // Nobody matches: the text says so, the heading still counts everyone.
        sheet->searchField()->setText(QStringLiteral("zzzz"));
        QVERIFY(sheet->emptyLabel()->isVisible());
        QCOMPARE(sheet->emptyLabel()->text(), QStringLiteral("No one matches that filter."));
        QCOMPARE(sheet->headingLabel()->text(), QStringLiteral("In this chat (500)"));

        // "All" and an empty search show everyone again; the sort flips the order and the button.
        sheet->searchField()->clear();
        QTest::mouseClick(bar->chip(QStringLiteral("All")), Qt::LeftButton);
        QVERIFY(!sheet->letter());
        const QStringList ascending = names(sheet->shown());
        // The tooltip names the order a click would bring, not the current one, so it offers Z–A
        // while the list runs from A to Z.
        QCOMPARE(sheet->sortButton()->toolTip(), QStringLiteral("Sort Z–A"));
        QTest::mouseClick(sheet->sortButton(), Qt::LeftButton);
        QCOMPARE(sheet->sortButton()->toolTip(), QStringLiteral("Sort A–Z"));
        QStringList reversed = ascending;
        std::reverse(reversed.begin(), reversed.end());
        QCOMPARE(names(sheet->shown()), reversed);
    }

    void followsTheChatInPlace()
    {
        People people;
        people.connect(roster());
        auto* sheet = new ParticipantsSheet(people.controller, *people.store, {}, &people.window);
        sheet->resize(600, 700);
        sheet->show();
        QTest::mouseClick(sheet->letterBar()->chip(QStringLiteral("A")), Qt::LeftButton);
        const qsizetype before = sheet->shown().size();
        QScrollBar* scroll = sheet->listView()->verticalScrollBar();
        // Halfway down there is content above and below the view, so a jump in either direction
        // would show. The check that the place is above zero makes sure the list is long enough to
        // scroll at all.
        scroll->setValue(scroll->maximum() / 2);
        const int place = scroll->value();
        QVERIFY(place > 0);

        // A new person and another message from "Aname0" arrive while the sheet is open.
        ChatMessage again = Msg("new-1", "Aname0", "again");
        again.authorChannelId = QStringLiteral("UCp0");
        ChatMessage newcomer = Msg("new-2", "Aaron", "hi");
        newcomer.authorChannelId = QStringLiteral("UCaaron");
        people.arrive({ again, newcomer });
        QCOMPARE(sheet->headingLabel()->text(), QStringLiteral("In this chat (501)"));
        QCOMPARE(sheet->letter(), std::optional<QString>(QStringLiteral("A")));
        // The A group grows from 20 to 21, since only Aaron is new. He sorts ahead of every
        // "Aname…", so his row is inserted above the visible part, the case in which the scroll
        // position could most easily slip.
        QCOMPARE(sheet->shown().size(), before + 1);
        QCOMPARE(sheet->shown().first().name, QStringLiteral("Aaron"));
        for (const Participant& p : sheet->shown())
            if (p.name == QLatin1String("Aname0"))
                QCOMPARE(p.messageCount, 2);
        QCOMPARE(scroll->value(), place);
    }

    void personSheetLeadsToAColumn_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<bool>("includeMentions");
        QTest::newRow("only their comments") << "Only their comments" << false;
        QTest::newRow("their conversation") << "Their conversation" << true;
    }
    void personSheetLeadsToAColumn()
    {
        QFETCH(QString, choice);
        QFETCH(bool, includeMentions);
        People people;
        people.connect({ Msg("1", "Ann", "hi").channel("UCann"), Msg("2", "Bob", "yo") });
        QList<std::pair<QString, bool>> added;
        // The callback is the sheet's only way out towards a new column. Recording its arguments
        // shows that the choice made two sheets later comes back with the right name and mentions
        // flag.
        auto* sheet = new ParticipantsSheet(
            people.controller, *people.store,
            [&](const QString& name, bool mentions) {
                added.append({ name, mentions });
            },
            &people.window);
        sheet->resize(600, 600);
        sheet->show();
        QListView* list = sheet->listView();
        // A list view receives its mouse events on the viewport, and visualRect() is in viewport
        // coordinates, so the click goes there. Row 0 is Ann, as the sheet starts sorted from A to
        // Z.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());

        // The person sheet: the column row, the hide tile, the watch lists and the channel id.
        QTRY_VERIFY(people.open<PersonSheet>());
        QVERIFY(people.row(QStringLiteral("Open in a new column")));
        QCOMPARE(people.row(QStringLiteral("Open in a new column"))->subtitle(),
            QStringLiteral("A column filtered to this person"));
        QVERIFY(people.row(QStringLiteral("Hide messages from this person")));
        QVERIFY(people.row(QStringLiteral("Copy channel id")));
        QTest::mouseClick(people.row(QStringLiteral("Open in a new column")), Qt::LeftButton);

        QTRY_VERIFY(people.open<ColumnModeSheet>());
        QCOMPARE(people.open<ColumnModeSheet>()->findChild<QLabel*>()->text(),
            QStringLiteral("New column for Ann"));
        // The person sheet must be gone before the next click, whether it is already deleted or
        // just hidden.
        QTRY_VERIFY(!people.open<PersonSheet>() || !people.open<PersonSheet>()->isVisible());
        QTest::mouseClick(people.row(choice), Qt::LeftButton);
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(added[0], std::pair(QStringLiteral("Ann"), includeMentions));
    }

    void personWithoutChannelHasNoIdentityRows()
    {
        People people;
        // This message carries no channel id, so the person is known by name alone. Hiding works
        // by name and stays on offer, while the row for copying an id has nothing to copy and must
        // be missing.
        people.connect({ Msg("2", "Bob", "yo") });
        auto* sheet = new ParticipantsSheet(people.controller, *people.store, {}, &people.window);
        sheet->resize(600, 600);
        sheet->show();
        QListView* list = sheet->listView();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
        QTRY_VERIFY(people.open<PersonSheet>());
        QVERIFY(!people.row(QStringLiteral("Copy channel id")));
        QVERIFY(people.row(QStringLiteral("Hide messages from this person")));
        // "Close" closes it and nothing else happens.
        QTest::mouseClick(people.open<PersonSheet>()->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!people.open<PersonSheet>() || !people.open<PersonSheet>()->isVisible());
        QVERIFY(!people.open<ColumnModeSheet>());
    }
};

// Lets a runner outside this unit start the tests with its own arguments. The result is that of
// qExec: zero when everything passed, otherwise not zero.
int runPeopleTests(int argc, char** argv)
{
    TstPeople tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_people.moc"
