/*
 * Drives a friends screen and a sheet of live friends as a user would, with real widgets and mouse
 * clicks over an in-memory database. A test seeds documents, shows the widget, acts on it, then
 * compares visible texts, the clipboard and the stored documents. Screen bundles the database, the
 * sign-in state and the window for the friends tests, while the sheet tests build their own
 * smaller setup. Lists and button actions finish through the event loop, so checks on their
 * results poll with the QTRY macros, and a plain compare marks what must already hold.
 */
#include "app/core/widgets/title_bar.h"
#include "app/features/social/data/presence_repository.h"
#include "app/features/social/data/social_repository.h"
#include "app/features/social/friends_screen.h"
#include "app/features/social/whats_live_sheet.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/busy_button.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "plugins/cloud_api/field_value.h"
#include "tests/app/app_core/fakes/fake_cloud.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// Builds one side of a relationship. Each user holds a document about the other with the opposite
// direction: a request from r to me is pending/in under crvUsers/me/friends/r and pending/out
// under crvUsers/r/friends/me.
Json relation(const char* status, const char* direction)
{
    return Json({ { "status", status }, { "direction", direction } });
}

// Builds a list entry directly, without a database, for the test of the grouping alone. Fields not
// set here keep their defaults.
Friend entry(const QString& uid, const QString& status, const QString& direction)
{
    Friend f;
    f.uid = uid;
    f.status = status;
    f.direction = direction;
    return f;
}

// Reduces a list to its ids in order, so one comparison checks both membership and sequence.
QStringList uids(const QList<Friend>& list)
{
    QStringList out;
    for (const Friend& f : list)
        out.append(f.uid);
    return out;
}

// The Friends screen in a window with its notices, over the in-memory database.
struct Screen {
    // Declaration order matters here: social is built from db, so db must come first. Destruction
    // runs in reverse, so the window and the screen inside it go before the repository, sign-in
    // and database they were given.
    MemoryFirestore db;
    FakeCloudAuth auth;
    SocialRepository social { db };
    QWidget window;
    // Both pointers stay null until show(). The helpers below dereference them, so a test must
    // call show() before any of those.
    NoticeHost* notices = nullptr;
    FriendsScreen* screen = nullptr;

    // Seeds two codes: MP6BE999 leads to user abc, named Abby, and the code derived from "me"
    // belongs to "me". The seeds are the same when signed out; then auth simply has no user.
    explicit Screen(bool signedIn = true)
    {
        if (signedIn)
            auth.setSignedInAtStart(
                cloud::CloudUser { QStringLiteral("me"), std::nullopt, std::nullopt, std::nullopt });
        db.documents.insert("crvFriendCodes/MP6BE999", Json({ { "uid", "abc" } }));
        db.documents.insert("crvUsers/abc", Json({ { "displayName", "Abby" } }));
        db.documents.insert("crvFriendCodes/" + friendCodeForUid("me"), Json({ { "uid", "me" } }));
    }

    // Kept apart from the constructor so that a test can add or replace documents, or run
    // repository calls, before the screen exists.
    void show()
    {
        window.resize(600, 800);
        notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        screen = new FriendsScreen(social, &auth, &window);
        layout->addWidget(screen);
        window.show();
    }

