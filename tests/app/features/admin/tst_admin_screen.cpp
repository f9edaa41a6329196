#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/api/api_client.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/admin/admin_screen.h"
#include "app/features/admin/admin_user_list.h"
#include "hollin_design/hollin_themes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/app/features/analytics/time_zone.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;

namespace {

// The total of 9 equals three pages of threeUsers(). Tests that load fewer users can still use it,
// because they do not compare the total with the list.
const QByteArray kSummary = R"({"total":9,"active24h":2,"active7d":5,"active30d":7})";

// Builds one page of users numbered first to first + 2, so pages that start at 0, 3 and 6 do not
// overlap. Dates follow from the number: user 8 joined on day 1 + 8 % 9 = 9 January and signed in
// at 18:00. From user 10 on the sign-in hour wraps back to 10:00, so the newest sign-in is no
// longer the highest number.
QByteArray threeUsers(int first, std::optional<QByteArray> token)
{
    QByteArray body = R"({"users":[)";
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(first + i);
        // The comma goes before each user but the first, which keeps the array valid JSON without
        // a trailing comma.
        if (i)
            body += ',';
        body += R"({"uid":"u)" + n + R"(","displayName":"Person )" + n + R"(","email":"p)" + n
            + R"(@example.com","createdAt":"2024-01-0)" + QByteArray::number(1 + (first + i) % 9)
            + R"(T10:00:00Z","lastSignInAt":"2024-03-03T1)" + QByteArray::number((first + i) % 10)
            + R"(:00:00Z"})";
    }
    body += "]";
    // Without a token the key is left out altogether, which marks the last page. The token is
    // pasted in unescaped, so it must hold no quotes or backslashes.
    if (token)
        body += ",\"nextPageToken\":\"" + *token + "\"";
    return body + "}";
}

