#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/widgets/title_bar.h"
#include "app/features/peltaro_admin/channel_pattern_screen.h"
#include "app/features/peltaro_admin/peltaro_admin_client.h"
#include "hollin_design/hollin_themes.h"
#include "hollin_yt_patterns/editable_cadence_heatmap.h"
#include "hollin_yt_patterns/histogram_localise.h"
#include "hollin_yt_patterns/pattern_report.h"
#include "hollin_yt_patterns/pattern_widgets.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/router/router.h"
#include "platform/router/router_view.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;
using patterns::SlotClass;
using patterns::SlotConflict;

namespace {

const QString kUid = QStringLiteral("uid-admin");

// A pattern answer: the learnt cadence relaxed everywhere but tight on UTC Sunday 20:00 and an upload hour
// on Sunday 21:00, lives enough for every section.
Json patternJson(int proposalSize = 0, int underPoll = 0, bool withCadence = true)
{
    Json p = Json::object();
    Json histogram = Json::array();
    // Slots count hours from Sunday 00:00, 7 * 24 = 168 in all, so index 20 is Sunday 20:00.
    for (int i = 0; i < 168; ++i)
        histogram.push_back(i == 20 ? 5 : 0);
    p["liveHistogram"] = histogram;
    p["liveObservations"] = 5;
    if (withCadence) {
        Json cadence = Json::array();
        // Slot 22 carries a code the screen does not know, which lets the tests follow how an
        // unrecognised value is held and sent back.
        for (int i = 0; i < 168; ++i)
            cadence.push_back(i == 20 ? "tight" : i == 21 ? "upload" : i == 22 ? "mystery" : "relaxed");
        p["slotCadence"] = cadence;
    }
    if (proposalSize > 0) {
        Json proposal = Json::array();
        // Even slots are tight and odd ones asleep, so neighbours differ and a shift by one slot
        // would show.
        for (int i = 0; i < proposalSize; ++i)
            proposal.push_back(i % 2 ? "asleep" : "tight");
        p["pollingProposal"] = proposal;
    }
    Json conflicts = Json::array();
    for (int i = 0; i < 168; ++i)
        conflicts.push_back(i < underPoll ? "underPoll" : "ok");
    p["proposalConflicts"] = conflicts;
    // 300000 ms is 300 seconds, which the report's second tile shows as 5 min.
    p["effectiveBaseMs"] = 300000;
    return p;
}

// Gives the codes as they were sent, in UTC slot order. It suits a saved schedule only: a revert
// sends null in place of the list, so that test compares the raw body.
QStringList proposalSent(const RecordedRequest& request)
{
    const Json body = json::parse(request.body);
    QStringList codes;
    for (const Json& code : body.at("pollingProposal"))
        codes.append(json::toQString(code));
    return codes;
}

// The event goes straight to the widget and has been handled when this returns. buttons is what is
// held during the event: left for a press or a drag move, none for the release. A move names no
// button of its own, since no button caused it.
void sendMouse(QWidget* widget, QEvent::Type type, QPointF position, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, widget->mapToGlobal(position),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

// The screen in a window with notices, over a stand-in alert service and a signed-in store.
struct Fixture {
    Fixture()
    {
        server.listen();
        kv = std::make_unique<KeyValueStore>(dataDir.path());
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        // Runs the event loop until the user's preferences are loaded, so a screen opened later
        // finds the stored window choice ready.
        QCoro::waitFor(store->loadForUser(kUid));
        PeltaroAdminClientOptions options;
        options.baseUrl = server.baseUrl();
        options.isSignedIn = [] { return true; };
        // This token has to come back as the Bearer value of the Authorization header.
        options.idToken
            = []() -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("admin-token"); };
        client = std::make_unique<PeltaroAdminClient>(options);
        window.resize(800, 900);
        notices = new NoticeHost(&window);
        layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Queue the answers before calling this. A second call adds another screen to the same layout
    // and overwrites the pointer, so delete the earlier screen first.
    ChannelPatternScreen* open(std::optional<QString> title = QStringLiteral("Night Owl Live"))
    {
        PeltaAdminChannel channel;
        // Both the space and the slash need escaping, giving UC%20owl%2F1 in the path. A bare
        // slash would split the id into two path segments.
        channel.channelId = QStringLiteral("UC owl/1");
        channel.title = title;
        channel.handle = QStringLiteral("@nightowl");
        ChannelPatternScreen::Options options;
        options.clock = &clock;
        // The screen gets a callback and not a number, so a test can set offset after building the
        // fixture.
        options.offsetMinutes = [this] { return offset; };
        screen = new ChannelPatternScreen(*client, *store, channel, options, &window);
        layout->addWidget(screen);
        window.show();
        return screen;
    }

    bool waitShown() { return QTest::qWaitForWindowExposed(&window); }
    // Empty while no notice is showing, so a wait on the text also waits for the notice to appear.
    QString notice() const { return notices->isShowing() ? notices->currentText() : QString(); }
    // A save leaves PATCH and GET requests in one record, so the tests count them by method. The
    // order of arrival is kept.
    QList<RecordedRequest> requestsWith(const QByteArray& method) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& r : server.requests()) {
            if (r.method == method)
                found.append(r);
        }
        return found;
    }