    // An empty string stands for no visible notice, which lets tests check for silence with an
    // ordinary compare.
    QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }

    // Section titles and the rows' "name|line" texts, top to bottom.
    QStringList shown() const
    {
        // Rows that are still being loaded are simply absent from the result, so callers poll this
        // or first wait for the list. Children of the area with other object names are skipped.
        QStringList out;
        for (QWidget* w :
            screen->friendsArea()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // The object name is the sole check before the cast, so widgets with these two names
            // must be QLabels.
            if (w->objectName() == QLatin1String("friendsSection")
                || w->objectName() == QLatin1String("noFriends"))
                out.append(static_cast<QLabel*>(w)->text());
            else if (w->objectName() == QLatin1String("friendRow")) {
                // The second label is optional. Without it, or with it empty, the text ends at the
                // bar: an accepted friend reads "Rae|", a request "Rae|Wants to be your friend".
                const auto* line = w->findChild<QLabel*>(QStringLiteral("friendLine"));
                out.append(w->findChild<QLabel*>(QStringLiteral("friendName"))->text() + QLatin1Char('|')
                    + (line ? line->text() : QString()));
            }
        }
        return out;
    }

    // Finds the row by its uid property, since several rows can show the same name, and then the
    // button by its tooltip. Returns null if either is missing, so wait until the row is shown
    // before clicking the result.
    QToolButton* button(const QString& uid, const QString& tooltip) const
    {
        for (QWidget* row : screen->friendsArea()->findChildren<QWidget*>(QStringLiteral("friendRow"))) {
            if (row->property("uid").toString() != uid)
                continue;
            for (QToolButton* b : row->findChildren<QToolButton*>())
                if (b->toolTip() == tooltip)
                    return b;
        }
        return nullptr;
    }

    // Replaces the whole text of the box and clicks Add. It returns without waiting for the
    // outcome; callers wait on isBusy() or a notice.
    void type(const QString& text)
    {
        screen->codeBox()->setText(text);
        QTest::mouseClick(screen->addButton(), Qt::LeftButton);
    }
};

} // namespace