// The screen in a shown window over a stand-in backend, its clock driven by the test.
struct Harness {
    // Builds the screen but does not show it, which leaves a test time to queue its answers
    // between making the Harness and calling open().
    Harness()
    {
        server.listen();
        ApiClientOptions options;
        options.baseUrl = server.baseUrl();
        api = std::make_unique<ApiClient>(options);
        // The key-value store lives in the temporary directory, so nothing saved by one test
        // reaches the next. It has to exist before the prefs store, which is handed a reference to
        // it.
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        window.resize(700, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // The window is the parent and so owns the screen; the raw pointer here is only for
        // access.
        screen = new AdminScreen(*api, *store, clock, &window);
        layout->addWidget(screen);
    }

    // Shows the window, which starts the first load, and waits for it to end.
    bool open()
    {
        // The screen already reports that it is loading before it is shown, so settle() cannot
        // return early on a load that has not begun.
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return false;
        return settle();
    }
    // Runs the event loop until the load ends, whether well or badly, and returns false if that
    // takes more than ten seconds. Callers wrap it in QVERIFY, so a hung load fails the test
    // instead of blocking it.
    bool settle()
    {
        return QTest::qWaitFor([this] { return !screen->isLoading(); }, 10'000);
    }
    // Gives the labels of the users now listed, in list order, so one comparison checks both the
    // search filter and the sort.
    QStringList labels() const
    {
        QStringList out;
        for (const AdminUser& u : screen->visible())
            out.append(u.label());
        return out;
    }

    // Declaration order matters from here on. Members are destroyed from the bottom up, so the
    // window goes first and takes the screen with it while the API client, the prefs store and the
    // clock that the screen was given are still alive. Likewise the prefs store goes before the
    // key-value store, and that before its directory.
    QTemporaryDir dataDir;
    // Two hours after the latest sign-in that nine users from threeUsers() can have, and on the
    // same day.
    ManualClock clock { *Timestamp::parseIso(u"2024-03-03T20:00:00Z") };
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeHttpServer server;
    std::unique_ptr<ApiClient> api;
    QWidget window;
    // Becomes dangling if a test deletes the screen itself; such a test must set it back to null.
    AdminScreen* screen = nullptr;
};

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, if there is one. Every test builds its own backend and window, so the tests do not
// depend on their order.
class TstAdminScreen : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and, for a test with data, after each row.
    // Without it the dark row of drawsInBothLooks() would leave its theme to whatever runs next.
    void cleanup()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    void loadsEveryPageThenTheSummary()
    {
        // Keeps the machine's own time zone out of the joined date expected below.
        PinnedTimeZone zone("UTC");
        Harness h;
        // Answers are handed out in the order they are queued: two pages that name a next one, a
        // last page without a token, then the summary.
        h.server.enqueue(ScriptedResponse::json(200, threeUsers(0, QByteArray("p2"))));
        h.server.enqueue(ScriptedResponse::json(200, threeUsers(3, QByteArray("p3"))));
        h.server.enqueue(ScriptedResponse::json(200, threeUsers(6, std::nullopt)));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        // Holds even before the window is shown; settle() relies on it.
        QVERIFY(h.screen->isLoading());
        QVERIFY(h.open());
        QCOMPARE(h.screen->body(), AdminScreen::Body::list);
        const QList<RecordedRequest>& sent = h.server.requests();
        // Three pages and one summary, with no request repeated. Each later page must be asked for
        // with the token of the page before it, and the summary comes after the last page.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(sent[1].query.queryItemValue(QStringLiteral("pageToken")), QStringLiteral("p2"));
        QCOMPARE(sent[2].query.queryItemValue(QStringLiteral("pageToken")), QStringLiteral("p3"));
        QCOMPARE(sent[3].path, QStringLiteral("/admin/summary"));
        QCOMPARE(h.screen->model()->rowCount(), 9);
        QCOMPARE(h.screen->titleBar()->titleLabel()->text(), QStringLiteral("App users"));
        QVERIFY(h.screen->summaryHeader()->isVisible());
        QStringList numbers;
        for (QLabel* n : h.screen->summaryNumbers())
            numbers.append(n->text());
        // The order is total, 24 hours, 7 days, 30 days, as in kSummary.
        QCOMPARE(numbers, (QStringList { "9", "2", "5", "7" }));
        QCOMPARE(h.screen->summaryCaptions().at(1)->text(), QStringLiteral("Active 24h"));
        // Newest sign-in first: Person 8 signed in at 18:00, two hours before the clock.
        QCOMPARE(h.labels().first(), QStringLiteral("Person 8"));
        const QModelIndex first = h.screen->model()->index(0);
        // User 8 has createdAt 2024-01-09, written day first, and 20:00 minus 18:00 gives the two
        // hours.
        QCOMPARE(first.data(AdminUserListModel::JoinedLineRole).toString(),
            QStringLiteral("Joined 09/01/2024 · last seen 2h ago"));
        // Three lines' height with an e-mail.
        QStyleOptionViewItem option;
        // The height of 10 is far less than a tile needs, so the expected height can come only
        // from the delegate and not from the rectangle it is given.
        option.rect = QRect(0, 0, 600, 10);
        QCOMPARE(h.screen->listView()->itemDelegate()->sizeHint(option, first).height(),
            AdminUserDelegate::kThreeLineHeight);
    }

    // Leaving the console (its screen deleted) while a page or the summary is on its way: the answer that
    // comes later touches nothing of the screen and asks for nothing more.
    void leftWhileLoading_data()
    {
        // The number, counted from 1, of the request whose answer is still held back when the
        // screen is deleted.
        QTest::addColumn<int>("inFlight");
        QTest::newRow("the first page") << 1;
        QTest::newRow("a later page") << 2;
        QTest::newRow("the summary") << 3;
    }

    void leftWhileLoading()
    {
        QFETCH(int, inFlight);
        Harness h;
        const std::chrono::milliseconds slow { 300 };
        // Delays just the answer under test. The ones before it come at once, so the load runs on
        // by itself up to the request that hangs.
        auto page = [&](int index, ScriptedResponse response) {
            if (index == inFlight)
                response.delay = slow;
            return response;
        };
        // Ties the delay to the manual clock, so the held answer cannot slip out before the screen
        // is gone, however slow the machine is.
        h.server.setClock(&h.clock);
        h.server.enqueue(page(1, ScriptedResponse::json(200, threeUsers(0, QByteArray("p2")))));
        h.server.enqueue(page(2, ScriptedResponse::json(200, threeUsers(3, std::nullopt))));
        h.server.enqueue(page(3, ScriptedResponse::json(200, kSummary)));
        // open() would not do here: it waits for the load to end, and this load is held up on
        // purpose.
        h.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.window));
        // Wait until the chosen request has reached the server. For row 2 that means page one was
        // answered and page two has been asked for.
        QTRY_COMPARE(h.server.requests().size(), inFlight);
        // A QPointer turns null when its object is destroyed, which lets the last line confirm the
        // deletion without touching freed memory.
        QPointer<AdminScreen> screen(h.screen);
        // Deleting a child takes it out of its parent's list, so the window will not delete it a
        // second time.
        delete h.screen;
        h.screen = nullptr;
        // Releases the held answer now that nobody is there to show it.
        h.clock.advance(slow);
        // The answer arrives and the load ends without the screen: no next page, no summary.
        QVERIFY(!QTest::qWaitFor([&] { return h.server.requests().size() > inFlight; }, 1000));
        QVERIFY(!screen);
    }

    void failures_data()
    {
        // The users answer is given to every users request in a row, whatever page it asks for.
        // The expected body is an enum carried as int, and the expected text needs to match only
        // the start of the message.
        QTest::addColumn<QByteArray>("usersBody");
        QTest::addColumn<int>("usersStatus");
        QTest::addColumn<int>("summaryStatus");
        QTest::addColumn<int>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("tryAgain");
        QTest::newRow("users refused")
            << QByteArray(R"({"message":"no"})") << 403 << 200 << int(AdminScreen::Body::forbidden)
            << AdminScreen::kForbiddenText << false;
        // The users arrive in full, yet a refused summary still turns the whole screen into the
        // refusal and no partial list is shown.
        QTest::newRow("summary refused")
            << threeUsers(0, std::nullopt) << 200 << 403 << int(AdminScreen::Body::forbidden)
            << AdminScreen::kForbiddenText << false;
        QTest::newRow("backend message") << QByteArray(R"({"message":"Backend is down"})") << 503 << 200
                                         << int(AdminScreen::Body::error) << "Backend is down" << true;
        // The status is 200 but "users" is a string and not an array. Only the fixed start of the
        // message is compared, as the rest holds the details of the failure.
        QTest::newRow("malformed answer")
            << QByteArray(R"({"users":"lots"})") << 200 << 200 << int(AdminScreen::Body::error)
            << "Could not load users: " << true;
        // Page one hands out "same", and asking for that page brings "same" again. Without a check
        // for this the load would go round for ever.
        QTest::newRow("token repeats")
            << threeUsers(0, QByteArray("same")) << 200 << 200 << int(AdminScreen::Body::error)
            << "Could not load users: the server sent the same page token twice" << true;
        // An empty list is a good answer and not a failure, so there is nothing to try again.
        QTest::newRow("no users") << QByteArray(R"({"users":[],"nextPageToken":""})") << 200 << 200
                                  << int(AdminScreen::Body::empty) << "No users yet." << false;
    }
    void failures()
    {
        QFETCH(QByteArray, usersBody);
        QFETCH(int, usersStatus);
        QFETCH(int, summaryStatus);
        Harness h;
        // Answers by path instead of from a queue, because the number of requests differs from row
        // to row. The lambda refers to the locals above, which were declared before the Harness
        // and so outlive its server.
        h.server.setHandler([&](const RecordedRequest& request) {
            if (request.path == QLatin1String("/admin/summary"))
                return ScriptedResponse::json(
                    summaryStatus, summaryStatus == 200 ? kSummary : R"({"message":"no"})");
            return ScriptedResponse::json(usersStatus, usersBody);
        });
        QVERIFY(h.open());
        QFETCH(int, body);
        QFETCH(QString, text);
        QFETCH(bool, tryAgain);
        QCOMPARE(int(h.screen->body()), body);
        QVERIFY2(
            h.screen->messageLabel()->text().startsWith(text), qPrintable(h.screen->messageLabel()->text()));
        // Trying again is offered for errors that may pass. A refusal or an empty list does not
        // offer it.
        QCOMPARE(h.screen->tryAgainButton()->isVisible(), tryAgain);
        QVERIFY(h.screen->messageLabel()->isVisible());
        // The header's refresh has to work again after every outcome, as it is the only way to
        // reload where the other button is hidden.
        QVERIFY(h.screen->refreshButton()->isEnabled());
    }

    void tryAgainLoadsAfresh()
    {
        Harness h;
        // One answer is enough for the first load: when the users request fails, no summary is
        // asked for. The next two answers are left for the second try.
        h.server.enqueue(ScriptedResponse::json(500, R"({"message":"Try later"})"));
        h.server.enqueue(ScriptedResponse::json(200, threeUsers(0, std::nullopt)));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        QVERIFY(h.open());
        QCOMPARE(h.screen->body(), AdminScreen::Body::error);
        // The click changes the state before it returns, so the checks below need no wait. It also
        // means that settle() waits for the new load and does not see the end of the old one.
        QTest::mouseClick(h.screen->tryAgainButton(), Qt::LeftButton);
        // A load shows only the spinner, and its control is off until it ends.
        QCOMPARE(h.screen->body(), AdminScreen::Body::loading);
        QVERIFY(!h.screen->refreshButton()->isEnabled());
        QVERIFY(h.settle());
        QCOMPARE(h.screen->body(), AdminScreen::Body::list);
        QCOMPARE(h.screen->model()->rowCount(), 3);
        // The header's refresh loads again; search and sort survive it.
        h.screen->searchField()->setText(QStringLiteral("person 1"));
        // Queued before the click, so that the answers are ready when the new requests come.
        h.server.enqueue(ScriptedResponse::json(200, threeUsers(0, std::nullopt)));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        QTest::mouseClick(h.screen->refreshButton(), Qt::LeftButton);
        QVERIFY(h.settle());
        // One request for the failed load, two for the second try and two for the refresh.
        QCOMPARE(h.server.requests().size(), 5);
        // The filter typed before the refresh is applied to the new users too, and it ignores
        // case: "person 1" finds "Person 1".
        QCOMPARE(h.labels(), QStringList { QStringLiteral("Person 1") });
    }

    void searchAndSortFromTheBar()
    {
        Harness h;
        // Each user tests a gap: u2 has no name, so its label is taken from the part of the e-mail
        // before the @, and u3 has neither an e-mail nor a sign-in.
        h.server.enqueue(ScriptedResponse::json(200, R"({"users":[
            {"uid":"u1","displayName":"zoe","email":"zoe@alpha.org","lastSignInAt":"2024-03-01T10:00:00Z","createdAt":"2023-01-01T00:00:00Z"},
            {"uid":"u2","email":"Adam@Beta.org","lastSignInAt":"2024-03-02T10:00:00Z","createdAt":"2022-01-01T00:00:00Z"},
            {"uid":"u3","displayName":"Mia","createdAt":"2024-01-01T00:00:00Z"}]})"));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        QVERIFY(h.open());
        // By last sign-in, newest first: 2 March, 1 March, and the user who never signed in at the
        // end.
        QCOMPARE(h.labels(), (QStringList { "Adam", "zoe", "Mia" }));
        QCOMPARE(h.screen->sortButton()->toolTip(), QStringLiteral("Sort"));
        QStringList sorts;
        for (QAction* a : h.screen->sortActions())
            sorts.append(a->text());
        // The positions in this list are the indexes used below: 1 is Joined and 2 is Name.
        QCOMPARE(sorts, (QStringList { "Last sign-in", "Joined", "Name" }));
        QVERIFY(h.screen->sortActions().first()->isChecked());
        h.screen->sortActions().at(2)->trigger();
        QCOMPARE(h.labels(), (QStringList { "Adam", "Mia", "zoe" }));
        QVERIFY(h.screen->sortActions().at(2)->isChecked());
        h.screen->sortActions().at(1)->trigger();
        // By joining date, newest first: 2024, 2023, 2022.
        QCOMPARE(h.labels(), (QStringList { "Mia", "zoe", "Adam" }));
        // Every keystroke filters at once; an e-mail domain finds users whose names do not hold it.
        QCOMPARE(h.screen->searchField()->placeholderText(), QStringLiteral("Search name or email"));
        // Both addresses end in ".org" in some mix of case, while Mia has no address to match. The
        // result keeps the Joined order chosen above.
        QTest::keyClicks(h.screen->searchField(), QStringLiteral(".ORG"));
        QCOMPARE(h.labels(), (QStringList { "zoe", "Adam" }));
        // keyClicks() adds to what the field holds, so the old search has to go first.
        h.screen->searchField()->clear();
        QTest::keyClicks(h.screen->searchField(), QStringLiteral(" <b>x</b> "));
        QVERIFY(h.labels().isEmpty());
        QVERIFY(h.screen->noMatchLabel()->isVisible());
        // The search text is shown as typed, spaces included. As the label is plain text, the tags
        // appear as characters and are not taken for formatting.
        QCOMPARE(h.screen->noMatchLabel()->text(), QStringLiteral("No users match “ <b>x</b> ”."));
        QCOMPARE(h.screen->noMatchLabel()->textFormat(), Qt::PlainText);
        // The summary and the bar stay in view over an empty result.
        QVERIFY(h.screen->summaryHeader()->isVisible());
        QVERIFY(h.screen->searchField()->isVisible());
    }

    // The whole road against the stand-in services: an administrator opens the console, every page of users
    // and the summary come in, and a search finds one person; anyone else is shown the refusal.
    void consoleAgainstTheStandIn()
    {
        PinnedTimeZone zone("UTC");
        QTemporaryDir run;
        ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
        standin::StandInOptions standinOptions;
        standinOptions.runDir = run.path();
        // Only this address counts as an administrator, so who is let in depends on signedIn
        // below.
        standinOptions.adminEmails = { QStringLiteral("boss@example.com") };
        standin::StandIn services(standinOptions, clock, &clock);
        QString error;
        // The services must be running before backendUrl() is read; the reason for a failed start
        // is printed with the failure.
        QVERIFY2(services.start(&error), qPrintable(error));
        QString signedIn = QStringLiteral("boss@example.com");
        ApiClientOptions apiOptions;
        apiOptions.baseUrl = services.backendUrl();
        // The stand-in reads the signed-in user from an unsigned token of the usual shape.
        apiOptions.idToken = [&signedIn]() -> QCoro::Task<std::optional<QString>> {
            // Token parts are base64url without padding, since "+", "/" and "=" do not belong in
            // them.
            const auto part = [](const QByteArray& json) {
                return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            };
            // Header, payload and an empty signature, which is why the text ends in a dot. The
            // subject stays "u-1" for both users; just the e-mail differs.
            co_return QString::fromLatin1(part(R"({"alg":"none"})") + '.'
                + part(QStringLiteral(R"({"sub":"u-1","email":"%1"})").arg(signedIn).toUtf8()) + '.');
        };
        ApiClient api(apiOptions);
        QTemporaryDir data;
        MemoryFirestore firestore;
        UserDataSyncRepository sync { firestore };
        InMemorySecureStore secure;
        KeyValueStore kv(data.path());
        SavedPrefsStore store(sync, secure, kv, clock);

        // Declared after the client, the store and the clock, so it is destroyed before them
        // together with its screen.
        QWidget window;
        window.resize(700, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* screen = new AdminScreen(api, store, clock, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }, 20'000));
        QCOMPARE(screen->body(), AdminScreen::Body::list);
        QVERIFY(screen->summary());
        const qsizetype total = screen->users().size();
        QVERIFY(total > 100); // more than one page
        // The summary and the list come from separate answers, so this checks that the backend
        // counts the same users as it lists.
        QCOMPARE(screen->summary()->total, total);
        QCOMPARE(screen->model()->rowCount(), total);
        QStringList numbers;
        for (QLabel* n : screen->summaryNumbers())
            numbers.append(n->text());
        QCOMPARE(numbers,
            (QStringList { QString::number(total), QString::number(screen->summary()->active24h),
                QString::number(screen->summary()->active7d),
                QString::number(screen->summary()->active30d) }));
        // Newest sign-in first.
        const QList<AdminUser> shown = screen->visible();
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY(*shown[i - 1].lastSignInAt >= *shown[i].lastSignInAt);

        // A search by e-mail finds exactly that person.
        const AdminUser someone = shown.at(shown.size() / 2);
        QTest::keyClicks(screen->searchField(), *someone.email);
        QCOMPARE(screen->visible().size(), 1);
        QCOMPARE(screen->visible().first().uid, someone.uid);

        // Someone else, refreshing, is refused.
        signedIn = QStringLiteral("someone@example.com");
        // The refusal takes the place of a list that had already loaded, so earlier rights do not
        // keep the users on view.
        QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading(); }, 20'000));
        QCOMPARE(screen->body(), AdminScreen::Body::forbidden);
        QCOMPARE(screen->messageLabel()->text(), AdminScreen::kForbiddenText);
    }

    // The rows for drawsInBothLooks() further down. The theme mode is carried as int and cast back
    // there.
    void drawsInBothLooks_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(hollin::HollinThemeMode::light);
        QTest::newRow("dark") << int(hollin::HollinThemeMode::dark);
    }
    // A long list gets its vertical scroll bar and no horizontal one: every tile fits the list's width.
    void aLongListScrollsOnlyUpAndDown()
    {
        Harness h;
        // No dates and no next token: 40 bare users on one page, enough to overflow a window 800
        // pixels high.
        QByteArray users = R"({"users":[)";
        for (int i = 0; i < 40; ++i)
            users += (i ? "," : "")
                + QStringLiteral(R"({"uid":"u%1","displayName":"User %1","email":"u%1@x.fr"})")
                      .arg(i)
                      .toUtf8();
        users += "]}";
        h.server.enqueue(ScriptedResponse::json(200, users));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        QVERIFY(h.open());
        AdminUserListView* list = h.screen->listView();
        // The scroll range is set when the list lays itself out, which may come after the load has
        // ended, hence the retry.
        QTRY_VERIFY(list->verticalScrollBar()->maximum() > 0);
        // Lets pending layout work finish first. The next check is that something does not appear,
        // so it could pass too soon.
        QCoreApplication::processEvents();
        QVERIFY(!list->horizontalScrollBar()->isVisible());
        // right() is the last pixel inside the rectangle: in a viewport 600 wide a full-width tile
        // ends at 599, so "less than" is the exact bound.
        for (int row = 0; row < h.screen->model()->rowCount(); ++row)
            QVERIFY(list->visualRect(h.screen->model()->index(row)).right() < list->viewport()->width());
    }

    void drawsInBothLooks()
    {
        QFETCH(int, mode);
        // Applied before the Harness is built, so the screen is created under this theme and not
        // switched to it later.
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode(mode)));
        Harness h;
        // The names cover an accented small first letter and a user with nothing but an id, both
        // of which must paint without trouble.
        h.server.enqueue(ScriptedResponse::json(
            200, R"({"users":[{"uid":"u1","displayName":"élodie","email":"e@x.fr"},{"uid":"u2"}]})"));
        h.server.enqueue(ScriptedResponse::json(200, kSummary));
        QVERIFY(h.open());
        const QImage image = h.window.grab().toImage();
        const QColor page = hollin::HollinThemes::current().pageBackground;
        // A point 4 pixels in from the top right corner of the list, turned into window
        // coordinates because the picture is of the whole window. Using them as image pixels holds
        // at a device pixel ratio of 1.
        const QPoint listPoint = h.screen->listView()->viewport()->mapTo(
            &h.window, QPoint(h.screen->listView()->viewport()->width() - 4, 4));
        // The mask drops the alpha byte, so only red, green and blue are compared.
        QCOMPARE(image.pixelColor(listPoint).rgb() & 0xFFFFFF, page.rgb() & 0xFFFFFF);
        // The first tile's title is drawn in the look's text colour.
        const QRect tile = h.screen->listView()->visualRect(h.screen->model()->index(0));
        // The first 72 pixels of the tile are left out, so a match can come only from what is
        // drawn to their right.
        const QRect title
            = QRect(h.screen->listView()->viewport()->mapTo(&h.window, tile.topLeft()), tile.size())
                  .adjusted(72, 0, 0, 0);
        const QColor text = hollin::HollinTheme::colour(hollin::HollinThemes::current().colours.onSurface);
        // One exact match is enough. Smoothed glyph edges blend with the background, so just the
        // solid parts of the letters have the pure colour.
        bool found = false;
        for (int y = title.top(); y < title.bottom() && !found; ++y) {
            for (int x = title.left(); x < title.left() + 120 && !found; ++x)
                found = image.pixelColor(x, y) == text;
        }
        QVERIFY(found);
    }
};

// Returns QtTest's result, which is 0 when nothing failed. The caller must have made a
// QApplication first, as the tests create widgets.
int runAdminScreenTests(int argc, char** argv)
{
    TstAdminScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_admin_screen.moc"
