/*
 * Tests how chosen chat messages travel from the Watch side to a separate display page through one
 * document per user. The tests follow that path: reading and writing the document, then the pusher
 * that decides what to send and when, then the page that listens and shows it. An in-memory
 * database joins both ends and logs its writes, so tests can tell a full replacement from a merge.
 * The pusher tests move a manual clock by hand, which makes the two-second spacing exact. The last
 * tests cover leaving the page through the router and the limits of its text size.
 */
#include "app/features/display/display_channel_repository.h"
#include "app/features/display/display_pusher.h"
#include "app/features/display/display_screen.h"
#include "app/message_list/message_delegate.h"
#include "app/message_list/message_list_view.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/field_value.h"
#include "tests/app/app_core/fakes/fake_cloud.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// All messages carry the same time, so the order found in the tests comes from the lists and not
// from sorting by date.
ChatMessage message(const QString& id, const QString& author = QStringLiteral("Ann"),
    const QString& text = QStringLiteral("hello"))
{
    ChatMessage m;
    m.id = id;
    m.authorName = author;
    m.text = text;
    m.publishedAt = Timestamp::fromMillis(1'700'000'000'000);
    return m;
}

QStringList ids(const QList<ChatMessage>& messages)
{
    QStringList out;
    for (const ChatMessage& m : messages)
        out.append(m.id);
    return out;
}

// Reads the ids out of the stored document, in order, so that a test checks what was written and
// not what the pusher meant to write.
QStringList idsIn(const Json& doc)
{
    QStringList out;
    for (const Json& m : doc["messages"])
        out.append(QString::fromStdString(m["id"].get<std::string>()));
    return out;
}

// What a Watch screen would give its pusher, held by the test.
struct Chat {
    std::optional<QString> uid = QStringLiteral("u");
    QList<ChatMessage> flagged;
    QList<ChatMessage> feed;
    QList<ColumnConfig> columns;
    QHash<QString, QStringList> lists;
    QSet<QString> hidden;

    // The functions capture this object and read its fields at each call, so a test can change the
    // chat after the pusher is built. For the same reason the Chat must outlive the pusher and
    // must not be moved, so declare it first.
    DisplayInputs inputs()
    {
        DisplayInputs in;
        in.signedInUid = [this] { return uid; };
        in.flagged = [this] { return flagged; };
        in.feed = [this] { return feed; };
        in.columns = [this] { return columns; };
        // An unknown list id gives an empty list of members. The test of a cell whose list is gone
        // relies on that.
        in.watchListMembers = [this](const QString& id) { return lists.value(id); };
        // Names are trimmed and lower-cased before the lookup, so the hidden set must hold them in
        // that form, such as "cy" for the author Cy.
        in.isHidden = [this](const QString& name) { return hidden.contains(name.trimmed().toLower()); };
        return in;
    }
};

// A list id also switches the cell to the watch-list lens. Without one the lens keeps its default,
// which the tests use as a cell that shows everything.
CellConfig cell(const QString& id, const QString& title, std::optional<QString> list = std::nullopt)
{
    CellConfig c;
    c.id = id;
    c.title = title;
    if (list)
        c.lens = ChatLens::watchList;
    c.watchListId = std::move(list);
    return c;
}

} // namespace

class TstDisplay : public QObject {
    Q_OBJECT

private slots:
    // ---- the document ---------------------------------------------------------------------------------

    void fromDoc_data()
    {
        QTest::addColumn<QString>("data"); // JSON; empty: no document
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("messageIds");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("visible");
        const QString m1
            = R"({"id":"m1","authorName":"Ann","text":"hi","publishedAt":"2026-01-01T00:00:00.000Z"})";
        // Has no author and no time, which shows that a message needs its id but can do without
        // those.
        const QString m2 = R"({"id":"m2","text":"yo"})";
        // A missing document and one without fields are both normal and give the same state: no
        // messages, no source, not visible.
        QTest::newRow("no document") << "" << true << QStringList() << "" << false;
        QTest::newRow("no fields") << "{}" << true << QStringList() << "" << false;
        QTest::newRow("a push")
            << QString(R"({"messages":[%1,%2],"source":"Flagged messages","visible":true})").arg(m1, m2)
            << true << QStringList({ "m1", "m2" }) << "Flagged messages" << true;
        QTest::newRow("hidden") << QString(R"({"messages":[%1],"source":"Q","visible":false})").arg(m1)
                                << true << QStringList({ "m1" }) << "Q" << false;
        QTest::newRow("only visible") << R"({"visible":false})" << true << QStringList() << "" << false;
        // From here on one value of the wrong type makes the whole document unreadable. Nothing is
        // skipped or replaced by a default.
        QTest::newRow("an element that is no object")
            << R"({"messages":["m1"],"visible":true})" << false << QStringList() << "" << false;
        QTest::newRow("a message without id")
            << R"({"messages":[{"text":"x"}],"visible":true})" << false << QStringList() << "" << false;
        QTest::newRow("messages that are no list")
            << R"({"messages":{"a":1}})" << false << QStringList() << "" << false;
        QTest::newRow("a source that is no text")
            << R"({"source":5})" << false << QStringList() << "" << false;
        QTest::newRow("visible as text") << R"({"visible":"yes"})" << false << QStringList() << "" << false;
    }