// Qt Test runs the private slots as test functions, and a slot ending in _data supplies the rows
// for its namesake. Databases are built anew inside the tests, but the clipboard and the confirm
// hook belong to the whole process and carry over unless reset.
class TstSocialUi : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and data row, even when a failed check returned early. The
    // hook set further down captures local variables by reference, so it must not outlive its
    // test.
    void cleanup() { ConfirmDialog::setTestHook({}); }

    void sectionsKeepTheListsOrder()
    {
        // The mix covers the edges: f1 and f2 are both friends although their directions differ,
        // while x (blocked) and y (pending with an unknown direction) must land in no section.
        const QList<Friend> list { entry("r1", "pending", "in"), entry("f1", "accepted", "out"),
            entry("s1", "pending", "out"), entry("x", "blocked", "in"), entry("f2", "accepted", "in"),
            entry("r2", "pending", "in"), entry("y", "pending", "sideways") };
        const FriendSections sections = FriendSections::of(list);
        QCOMPARE(uids(sections.requests), QStringList({ "r1", "r2" }));
        QCOMPARE(uids(sections.friends), QStringList({ "f1", "f2" }));
        QCOMPARE(uids(sections.sent), QStringList({ "s1" }));
    }

    void theOwnCodeAndCopy()
    {
        Screen s;
        s.show();
        QCOMPARE(s.screen->titleBar()->titleLabel()->text(), QStringLiteral("Friends"));
        // Compared without waiting, because the code must be on screen as soon as show() returns,
        // before the list has arrived.
        QCOMPARE(s.screen->codeLabel()->text(), friendCodeForUid("me"));
        QTest::mouseClick(s.screen->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), friendCodeForUid("me"));
        QCOMPARE(s.notice(), QStringLiteral("Code copied"));
        // With no friends, only the Friends section and its text.
        QTRY_VERIFY(!s.screen->isWaitingForList());
        QCOMPARE(s.shown(),
            QStringList({ "Friends", "No friends yet. Share your code above, or add a friend by theirs." }));
    }

    void signedOutTheCodeIsEmptyAndTheListWaits()
    {
        Screen s(false);
        s.show();
        QCOMPARE(s.screen->codeLabel()->text(), QString());
        // Nothing to copy, so nothing may claim to be copied.
        QVERIFY(!s.screen->copyButton()->isEnabled());
        // A known text on the clipboard makes an unwanted copy visible: it would replace "before".
        QGuiApplication::clipboard()->setText("before");
        QTest::mouseClick(s.screen->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(s.notice(), QString());
        // Lets queued work run first; otherwise the list would still be waiting merely because
        // nothing had had a chance to load it.
        QCoreApplication::processEvents();
        QVERIFY(s.screen->isWaitingForList());
        // The double slash is where an empty uid would sit in the path, so this entry would mean
        // that a listener was started for nobody.
        QVERIFY(!s.db.log.contains("listen crvUsers//friends"));
    }

    void aCodeOfAnotherUserIsNotOffered_data()
    {
        QTest::addColumn<bool>("foundWhileOpen");
        QTest::newRow("known when the screen opens") << false;
        QTest::newRow("found while it is open") << true;
    }

    // The claim can fail before the screen exists or while it is open. The two rows check that the
    // screen both reads the known state at the start and follows a later change.
    void aCodeOfAnotherUserIsNotOffered()
    {
        QFETCH(bool, foundWhileOpen);
        Screen s;
        // Replaces the constructor's seed under the same key, so the code of "me" now names
        // another owner.
        s.db.documents.insert(
            "crvFriendCodes/" + friendCodeForUid("me"), Json({ { "uid", "someone-else" } }));
        // waitFor runs the event loop until the coroutine ends, so the checks after a claim need
        // no polling. The result is the code when it is the user's, and nullopt when another user
        // holds it.
        const auto claim = [&s] {
            return QCoro::waitFor(s.social.ensureProfile(QStringLiteral("me"), QStringLiteral("Me"), {}));
        };
        if (!foundWhileOpen)
            QCOMPARE(claim(), std::optional<QString>());
        s.show();
        // Before any claim the code is still offered, although the stored document already names
        // someone else; the claim is what withdraws it.
        if (foundWhileOpen) {
            QCOMPARE(s.screen->codeLabel()->text(), friendCodeForUid("me"));
            QVERIFY(s.screen->copyButton()->isEnabled());
            QVERIFY(!s.screen->codeUnavailableLabel()->isVisible());
            QCOMPARE(claim(), std::optional<QString>());
        }

        QCOMPARE(s.screen->codeLabel()->text(), QString());
        QVERIFY(s.screen->codeUnavailableLabel()->isVisible());
        QCOMPARE(s.screen->codeUnavailableLabel()->text(),
            QStringLiteral("Your friend code isn’t available yet. Try again later."));
        QVERIFY(!s.screen->copyButton()->isEnabled());
        QGuiApplication::clipboard()->setText("before");
        QTest::mouseClick(s.screen->copyButton(), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(s.notice(), QString());

        // Once the code is the user's after all, it is offered again.
        s.db.documents.insert("crvFriendCodes/" + friendCodeForUid("me"), Json({ { "uid", "me" } }));
        // The same call now succeeds, and the open screen must restore the label and button
        // without being shown again.
        QCOMPARE(claim(), std::optional<QString>(friendCodeForUid("me")));
        QCOMPARE(s.screen->codeLabel()->text(), friendCodeForUid("me"));
        QVERIFY(!s.screen->codeUnavailableLabel()->isVisible());
        QVERIFY(s.screen->copyButton()->isEnabled());
    }

    void addingByCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("boxAfter");
        // Blank input must do nothing at all: no notice, and the three spaces stay in the box.
        QTest::newRow("blank") << "   "
                               << ""
                               << "   ";
        // The input has to be trimmed and upper-cased to match the seeded key: " mp6be999 "
        // becomes MP6BE999, which leads to abc. This is the one row that empties the box; the
        // others keep the text so that it can be corrected.
        QTest::newRow("lower case with blanks") << " mp6be999 "
                                                << "Request sent — they need to accept."
                                                << "";
        QTest::newRow("my own code") << friendCodeForUid("me").toLower() << "That’s your own code."
                                     << friendCodeForUid("me").toLower();
        QTest::newRow("nobody") << "ZZZZZZZZ"
                                << "No one found with that code."
                                << "ZZZZZZZZ";
        QTest::newRow("not a code") << "hello"
                                    << "No one found with that code."
                                    << "hello";
    }

    void addingByCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, notice);
        QFETCH(QString, boxAfter);
        Screen s;
        s.show();
        s.type(typed);
        // The notice and the box are settled once the action has ended, so the plain compares
        // below are enough.
        QTRY_VERIFY(!s.screen->isBusy());
        QCOMPARE(s.notice(), notice);
        QCOMPARE(s.screen->codeBox()->text(), boxAfter);
        QVERIFY(s.screen->addButton()->isEnabled());
        if (notice.startsWith("Request")) {
            // The new request shows under "Sent requests" once the list changes.
            QTRY_COMPARE(s.shown(),
                QStringList({ "Friends", "No friends yet. Share your code above, or add a friend by theirs.",
                    "Sent requests", "Abby|Waiting for them to accept" }));
        }
    }

    void aFailureIsShown()
    {
        Screen s;
        s.show();
        s.db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        // Limits the failure to reading code documents, so the error shown comes from the add
        // action and not from loading the list.
        s.db.failOnlyPrefix = QStringLiteral("get crvFriendCodes");
        // Enter runs the same action as the button.
        s.screen->codeBox()->setText("MP6BE999");
        QTest::keyClick(s.screen->codeBox(), Qt::Key_Return);
        // The notice joins the error's message and its code: "offline" and "UNAVAILABLE" give
        // "offline (UNAVAILABLE)".
        QTRY_COMPARE(s.notice(), QStringLiteral("Could not send: offline (UNAVAILABLE)"));
        QCOMPARE(s.screen->codeBox()->text(), QStringLiteral("MP6BE999"));
        QVERIFY(!s.screen->isBusy());
    }

    void answeringRequestsAndRemovingFriends()
    {
        Screen s;
        s.db.documents.insert("crvUsers/me/friends/r", relation("pending", "in"));
        s.db.documents.insert("crvUsers/r/friends/me", relation("pending", "out"));
        s.db.documents.insert("crvUsers/r", Json({ { "displayName", "Rae" } }));
        s.db.documents.insert("crvUsers/me/friends/d", relation("pending", "in"));
        s.db.documents.insert("crvUsers/d/friends/me", relation("pending", "out"));
        s.db.documents.insert("crvUsers/me/friends/o", relation("pending", "out"));
        s.db.documents.insert("crvUsers/o/friends/me", relation("pending", "in"));
        s.show();
        QTRY_VERIFY(!s.screen->isWaitingForList());
        QCOMPARE(s.shown(),
            QStringList({ "Requests", "Friend|Wants to be your friend", "Rae|Wants to be your friend",
                "Friends", "No friends yet. Share your code above, or add a friend by theirs.",
                "Sent requests", "Friend|Waiting for them to accept" }));

        // Accepting moves Rae to the friends.
        QTest::mouseClick(s.button("r", "Accept"), Qt::LeftButton);
        QTRY_COMPARE(s.shown(),
            QStringList({ "Requests", "Friend|Wants to be your friend", "Friends", "Rae|", "Sent requests",
                "Friend|Waiting for them to accept" }));
        // The other user's document must change too, or Rae would still see the request as
        // pending.
        QCOMPARE(s.db.documents.value("crvUsers/r/friends/me")["status"].get<std::string>(), "accepted");
        // Declining and cancelling act at once, on both sides.
        QTest::mouseClick(s.button("d", "Decline"), Qt::LeftButton);
        // Clicked without waiting for the decline, so two actions overlap; the final list must
        // reflect both.
        QTest::mouseClick(s.button("o", "Cancel"), Qt::LeftButton);
        QTRY_COMPARE(s.shown(), QStringList({ "Friends", "Rae|" }));
        QVERIFY(!s.db.documents.contains("crvUsers/d/friends/me"));
        QVERIFY(!s.db.documents.contains("crvUsers/o/friends/me"));

        // Removing a friend asks first.
        QList<ConfirmRequest> asked;
        bool answer = false;
        // The hook stands in for the dialog: it records the request and returns the answer.
        // Because answer is captured by reference, setting it to true later changes what the next
        // click gets.
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            asked.append(request);
            return answer;
        });
        QTest::mouseClick(s.button("r", "Remove"), Qt::LeftButton);
        QTRY_COMPARE(asked.size(), 1);
        QCOMPARE(asked[0].title, QStringLiteral("Remove Rae?"));
        QCOMPARE(asked[0].text, QStringLiteral("You’ll both stop seeing each other as friends."));
        QCOMPARE(asked[0].confirmLabel, QStringLiteral("Remove"));
        QVERIFY(asked[0].destructive);
        // Gives a removal started despite the refusal a chance to run, so that the next check
        // would catch it.
        QCoreApplication::processEvents();
        QVERIFY(s.db.documents.contains("crvUsers/me/friends/r"));
        answer = true;
        QTest::mouseClick(s.button("r", "Remove"), Qt::LeftButton);
        QTRY_COMPARE(s.shown(),
            QStringList({ "Friends", "No friends yet. Share your code above, or add a friend by theirs." }));
        QVERIFY(!s.db.documents.contains("crvUsers/r/friends/me"));
    }

    // ---- the what's-live sheet ------------------------------------------------------------------------

    void theLineUnderTheName_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("line");
        // The rows walk down the order of preference: the title wins over the channel, the channel
        // over the fixed text "Live stream".
        QTest::newRow("title") << "Big stream"
                               << "Chan"
                               << "Big stream";
        QTest::newRow("channel only") << ""
                                      << "Chan"
                                      << "Chan";
        QTest::newRow("neither") << ""
                                 << ""
                                 << "Live stream";
    }

    void theLineUnderTheName()
    {
        QFETCH(QString, title);
        QFETCH(QString, channel);
        QFETCH(QString, line);
        LiveFriend live;
        // Empty columns leave the field at its default, so these rows cover a missing value rather
        // than one set to an empty string.
        if (!title.isEmpty())
            live.title = title;
        if (!channel.isEmpty())
            live.channelTitle = channel;
        QCOMPARE(WhatsLiveSheet::lineFor(live), line);
    }

    void theSheetListsLiveFriendsAndJoinsOne()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        PresenceRepository presence(db, social);
        db.documents.insert("crvUsers/me/friends/f", relation("accepted", "in"));
        db.documents.insert("crvUsers/f", Json({ { "displayName", "Fay" } }));
        // The space and ampersand in the id check that it comes back from the sheet unchanged,
        // with no escaping.
        db.documents.insert("crvPresence/f", Json({ { "sharing", true }, { "videoId", "a b&c" } }));
        QWidget window;
        window.resize(600, 800);
        window.show();
        auto* sheet = new WhatsLiveSheet(&presence, "me");
        QCOMPARE(sheet->titleLabel()->text(), QStringLiteral("What friends are watching"));
        QVERIFY(sheet->isWaiting());
        // The outer optional says whether the sheet has closed, the inner one whether it closed
        // with a value.
        std::optional<std::optional<QVariant>> result;
        // The lambda is a coroutine without captures on purpose: the lambda object is gone after
        // this statement, while its parameters live on in the coroutine frame. It suspends at
        // co_await and returns here, so the test can go on to click. result is passed by reference
        // and must outlive it.
        [](QWidget* from, QWidget* content,
            std::optional<std::optional<QVariant>>& out) -> QCoro::Task<void> {
            out = co_await showBottomSheet(from, content);
        }(&window, sheet, result);
        QTRY_COMPARE(sheet->rows().size(), 1);
        QTest::mouseClick(sheet->rows().first(), Qt::LeftButton);
        QTRY_VERIFY(result.has_value());
        // If the sheet closed without a value, value_or yields an empty QVariant, so the compare
        // fails cleanly instead of reading an empty optional.
        QCOMPARE(result->value_or(QVariant()).toString(), QStringLiteral("a b&c"));
    }

    void theSheetSaysWhenNobodyShares()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        PresenceRepository presence(db, social);
        db.documents.insert("crvUsers/me/friends/f", relation("accepted", "in"));
        // The video id is still present, so this shows that the sharing flag alone is enough to
        // keep a friend off the list.
        db.documents.insert("crvPresence/f", Json({ { "sharing", false }, { "videoId", "v" } }));
        // Never shown, so the sheet must start loading without being visible.
        WhatsLiveSheet sheet(&presence, "me");
        QTRY_VERIFY(!sheet.isWaiting());
        QVERIFY(sheet.rows().isEmpty());
        QCOMPARE(sheet.emptyLabel()->text(),
            QStringLiteral(
                "No friends are sharing a feed right now.\n\nWhen a friend taps “Share this feed” while "
                "watching, it shows up here for you to join."));
        // Signed out, the spinner stays.
        WhatsLiveSheet signedOut(&presence, QString());
        QCoreApplication::processEvents();
        QVERIFY(signedOut.isWaiting());
    }
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstSocialUi)
#include "tst_social_ui.moc"
