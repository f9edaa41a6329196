/*
 * Exercises the page shown while nothing is being watched: its lists of saved chats, donation
 * reports and recent transcripts, the strip of favourite channels, and the import of a downloaded
 * chat replay. Each test builds its own App, which joins real stores and a real ChatController to
 * a scripted file picker, a manual clock and a window with notices. The tests then click or call
 * the page and check the stores, the controller, the requests a local HTTP server received and the
 * notice on screen. Much of the work runs in coroutines: QCoro::waitFor runs one to its end,
 * App::start lets one go on while the test clicks, and the QTRY checks wait for results. One test
 * stores its donations in the Firestore emulator as a signed-in user, so the fixture sets that up
 * first; the others give the donation store an in-memory database.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donation_store.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/chat/saved_chats/saved_chat_blob_store.h"
#include "app/chat/saved_chats/saved_chat_store.h"
#include "app/core/api/api_client.h"
#include "app/features/watch/idle/favourites_strip.h"
#include "app/features/watch/idle/idle_lists.h"
#include "app/features/watch/idle/idle_text.h"
#include "app/features/watch/idle/replay_help_sheet.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "app/features/watch/idle/watch_idle_page.h"
#include "hollin_design/hollin_icon_button.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/bottom_sheet.h"
#include "platform/ui/confirm_dialog.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/app/chat/donations/donation_events.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_file_picker.h"
#include "tests/support/fake_http_server.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroTask>

#include <thread>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The user whose preferences are loaded in each App. Donations take a separate user argument,
// because the emulator needs the ID of the account that really signed in.
const QString kUid = QStringLiteral("uid-idle");

// Answers every conversion with nothing, so the converter hands the messages back unchanged.
class QuietBackend : public ChatSessionBackend {
public:
    // Counts calls, not amounts, so a test can tell whether an import asked for a conversion at
    // all.
    int conversions = 0;
    // The co_return after the throw can't be reached, but it is what makes the function a
    // coroutine. The exception is therefore kept in the task and comes out where that is awaited,
    // not at the call.
    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        throw ApiException(500, QStringLiteral("not in these tests"));
        co_return {};
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        throw ApiException(500, QStringLiteral("not in these tests"));
        co_return {};
    }
    // The empty answer has no result for the amounts sent, so a paid message stays without a
    // converted value and the import still goes through.
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override
    {
        ++conversions;
        co_return {};
    }
};

// Swallows what the controller would store about authors, so no test can depend on what an earlier
// one remembered.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// One line of a yt-dlp live chat file: a complete JSON object ended by a newline, so lines can be
// joined with +. The text goes in without JSON escaping and must not contain quotes or
// backslashes. Passing both values to a single arg() call keeps a "%1" inside the id from being
// replaced again.
QByteArray ytDlpLine(const QString& id, const QString& text)
{
    return QStringLiteral("{\"replayChatItemAction\": {\"actions\": [{\"addChatItemAction\": {\"item\": "
                          "{\"liveChatTextMessageRenderer\": {\"id\": \"%1\", \"message\": {\"simpleText\": "
                          "\"%2\"}, \"authorName\": {\"simpleText\": \"Ann\"}, \"timestampUsec\": "
                          "\"1700000000000000\"}}}}]}}\n")
        .arg(id, text)
        .toUtf8();
}

// A Super Chat paid in euros, which the import has converted.
QByteArray paidLine(const QString& id)
{
    // Differs from the plain line in its renderer name and in the purchase amount, which are what
    // make the reader treat it as a payment.
    return QStringLiteral(
        "{\"replayChatItemAction\": {\"actions\": [{\"addChatItemAction\": {\"item\": "
        "{\"liveChatPaidMessageRenderer\": {\"id\": \"%1\", \"message\": {\"simpleText\": "
        "\"tip\"}, \"authorName\": {\"simpleText\": \"Cy\"}, \"timestampUsec\": "
        "\"1700000000000000\", \"purchaseAmountText\": {\"simpleText\": \"€5.00\"}}}}}]}}\n")
        .arg(id)
        .toUtf8();
}

// A picked file that already carries its contents. The empty last field is the path, which the
// flow would otherwise read from.
FilePickResult picked(const QString& name, const QByteArray& bytes)
{
    return FilePickResult::picked(PickedFile { name, bytes, {} });
}

// A minimal text message. Its time is the same base value the App's clock starts from.
ChatMessage message(const QString& id, const QString& text)
{
    ChatMessage m;
    m.id = id;
    m.authorName = QStringLiteral("Ann");
    m.text = text;
    m.publishedAt = Timestamp::fromMillis(kBaseMillis);
    return m;
}

// Goes through the cards in the list's own order, so comparing the result checks the order as well
// as the titles.
QStringList titlesOf(const IdleListSection* list)
{
    QStringList titles;
    for (const IdleEntryCard* card : list->cards())
        titles.append(card->title());
    return titles;
}

QStringList subtitlesOf(const IdleListSection* list)
{
    QStringList lines;
    for (const IdleEntryCard* card : list->cards())
        lines.append(card->subtitleLabel()->text());
    return lines;
}

} // namespace

// QTest makes one object of this class for the whole run, so the cloud stack and the signed-in
// user are shared by the tests, while each App is local to one test and starts with empty
// preferences.
class TstWatchIdle : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudStack> stack;
    QString uid;

    // One window with notices, a signed-in user's preferences and donations, a chat session and the idle
    // page over a fake picker.
    struct App {
        // Just the donations use the database passed in; the preferences sync to the App's own
        // in-memory one. Members are initialised in the order they are declared further down,
        // which puts the repository before the store that is built on it.
        explicit App(cloud::CloudFirestore& db, const QString& user)
            : donationRepository(db)
            , donations(donationRepository)
        {
            // Must wait for the body, where the temporary directory exists. The preferences then
            // take a reference to this store, so it is made first.
            kv = std::make_unique<KeyValueStore>(dataDir.path());
            prefs = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
            // Both loads run to their end before any page exists, so a page starts from loaded
            // stores.
            QCoro::waitFor(prefs->loadForUser(kUid));
            QCoro::waitFor(donations.loadForUser(user));
            controller = std::make_unique<ChatController>(backend, authors, nullptr, clock);
            window.resize(900, 700);
            notices = new NoticeHost(&window, &clock);
            layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }

        // Call it once per App and after setting a custom reader, since the reader is copied into
        // the services at this point. The window's layout takes over the page, so it is deleted
        // with the window.
        WatchIdlePage* makePage()
        {
            WatchIdleServices services;
            services.prefs = prefs.get();
            services.donations = &donations;
            services.savedChats = &savedChats;
            services.controller = controller.get();
            services.import.picker = &picker;
            services.import.reader = reader;
            page = new WatchIdlePage(services);
            layout->addWidget(page);
            return page;
        }

        // An empty string here means that no notice is showing, which is how the tests check that
        // a flow kept quiet.
        QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }
        QStringList allNotices()
        {
            QStringList texts;
            // Hiding the current notice brings up the next one waiting, so the loop returns the
            // whole queue in order and leaves it empty. Tests also call it just to clear the way
            // for the next check.
            while (notices->isShowing()) {
                texts.append(notices->currentText());
                notices->hideCurrent();
            }
            return texts;
        }
        // A task started now whose answer is read later.
        std::shared_ptr<std::optional<bool>> start(QCoro::Task<bool> task)
        {
            // The result has three states: empty while the task runs, then false or true. It is
            // shared because the coroutine writes to it after this function has returned.
            auto out = std::make_shared<std::optional<bool>>();
            // What the coroutine needs is passed as parameters, which live in its frame. Captures
            // would belong to the lambda object, and that is gone by the time the task resumes.
            [](QCoro::Task<bool> inner, std::shared_ptr<std::optional<bool>> result) -> QCoro::Task<void> {
                *result = co_await std::move(inner);
            }(std::move(task), out);
            return out;
        }
        // Queues the picker's answer first, because the flow asks for it while running. makePage()
        // must have been called, as the flow gets the page. This returns when the import is over,
        // so a test that has to click meanwhile uses start() instead.
        bool importFile(const FilePickResult& answer)
        {
            picker.answers.append(answer);
            return QCoro::waitFor(ReplayImportFlow::pickAndLoad(page, *controller, options()));
        }
        ReplayImportFlow::Options options()
        {
            ReplayImportFlow::Options o;
            o.picker = &picker;
            o.reader = reader;
            return o;
        }
        ReplayImportProgress* progress() const
        {
            // A closed card can stay in the widget tree until its deferred deletion, so finding
            // one isn't enough: it counts as open just while its overlay hasn't finished.
            for (ReplayImportProgress* card : window.findChildren<ReplayImportProgress*>()) {
                if (ModalOverlay* overlay = ModalOverlay::of(card); overlay && !overlay->isFinished())
                    return card;
            }
            return nullptr;
        }
        // Works like progress(): a help sheet that was dismissed but not yet deleted must not be
        // mistaken for the one a second import opens.
        ReplayHelpSheet* sheet() const
        {
            for (ReplayHelpSheet* sheet : window.findChildren<ReplayHelpSheet*>()) {
                if (BottomSheet* holder = BottomSheet::of(sheet); holder && !holder->isFinished())
                    return sheet;
            }
            return nullptr;
        }

        // The order of these members matters. They are destroyed from the bottom up, so the window
        // and the page in it go before the controller, stores and picker the page points at, and
        // the directory goes last, after the stores that keep files in it.
        QTemporaryDir dataDir;
        // Time stands still unless a test advances it, so delays tied to it end when the test says
        // so.
        ManualClock clock { Timestamp::fromMillis(kBaseMillis) };
        // Belongs to this App alone, so favourites and lists recorded in one test don't show up in
        // the next.
        MemoryFirestore firestore;
        UserDataSyncRepository sync { firestore };
        InMemorySecureStore secure;
        std::unique_ptr<KeyValueStore> kv;
        std::unique_ptr<SavedPrefsStore> prefs;
        DonationRepository donationRepository;
        DonationStore donations;
        SavedChatBlobStore blobs { dataDir.filePath(QStringLiteral("support")) };
        SavedChatStore savedChats { blobs };
        QuietBackend backend;
        NoAuthorMemory authors;
        std::unique_ptr<ChatController> controller;
        FakeFilePicker picker;
        // Empty by default, and imports still work, as the flow then does the reading itself. The
        // cancel test puts its own function here.
        ReplayImportFlow::Reader reader;
        QWidget window;
        // The window owns these three as child widgets or as its layout, so they are plain
        // pointers and are not deleted here.
        NoticeHost* notices = nullptr;
        QVBoxLayout* layout = nullptr;
        WatchIdlePage* page = nullptr;
    };

    // The lists and the flows that never reach the cloud use an in-memory database.
    MemoryFirestore memory;

private slots:
    void initTestCase()
    {
        // The dates on the cards are local days. Fixing the zone gives the same expected dates on
        // any machine, and tzset() makes the C library take up the change.
        qputenv("TZ", "UTC");
        tzset();
        // If one of these checks fails, QTest runs none of the test functions, so they can rely on
        // the stack and the user being there.
        QVERIFY2(!Emulators::firestoreHost().isEmpty(), "the emulator fixture did not run");
        QVERIFY(loadAccessRules());
        stack = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(stack->initialise());
        // The ID comes from the emulator, so it isn't known beforehand. The donation test needs it
        // because the access rules apply to the signed-in user.
        uid = stack->signIn("google-idle", "idle@example.com");
        QVERIFY(!uid.isEmpty());
    }

    void cleanup()
    {
        // The hooks capture local variables of the test by reference, so they must be gone once it
        // has returned.
        ConfirmDialog::setTestHook({});
        // Stops a copy test from passing on text left behind by an earlier one.
        QApplication::clipboard()->clear();
    }

    // ---- texts ----------------------------------------------------------------------------------------

    void relativeDate_data()
    {
        QTest::addColumn<QString>("iso");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC time") << "2025-03-07T12:00:00Z"
                                  << " · 07/03/2025";
        // Half a second of fractions and a zero offset must still parse, and 23:30 must not slip
        // into the next day.
        QTest::newRow("fraction and offset, local day") << "2024-12-31T23:30:00.123+00:00"
                                                        << " · 31/12/2024";
        // 01:30 at +03:00 is 22:30 UTC on the day before, so the date shown is 31/12 and the year
        // goes back as well.
        QTest::newRow("an offset moves the local day") << "2025-01-01T01:30:00+03:00"
                                                       << " · 31/12/2024";
        // A date that can't be read gives an empty string without the " · ", so the caller can
        // append the result as it is.
        QTest::newRow("unreadable") << "yesterday"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void relativeDate()
    {
        QFETCH(QString, iso);
        QFETCH(QString, shown);
        // The namespace is needed: inside this class the plain name means the test slot, which
        // hides the function.
        QCOMPARE(corvalis::relativeDate(iso), shown);
        // The count has no singular form, so 1 reads "1 messages", and the date part is appended
        // unchanged, empty or not.
        QCOMPARE(messagesSubtitle(1, iso), QStringLiteral("1 messages") + shown);
    }

    void reportSubtitle_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<bool>("unconverted");
        QTest::addColumn<int>("donations");
        QTest::addColumn<int>("members");
        QTest::addColumn<QString>("shown");
        // The "+" follows the total when some amount couldn't be converted. "donation" has a
        // singular form, as a later row shows, and "members" has none.
        QTest::newRow("all parts") << 12.5 << true << 3 << 1 << "≈£12.50+ · 3 donations · 1 members";
        // 3.456 rounds to two decimals, 3.46, and a member count of 0 drops that part together
        // with its separator.
        QTest::newRow("rounded to pence") << 3.456 << false << 2 << 0 << "≈£3.46 · 2 donations";
        QTest::newRow("one donation") << 5.0 << false << 1 << 0 << "≈£5.00 · 1 donation";
        // The total stays even at zero; it is the donation count that disappears.
        QTest::newRow("memberships only") << 0.0 << false << 0 << 2 << "≈£0.00 · 2 members";
        QTest::newRow("nothing counted") << 0.0 << true << 0 << 0 << "≈£0.00+";
        // Large totals keep plain digits, and the next row shows 1234567.5 filled up to two
        // decimals.
        QTest::newRow("thousands without grouping")
            << 108824.04 << false << 912 << 0 << "≈£108824.04 · 912 donations";
        QTest::newRow("a million") << 1234567.5 << true << 2 << 0 << "≈£1234567.50+ · 2 donations";
        QTest::newRow("just under a thousand") << 999.99 << false << 1 << 0 << "≈£999.99 · 1 donation";
    }
    void reportSubtitle()
    {
        QFETCH(double, total);
        QFETCH(bool, unconverted);
        QFETCH(int, donations);
        QFETCH(int, members);
        QFETCH(QString, shown);
        DonationChannelSummary summary;
        summary.channelId = QStringLiteral("UCx");
        summary.grandTotalGbp = total;
        summary.hasUnconverted = unconverted;
        summary.donationCount = donations;
        summary.membershipCount = members;
        // Qualified for the same reason as relativeDate(): the slot has the function's name.
        QCOMPARE(corvalis::reportSubtitle(summary), shown);
    }

    // ---- lists ----------------------------------------------------------------------------------------

    void listsFollowTheirStoresAndHideWhenEmpty()
    {
        App app(memory, kUid);
        WatchIdlePage* page = app.makePage();
        // isHidden() looks at the list's own state, so it means that the list hid itself, whatever
        // its parents do.
        QVERIFY(page->savedChatsList()->isHidden());
        QVERIFY(page->donationReportsList()->isHidden());
        QVERIFY(page->recentTranscriptsList()->isHidden());

        QCoro::waitFor(app.prefs->recordSavedChat({ QStringLiteral("old-1"), QStringLiteral("Old stream"), 1,
            QStringLiteral("2025-03-07T10:00:00Z") }));
        // The unreadable date shows what a card does with it: the entry is listed all the same, as
        // "40 messages" with no date.
        QCoro::waitFor(app.prefs->recordSavedChat(
            { QStringLiteral("new-2"), QStringLiteral("New stream"), 40, QStringLiteral("garbled") }));
        // The lists are already built, so the checks below show that they follow changes in the
        // store without a new page.
        QCoro::waitFor(app.prefs->recordRecentTranscript(
            { QStringLiteral("night.live_chat.json"), 497, QStringLiteral("2025-03-08T21:00:00Z") }));
        QVERIFY(page->savedChatsList()->isVisibleTo(page));
        QCOMPARE(page->savedChatsList()->headingLabel()->text(), QStringLiteral("Saved chats"));
        // The entry recorded last comes first, and the dates don't decide it: the top one has none
        // that can be read.
        QCOMPARE(titlesOf(page->savedChatsList()), (QStringList { "New stream", "Old stream" }));
        QCOMPARE(
            subtitlesOf(page->savedChatsList()), (QStringList { "40 messages", "1 messages · 07/03/2025" }));
        QCOMPARE(page->recentTranscriptsList()->headingLabel()->text(), QStringLiteral("Recent transcripts"));
        QCOMPARE(subtitlesOf(page->recentTranscriptsList()), QStringList { "497 messages · 08/03/2025" });
        QVERIFY(page->donationReportsList()->isHidden());

        // Forgetting a transcript removes its entry, and an emptied list goes.
        IdleEntryCard* transcript = page->recentTranscriptsList()->cards().first();
        QCOMPARE(transcript->forgetButton()->toolTip(), QStringLiteral("Forget"));
        QTest::mouseClick(transcript->forgetButton(), Qt::LeftButton);
        // The click just starts the removal, so both the store and the list are waited for.
        QTRY_VERIFY(app.prefs->recentTranscripts().isEmpty());
        QTRY_VERIFY(page->recentTranscriptsList()->isHidden());
    }

    void savedChatOpensAsReplayAndForgettingKeepsTheFile()
    {
        App app(memory, kUid);
        WatchIdlePage* page = app.makePage();
        // The same ID goes to the file and to the list entry, which is how a click on the card
        // finds the messages.
        const QString id = SavedChatStore::newId(QStringLiteral("Big night"), 1'700'000'000'000);
        QCoro::waitFor(app.savedChats.save(id, { message("m1", "one"), message("m2", "two") }));
        QCoro::waitFor(app.prefs->recordSavedChat({ id, QStringLiteral("Big night"), 2, {} }));
        // Recorded in the preferences with no file saved under its ID, as an entry synced from
        // another device would be. Being the newer entry, it takes position 0 and "Big night"
        // moves to position 1.
        QCoro::waitFor(app.prefs->recordSavedChat(
            { QStringLiteral("elsewhere-1"), QStringLiteral("From the laptop"), 9, {} }));

        // A chat saved elsewhere has no file here.
        QTest::mouseClick(page->savedChatsList()->cards().at(0), Qt::LeftButton);
        QTRY_COMPARE(app.notice(),
            QStringLiteral("“From the laptop” was saved on another device — its messages aren’t on this one. "
                           "Saved chats stay on the device you saved them on."));
        // A chat that can't be opened must leave the session as it was, not switch to an empty
        // replay.
        QCOMPARE(app.controller->status(), ChatStatus::idle);

        QTest::mouseClick(page->savedChatsList()->cards().at(1), Qt::LeftButton);
        // The file is read after the click returns, so the status is waited for; once it has
        // changed, the label and the messages can be checked directly.
        QTRY_COMPARE(app.controller->status(), ChatStatus::replayImport);
        QCOMPARE(app.controller->replayLabel(), std::optional<QString>(QStringLiteral("Big night")));
        QCOMPARE(app.controller->allMessages().size(), 2);

        QTest::mouseClick(page->savedChatsList()->cards().at(1)->forgetButton(), Qt::LeftButton);
        QTRY_COMPARE(titlesOf(page->savedChatsList()), QStringList { "From the laptop" });
        // Loads the file through the store by its ID. Forgetting removed the entry from the list
        // and left both messages on disk.
        const auto still = QCoro::waitFor(app.savedChats.load(id));
        QVERIFY(still && still->size() == 2);
    }

    void donationReportsOpenAndForgetOnlyAfterAsking()
    {
        // Deletes all documents of the project in the emulator, so the single report and the two
        // entries counted below are the ones this test records.
        const auto wiped = SyncHttp::send("DELETE",
            QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
                     .arg(Emulators::firestoreHost(), rulesProjectId())));
        QCOMPARE(wiped.status, 200);
        // Here the donations go through the signed-in connection, so the reads, writes and deletes
        // are also checked against the access rules.
        App app(*stack->firestore, uid);
        // The last argument is empty, so the report has no title and is listed under its channel
        // ID. The $3.00 has no conversion: the total stays at £5.00 with a "+", while both
        // donations are counted.
        QCoro::waitFor(app.donations.record(QStringLiteral("UCkept"),
            SharedMessage::wrap({ superChat("sc1", "Ann").channel("UCann").at(1).paid("£5.00", "GBP", 5.0),
                superChat("sc2", "Bo").channel("UCbo").at(2).paid("$3.00", "USD", std::nullopt) }),
            std::nullopt));
        WatchIdlePage* page = app.makePage();
        QTRY_COMPARE(titlesOf(page->donationReportsList()), QStringList { "UCkept" });
        QCOMPARE(subtitlesOf(page->donationReportsList()), QStringList { "≈£5.00+ · 2 donations" });

        QStringList asked;
        bool yes = false;
        bool destructive = false;
        // Answers in place of the dialog and records what would have been asked. The answer is
        // read from the variable at each call, so the test changes its mind later without setting
        // a new hook.
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            asked = { request.title, request.text, request.confirmLabel };
            destructive = request.destructive;
            return yes;
        });
        IdleEntryCard* card = page->donationReportsList()->cards().first();
        QTest::mouseClick(card->forgetButton(), Qt::LeftButton);
        QTRY_COMPARE(asked.value(0), QStringLiteral("Delete “UCkept”?"));
        QVERIFY(asked.value(1).contains(QStringLiteral("deleted from the cloud")));
        QCOMPARE(asked.value(2), QStringLiteral("Delete"));
        QVERIFY(destructive);
        // The answer was no, so the local list must still have the report, and the fetch below
        // checks that the cloud has it too.
        QCOMPARE(app.donations.channels().size(), 1);
        // A second repository on the same database reads what is really stored, without going
        // through the store the page uses.
        DonationRepository direct(*stack->firestore);
        const auto kept = await(direct.fetchEntries(uid, QStringLiteral("UCkept")));
        QVERIFY(kept.ok());
        QCOMPARE(kept.value->size(), 2);

        yes = true;
        // The card is looked up again instead of using the earlier pointer, since the list may
        // have made new cards in the meantime.
        QTest::mouseClick(page->donationReportsList()->cards().first()->forgetButton(), Qt::LeftButton);
        QTRY_VERIFY(page->donationReportsList()->isHidden());
        const auto storedCount = [&] {
            const auto channels = await(direct.fetchChannels(uid));
            const auto entries = await(direct.fetchEntries(uid, QStringLiteral("UCkept")));
            // A failed read gives -1, so it can't be taken for an empty database. With the report
            // still stored the sum would be 1 channel + 2 entries = 3.
            return channels.ok() && entries.ok() ? channels.value->size() + entries.value->size() : -1;
        };
        // The list can hide before the cloud has deleted everything, so the database is asked
        // again until both reads come back empty, for up to 20 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 0, 20000);

        // A report with nothing stored says so, naming "this channel" when it has no title.
        DonationChannelSummary empty;
        empty.channelId = QStringLiteral("UCgone");
        // Opened by a direct call, because a report that isn't stored has no card to click.
        QCoro::waitFor(page->openDonationReport(empty));
        QCOMPARE(app.notice(), QStringLiteral("No stored donations for this channel on this device yet."));
    }

    // ---- favourites strip -----------------------------------------------------------------------------

    void stripWithoutFavouritesIsOneLine()
    {
        App app(memory, kUid);
        // The strip needs an API client and that needs an address, so a server is running although
        // this test sends it nothing.
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        auto* strip = new FavouritesStrip(*app.prefs, repository, api);
        app.layout->addWidget(strip);
        // isVisibleTo() asks whether the label would show inside the strip, so the result doesn't
        // depend on the layout or the window.
        QVERIFY(strip->hintLabel()->isVisibleTo(strip));
        QCOMPARE(strip->hintLabel()->text(),
            QStringLiteral("★ Add favourite channels in Profile for one-tap access to their live streams."));
        QVERIFY(!strip->checkButton()->isVisibleTo(strip));
        QCoro::waitFor(app.prefs->addFavourite(QStringLiteral("Ann"), QStringLiteral("@ann")));
        // The strip was built before the favourite was added, so hint, button and chips must have
        // followed the change in the preferences.
        QVERIFY(!strip->hintLabel()->isVisibleTo(strip));
        QVERIFY(strip->checkButton()->isVisibleTo(strip));
        QCOMPARE(strip->checkButton()->toolTip(), QStringLiteral("Check who’s live"));
        QCOMPARE(strip->chips().size(), 1);
    }

    void checkWhoIsLiveRunsOneRequestAtATime()
    {
        App app(memory, kUid);
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        // The handler reads this table at each request, so changing an entry later changes the
        // next answer. The @new entry waits for a favourite that is added halfway through.
        QHash<QString, int> statusFor { { "@live", 200 }, { "@off", 404 }, { "@flaky", 200 },
            { "@new", 503 } };
        QStringList order;
        backend.setHandler([&](const RecordedRequest& request) {
            const QString target
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            // Notes the channels in the order the server sees them, which is how the sequence of
            // the checks is tested.
            order.append(target);
            const int status = statusFor.value(target, 500);
            return status == 200 ? ScriptedResponse::json(200, R"({"videoId":"v1"})")
                                 : ScriptedResponse::json(status, R"({"error":"no"})");
        });
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        // The name is the target without its "@", so the favourite "live" points at "@live".
        for (const char* target : { "@live", "@off", "@flaky" })
            QCoro::waitFor(
                app.prefs->addFavourite(QString::fromLatin1(target).mid(1), QString::fromLatin1(target)));
        auto* strip = new FavouritesStrip(*app.prefs, repository, api);
        app.layout->addWidget(strip);
        // Taken for the IDs, which are what liveState() is asked by; the positions follow the
        // order in which the favourites were added.
        const QList<FavouriteChannel> favourites = app.prefs->favourites();

        QString asked;
        bool yes = false;
        ConfirmDialog::setTestHook([&](const ConfirmRequest& request) {
            asked = request.title + QLatin1Char('|') + request.text + QLatin1Char('|') + request.confirmLabel;
            return yes;
        });
        // The first click is declined. The hook answers within the click, so the question can be
        // compared straight away.
        QTest::mouseClick(strip->checkButton(), Qt::LeftButton);
        QCOMPARE(asked,
            QStringLiteral(
                "Check who’s live?|This checks each of your 3 favourite channel(s) against YouTube now. "
                "Each check uses roughly 100 quota units.|Check now"));
        // Lets the event loop run once, so that a request started in spite of the refusal would
        // have a chance to show up.
        QTest::qWait(0);
        QCOMPARE(backend.requests().size(), 0); // declined: nothing asked of the backend

        yes = true;
        QTest::mouseClick(strip->checkButton(), Qt::LeftButton);
        // Checking starts within the click, and the disabled button keeps a second round from
        // starting on top of the first.
        QVERIFY(strip->isChecking());
        QVERIFY(!strip->checkButton()->isEnabled());
        QTRY_VERIFY(!strip->isChecking());
        // One request per favourite, in the order of the favourites.
        QCOMPARE(order, (QStringList { "@live", "@off", "@flaky" }));
        for (const RecordedRequest& request : backend.requests())
            QCOMPARE(request.path, QStringLiteral("/channel/live"));
        QCOMPARE(strip->liveState(favourites[0].id), std::optional<bool>(true));
        // The 404 is a proper answer meaning "not live", so it is stored as false and not left
        // unknown.
        QCOMPARE(strip->liveState(favourites[1].id), std::optional<bool>(false));
        QCOMPARE(strip->liveState(favourites[2].id), std::optional<bool>(true));
        QVERIFY(strip->chips().at(0)->isLive());
        QVERIFY(!strip->chips().at(1)->isLive());

        // A server error keeps an earlier live dot; a new favourite that fails counts as not live; the
        // notices stay silent throughout.
        statusFor[QStringLiteral("@flaky")] = 500;
        QCoro::waitFor(app.prefs->addFavourite(QStringLiteral("New"), QStringLiteral("@new")));
        order.clear();
        QTest::mouseClick(strip->checkButton(), Qt::LeftButton);
        QTRY_VERIFY(!strip->isChecking());
        // The table now answers 500 for @flaky and 503 for @new, and the round still asks all
        // four: a failed check doesn't end it.
        QCOMPARE(order.size(), 4);
        const QList<FavouriteChannel> four = app.prefs->favourites();
        // The third favourite was live in the first round, and a 500 says nothing about the
        // channel, so it stays true. The fourth had no earlier state to keep, so its 503 leaves it
        // at false.
        QCOMPARE(strip->liveState(four[2].id), std::optional<bool>(true));
        QCOMPARE(strip->liveState(four[3].id), std::optional<bool>(false));
        QCOMPARE(app.notice(), QString());
    }

    void checkStopsWhenThePageCloses()
    {
        App app(memory, kUid);
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        // Turns null by itself when the strip is deleted, which the handler and the wait below
        // both rely on.
        QPointer<FavouritesStrip> strip;
        backend.setHandler([&](const RecordedRequest&) {
            // The screen goes while the second answer is on its way.
            if (backend.requests().size() == 2 && strip)
                QMetaObject::invokeMethod(
                    strip, [&] { delete strip.data(); }, Qt::QueuedConnection);
            // Any answer would do; what matters is that the strip is deleted from the event loop
            // after the handler returns, so the check is in the middle of its second request at
            // that moment.
            return ScriptedResponse::json(404, R"({"error":"not live"})");
        });
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        // Five favourites, so three would still be unchecked after the second request and a check
        // that went on would be seen.
        for (int i = 0; i < 5; ++i)
            QCoro::waitFor(
                app.prefs->addFavourite(QStringLiteral("C%1").arg(i), QStringLiteral("@c%1").arg(i)));
        strip = new FavouritesStrip(*app.prefs, repository, api);
        app.layout->addWidget(strip);
        ConfirmDialog::setTestHook([](const ConfirmRequest&) { return true; });
        QTest::mouseClick(strip->checkButton(), Qt::LeftButton);
        QTRY_VERIFY(!strip);
        // Leaves real time for a third request to arrive; without the wait the count could be
        // right just because it was read too early.
        QTest::qWait(200);
        QCOMPARE(backend.requests().size(), 2);
    }

    void tapOpensOneLiveStreamAtATime()
    {
        App app(memory, kUid);
        FakeHttpServer backend;
        QVERIFY(backend.listen());
        // The server measures its delays on the App's clock, so the answer is held back until the
        // test moves that clock, however slow the machine is.
        backend.setClock(&app.clock);
        backend.setHandler([](const RecordedRequest& request) {
            const QString target
                = request.query.queryItemValue(QStringLiteral("channel"), QUrl::FullyDecoded);
            if (target == u"@off")
                return ScriptedResponse::json(404, R"({"error":"not live"})");
            ScriptedResponse answer = ScriptedResponse::json(200, R"({"videoId":"live-1"})");
            // Keeps the first chip in its opening state while the second one is tapped. The "@off"
            // answer has no delay.
            answer.delay = 1000ms;
            return answer;
        });
        ApiClientOptions options;
        options.baseUrl = backend.baseUrl();
        ApiClient api(options);
        ChatRepository repository(api);
        QCoro::waitFor(app.prefs->addFavourite(QStringLiteral("Ann"), QStringLiteral("@ann")));
        QCoro::waitFor(app.prefs->addFavourite(QStringLiteral("Offline Olly"), QStringLiteral("@off")));
        auto* strip = new FavouritesStrip(*app.prefs, repository, api);
        app.layout->addWidget(strip);
        QSignalSpy opened(strip, &FavouritesStrip::openVideo);

        QTest::mouseClick(strip->chips().at(0), Qt::LeftButton);
        // Waits until the request has reached the server, so the chip is known to be in the middle
        // of opening.
        QTRY_COMPARE(backend.requests().size(), 1);
        QVERIFY(strip->chips().at(0)->isOpening());
        QTest::mouseClick(strip->chips().at(1), Qt::LeftButton); // ignored while one is opening
        // Gives a wrongly sent second request time to arrive before the count is read.
        QTest::qWait(50);
        QCOMPARE(backend.requests().size(), 1);
        // Advances by exactly the delay, which lets the held answer go.
        app.clock.advance(1000ms);
        QTRY_COMPARE(opened.size(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("live-1"));
        // The signal comes before the opening state is cleared for certain, so this is waited for;
        // until then a tap on the other chip would be ignored.
        QTRY_VERIFY(!strip->openingId());
        QVERIFY(!strip->chips().at(0)->isOpening());

        QTest::mouseClick(strip->chips().at(1), Qt::LeftButton);
        // A 404 on a tap is reported by name, unlike in the round of checks, which stays quiet.
        QTRY_COMPARE(app.notice(), QStringLiteral("Offline Olly isn’t live right now."));
        QTRY_VERIFY(!strip->openingId());
        QCOMPARE(opened.size(), 1);
        QVERIFY(!strip->liveState(app.prefs->favourites().at(1).id)); // a tap leaves the live map alone
    }

    // ---- replay import --------------------------------------------------------------------------------

    void importOutcomes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("notice");
        // The middle line opens an array that doesn't close, so it can't be parsed. It counts as 1
        // skipped entry, and the lines before and after it still load, which makes 2.
        QTest::newRow("yt-dlp with a broken line and a paid message")
            << (ytDlpLine("a", "one") + "{\"replayChatItemAction\": [\n" + paidLine("p")) << true
            << "Loaded 2 chat messages from yt-dlp live_chat.json (1 entries skipped).";
        // This format is one JSON array instead of one object per line, and the notice names the
        // format that was recognised.
        QTest::newRow("chat-downloader") << QByteArray(
            R"([{"message_id":"c1","message":"hi","timestamp":1700000000000000,"author":{"name":"Bo"}}])")
                                         << true << "Loaded 1 chat messages from chat-downloader JSON.";
        // The text stops inside the third object. The two complete ones are kept, the broken one
        // counts as skipped, and the notice adds that the file ends early.
        QTest::newRow("chat-downloader cut off part way")
            << QByteArray(
                   R"([{"message_id":"c1","message":"hi","author":{"name":"Bo"}},)"
                   R"({"message_id":"c2","message":"yo","author":{"name":"Al"}},{"message_id":"c3","mes)")
            << true
            << "Loaded 2 chat messages from chat-downloader JSON (1 entries skipped) — the file ends early, "
               "so later messages are missing.";
        QTest::newRow("malformed UTF-8 still loads")
            << ytDlpLine("a", "caf\xff") << true << "Loaded 1 chat messages from yt-dlp live_chat.json.";
        QTest::newRow("not JSON")
            << QByteArray("hello, this is a text file\n") << false
            << "No chat messages found in \"replay.json\". Make sure it’s a live_chat.json "
               "from yt-dlp or a chat-downloader JSON export.";
        // An empty file gets the same answer as a text file: no messages were found, and that
        // isn't reported as a read error.
        QTest::newRow("empty")
            << QByteArray() << false
            << "No chat messages found in \"replay.json\". Make sure it’s a live_chat.json "
               "from yt-dlp or a chat-downloader JSON export.";
        QTest::newRow("blank")
            << QByteArray(" \n\r\n ") << false
            << "No chat messages found in \"replay.json\". Make sure it’s a live_chat.json "
               "from yt-dlp or a chat-downloader JSON export.";
    }
    void importOutcomes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, loaded);
        QFETCH(QString, notice);
        App app(memory, kUid);
        app.makePage();
        // An earlier replay is loaded first, so a failed import can be seen to leave it in place
        // and a good one to replace it.
        app.controller->loadReplay({ message("e1", "earlier") }, QStringLiteral("Earlier"));

        QCOMPARE(app.importFile(picked(QStringLiteral("replay.json"), bytes)), loaded);
        QCOMPARE(app.picker.lastTitle, QStringLiteral("Choose a downloaded chat-replay file"));
        QCOMPARE(app.picker.lastExtensions, QStringList { "json" });
        QCOMPARE(app.notice(), notice);
        // Only a file with an amount in another currency asks the backend to convert.
        QCOMPARE(app.backend.conversions, QByteArray(QTest::currentDataTag()).contains("paid") ? 1 : 0);
        // After a good import the session is labelled with the file's name; after a failed one it
        // keeps the old label.
        QCOMPARE(app.controller->replayLabel(),
            std::optional<QString>(loaded ? QStringLiteral("replay.json") : QStringLiteral("Earlier")));
        if (loaded && QByteArray(QTest::currentDataTag()).startsWith("malformed"))
            QCOMPARE(app.controller->allMessages().first().text, QStringLiteral("caf\uFFFD"));
        if (!loaded)
            QCOMPARE(app.controller->allMessages().first().id, QStringLiteral("e1"));
    }

    void importFromAPathAndPickerFailures()
    {
        App app(memory, kUid);
        app.makePage();
        // A picker that leaves the reading to the flow gives a path; the file is read where it lies.
        const QString path = app.dataDir.filePath(QStringLiteral("night.live_chat.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Three lines written to disk, to be matched by the count in the notice below.
        file.write(ytDlpLine("a", "one") + ytDlpLine("b", "two") + ytDlpLine("c", "three"));
        file.close();
        // The contents are left empty and the path is given, so the three messages can just have
        // come from the flow reading the file itself.
        QVERIFY(app.importFile(
            FilePickResult::picked(PickedFile { QStringLiteral("night.live_chat.json"), {}, path })));
        QCOMPARE(app.notice(), QStringLiteral("Loaded 3 chat messages from yt-dlp live_chat.json."));
        QCOMPARE(app.controller->allMessages().size(), 3);
        // Clears the success notice, because otherwise notice() would still return it for the
        // failing import that follows.
        app.allNotices();

        // The path points at a file that doesn't exist. Just the start of the notice is compared,
        // because the reason comes from the system and its wording can differ.
        QVERIFY(!app.importFile(FilePickResult::picked(PickedFile {
            QStringLiteral("gone.json"), {}, app.dataDir.filePath(QStringLiteral("gone.json")) })));
        QVERIFY2(app.notice().startsWith(QStringLiteral("Could not open file: ")), qPrintable(app.notice()));
        app.allNotices();
        QVERIFY(!app.importFile(FilePickResult::failed(QStringLiteral("Permission denied"))));
        QCOMPARE(app.notice(), QStringLiteral("Could not open file: Permission denied"));
        app.allNotices();
        // Cancelling is the user's own choice, so it counts as "not loaded" but shows no notice.
        QVERIFY(!app.importFile(FilePickResult::cancelled()));
        QCOMPARE(app.notice(), QString());
        // None of the three failed attempts touched the messages from the first import.
        QCOMPARE(app.controller->allMessages().size(), 3);
    }

    void cancellingTheReadingKeepsTheSession()
    {
        App app(memory, kUid);
        // A reader that reports some progress and then waits for the user.
        app.reader = [](const ReplaySource&, const ReplayImportControl& control) {
            control.progress(250, 1000);
            // Blocks until the cancel flag is set. That works just because the flow runs the
            // reader away from the interface thread; on that thread the cancel button could not be
            // clicked.
            while (!control.cancel->load())
                std::this_thread::sleep_for(1ms);
            ReplayFileImport import;
            import.outcome = ReplayFileImport::Outcome::cancelled;
            return import;
        };
        // Comes after the reader is set, since the page takes its copy of it here.
        app.makePage();
        app.controller->loadReplay({ message("e1", "earlier") }, QStringLiteral("Earlier"));
        app.picker.answers.append(picked(QStringLiteral("huge.live_chat.json"), ytDlpLine("a", "one")));
        // Started without waiting, so the test can find the progress card and click it while the
        // import is running.
        const auto result
            = app.start(ReplayImportFlow::pickAndLoad(app.page, *app.controller, app.options()));

        QTRY_VERIFY(app.progress());
        ReplayImportProgress* card = app.progress();
        QCOMPARE(card->titleLabel()->text(), QStringLiteral("Importing “huge.live_chat.json”"));
        // The progress is reported from the reader's side and reaches the card a little later, so
        // the value is waited for.
        QTRY_COMPARE(card->bar()->value(), 250);
        QTest::mouseClick(card->cancelButton(), Qt::LeftButton);
        QTRY_VERIFY(result->has_value());
        // A cancelled import reports false, the same as one that failed, but the checks below show
        // that it stays silent.
        QCOMPARE(**result, false);
        QVERIFY(!app.progress());
        QCOMPARE(app.notice(), QString());
        // The flow stopped before the conversion step, so the backend wasn't asked for anything.
        QCOMPARE(app.backend.conversions, 0);
        QCOMPARE(app.controller->replayLabel(), std::optional<QString>(QStringLiteral("Earlier")));
        QCOMPARE(app.controller->allMessages().size(), 1);
    }

    void helpSheetLeadsToThePicker()
    {
        App app(memory, kUid);
        WatchIdlePage* page = app.makePage();
        // Counts the page's signal over both attempts, so the single one expected at the end must
        // come from the second.
        QSignalSpy loaded(page, &WatchIdlePage::transcriptLoaded);

        // Dismissed: no picker.
        auto dismissed = app.start(page->importReplay());
        QTRY_VERIFY(app.sheet());
        BottomSheet* holder = BottomSheet::of(app.sheet());
        QCOMPARE(holder->options().initialFraction, std::optional<double>(0.75));
        QCOMPARE(holder->options().maxFraction, 0.95);
        // Closes the sheet with no file chosen, as swiping it away would. The import then ends
        // with false and the picker isn't opened.
        holder->finish();
        QTRY_VERIFY(dismissed->has_value());
        QCOMPARE(**dismissed, false);
        QCOMPARE(app.picker.calls, 0);

        // The command block copies exactly what it shows.
        auto chosen = app.start(page->importReplay());
        QTRY_VERIFY(app.sheet());
        ReplayCommandBlock* block = app.sheet()->commandBlock();
        // The text comes from the same function the block uses. Its start and end are checked
        // separately, so a change to the command itself is noticed too.
        const QString command = ReplayCommandBlock::command();
        QVERIFY(command.startsWith(
            QStringLiteral("yt-dlp --write-subs --sub-langs live_chat --skip-download \"")));
        QVERIFY(command.endsWith(QStringLiteral("/watch?v=VIDEO_ID\"")));
        // The label holds HTML, so the quotes in the command appear there as entities. The
        // clipboard must get the plain text, as checked below.
        QCOMPARE(block->commandLabel()->text().contains(command.toHtmlEscaped()), true);
        QCOMPARE(block->copyButton()->toolTip(), QStringLiteral("Copy"));
        QTest::mouseClick(block->copyButton(), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), command);
        QCOMPARE(app.notice(), QStringLiteral("Command copied"));
        app.allNotices();

        // The answer has to be waiting before the button is clicked, because the picker is asked
        // as soon as the sheet closes.
        app.picker.answers.append(picked(QStringLiteral("chat.json"), ytDlpLine("a", "one")));
        QTest::mouseClick(app.sheet()->chooseFileButton(), Qt::LeftButton);
        QTRY_VERIFY(chosen->has_value());
        QCOMPARE(**chosen, true);
        // One call in total: the dismissed attempt added none.
        QCOMPARE(app.picker.calls, 1);
        QCOMPARE(loaded.size(), 1);
    }

    void reimportAsksForTheFileAgain()
    {
        App app(memory, kUid);
        WatchIdlePage* page = app.makePage();
        QSignalSpy loaded(page, &WatchIdlePage::transcriptLoaded);
        // Just the name, the count and the date are kept for a transcript, not its messages, which
        // is why the file has to be picked again.
        QCoro::waitFor(app.prefs->recordRecentTranscript({ QStringLiteral("night.json"), 3, {} }));
        app.picker.answers.append(picked(QStringLiteral("night.json"), ytDlpLine("a", "one")));
        // A click on the card goes straight to the picker, whose answer was queued above.
        QTest::mouseClick(page->recentTranscriptsList()->cards().first(), Qt::LeftButton);
        QTRY_COMPARE(loaded.size(), 1);
        QCOMPARE(app.picker.calls, 1);
        // Both notices are still queued, in order: the request to select the file again, then the
        // result. The count is 1, from the file picked now, and not the 3 that was recorded.
        QCOMPARE(app.allNotices(),
            (QStringList { "Re-select “night.json” to reopen it.",
                "Loaded 1 chat messages from yt-dlp live_chat.json." }));
        QVERIFY(!app.sheet()); // no help sheet on the way
    }
};

// The page and its dialogs are widgets, so the generated main() has to create a QApplication
// before the tests run.
QTEST_MAIN(TstWatchIdle)
#include "tst_watch_idle.moc"