    void fromDoc()
    {
        QFETCH(QString, data);
        QFETCH(bool, readable);
        QFETCH(QStringList, messageIds);
        QFETCH(QString, source);
        QFETCH(bool, visible);
        const std::optional<Json> doc
            = data.isEmpty() ? std::nullopt : std::optional<Json>(Json::parse(data.toStdString()));
        // Both outcomes are checked. A document that should be refused but is read fails at
        // QVERIFY(readable), and one that should be read but throws fails in the handler.
        // Exceptions of another type are not caught here.
        try {
            const DisplayChannelState state = DisplayChannelState::fromDoc(doc);
            QVERIFY(readable);
            QCOMPARE(ids(state.messages), messageIds);
            QCOMPARE(state.source, source);
            QCOMPARE(state.visible, visible);
        } catch (const json::FormatError&) {
            QVERIFY(!readable);
        }
    }

    void pushReplacesAndHidingKeepsTheMessages()
    {
        MemoryFirestore db;
        DisplayChannelRepository display(db);
        // An older document with a foreign field is put there first, since only a write that
        // replaces the whole document makes that field disappear.
        db.documents.insert("crvDisplays/u", Json({ { "stale", 1 } }));
        QCOMPARE(
            failureOf(display.push("u", { message("m1"), message("m2") }, "Flagged messages")), std::nullopt);
        Json doc = db.documents.value("crvDisplays/u");
        QCOMPARE(idsIn(doc), QStringList({ "m1", "m2" }));
        // Each message in its own stored form.
        QVERIFY(doc["messages"][0] == message("m1").toJson());
        QCOMPARE(doc["source"].get<std::string>(), "Flagged messages");
        QCOMPARE(doc["visible"].get<bool>(), true);
        // The time is set by the database's server clock, which the test controls through
        // serverTime.
        QVERIFY(cloud::FieldValue::isTimestamp(doc["updatedAt"]));
        QVERIFY(!doc.contains("stale"));
        const Json pushedAt = doc["updatedAt"];

        // Moves the server time on, so that a hide which wrote updatedAt again would leave a
        // different value and fail the comparison below.
        db.serverTime = QStringLiteral("2026-03-03T00:00:00.000000Z");
        QCOMPARE(failureOf(display.setVisible("u")), std::nullopt);
        doc = db.documents.value("crvDisplays/u");
        QCOMPARE(doc["visible"].get<bool>(), false);
        QCOMPARE(idsIn(doc), QStringList({ "m1", "m2" }));
        QVERIFY(doc["updatedAt"] == pushedAt);
        // A push is a set and replaces everything, while hiding is a merge that changes the
        // visible field and keeps the messages.
        QCOMPARE(db.log, QStringList({ "set crvDisplays/u", "merge crvDisplays/u" }));
    }

    // ---- the Watch screen's pushes --------------------------------------------------------------------