    QTemporaryDir dataDir;
    ManualClock clock { Timestamp::fromMillis(1'717'400'000'000) };
    MemoryFirestore firestore;
    UserDataSyncRepository sync { firestore };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    FakeHttpServer server;
    std::unique_ptr<PeltaroAdminClient> client;
    QWidget window;
    NoticeHost* notices = nullptr;
    QVBoxLayout* layout = nullptr;
    ChannelPatternScreen* screen = nullptr;
    int offset = 0;
};

} // namespace

class TstChannelPatternScreen : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, so the dark row of rendersInBothThemes() does not
    // colour the tests that follow.
    void cleanup()
    {
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    }

    void loadsAndShowsTheReport()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        ChannelPatternScreen* screen = f.open();
        // Shown, it loads at once: a progress indicator and no way into the editor yet.
        QVERIFY(screen->isLoading());
        QVERIFY(screen->progress()->isVisible());
        QVERIFY(!screen->editButton()->isVisible());
        QVERIFY(f.waitShown());
        QTRY_VERIFY(!screen->isLoading());
        QVERIFY(screen->report());
        QCOMPARE(f.server.requests().first().target, QByteArray("/admin/channels/UC%20owl%2F1/pattern"));
        QCOMPARE(f.server.requests().first().header("Authorization"), QByteArray("Bearer admin-token"));
        QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Night Owl Live"));
        QCOMPARE(screen->headerHandle()->text(), QStringLiteral("@nightowl"));
        QVERIFY(screen->editButton()->isVisible());
        QCOMPARE(screen->editButton()->toolTip(), QStringLiteral("Edit polling schedule"));
        QCOMPARE(screen->report()->shownTiles().at(1).second, QStringLiteral("5 min"));
    }

    void untitledChannel()
    {
        Fixture f;
        // An empty object is a readable answer: the fields that patternJson() fills may be missing
        // and a report still appears.
        f.server.enqueue(ScriptedResponse::json(200, "{}"));
        ChannelPatternScreen* screen = f.open(std::nullopt);
        QVERIFY(f.waitShown());
        QCOMPARE(screen->titleBar()->titleLabel()->text(), QStringLiteral("Channel pattern"));
        QTRY_VERIFY(screen->report());
        // The header falls back to the channel id, while the title bar uses a general heading. The
        // label may shorten what it draws, so its full text is compared.
        QCOMPARE(qobject_cast<patterns::ElidedLabel*>(screen->headerTitle())->fullText(),
            QStringLiteral("UC owl/1"));
    }

    void failedLoadThenRetry()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(503, R"({"message":"down"})"));
        f.server.enqueue(ScriptedResponse::json(200, R"({"liveHistogram":["x"]})")); // unreadable
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->errorLabel());
        QVERIFY(screen->errorLabel()->text().startsWith(QStringLiteral("Couldn’t load the pattern.\n")));
        QVERIFY(screen->errorLabel()->text().contains(QStringLiteral("503")));
        QVERIFY(!screen->editButton()->isVisible());

        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        // The error label of the first failure could satisfy a wait on its own, so the test waits
        // for the second request and the end of loading instead.
        QTRY_VERIFY(f.server.requests().size() == 2 && !screen->isLoading());
        QVERIFY(screen->errorLabel());
        // An answer with status 200 can still fail to parse, and the message then names the field
        // at fault.
        QVERIFY(screen->errorLabel()->text().contains(QStringLiteral("liveHistogram")));

        QTest::mouseClick(screen->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->report());
        QVERIFY(!screen->error());
        QVERIFY(screen->editButton()->isVisible());
    }

    void failedRefreshKeepsThePattern()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        f.server.enqueue(ScriptedResponse::json(500, "{}"));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        // Pulling the list down past its top refreshes.
        QWheelEvent pull(QPointF(50, 50), screen->viewArea()->mapToGlobal(QPointF(50, 50)), QPoint(),
            QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // One notch upward is 120 units. The list is already at its top: after the first notch the
        // request count is still 1, and after the second it becomes 2.
        QApplication::sendEvent(screen->viewArea()->viewport(), &pull);
        QCOMPARE(f.server.requests().size(), 1);
        QApplication::sendEvent(screen->viewArea()->viewport(), &pull);
        QTRY_VERIFY(screen->errorLabel());
        QCOMPARE(f.server.requests().size(), 2);
        // The failed refresh shows its error, yet the earlier pattern stays loaded and can still
        // be edited.
        QVERIFY(screen->pattern());
        QVERIFY(screen->editButton()->isVisible());
    }

    // A proposal counts only with exactly 168 codes. With 167 the learnt cadence is used instead,
    // and with 100 and no cadence the editor opens on default throughout. Offsets are in minutes
    // and cover whole, half and quarter hours on both sides of UTC, from -720 to 840.
    void editorOpensWithTheRightBase_data()
    {
        QTest::addColumn<int>("proposalSize");
        QTest::addColumn<bool>("withCadence");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("base"); // proposal, cadence or default
        QTest::newRow("proposal of 168 at UTC") << 168 << true << 0 << "proposal";
        QTest::newRow("proposal of 168 at +05:30") << 168 << true << 330 << "proposal";
        QTest::newRow("proposal of 167: the cadence, at -03:30") << 167 << true << -210 << "cadence";
        QTest::newRow("cadence at -12:00") << 0 << true << -720 << "cadence";
        QTest::newRow("cadence at +05:45") << 0 << true << 345 << "cadence";
        QTest::newRow("cadence at +14:00") << 0 << true << 840 << "cadence";
        QTest::newRow("neither has 168") << 100 << false << 60 << "default";
    }

    // Saving without painting writes back exactly what the editor opened with, upload as default.
    void editorOpensWithTheRightBase()
    {
        QFETCH(int, proposalSize);
        QFETCH(bool, withCadence);
        QFETCH(int, offset);
        QFETCH(QString, base);
        Fixture f;
        f.offset = offset;
        const Json answer = patternJson(proposalSize, 0, withCadence);
        // The answers serve, in turn, the first load, the PATCH and the reload after saving.
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(answer)));
        f.server.enqueue(ScriptedResponse::json(200, R"({"channelId":"UC owl/1"})"));
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(answer)));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());

        QTest::mouseClick(screen->editButton(), Qt::LeftButton);
        QVERIFY(screen->isEditing());
        QVERIFY(!screen->editButton()->isVisible());
        // The revert button exists only when the editor opened on a proposal, since otherwise
        // there is nothing to revert.
        QCOMPARE(screen->revertButton() != nullptr, base == QLatin1String("proposal"));

        // Built in UTC order, as it is sent. For the cadence, slot 20 stays tight, 21 (upload) and
        // 22 (unknown) become default, and the rest are relaxed.
        QStringList expected;
        for (int i = 0; i < 168; ++i) {
            if (base == QLatin1String("proposal"))
                expected.append(i % 2 ? "asleep" : "tight");
            else if (base == QLatin1String("cadence"))
                expected.append(i == 20 ? "tight" : (i == 21 || i == 22) ? "default" : "relaxed");
            else
                expected.append("default");
        }
        // The draft is in local time: UTC slot 20 sits where the offset puts it.
        const QList<SlotClass>& draft = *screen->draft();
        QCOMPARE(draft.size(), 168);
        if (base == QLatin1String("cadence")) {
            // At +14:00, for instance, UTC slot 20 is local slot 34, Monday 10:00.
            QCOMPARE(draft[patterns::localSlotOf(20, offset)], SlotClass::tight);
            QCOMPARE(
                draft[patterns::localSlotOf(21, offset)], SlotClass::defaultRate); // upload opens as default
            QCOMPARE(draft[patterns::localSlotOf(22, offset)], SlotClass::unknown); // unknown stays unknown
        }
        QCOMPARE(screen->editor()->classes(), draft);

        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_COMPARE(f.notice(),
            QStringLiteral("Polling schedule saved. It takes effect on the next poll (live windows are "
                           "always kept tight)."));
        const QList<RecordedRequest> patches = f.requestsWith("PATCH");
        QCOMPARE(patches.size(), 1);
        QCOMPARE(patches[0].target, QByteArray("/admin/channels/UC%20owl%2F1"));
        // The whole list is compared, so the change to local time and back has to be one-to-one.
        // If two UTC hours shared a local slot at an offset such as +05:45, one of their codes
        // could be lost.
        QCOMPARE(proposalSent(patches[0]), expected);
        QVERIFY(!screen->isEditing());
        QTRY_COMPARE(f.requestsWith("GET").size(), 2); // the service's new figures
        QTRY_VERIFY(!screen->isLoading() && screen->report());
    }

    void paintingByDragAndSaving()
    {
        Fixture f;
        f.offset = 330; // +05:30
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        f.server.enqueue(ScriptedResponse::json(200, R"({"channelId":"UC owl/1"})"));
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        screen->startEditing();
        QCOMPARE(screen->brush(), SlotClass::tight);
        QCOMPARE(screen->brushChips().size(), 4);
        QCOMPARE(screen->brushChips()[0]->text(), QStringLiteral("Tight ~1m"));
        QVERIFY(screen->brushChips()[0]->isChecked());
        QCOMPARE(screen->brushChips()[3]->text(), QStringLiteral("Asleep"));
        QTest::mouseClick(screen->brushChips()[3], Qt::LeftButton);
        QCOMPARE(screen->brush(), SlotClass::asleep);
        QVERIFY(screen->brushChips()[3]->isChecked() && !screen->brushChips()[0]->isChecked());

        // Drag over local Monday 00:00 to 02:00.
        patterns::EditableCadenceHeatmap* grid = screen->editor();
        const double cell = grid->cellSize();
        // Turns a slot into a point just inside its cell: slot 26 is row 26 / 24 = 1 and column 26
        // % 24 = 2. toWidget() then maps it from grid to widget coordinates.
        const auto at = [&](int slot) {
            return grid->toWidget(QPointF((slot % 24) * cell + 1, (slot / 24) * cell + 1));
        };
        sendMouse(grid, QEvent::MouseButtonPress, at(24), Qt::LeftButton);
        sendMouse(grid, QEvent::MouseMove, at(25), Qt::LeftButton);
        sendMouse(grid, QEvent::MouseMove, at(26), Qt::LeftButton);
        sendMouse(grid, QEvent::MouseButtonRelease, at(26), Qt::NoButton);
        for (int slot : { 24, 25, 26 })
            QCOMPARE((*screen->draft())[slot], SlotClass::asleep);
        QCOMPARE(grid->classes(), *screen->draft());

        // Painting a slot that already has the brush changes nothing and refreshes nothing.
        const int refreshes = screen->editorRefreshes();
        sendMouse(grid, QEvent::MouseButtonPress, at(25), Qt::LeftButton);
        sendMouse(grid, QEvent::MouseButtonRelease, at(25), Qt::NoButton);
        QCOMPARE(screen->editorRefreshes(), refreshes);

        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        // Saving begins within the click itself. With both buttons off, a second save can't be
        // started and the editor can't be cancelled while the answer is pending.
        QVERIFY(screen->isSaving());
        QVERIFY(!screen->saveButton()->isEnabled() && !screen->cancelButton()->isEnabled());
        // The editor closes only after the save has succeeded, so the PATCH is on record by the
        // next line.
        QTRY_VERIFY(!screen->isEditing());
        const QStringList sent = proposalSent(f.requestsWith("PATCH").first());
        // Local Monday 00:00-02:00 at +05:30 is UTC Sunday 19:00-21:00 (slots 19, 20, 21).
        QCOMPARE(sent[19], QStringLiteral("asleep"));
        // Slot 20 starts at minute 20 * 60 + 330 = 1530 of the local week, which is hour 25 with
        // 30 minutes over, hence local slot 25.
        QCOMPARE(sent[20], QStringLiteral("asleep"));
        QCOMPARE(sent[21], QStringLiteral("asleep"));
        // Slots 18 and 22 border the painted hours, so they show that the drag did not spill over.
        QCOMPARE(sent[18], QStringLiteral("relaxed"));
        QCOMPARE(sent[22], QStringLiteral("default")); // unknown travels as default
    }

    void cancelThenEditStartsAfresh()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        screen->startEditing();
        // A copy, because painting changes the draft itself.
        const QList<SlotClass> opened = *screen->draft();
        screen->paintSlot(100);
        // With offset 0 this slot was relaxed, so the default tight brush really changes the
        // draft.
        QCOMPARE((*screen->draft())[100], SlotClass::tight);
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QVERIFY(!screen->isEditing());
        QVERIFY(screen->editButton()->isVisible());
        QVERIFY(f.requestsWith("PATCH").isEmpty());
        // Cancelling drops the draft, so the editor starts again from the loaded pattern and needs
        // no new request.
        screen->startEditing();
        QCOMPARE(*screen->draft(), opened);
    }

    void underPollWarning_data()
    {
        QTest::addColumn<int>("underPoll");
        QTest::newRow("none") << 0;
        QTest::newRow("three") << 3;
    }

    void underPollWarning()
    {
        QFETCH(int, underPoll);
        Fixture f;
        // At -03:30 UTC slot 0 is Saturday 20:30 local time, so the first flagged hour lands at
        // the other end of the week.
        f.offset = -210;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson(168, underPoll))));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        screen->startEditing();
        // The panel depends on the number of flagged hours and stays hidden when there are none.
        QCOMPARE(screen->warningPanel()->isVisible(), underPoll > 0);
        if (underPoll > 0) {
            QCOMPARE(screen->warningLabel()->text(),
                QStringLiteral(
                    "3 hour(s) you marked relaxed/asleep have had live streams (ringed). Polling is floored "
                    "to default there so nothing is missed — but consider tightening them."));
            // The rings sit on the local slots of UTC 0-2, and do not follow the painting.
            QCOMPARE(screen->editor()->conflicts()[patterns::localSlotOf(0, -210)], SlotConflict::underPoll);
            // UTC slot 1 is asleep in the proposal, so painting it tight does change the draft.
            // The count still stays at 3, because the rings come from the loaded conflicts and not
            // from the draft.
            screen->setBrush(SlotClass::tight);
            screen->paintSlot(patterns::localSlotOf(1, -210));
            QCOMPARE(ChannelPatternScreen::underPollCount(screen->editor()->conflicts()), 3);
        }
    }

    void failedSaveKeepsTheEditor()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson(168))));
        // The 500 answers the save and the 403 answers the revert. Neither failure is followed by
        // a reload, as the GET count at the end confirms.
        f.server.enqueue(ScriptedResponse::json(500, "{}"));
        f.server.enqueue(ScriptedResponse::json(403, "{}"));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        screen->startEditing();
        // Slot 7 is odd and so asleep in the proposal; painting it tight makes a draft that a
        // silent reset would visibly undo.
        screen->paintSlot(7);
        const QList<SlotClass> painted = *screen->draft();
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(f.notice().startsWith(QStringLiteral("Save failed: ")));
        QVERIFY(f.notice().contains(QStringLiteral("500")));
        QVERIFY(screen->isEditing() && !screen->isSaving());
        QCOMPARE(*screen->draft(), painted);
        QVERIFY(screen->saveButton()->isEnabled() && screen->revertButton()->isEnabled());

        // notice() reads just what is showing, so the save message is cleared before the test
        // waits for the next one.
        f.notices->hideCurrent();
        QTest::mouseClick(screen->revertButton(), Qt::LeftButton);
        QTRY_VERIFY(f.notice().startsWith(QStringLiteral("Clear failed: ")));
        QVERIFY(screen->isEditing());
        QCOMPARE(f.requestsWith("GET").size(), 1);
    }

    void revertToLearned()
    {
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson(168))));
        f.server.enqueue(ScriptedResponse::json(200, R"({"channelId":"UC owl/1"})"));
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson())));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        screen->startEditing();
        QCOMPARE(screen->revertButton()->text(), QStringLiteral("Revert to learned"));
        QTest::mouseClick(screen->revertButton(), Qt::LeftButton);
        QTRY_COMPARE(f.notice(), QStringLiteral("Reverted to the learned cadence."));
        const QList<RecordedRequest> patches = f.requestsWith("PATCH");
        QCOMPARE(patches.size(), 1);
        // A revert sends the field with an explicit null, not an empty list or 168 default codes.
        QCOMPARE(patches[0].body, QByteArray(R"({"pollingProposal":null})"));
        QVERIFY(!screen->isEditing());
        QTRY_COMPARE(f.requestsWith("GET").size(), 2);
        // The request count goes up before the answer has been handled, so the end of loading is
        // awaited as well.
        QTRY_VERIFY(!screen->isLoading() && screen->report());
        QVERIFY(screen->pattern()->pollingProposal.isEmpty());
    }

    void windowChoiceIsStoredAndKept()
    {
        Fixture f;
        // A handler answers however many requests come, which suits a screen that is opened twice.
        f.server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(200, json::dumpUtf8(patternJson()));
        });
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QTRY_VERIFY(screen->report());
        QCOMPARE(screen->report()->window(), patterns::PatternWindow::allTime);
        QTest::mouseClick(screen->report()->recentButton(), Qt::LeftButton);
        QTRY_VERIFY(f.store->patternRecentWindow());
        QCOMPARE(screen->report()->window(), patterns::PatternWindow::recent30);
        QVERIFY(screen->report()->recentButton()->isChecked());

        // Closing and reopening keeps the choice for the same user.
        delete screen;
        // The first screen is gone and the preferences store lives on in the fixture, so the new
        // screen has to take the window choice from there.
        ChannelPatternScreen* again = f.open();
        QTRY_VERIFY(again->report());
        QCOMPARE(again->report()->window(), patterns::PatternWindow::recent30);
        QTest::mouseClick(again->report()->allTimeButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.store->patternRecentWindow());
    }

    void resultsAfterClosingAreDropped()
    {
        Fixture f;
        ScriptedResponse slow = ScriptedResponse::json(200, json::dumpUtf8(patternJson()));
        // The delay leaves time to delete the screen between request and answer. The 200 ms wait
        // below outlasts it, so the answer arrives while the test is still running.
        slow.delay = 100ms;
        f.server.enqueue(slow);
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        // The request must have reached the server before the screen is deleted, or no late answer
        // would be on its way.
        QTRY_COMPARE(f.server.requests().size(), 1);
        delete screen;
        QTest::qWait(200); // the answer arrives for a screen that is gone
        QCOMPARE(f.notice(), QString());
    }

    void opensThroughTheRouter()
    {
        Fixture f;
        f.server.setHandler([](const RecordedRequest&) {
            return ScriptedResponse::json(200, json::dumpUtf8(patternJson()));
        });
        RouterConfig config;
        config.routes.append(Route { QStringLiteral("/console"),
            [](const RouteLocation&) { return new QLabel(QStringLiteral("console")); }, {} });
        config.initialLocation = QStringLiteral("/console");
        Router router(std::move(config));
        auto* view = new RouterView(router, &f.window);
        f.layout->addWidget(view);
        f.window.show();
        QVERIFY(f.waitShown());
        // Only an id is passed, without title or handle, and the new screen becomes the view's
        // current page.
        openChannelPatternScreen(view->currentPage(), *f.client, *f.store, QStringLiteral("UC42"));
        auto* screen = qobject_cast<ChannelPatternScreen*>(view->currentPage());
        QVERIFY(screen);
        QCOMPARE(screen->channel().channelId, QStringLiteral("UC42"));
        QTRY_VERIFY(screen->report());
        QCOMPARE(f.server.requests().last().target, QByteArray("/admin/channels/UC42/pattern"));
        QTest::mouseClick(screen->titleBar()->leadingButton(), Qt::LeftButton);
        // The leading button pops the screen, which leaves no pushed page above the console.
        QTRY_COMPARE(view->pushedCount(), 0);
        QPointer<ChannelPatternScreen> closed(screen);
        // Deferred deletions otherwise wait for the event loop, so they are delivered by hand
        // here. The QPointer turns null once the screen has really been deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);
    }

    // The whole road against the stand-in services: a catalogue channel's pattern loads as the service
    // learnt it, the administrator paints a live hour asleep and saves, and the reloaded pattern carries the
    // proposal with that hour flagged.
    void paintAndSaveAgainstTheStandIn()
    {
        QTemporaryDir run;
        ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
        standin::StandInOptions standinOptions;
        standinOptions.runDir = run.path();
        standin::StandIn services(standinOptions, clock, &clock);
        QString error;
        QVERIFY2(services.start(&error), qPrintable(error));
        PeltaroAdminClientOptions options;
        options.baseUrl = services.peltaroUrl();
        options.isSignedIn = [] { return true; };
        // The stand-in reads the signed-in user from an unsigned token of the usual shape.
        options.idToken = []() -> QCoro::Task<std::optional<QString>> {
            // Each part is base64url without padding. The final dot leaves the third part empty,
            // so the token still splits into three.
            const auto part = [](const QByteArray& json) {
                return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
            };
            co_return QString::fromLatin1(part(R"({"alg":"none"})") + '.'
                + part(R"({"sub":"u-admin","email":"admin@example.com"})") + '.');
        };
        PeltaroAdminClient client(options);
        const QList<PeltaAdminChannel> channels = QCoro::waitFor(client.listChannels());
        QVERIFY(!channels.isEmpty());
        // Its title, handle and histogram are compared with the screen below. Both texts are
        // dereferenced there, so the first channel listed must have them.
        const PeltaAdminChannel channel = channels.front();

        QTemporaryDir data;
        MemoryFirestore firestore;
        UserDataSyncRepository sync { firestore };
        InMemorySecureStore secure;
        KeyValueStore kv(data.path());
        SavedPrefsStore store(sync, secure, kv, clock);
        QCoro::waitFor(store.loadForUser(kUid));
        QWidget window;
        window.resize(800, 900);
        auto* notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        ChannelPatternScreen::Options screenOptions;
        screenOptions.clock = &clock;
        // With offset 0 a local slot equals its UTC slot, so one index serves the histogram, the
        // draft, the proposal and the conflicts.
        screenOptions.offsetMinutes = [] { return 0; };
        auto* screen = new ChannelPatternScreen(client, store, channel, screenOptions, &window);
        layout->addWidget(screen);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Allows up to 20 seconds, where QTRY_VERIFY would give up after 5.
        QVERIFY(QTest::qWaitFor([&] { return !screen->isLoading() && screen->report(); }, 20'000));
        QVERIFY(!screen->error());
        QCOMPARE(screen->titleBar()->titleLabel()->text(), *channel.title);
        QCOMPARE(screen->headerHandle()->text(), *channel.handle);
        QCOMPARE(screen->pattern()->liveHistogram, channel.liveHistogram);
        QVERIFY(screen->pattern()->pollingProposal.isEmpty());

        // The first hour of the week the channel has been live in, painted asleep.
        const int slot
            = int(std::find_if(channel.liveHistogram.begin(), channel.liveHistogram.end(), [](qint64 n) {
                  return n > 0;
              }) - channel.liveHistogram.begin());
        // If the channel had no live hour, find_if would return the end and slot would be the
        // length of the list, 168 for a full week. The check stops the test before such an index
        // is used.
        QVERIFY(slot < 168);
        screen->startEditing();
        QVERIFY(screen->isEditing());
        screen->setBrush(SlotClass::asleep);
        screen->paintSlot(slot);
        // Saving closes the editor, so a copy is kept to compare with what the service returns.
        const QList<SlotClass> draft = *screen->draft();
        QCOMPARE(draft[slot], SlotClass::asleep);
        QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !screen->isEditing() && !screen->isSaving(); }, 20'000));
        QCOMPARE(notices->currentText(),
            QStringLiteral(
                "Polling schedule saved. It takes effect on the next poll (live windows are always "
                "kept tight)."));
        // The first pattern had no proposal, so a filled one proves that the reloaded answer is in
        // and not just the old one.
        QVERIFY(QTest::qWaitFor(
            [&] { return !screen->isLoading() && !screen->pattern()->pollingProposal.isEmpty(); }, 20'000));
        // Upload hours were already turned into default when the editor opened, which is what lets
        // the draft come back unchanged.
        QCOMPARE(screen->pattern()->pollingProposal, draft);
        // The hour has been live before and is now asleep, and that combination makes the service
        // flag it.
        QCOMPARE(screen->pattern()->proposalConflicts.at(slot), patterns::SlotConflict::underPoll);
        const Json writes = services.state()["writes"];
        // Listing the channels and loading the pattern twice leave no write behind, so the save is
        // the only one recorded.
        QCOMPARE(writes.size(), std::size_t(1));
        QCOMPARE(json::toQString(writes[0]["kind"]), QStringLiteral("peltaroUpdate"));
        QCOMPARE(json::toQString(writes[0]["channelId"]), channel.channelId);
    }

    void rendersInBothThemes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void rendersInBothThemes()
    {
        QFETCH(bool, dark);
        hollin::HollinThemes::apply(hollin::HollinThemes::forMode(
            dark ? hollin::HollinThemeMode::dark : hollin::HollinThemeMode::light));
        Fixture f;
        f.server.enqueue(ScriptedResponse::json(500, "{}"));
        // The full proposal and its two flagged hours bring the revert button, the warning and the
        // rings into the drawn editor.
        f.server.enqueue(ScriptedResponse::json(200, json::dumpUtf8(patternJson(168, 2))));
        ChannelPatternScreen* screen = f.open();
        QVERIFY(f.waitShown());
        QVERIFY(!f.window.grab().isNull()); // loading
        QTRY_VERIFY(screen->errorLabel());
        QVERIFY(!f.window.grab().isNull());
        // Starts the load directly, without the retry button, and takes the second queued answer.
        screen->load();
        QTRY_VERIFY(screen->report());
        const QImage report = f.window.grab().toImage();
        QVERIFY(!report.isNull());
        screen->startEditing();
        const QImage editor = f.window.grab().toImage();
        QVERIFY(!editor.isNull());
        // Equal pictures would mean that the editor never replaced the report on screen.
        QVERIFY(editor != report);
        // The page's background follows the look.
        const QColor page = editor.pixelColor(editor.width() - 5, editor.height() - 5);
        // Lightness runs from 0 to 255, so 128 is the middle: the dark page must lie below it and
        // the light page at or above it.
        QCOMPARE(page.lightness() < 128, dark);
    }
};

// Returns 0 when nothing failed. The caller must have created the QApplication that the widgets
// need.
int runChannelPatternScreenTests(int argc, char** argv)
{
    TstChannelPatternScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_channel_pattern_screen.moc"