    void pushesAreTwoSecondsApartAndTheLastChangeFollows()
    {
        ManualClock clock;
        MemoryFirestore db;
        Chat chat;
        chat.flagged = { message("f0") };
        DisplayPusher pusher(db, chat.inputs(), clock);
        // Counts full pushes only. Hiding is logged as a merge and does not add to the number.
        const auto pushes = [&db] { return db.log.filter("set crvDisplays/u").size(); };

        pusher.maybePush();
        QCOMPARE(pushes(), 0); // not sending yet
        pusher.setSendToDisplay(true);
        QCOMPARE(pushes(), 1);

        // Ten changes within a second: none is sent at once...
        for (int i = 1; i <= 10; ++i) {
            // Ten steps of 100 ms end 1000 ms after the first push, well inside its window of 2000
            // ms.
            clock.advance(std::chrono::milliseconds(100));
            chat.flagged.append(message(QStringLiteral("f%1").arg(i)));
            pusher.maybePush();
        }
        QCOMPARE(pushes(), 1);
        QVERIFY(pusher.hasTrailingPush());
        // ...and when the window ends, one push carries the last of them.
        clock.advance(std::chrono::milliseconds(999));
        // The clock stands at 1999 ms, one short of the end of the window. The next millisecond
        // releases the waiting push.
        QCOMPARE(pushes(), 1);
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(pushes(), 2);
        // The eleven messages are f0 and the ten added since, so the late push reads the list when
        // it is sent and not when it was asked for.
        QCOMPARE(idsIn(db.documents.value("crvDisplays/u")).size(), 11);
        QVERIFY(!pusher.hasTrailingPush());

        // Without a change in the window nothing more is sent.
        clock.advance(std::chrono::milliseconds(5000));
        // The window after the second push ran out with nothing waiting, so no further write came
        // from it.
        QCOMPARE(pushes(), 2);
        // A change two seconds after the last push goes at once.
        chat.flagged.append(message("f11"));
        pusher.maybePush();
        QCOMPARE(pushes(), 3);
        QCOMPARE(idsIn(db.documents.value("crvDisplays/u")).last(), QStringLiteral("f11"));

        // Choosing another source pushes at once, inside the window too.
        clock.advance(std::chrono::milliseconds(300));
        pusher.setSource("gone");
        // The source was changed 300 ms after the last push, yet it went out at once. No column
        // has the id "gone", so the label falls back to "Messages".
        QCOMPARE(pushes(), 4);
        QCOMPARE(db.documents.value("crvDisplays/u")["source"].get<std::string>(), "Messages");

        // Turning sending off hides the display and drops the push still to come.
        clock.advance(std::chrono::milliseconds(300));
        // This falls 300 ms after the push for the new source, so it has to wait. That gives the
        // switch below a waiting push to drop.
        pusher.maybePush();
        QVERIFY(pusher.hasTrailingPush());
        pusher.setSendToDisplay(false);
        QCOMPARE(db.log.last(), QStringLiteral("merge crvDisplays/u"));
        QCOMPARE(db.documents.value("crvDisplays/u")["visible"].get<bool>(), false);
        // Runs far past the end of the window, where the dropped push would have been sent and
        // would have made the display visible again.
        clock.advance(std::chrono::milliseconds(5000));
        QCOMPARE(pushes(), 4);

        // Turning it on again pushes at once, whatever the window.
        pusher.setSendToDisplay(true);
        QCOMPARE(pushes(), 5);
        // Closing the screen hides the display; nothing is pushed after.
        pusher.maybePush();
        // Called with a push just asked for. Closing must drop what is waiting and also refuse the
        // request that follows, or the display would light up again after the screen is gone.
        pusher.hideForClose();
        clock.advance(std::chrono::milliseconds(5000));
        pusher.maybePush();
        QCOMPARE(pushes(), 5);
        QCOMPARE(db.log.last(), QStringLiteral("merge crvDisplays/u"));
    }

    // Without a user id there is no document to write to. The switch itself still turns on, but
    // neither pushing, switching off nor closing may reach the database.
    void signedOutNothingIsWritten()
    {
        ManualClock clock;
        MemoryFirestore db;
        Chat chat;
        chat.uid.reset();
        DisplayPusher pusher(db, chat.inputs(), clock);
        pusher.setSendToDisplay(true);
        QVERIFY(pusher.sendToDisplay());
        pusher.maybePush();
        pusher.setSendToDisplay(false);
        pusher.hideForClose();
        QVERIFY(db.log.isEmpty());
    }

    void aFailedPushIsRetriedByTheNextOne()
    {
        ManualClock clock;
        MemoryFirestore db;
        Chat chat;
        DisplayPusher pusher(db, chat.inputs(), clock);
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        // Has to be set before the push that logs it. Qt also fails the test if the message never
        // comes, so this checks that the failure is reported.
        QTest::ignoreMessage(QtDebugMsg, "[display] push failed: offline (UNAVAILABLE)");
        pusher.setSendToDisplay(true);
        QVERIFY(!db.documents.contains("crvDisplays/u"));
        db.failure.reset();
        // Goes past the window, so the next push is sent at once whether or not the failed one
        // opened a window.
        clock.advance(std::chrono::milliseconds(2000));
        // Nothing in the chat has changed since the failure. The push must be sent all the same,
        // or the display would keep missing it until the next message.
        pusher.maybePush();
        QVERIFY(db.documents.contains("crvDisplays/u"));
    }

    void whatIsPushed_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("label");
        // f2 stands before f1 in the flagged list and must stay there, as the order of flagging
        // counts and not the id.
        QTest::newRow("flagged, in flagging order")
            << "flagged" << QStringList({ "f2", "f1" }) << "Flagged messages";
        // The first cell is a watch-list cell: only its members, whatever the column's other cells show, and
        // without the hidden author Cy.
        QTest::newRow("a watch-list column") << "team" << QStringList({ "a1", "a2" }) << "Team";
        QTest::newRow("a cell whose list is gone") << "lost" << QStringList() << "Lost";
        // With no first cell to take a title from, the label is the plain word "Column". A column
        // that no longer exists is labelled "Messages" instead.
        QTest::newRow("a column without cells") << "empty" << QStringList() << "Column";
        QTest::newRow("a removed column") << "removed" << QStringList() << "Messages";
        // The list is left empty here because whatIsPushed() fills in its fifty ids by a loop.
        QTest::newRow("everything, newest fifty") << "all" << QStringList() << "All";
    }

    void whatIsPushed()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, expected);
        QFETCH(QString, label);
        ManualClock clock;
        MemoryFirestore db;
        Chat chat;
        chat.flagged = { message("f2"), message("f1") };
        // The list l1 names "ann" and "cy". Authors are matched without regard to case, so both a1
        // and a2 pass. Bob is no member, and Cy is a member but hidden.
        chat.feed = { message("a1", "Ann"), message("b1", "Bob"), message("c1", "Cy"), message("a2", "ann") };
        for (int i = 0; i < 80; ++i)
            chat.feed.append(message(QStringLiteral("x%1").arg(i), "Xena"));
        chat.lists.insert("l1", { "ann", "cy" });
        chat.hidden = { "cy" };
        // The second cell would show the whole feed. It is there to prove that the first cell
        // alone decides what a column sends.
        ColumnConfig team { "team", 300.0,
            { cell("team_c0", "Team", QStringLiteral("l1")), cell("team_c1", "Everyone") } };
        ColumnConfig lost { "lost", 300.0, { cell("lost_c0", "Lost", QStringLiteral("l9")) } };
        ColumnConfig empty { "empty", 300.0, {} };
        ColumnConfig all { "all", 300.0, { cell("all_c0", "All") } };
        chat.columns = { team, lost, empty, all };
        if (source == "all") {
            // The filler ids run from x0 to x79 at the end of the feed, so the newest fifty are
            // x30 to x79. They are sent oldest first, as they stand in the feed.
            for (int i = 30; i < 80; ++i)
                expected.append(QStringLiteral("x%1").arg(i));
        }

        DisplayPusher pusher(db, chat.inputs(), clock);
        pusher.setSource(source);
        // Checked before sending is on and again in the stored document, so a difference between
        // what the pusher offers and what it writes would show.
        QCOMPARE(ids(pusher.displayMessages()), expected);
        QCOMPARE(pusher.displaySourceLabel(), label);
        pusher.setSendToDisplay(true);
        const Json doc = db.documents.value("crvDisplays/u");
        QCOMPARE(idsIn(doc), expected);
        QCOMPARE(QString::fromStdString(doc["source"].get<std::string>()), label);
        // The choices are the flagged messages and then the columns in their order, whichever
        // source is chosen. A removed column that is still selected is not added to them.
        QCOMPARE(pusher.sourceChoices(),
            QList<DisplaySourceChoice>({ { "flagged", "Flagged messages" }, { "team", "Column: Team" },
                { "lost", "Column: Lost" }, { "empty", "Column" }, { "all", "Column: All" } }));
    }

    // ---- the display page -----------------------------------------------------------------------------

    void thePageFollowsPushesAndHides()
    {
        MemoryFirestore db;
        FakeCloudAuth auth;
        DisplayScreen screen({ &auth, &db, nullptr });
        screen.resize(800, 600);
        // The page must really be shown, because the later checks of the source band use
        // isVisible(), which is false in a hidden window.
        screen.show();
        QCOMPARE(screen.view(), DisplayScreen::View::signedOut);
        QCOMPARE(screen.signedOutLabel()->text(), QStringLiteral("Sign in to use the display."));

        auth.signInAs({ QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt });
        // Compared without waiting: the page must answer a sign-in at once and show "Connecting…"
        // until the first answer about the document arrives.
        QCOMPARE(screen.view(), DisplayScreen::View::idle);
        QCOMPARE(screen.idleHeading()->text(), QStringLiteral("Display ready"));
        QCOMPARE(screen.idleText()->text(), QStringLiteral("Connecting…"));
        // Nobody pushed yet: no document, and the page waits.
        const QString waiting = QStringLiteral("Waiting for highlighted messages. On the Watch screen, turn "
                                               "on “Send to display” — flagged messages "
                                               "(or a chosen column) will appear here.");
        QTRY_COMPARE(screen.idleText()->text(), waiting);

        // A second repository over the same database plays the Watch screen. The two sides share
        // nothing but the document.
        DisplayChannelRepository watchSide(db);
        QCOMPARE(failureOf(watchSide.push("u", { message("m1"), message("m2") }, "Flagged messages")),
            std::nullopt);
        QTRY_COMPARE(screen.view(), DisplayScreen::View::messages);
        QCOMPARE(ids(screen.messageList()->messages()), QStringList({ "m1", "m2" }));
        QVERIFY(screen.sourceBand()->isVisible());
        QCOMPARE(screen.sourceBand()->text(), QStringLiteral("Flagged messages"));

        // Hidden: back to waiting, though the messages are still in the document.
        QCOMPARE(failureOf(watchSide.setVisible("u")), std::nullopt);
        QTRY_COMPARE(screen.view(), DisplayScreen::View::idle);
        QCOMPARE(screen.idleText()->text(), waiting);
        // The next push shows them again; an empty source shows no band.
        QCOMPARE(failureOf(watchSide.push("u", { message("m3") }, "")), std::nullopt);
        QTRY_COMPARE(screen.view(), DisplayScreen::View::messages);
        // The list holds m3 alone, so a push replaces what the page showed before and does not add
        // to it.
        QCOMPARE(ids(screen.messageList()->messages()), QStringList({ "m3" }));
        QVERIFY(!screen.sourceBand()->isVisible());

        // A document that cannot be read keeps what is shown.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[display\\] unreadable display document"));
        // A number as the source is one of the forms fromDoc() refuses. The page must then keep
        // its last good state and not go blank.
        db.put("crvDisplays/u", Json({ { "source", 5 }, { "visible", true } }));
        // Nothing on the page is expected to change, so there is no state to wait for. The event
        // loop is run by hand to let the document arrive.
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(screen.view(), DisplayScreen::View::messages);
        QCOMPARE(ids(screen.messageList()->messages()), QStringList({ "m3" }));

        // A visible push without messages waits.
        QCOMPARE(failureOf(watchSide.push("u", {}, "Flagged messages")), std::nullopt);
        // Being visible is not enough. With an empty list the page goes back to its waiting text
        // and does not show an empty list under a band.
        QTRY_COMPARE(screen.view(), DisplayScreen::View::idle);
        QCOMPARE(screen.idleText()->text(), waiting);

        auth.signOutNow();
        QCOMPARE(screen.view(), DisplayScreen::View::signedOut);
    }

    // The page has no controls: Escape and the mouse's back button are the only way back, to the location
    // the user came from; nothing else the user does leaves it.
    void thePageIsLeftByEscapeAndTheBackButton_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("expected");
        const QString watch = QStringLiteral("/watch?video=abc123def45");
        QTest::newRow("Escape") << watch << "escape" << watch;
        QTest::newRow("Escape while the list has the focus") << watch << "escape in the list" << watch;
        QTest::newRow("back button") << watch << "back" << watch;
        QTest::newRow("back button over the messages") << watch << "back over the messages" << watch;
        QTest::newRow("back to another screen") << "/script"
                                                << "escape"
                                                << "/script";
        // Opened directly, the page has no earlier location to return to, so leaving it leads to
        // the Watch screen.
        QTest::newRow("opened at start") << QString() << "escape"
                                         << "/watch";
        QTest::newRow("a click stays") << watch << "click"
                                       << "/display";
        QTest::newRow("Backspace stays") << watch << "backspace"
                                         << "/display";
    }

    void thePageIsLeftByEscapeAndTheBackButton()
    {
        QFETCH(QString, from);
        QFETCH(QString, gesture);
        QFETCH(QString, expected);
        MemoryFirestore db;
        FakeCloudAuth auth;
        // The sign-in and the push come before the page exists, so it opens with messages and a
        // source band. The gestures below need both as targets.
        auth.signInAs({ QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt });
        DisplayChannelRepository watchSide(db);
        QCOMPARE(failureOf(watchSide.push("u", { message("m1"), message("m2") }, "Flagged messages")),
            std::nullopt);
        // Filled by the route's factory. It turns null if the page is deleted, which can happen
        // once a gesture leaves it, so the test reads the router and not the page afterwards.
        QPointer<DisplayScreen> screen;
        RouterConfig config;
        config.routes = {
            { QStringLiteral("/display"),
                [&](const RouteLocation&) -> QWidget* {
                    screen = new DisplayScreen({ &auth, &db, nullptr });
                    return screen;
                },
                {} },
        };
        const auto plain = [](const RouteLocation&) { return new QWidget; };
        config.shell.branches
            = { { QStringLiteral("/watch"), plain, {} }, { QStringLiteral("/script"), plain, {} } };
        // An empty starting point opens the display first. Otherwise the router starts at the
        // other location and goes to the display later, which gives the page somewhere to return
        // to.
        config.initialLocation = from.isEmpty() ? QStringLiteral("/display") : from;
        Router router(config);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new RouterView(router, &window));
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        // Key presses and focus depend on an active window, so the test cannot go on before the
        // platform has granted it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (!from.isEmpty())
            router.go(QStringLiteral("/display"));
        QVERIFY(screen);
        // The messages must be there first, since some gestures aim at the centre of row 0.
        QTRY_COMPARE(screen->view(), DisplayScreen::View::messages);
        // Mouse events for a scrolling view go to its viewport, not to the view itself.
        QWidget* list = screen->messageList()->viewport();

        if (gesture == u"escape") {
            QTest::keyClick(screen, Qt::Key_Escape);
        } else if (gesture == u"escape in the list") {
            screen->messageList()->setFocus();
            // Sent to the list and not to the page, to show that a focused list does not swallow
            // Escape.
            QTest::keyClick(screen->messageList(), Qt::Key_Escape);
        } else if (gesture == u"back") {
            // A press without a release is enough to leave. The next case repeats it over a
            // message, where the list gets the event first.
            QTest::mousePress(screen->sourceBand(), Qt::BackButton);
        } else if (gesture == u"back over the messages") {
            QTest::mousePress(list, Qt::BackButton, {}, screen->messageList()->rowRect(0).center());
        } else if (gesture == u"click") {
            // Clicks a message and then the band, as neither may act as a way out.
            QTest::mouseClick(list, Qt::LeftButton, {}, screen->messageList()->rowRect(0).center());
            QTest::mouseClick(screen->sourceBand(), Qt::LeftButton);
        } else if (gesture == u"backspace") {
            QTest::keyClick(screen, Qt::Key_Backspace);
        }
        // Lets queued work finish, both so that a real departure is complete and so that an
        // unwanted one would be noticed in the rows that must stay.
        QCoreApplication::processEvents();
        QCOMPARE(router.currentLocation().toString(), expected);
    }

    // The scale follows the app's zoom but is held between 1.15 and 1.6, so 0.5 and 1.0 both give
    // 1.15, and 2.0 gives 1.6. A zoom inside the range passes through unchanged.
    void theMessagesTextScaleIsClamped_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("scale");
        QTest::newRow("normal") << 1.0 << 1.15;
        QTest::newRow("small") << 0.5 << 1.15;
        QTest::newRow("inside") << 1.3 << 1.3;
        QTest::newRow("at the top") << 1.6 << 1.6;
        QTest::newRow("large") << 2.0 << 1.6;
    }

    void theMessagesTextScaleIsClamped()
    {
        QFETCH(double, zoom);
        QFETCH(double, scale);
        // The page can be built without any services, which is enough here because the scale
        // depends on the zoom alone.
        DisplayScreen screen({ nullptr, nullptr, nullptr });
        screen.setAppZoom(zoom);
        QVERIFY(qAbs(screen.messageTextScale() - scale) < 1e-9);
        // The list draws at that scale once the page's own zoom is counted.
        QVERIFY(qAbs(screen.messageList()->messageDelegate()->zoom() * zoom - scale) < 1e-9);
    }
};

// Creates the application object the pages and the router's window need, then runs the slots. The
// moc include must stay in this source file, as the Q_OBJECT class is declared here.
QTEST_MAIN(TstDisplay)
#include "tst_display.moc"
