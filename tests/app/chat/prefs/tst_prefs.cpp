/*
 * Tests the saved preferences from single record texts up to two devices that share one user's
 * cloud document. A typical test creates a Device on an emulator connection, loads a user, edits
 * through the store, and then checks up to three places: the lists in memory, the local keys named
 * with the user's id, and the cloud document. Sync tests set the device clocks by hand, because
 * the time stamp of a value decides which side wins. Cloud effects arrive later, so they are
 * polled for, while the absence of an effect is checked after a fixed wait.
 */
#include "app/chat/prefs/favourite_channel.h"
#include "app/chat/prefs/layout_preset.h"
#include "app/chat/prefs/named_watch_list.h"
#include "app/chat/prefs/recent_saved_chat.h"
#include "app/chat/prefs/recent_video.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/scheduled_message.h"
#include "app/chat/prefs/slug.h"
#include "platform/json/json.h"
#include "tests/app/chat/prefs/prefs_test_support.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The bare key is also the name of the value in the cloud document. Locally the same list sits
// under this key with "__" and the user's id appended.
const QString kFavourites = QStringLiteral("crv_favourite_channels");

// The id doubles as the name, so a test can tell records apart by id alone.
QString favouriteText(const QString& id, const QString& handle)
{
    return json::dumpString(FavouriteChannel { id, id, handle }.toJson());
}

QString listText(const QString& id, const QStringList& members)
{
    return json::dumpString(NamedWatchList { id, id, members }.toJson());
}

// The cloud form of a record list: a JSON array of the records' JSON texts.
QString arrayOf(const QStringList& texts)
{
    // Each element is a JSON string that holds a record's text, not a nested object. Pushing
    // nested objects instead would be a value of another shape than the lists written by the
    // store.
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(json::fromQString(text));
    return json::dumpString(array);
}

// The ids keep the list's order, so a comparison with the result checks the order as well as the
// content.
QStringList idsOf(const QList<FavouriteChannel>& favourites)
{
    QStringList ids;
    for (const auto& favourite : favourites)
        ids.append(favourite.id);
    return ids;
}

QStringList idsOf(const QList<NamedWatchList>& lists)
{
    QStringList ids;
    for (const auto& list : lists)
        ids.append(list.id);
    return ids;
}

QStringList idsOf(const QList<ColumnConfig>& columns)
{
    QStringList ids;
    for (const auto& column : columns)
        ids.append(column.id);
    return ids;
}

// Reads a record from JSON text and writes it back, or "FormatError" when it cannot be read.
QString readBack(const QString& kind, const QString& text)
{
    // Parsing and reading sit in the same try, so bad text and a bad record give the same result.
    // Other exceptions pass through instead of being reported as "FormatError".
    try {
        const Json object = json::parse(QStringView(text));
        Json out;
        if (kind == u"watchList")
            out = NamedWatchList::fromJson(object).toJson();
        else if (kind == u"favourite")
            out = FavouriteChannel::fromJson(object).toJson();
        else if (kind == u"scheduled")
            out = ScheduledMessage::fromJson(object).toJson();
        else if (kind == u"preset")
            out = LayoutPreset::fromJson(object).toJson();
        else if (kind == u"recentVideo")
            out = RecentVideo::fromJson(object).toJson();
        else if (kind == u"savedChat")
            out = RecentSavedChat::fromJson(object).toJson();
        return json::dumpString(out);
    } catch (const json::FormatError&) {
        return QStringLiteral("FormatError");
    }
}

} // namespace

// Qt Test runs the private slots in their declared order: initTestCase once, and init and cleanup
// around each test and each data row. Functions ending in _data supply rows to the test of the
// same name. The members hold the connections for the whole run, while devices are local to a
// test.
class TstPrefs : public QObject {
    Q_OBJECT

    // Two devices' connections to the database emulator.
    std::unique_ptr<CloudStack> cloudA;
    // A separate connection, so a change made on device A can reach device B only by way of the
    // emulator.
    std::unique_ptr<CloudStack> cloudB;
    // The test's own view of the cloud documents.
    std::unique_ptr<UserDataSyncRepository> cloud;

    // Fetches afresh on each call. QTRY_COMPARE evaluates its expression repeatedly, so wrapping
    // this call in it polls the emulator until the document has the expected value.
    SyncedBlobs cloudOf(const QString& uid) { return must(cloud->fetchAll(uid)); }

    // The stored list of texts under a per-user key.
    static QStringList stored(const Device& device, const QString& bareKey, const QString& uid)
    {
        // A missing key and a stored empty list both come back as an empty list. Tests that care
        // about the difference check kv->contains first.
        return device.kv->getStringList(bareKey + QStringLiteral("__") + uid).value_or(QStringList {});
    }

    // Every stored key with its typed value.
    static QList<std::pair<QString, KeyValueStore::Value>> everything(const Device& device)
    {
        // Kept as a list in key order, so a comparison of two snapshots notices a key that was
        // added or removed as well as a changed value or type.
        QList<std::pair<QString, KeyValueStore::Value>> entries;
        for (const QString& key : device.kv->keys())
            entries.append({ key, *device.kv->get(key) });
        return entries;
    }

    static void loadUser(Device& device, const QString& uid) { must(device.store->loadForUser(uid)); }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase keeps the tests from running, so a missing emulator gives one
        // clear message instead of a timeout in each test.
        QVERIFY2(!Emulators::firestoreHost().isEmpty(), "the emulator fixture did not run");
        cloudA = std::make_unique<CloudStack>();
        cloudB = std::make_unique<CloudStack>();
        for (CloudStack* stack : { cloudA.get(), cloudB.get() }) {
            // The fixed waits below rest on this interval: 600 ms covers about six polls and 400
            // ms about four. A longer interval would let the checks that nothing happened pass
            // before a poll had taken place.
            stack->firestore->setPollInterval(100ms);
            QVERIFY(stack->initialise());
        }
        // Built directly on cloudA's client and not on a device's gate, so holding reads or going
        // offline on a device does not affect what the test itself sees or pushes. Being declared
        // after cloudA, it is destroyed before it.
        cloud = std::make_unique<UserDataSyncRepository>(*cloudA->firestore);
    }

    // Runs before each data row too, which lets the tests use the same user ids, such as "u1",
    // again and again.
    void init() { QVERIFY2(Emulators::wipe(), "the emulators did not answer the wipe"); }
    // Pushes of a finished test must not land in the next one's wiped database.
    void cleanup() { QTRY_COMPARE_WITH_TIMEOUT(GatedFirestore::callsInFlight(), 0, 20000); }

    // ---- records and ids ---------------------------------------------------------------------------

    void recordsReadLeniently_data()
    {
        // The second and third columns are input text and text written back. Missing fields get
        // defaults where the record has one, and a field of the wrong type is a FormatError in the
        // rows that try it, except for the elements of a member list.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written");

        QTest::newRow("watch list with an id only") << "watchList"
                                                    << R"({"id":"v"})"
                                                    << R"({"id":"v","name":"Watch list","members":[]})";
        // Without an id the record takes "list". Bad members are dropped one by one, so 1 and null
        // go while "ana" and "bob" keep their order.
        QTest::newRow("watch list members that are not names are dropped")
            << "watchList"
            << R"({"members":["ana",1,null,"bob"]})"
            << R"({"id":"list","name":"Watch list","members":["ana","bob"]})";
        QTest::newRow("watch list name of the wrong type") << "watchList"
                                                           << R"({"id":"v","name":3})"
                                                           << "FormatError";
        // The address has no default, since a favourite without one could not be opened or
        // matched.
        QTest::newRow("favourite without its address") << "favourite"
                                                       << R"({"id":"f","name":"F"})"
                                                       << "FormatError";
        // Both time fields are filled and written whatever the kind is, so switching the kind
        // later finds a usable value in the other field.
        QTest::newRow("scheduled message defaults")
            << "scheduled"
            << R"({"id":"m","text":"Hi"})"
            << R"({"id":"m","text":"Hi","enabled":true,"kind":"repeat","everySeconds":600,"atElapsedSeconds":300})";
        // 90.9 becomes 90 and not 91: the fraction is cut, not rounded. The unknown kind falls
        // back instead of failing the record.
        QTest::newRow("unknown kind reads as repeat, real seconds are cut")
            << "scheduled"
            << R"({"id":"m","text":"Hi","kind":"weekly","everySeconds":90.9})"
            << R"({"id":"m","text":"Hi","enabled":true,"kind":"repeat","everySeconds":90,"atElapsedSeconds":300})";
        QTest::newRow("scheduled text of the wrong type") << "scheduled"
                                                          << R"({"id":"m","text":7})"
                                                          << "FormatError";
        QTest::newRow("preset without columns") << "preset"
                                                << R"({"id":"p","name":"P"})"
                                                << R"({"id":"p","name":"P","columns":[]})";
        // A column in a preset is read strictly, in contrast to the members of a watch list: one
        // bad column fails the whole preset.
        QTest::newRow("preset with a column that is not an object")
            << "preset"
            << R"({"id":"p","name":"P","columns":[1]})"
            << "FormatError";
        // Even a record without an id can be read here. It is the store that ignores a video with
        // an empty id when asked to record it.
        QTest::newRow("recent video with a title only")
            << "recentVideo"
            << R"({"title":"T"})"
            << R"({"videoId":"","title":"T","channelTitle":null,"thumbnailUrl":null,"openedAt":""})";
        QTest::newRow("empty saved chat")
            << "savedChat"
            << "{}"
            << R"({"id":"","title":"Saved chat","messageCount":0,"savedAt":""})";
    }

    void recordsReadLeniently()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, written);
        QCOMPARE(readBack(kind, input), written);
    }

    void scheduledMessageSanitizes()
    {
        // sanitized() returns a corrected copy: an interval of 10 is raised to 60 and a negative
        // start time becomes 0. The store does the same to the interval when a message is added.
        ScheduledMessage message { "m", "Hi" };
        message.everySeconds = 10;
        message.atElapsedSeconds = -5;
        const ScheduledMessage sane = message.sanitized();
        QCOMPARE(sane.everySeconds, 60);
        QCOMPARE(sane.atElapsedSeconds, 0);
    }

    void presetSummary()
    {
        // Without columns the summary is the count alone, with no separator and no titles.
        LayoutPreset preset { "p", "P", {} };
        QCOMPARE(preset.summary(), QStringLiteral("0 columns"));
        const auto columns = SavedPrefsStore::defaultDashboardColumns();
        preset.columns = { columns.first() };
        QCOMPARE(preset.summary(), QStringLiteral("1 column · All"));
        ColumnConfig wide = columns.first();
        // The count is of columns but the titles are of cells. These three columns have 3 + 1 + 3
        // = 7 cells, and the summary stops after the first four titles. Repeated titles are not
        // merged.
        wide.cells = { columns[0].cells[0], columns[1].cells[0], columns[0].cells[0] };
        preset.columns = { wide, columns[1], wide };
        QCOMPARE(preset.summary(), QStringLiteral("3 columns · All, Questions, All, Questions"));
    }

    void slugRule_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("id");

        // Trimming comes first, so the outer spaces leave no dash. The inner space and the "!"
        // each become one, and the dash at the end is kept.
        QTest::newRow("trimmed, lower-cased, runs become one dash")
            << "  VIP Guests!  "
            << "list" << QStringList {} << "vip-guests-";
        // The suffix "-2" is added to the full base id, which already ends in a dash, hence the
        // double dash. Ids are stored, so tidying this up would change what new items are called.
        QTest::newRow("taken: counting from 2") << "VIP Guests!"
                                                << "list" << QStringList { "vip-guests-" } << "vip-guests--2";
        QTest::newRow("counting on past taken numbers") << "col"
                                                        << "col" << QStringList { "col", "col-2" } << "col-3";
        // The fallback is used when nothing is left after trimming. "!!!" is not empty, so the
        // next row gives "-" and not "list".
        QTest::newRow("spaces only take the fallback") << "   "
                                                       << "list" << QStringList {} << "list";
        QTest::newRow("only other characters give one dash") << "!!!"
                                                             << "list" << QStringList {} << "-";
        // "é", the space and "Ñ" form one run of other characters between "caf" and "u", so they
        // collapse into a single dash.
        QTest::newRow("accented letters are other characters") << "Café Ñu"
                                                               << "x" << QStringList {} << "caf-u";
    }

    void slugRule()
    {
        QFETCH(QString, source);
        QFETCH(QString, fallback);
        QFETCH(QStringList, used);
        QFETCH(QString, id);
        QCOMPARE(slug::make(source, fallback, QSet<QString>(used.cbegin(), used.cend())), id);
    }

    // Ids the store makes for new items, each row on a fresh store.
    void idsOfNewItems_data()
    {
        // Within a row the names are created one after another in the same store, so the second
        // "VIP Guests!" finds the first one's id taken and gets the suffix.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("watch lists") << "list" << QStringList { "  VIP Guests!  ", "VIP Guests!", "   " }
                                     << QStringList { "vip-guests-", "vip-guests--2", "list" };
        // The "by-" prefix is put before the finished slug and does not merge with it: "!!!" gives
        // "-", and so "by--".
        QTest::newRow("author columns, unique over both column lists")
            << "author" << QStringList { "  Ana Maria ", "Ana Maria", "!!!", "All comments" }
            << QStringList { "by-ana-maria", "by-ana-maria-2", "by--", "by-all-comments" };
        QTest::newRow("conversation columns")
            << "convo" << QStringList { "Ana Maria" } << QStringList { "convo-ana-maria" };
        // The default comment columns already hold "all-comments", so the added one is renamed;
        // "fresh" is free and stays as given.
        QTest::newRow("a comments column whose id is taken")
            << "comments" << QStringList { "all-comments", "fresh" }
            << QStringList { "all-comments-2", "fresh" };
        QTest::newRow("new dashboard column ids")
            << "column" << QStringList { "", "" } << QStringList { "col", "col-2" };
        QTest::newRow("presets without a name")
            << "preset" << QStringList { "", "" } << QStringList { "layout", "layout-2" };
        QTest::newRow("scheduled messages by their text")
            << "scheduled" << QStringList { "  Follow us!  ", "Follow us!" }
            << QStringList { "follow-us-", "follow-us--2" };
        // The handle is "@Ana" both times, yet two favourites result: addFavourite makes a new id
        // and does not look for an existing entry with the same address.
        QTest::newRow("favourites") << "favourite" << QStringList { "Ana", "Ana", " " }
                                    << QStringList { "ana", "ana-2", "fav" };
    }

    void idsOfNewItems()
    {
        QFETCH(QString, operation);
        QFETCH(QStringList, names);
        QFETCH(QStringList, ids);
        Device device(*cloudA->firestore);
        loadUser(device, "u1");
        SavedPrefsStore& store = *device.store;
        QStringList made;
        for (const QString& name : names) {
            if (operation == u"list") {
                made.append(must(store.createList(name)).id);
            } else if (operation == u"author" || operation == u"convo") {
                // Building a column does not store it. Its id counts as taken for the next name
                // only after addColumn below, so building twice without adding would give the same
                // id.
                const ColumnConfig column = store.buildAuthorColumn(name, operation == u"convo");
                QCOMPARE(column.cells.size(), 1);
                QCOMPARE(column.cells.first().id, column.id);
                QCOMPARE(column.cells.first().authorName, name.trimmed());
                made.append(column.id);
                must(store.addColumn(column));
            } else if (operation == u"comments") {
                ColumnConfig column = SavedPrefsStore::defaultCommentColumns().first();
                // The id is read back from the store's list afterwards, because addCommentColumn
                // may change the id on its own copy and the local column still has the requested
                // one.
                column.id = name;
                must(store.addCommentColumn(column));
                made.append(store.commentColumns().last().id);
            } else if (operation == u"column") {
                ColumnConfig column = SavedPrefsStore::defaultDashboardColumns().first();
                // newColumnId returns a free id without reserving it. The column must be added
                // before the next call, or that call would return "col" again.
                column.id = store.newColumnId();
                made.append(column.id);
                must(store.addColumn(column));
            } else if (operation == u"preset") {
                const LayoutPreset preset = must(store.saveLayoutPreset());
                QCOMPARE(preset.name, QStringLiteral("Layout"));
                made.append(preset.id);
            } else if (operation == u"scheduled") {
                // The id "new" is replaced by one made from the text. Adding also trims the text
                // and raises the interval of 10 seconds to 60.
                ScheduledMessage message { "new", name };
                message.everySeconds = 10;
                must(store.addScheduledMessage(message));
                const ScheduledMessage added = store.scheduledMessages().last();
                QCOMPARE(added.text, name.trimmed());
                QCOMPARE(added.everySeconds, 60);
                made.append(added.id);
            } else if (operation == u"favourite") {
                must(store.addFavourite(name, "@" + name));
                made.append(store.favourites().last().id);
            }
        }
        QCOMPARE(made, ids);
    }

    // ---- loading, users, sign-out ------------------------------------------------------------------

    void freshDeviceDefaults()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        QVERIFY(store.watchLists().isEmpty()); // constructed: empty until loaded or cleared
        loadUser(device, "u1");
        // With nothing stored and nothing in the cloud, the lists come from the defaults. Loading
        // is what fills them in; the store starts out empty.
        QCOMPARE(store.watchLists(), QList<NamedWatchList> { SavedPrefsStore::defaultWatchList() });
        QCOMPARE(store.dashboardColumns(), SavedPrefsStore::defaultDashboardColumns());
        QCOMPARE(store.commentColumns(), SavedPrefsStore::defaultCommentColumns());
        QCOMPARE(idsOf(store.dashboardColumns()), (QStringList { "all", "questions" }));
        QCOMPARE(idsOf(store.commentColumns()), (QStringList { "all-comments", "comment-questions" }));
        QCOMPARE(store.zoom(), 1.0);
        QVERIFY(!store.writeFeaturesEnabled() && !store.autoLike() && !store.keepAwake());
        QVERIFY(store.favourites().isEmpty() && store.layoutPresets().isEmpty() && !store.myChannel());
        QVERIFY(store.channelLayoutBindings().isEmpty() && store.hiddenAuthors().isEmpty());
        QCOMPARE(store.ownApiKey(), QString());

        // A second load of the same user reads nothing.
        device.kv->set("crv_zoom__u1", 1.5);
        device.kv->set("crv_keep_awake__u1", true);
        loadUser(device, "u1");
        QCOMPARE(store.zoom(), 1.0);
        // The restart drops what was held in memory, so this load does read the stored values. The
        // local reference was bound to the store from before, so the checks go through
        // device.store.
        device.restart();
        loadUser(device, "u1");
        QCOMPARE(device.store->zoom(), 1.5);
        QVERIFY(device.store->keepAwake());
    }

    void zoomIsClamped_data()
    {
        // Zoom is held between 0.5 and 2.0 at both ends of its path: on loading, for a value
        // already stored outside the range, and on setting, before it is written.
        QTest::addColumn<double>("stored");
        QTest::addColumn<double>("loaded");
        QTest::newRow("too large") << 3.0 << 2.0;
        QTest::newRow("too small") << 0.1 << 0.5;
        QTest::newRow("in range") << 1.25 << 1.25;
    }

    void zoomIsClamped()
    {
        QFETCH(double, stored);
        QFETCH(double, loaded);
        Device device(*cloudA->firestore);
        device.kv->set("crv_zoom__u1", stored);
        loadUser(device, "u1");
        QCOMPARE(device.store->zoom(), loaded);
        must(device.store->setZoom(5));
        QCOMPARE(device.kv->getDouble("crv_zoom__u1"), 2.0);
        // Starting at the lower limit, a step of -0.1 would give 0.4 and is brought back to 0.5.
        must(device.store->setZoom(0.5));
        must(device.store->nudgeZoom(-0.1));
        QCOMPARE(device.store->zoom(), 0.5);
    }

    void twoUsersNeverMix()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "alice");
        must(store.createList("Alice's"));
        must(store.hideAuthor("troll"));
        loadUser(device, "bob");
        // Bob gets the default list alone. Alice's lists and hidden authors have to leave memory
        // when the user changes, or Bob's next edit would write them under his keys.
        QCOMPARE(idsOf(store.watchLists()), QStringList { "default" });
        QVERIFY(store.hiddenAuthors().isEmpty());
        must(store.createList("Bob's"));
        // Two entries are expected for each user, the default list and the new one: the first edit
        // stores the defaults together with the change.
        QCOMPARE(stored(device, "crv_watch_lists", "alice").size(), 2);
        QCOMPARE(stored(device, "crv_watch_lists", "bob").size(), 2);
        QVERIFY(stored(device, "crv_watch_lists", "bob").join("").contains("bob-s"));
        QVERIFY(!stored(device, "crv_watch_lists", "alice").join("").contains("bob-s"));
        // Memory holds Bob's data at this point, so Alice's lists can only come back from her own
        // keys. The hidden name matches whatever its case.
        loadUser(device, "alice");
        QCOMPARE(idsOf(store.watchLists()), (QStringList { "default", "alice-s" }));
        QVERIFY(store.isHidden("Troll"));
    }

    void signOutLeavesStoredDataAlone()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        must(store.createList("Mine"));
        must(store.setOwnApiKey("key-1234"));
        // Taken after the edits and compared right after the sign-out, with no wait in between, so
        // what is measured is clearForSignedOut itself.
        const auto before = everything(device);

        store.clearForSignedOut();
        QCOMPARE(store.uid(), std::nullopt);
        // A sign-out puts the defaults in memory, unlike a newly constructed store, which has no
        // lists at all.
        QCOMPARE(store.watchLists(), QList<NamedWatchList> { SavedPrefsStore::defaultWatchList() });
        QCOMPARE(store.ownApiKey(), QString());
        QVERIFY(everything(device) == before);
        QVERIFY(device.kv->contains("crv_watch_lists__u1") && device.kv->contains("crv_sync_meta__u1"));

        // Signed out, list writes store nothing; the simple settings go under "guest".
        must(store.createList("Guest list"));
        QVERIFY(!device.kv->contains("crv_watch_lists__guest"));
        must(store.setZoom(1.5));
        QCOMPARE(device.kv->getDouble("crv_zoom__guest"), 1.5);

        // The guest's list existed in memory only and must not be carried into the account that
        // signs in next.
        loadUser(device, "u1");
        QCOMPARE(idsOf(store.watchLists()), (QStringList { "default", "mine" }));
        QCOMPARE(store.ownApiKey(), QStringLiteral("key-1234"));
    }

    void emptyWriteOverStoredListIsRefused()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        // Something else stored a rule after this store loaded none, as a racing reset would leave it.
        device.kv->set("crv_scheduled_messages__u1",
            QStringList { json::dumpString(ScheduledMessage { "m", "Hi" }.toJson()) });
        // The expected message has to be registered before the call that logs it, and it must
        // match the full text, including the user's key and the item count.
        QTest::ignoreMessage(QtDebugMsg,
            "[prefs] SKIP empty write over non-empty crv_scheduled_messages__u1 (1 items) — likely a reset "
            "race");
        // No message has the id "other", so nothing changes and the store would save the empty
        // list it loaded. The save is skipped because the key holds an item, and the call still
        // succeeds.
        must(store.updateScheduledMessage(ScheduledMessage { "other", "x" }));
        QVERIFY(store.scheduledMessages().isEmpty());
        QCOMPARE(stored(device, "crv_scheduled_messages", "u1").size(), 1);

        // A removal may empty a list, and the empty list reaches the cloud.
        must(store.addFavourite("Chan", "@chan"));
        // A removal is a deliberate way to reach an empty list and must get past the guard checked
        // above; otherwise the last favourite could not be deleted.
        must(store.removeFavourite("chan"));
        // The key has to exist and hold an empty list. With the key removed, a later load could
        // not tell a cleared list from one that was never saved.
        QVERIFY(device.kv->contains("crv_favourite_channels__u1"));
        QVERIFY(stored(device, kFavourites, "u1").isEmpty());
        QTRY_COMPARE(cloudOf("u1").value(kFavourites).json, QStringLiteral("[]"));
    }

    void recentListsAreCappedNewestFirst()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        // One more than the limit of 30, so the oldest entry, number 0, has to fall off the end.
        // The next loop does the same with 16 entries for the limit of 15.
        for (int i = 0; i < 31; ++i) {
            must(store.recordRecentVideo(RecentVideo { QString("v%1").arg(i), "old", {}, {}, "t" }));
            must(store.recordSavedChat(RecentSavedChat { QString("c%1").arg(i), "chat", 1, "t" }));
        }
        for (int i = 0; i < 16; ++i) {
            must(store.recordRecentScript(RecentScript { QString("s%1").arg(i), 1, "t" }));
            must(store.recordRecentTranscript(RecentTranscript { QString("r%1").arg(i), 1, "t" }));
        }
        QCOMPARE(store.recentVideos().size(), 30);
        QCOMPARE(store.recentVideos().first().videoId, QStringLiteral("v30"));
        QCOMPARE(store.recentVideos().last().videoId, QStringLiteral("v1"));
        QCOMPARE(store.savedChats().size(), 30);
        QCOMPARE(store.recentScripts().size(), 15);
        QCOMPARE(store.recentScripts().last().name, QStringLiteral("s1"));
        QCOMPARE(store.recentTranscripts().size(), 15);
        QCOMPARE(stored(device, "crv_recent_transcripts", "u1").size(), 15);

        // Opening a listed video again moves it to the front with its new title.
        must(store.recordRecentVideo(RecentVideo { "v5", "new title", {}, {}, "t2" }));
        QCOMPARE(store.recentVideos().size(), 30);
        QCOMPARE(store.recentVideos().first().title, QStringLiteral("new title"));
        QCOMPARE(std::count_if(store.recentVideos().cbegin(), store.recentVideos().cend(),
                     [](const RecentVideo& v) { return v.videoId == u"v5"; }),
            1);
        // Recording a video as opened also marks it as watched.
        QVERIFY(store.isWatched("v5"));
        // Without an id there is nothing to find the video by later, so the call is ignored and
        // "v5" stays in front.
        must(store.recordRecentVideo(RecentVideo { "", "no id", {}, {}, "t" }));
        QCOMPARE(store.recentVideos().first().videoId, QStringLiteral("v5"));
    }

    void modsAndAvatarsAreCapped()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        QStringList ids;
        // Fills the channel exactly to its limit. From then on a new moderator is turned away and
        // the 500 known ones stay, unlike the avatar cache, where the oldest entry makes room.
        for (int i = 0; i < 500; ++i)
            ids.append(QString("m%1").arg(i));
        must(store.rememberMods("ch", ids));
        QVERIFY(store.isKnownMod("ch", QString("m499")));
        QSignalSpy modsChanged(device.store.get(), &SavedPrefsStore::channelModsChanged);
        must(store.rememberMods("ch", { "late", "" }));
        QVERIFY(!store.isKnownMod("ch", QString("late")));
        QCOMPARE(store.channelMods().value("ch")->size(), 500);
        QVERIFY(!store.isKnownMod("", QString("m1")) && !store.isKnownMod("ch", std::nullopt));

        QList<QPair<QString, std::optional<QString>>> avatars;
        for (int i = 0; i < 2000; ++i)
            avatars.append({ QString("Author%1").arg(i), QString("https://img/%1").arg(i) });
        must(store.rememberAvatars(avatars));
        QCOMPARE(store.avatarCache().size(), 2000);
        // An author without an address adds nothing, so just one entry has to go. That is
        // "author0", the first one added, and "author1" is still there.
        must(store.rememberAvatars(
            { { "Newcomer", QString("https://img/new") }, { "Nobody", std::nullopt } }));
        QCOMPARE(store.avatarCache().size(), 2000);
        // Names are trimmed and lower-cased both when stored and when looked up. The cache keeps
        // the order of insertion, which the dropping of the oldest entry depends on, so the
        // newcomer is its last key.
        QCOMPARE(store.avatarUrlFor("author0"), std::nullopt);
        QCOMPARE(store.avatarUrlFor("AUTHOR1"), QString("https://img/1"));
        QCOMPARE(store.avatarUrlFor(" newcomer "), QString("https://img/new"));
        QCOMPARE(store.avatarCache().keys().last(), QStringLiteral("newcomer"));
    }

    void watchListMembers()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        const NamedWatchList list = must(store.createList("Regulars"));
        // Added in the order bob, Ana, ANA. Members are lower-cased and kept sorted, so the result
        // is ana, bob, and the third call finds its name already there.
        must(store.addToList(list.id, "bob"));
        must(store.addToList(list.id, "Ana"));
        must(store.addToList(list.id, "ANA"));
        QCOMPARE(store.listById(list.id)->members, (QStringList { "ana", "bob" }));
        QVERIFY(store.isWatchedAnywhere("Bob"));
        must(store.toggleInList(list.id, "BOB"));
        QCOMPARE(store.listById(list.id)->members, QStringList { "ana" });
        // Created after the earlier edits, so it counts just the toggle on the unknown list, which
        // must not report a change.
        QSignalSpy changed(device.store.get(), &SavedPrefsStore::watchListsChanged);
        must(store.toggleInList("no-such-list", "ana"));
        QCOMPARE(changed.count(), 0);
        must(store.deleteList(list.id));
        // Deleting the last list brings the default list back, so there is a list left to add
        // people to.
        must(store.deleteList("default"));
        QCOMPARE(store.watchLists(), QList<NamedWatchList> { SavedPrefsStore::defaultWatchList() });
    }

    void moveColumn_data()
    {
        // The target is a slot in the list as it was before the move. Moving a from 0 to 2 means
        // in front of c: once a is taken out, c sits at 1, and the result is b, a, c.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("forward counts the slot before removal") << 0 << 2 << QStringList { "b", "a", "c" };
        QTest::newRow("backward") << 2 << 0 << QStringList { "c", "a", "b" };
        // Slot 9 is past the end and is treated as the end, while a source outside the list makes
        // the call do nothing.
        QTest::newRow("far target goes to the end") << 0 << 9 << QStringList { "b", "c", "a" };
        QTest::newRow("bad source does nothing") << 5 << 0 << QStringList { "a", "b", "c" };
        QTest::newRow("negative source does nothing") << -1 << 0 << QStringList { "a", "b", "c" };
    }

    void moveColumn()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        ColumnConfig column = SavedPrefsStore::defaultDashboardColumns().first();
        // The order of this setup matters. Removing the last column brings both defaults back, so
        // "all" has to stay until a, b and c are there, and goes after the loop.
        must(store.removeColumn("questions"));
        for (const char* id : { "a", "b", "c" }) {
            column.id = id;
            must(store.addColumn(column));
        }
        must(store.removeColumn("all"));
        QSignalSpy changed(device.store.get(), &SavedPrefsStore::dashboardColumnsChanged);
        must(store.moveColumn(from, to));
        QCOMPARE(idsOf(store.dashboardColumns()), order);
        // A valid move signals once. A bad source must not signal at all, since nothing changed.
        QCOMPARE(changed.count(), from >= 0 && from < 3 ? 1 : 0);
        must(store.moveCommentColumn(1, 0));
        QCOMPARE(idsOf(store.commentColumns()), (QStringList { "comment-questions", "all-comments" }));
    }

    void splitsAndFallbackColumns()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        // Four tiles share the height equally, 1 / 4 = 0.25 each. The first keeps the column's id
        // and title, and the others are numbered from all_t1 to all_t3.
        must(store.splitColumnIntoTiles("all", 4));
        const ColumnConfig split = store.dashboardColumns().first();
        QCOMPARE(split.cells.size(), 4);
        QCOMPARE(split.cells[0].id, QStringLiteral("all"));
        QCOMPARE(split.cells[0].title, QStringLiteral("All"));
        QCOMPARE(split.cells[3].id, QStringLiteral("all_t3"));
        for (const CellConfig& cell : split.cells)
            QCOMPARE(cell.heightFactor, 0.25);
        // Going back to one tile drops the rest and returns the remaining one to full height.
        must(store.splitColumnIntoTiles("all", 1));
        QCOMPARE(store.dashboardColumns().first().cells.size(), 1);
        QCOMPARE(store.dashboardColumns().first().cells[0].heightFactor, 1.0);
        // An unknown id works on the first column.
        must(store.splitColumnIntoTiles("nope", 2));
        QCOMPARE(store.dashboardColumns().first().cells.size(), 2);
        // The new tile's id is made from the id passed in, "nope", although the tile landed in the
        // column "all".
        QCOMPARE(store.dashboardColumns().first().cells[1].id, QStringLiteral("nope_t1"));

        // Once both columns are gone the defaults return as a whole, again with "all" and
        // "questions". The comment columns follow the same rule with their own defaults.
        must(store.removeColumn("all"));
        must(store.removeColumn("questions"));
        QCOMPARE(store.dashboardColumns(), SavedPrefsStore::defaultDashboardColumns());
        must(store.removeCommentColumn("all-comments"));
        must(store.removeCommentColumn("comment-questions"));
        QCOMPARE(store.commentColumns(), SavedPrefsStore::defaultCommentColumns());
    }

    void presetsAreDeepCopies()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        // A null id asks for a new preset. The name is trimmed and also gives the id, "evening".
        const LayoutPreset preset = must(store.saveLayoutPreset(std::nullopt, QString("  Evening ")));
        QCOMPARE(preset.id, QStringLiteral("evening"));
        QCOMPARE(preset.name, QStringLiteral("Evening"));
        QVERIFY(store.currentLayoutMatchesPreset("evening"));

        ColumnConfig wider = store.dashboardColumns().first();
        wider.width = 420;
        // The store's layout changes and the preset must not, so the match ends while the preset
        // still has the width 300.
        must(store.updateColumn(wider));
        QVERIFY(!store.currentLayoutMatchesPreset("evening"));
        QCOMPARE(store.presetById("evening")->columns.first().width, 300.0);

        QVERIFY(must(store.applyLayoutPreset("evening")));
        QVERIFY(store.currentLayoutMatchesPreset("evening"));
        // The copy has to hold in the other direction too: after applying a preset, editing the
        // live columns must leave the preset with its single cell.
        must(store.splitColumnIntoTiles("all", 2));
        QCOMPARE(store.presetById("evening")->columns.first().cells.size(), 1);
        // An unknown preset is not an error. The call succeeds and returns false.
        QVERIFY(!must(store.applyLayoutPreset("missing")));
        QVERIFY(!store.currentLayoutMatchesPreset("missing"));

        // Saving over an existing preset takes the current columns and the name as given.
        const LayoutPreset updated = must(store.saveLayoutPreset(QString("evening"), QString(" Late ")));
        QCOMPARE(updated.name, QStringLiteral(" Late "));
        // The two cells come from the split above, which shows that saving over a preset replaces
        // its columns.
        QCOMPARE(updated.columns.first().cells.size(), 2);
        QCOMPARE(store.layoutPresets().size(), 1);
    }

    void bindingsGoWithTheirPreset()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        const LayoutPreset preset = must(store.saveLayoutPreset());
        must(store.bindChannelToPreset("UCchan", preset.id));
        QCOMPARE(store.presetIdForChannel("UCchan"), preset.id);
        // Deleting the preset also removes the channels bound to it; a binding left behind would
        // point to a preset that no longer exists.
        must(store.deleteLayoutPreset(preset.id));
        QVERIFY(store.channelLayoutBindings().isEmpty());
        QVERIFY(device.kv->getStringList("crv_layout_presets__u1")->isEmpty());
        // Bindings are a map and are stored as one JSON text, so empty is "{}" here and "[]" for
        // the lists. Both empty forms must also reach the cloud, or another device would keep the
        // old values.
        QCOMPARE(device.kv->getString("crv_channel_layout_bindings__u1"), QStringLiteral("{}"));
        QTRY_COMPARE(cloudOf("u1").value("crv_channel_layout_bindings").json, QStringLiteral("{}"));
        QTRY_COMPARE(cloudOf("u1").value("crv_layout_presets").json, QStringLiteral("[]"));

        must(store.bindChannelToPreset("__transcript__", "other"));
        must(store.unbindChannel("__transcript__"));
        // Reading after a restart shows that the unbinding was stored and not just done in memory.
        device.restart();
        loadUser(device, "u1");
        QCOMPARE(device.store->presetIdForChannel("__transcript__"), std::nullopt);
    }

    void peopleTopicsAndFavourites()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        // The name is trimmed and lower-cased before it is stored, so the stored form can be
        // compared directly and lookups ignore case.
        must(store.hideAuthor("  Ana  "));
        QCOMPARE(stored(device, "crv_hidden_authors", "u1"), QStringList { "ana" });
        QVERIFY(store.isHidden("ANA"));
        QSignalSpy hidden(device.store.get(), &SavedPrefsStore::hiddenAuthorsChanged);
        // A blank name and one already hidden change nothing, so neither may send a signal.
        must(store.hideAuthor("   "));
        must(store.hideAuthor("ana"));
        QCOMPARE(hidden.count(), 0);
        must(store.unhideAuthor(" ANA"));
        QVERIFY(device.kv->contains("crv_hidden_authors__u1"));
        QVERIFY(stored(device, "crv_hidden_authors", "u1").isEmpty());
        must(store.ignoreTopic(" Giveaway "));
        QVERIFY(store.ignoredTopics().contains("giveaway"));

        // A leading "@" is ignored on both sides: "Ana" is found as "@Ana", and "@bob" is found as
        // "bob".
        must(store.rememberAvatars({ { "Ana", QString("https://a") }, { "@bob", QString("https://b") } }));
        QCOMPARE(store.avatarUrlFor("@Ana"), QString("https://a"));
        QCOMPARE(store.avatarUrlFor("bob"), QString("https://b"));
        QCOMPARE(store.avatarUrlFor("  "), std::nullopt);

        must(store.addFavourite("  Chan  ", "  @Chan "));
        // The address is trimmed but keeps its capitals, because it is shown and used as entered.
        // Only the comparison ignores case.
        QCOMPARE(store.favourites().first().handleOrUrl, QStringLiteral("@Chan"));
        QVERIFY(store.isFavouriteTarget("@CHAN"));
        // The toggle goes by the address and not by the name, so "x" with the same address removes
        // the favourite that was called "Chan".
        must(store.toggleFavouriteTarget("x", "  @chan "));
        QVERIFY(store.favourites().isEmpty());
        must(store.toggleFavouriteTarget("Other", "@other"));
        QCOMPARE(idsOf(store.favourites()), QStringList { "other" });

        QSignalSpy watched(device.store.get(), &SavedPrefsStore::watchedVideosChanged);
        must(store.setVideoWatched("v1", true));
        // The second call sets what is already set and must not signal, so the count stays at 1.
        must(store.setVideoWatched("v1", true));
        QCOMPARE(watched.count(), 1);
        must(store.setVideoWatched("v1", false));
        QVERIFY(device.kv->contains("crv_watched_videos__u1"));
        QVERIFY(stored(device, "crv_watched_videos", "u1").isEmpty());
    }

    void apiKeyOnlyInCredentialStorage()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        loadUser(device, "u1");
        must(store.setOwnApiKey("  AIzaKey  "));
        QCOMPARE(store.ownApiKey(), QStringLiteral("AIzaKey"));
        // Looks into the credential storage itself, because ownApiKey() would give the same answer
        // if the key had gone to the plain file.
        QCOMPARE(device.secure.entries().value("crv_own_youtube_api_key__u1"), QStringLiteral("AIzaKey"));
        QVERIFY(!device.kv->contains("crv_own_youtube_api_key__u1"));
        // A blank key means removal: the stored entry goes away and is not overwritten with an
        // empty text.
        must(store.setOwnApiKey("   "));
        QCOMPARE(store.ownApiKey(), QString());
        QVERIFY(!device.secure.entries().contains("crv_own_youtube_api_key__u1"));

        // A key an older version left in the plain file moves to the credential storage.
        device.kv->set("crv_own_youtube_api_key__u2", QString("plainKey"));
        loadUser(device, "u2");
        QCOMPARE(store.ownApiKey(), QStringLiteral("plainKey"));
        QCOMPARE(device.secure.entries().value("crv_own_youtube_api_key__u2"), QStringLiteral("plainKey"));
        QVERIFY(!device.kv->contains("crv_own_youtube_api_key__u2"));

        // Without the credential storage the key is refused, never written in plain form.
        device.secure.setUnavailable(true);
        QVERIFY(failureOf(store.setOwnApiKey("secret")).has_value());
        // Goes through all the keys instead of one name, so a plain copy under another user's
        // suffix would be found too.
        for (const QString& key : device.kv->keys())
            QVERIFY2(!key.contains("own_youtube_api_key"), qPrintable(key));
        // The refused change must leave the earlier key in place, so a failed save does not cost
        // the user a working one.
        QCOMPARE(device.secure.entries().value("crv_own_youtube_api_key__u2"), QStringLiteral("plainKey"));

        // A plain key that cannot be moved yet stays where it is (and in use) until it can.
        device.kv->set("crv_own_youtube_api_key__u3", QString("oldPlain"));
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression("^\\[prefs\\] the credential storage is unavailable, API key not read: "));
        // The load succeeds although the credential storage does not answer. One unreadable key
        // must not block the user's other preferences.
        loadUser(device, "u3");
        QCOMPARE(store.ownApiKey(), QStringLiteral("oldPlain"));
        QCOMPARE(device.kv->getString("crv_own_youtube_api_key__u3"), QStringLiteral("oldPlain"));
    }

    // ---- migration and other accounts --------------------------------------------------------------

    void legacyDataGoesToTheFirstUser()
    {
        Device device(*cloudA->firestore);
        // Keys without a user suffix are the legacy form. Loading a user moves them under that
        // user's keys and then removes the originals.
        device.kv->set("crv_watch_lists", QStringList { listText("legacy", { "ana" }) });
        device.kv->set("crv_favourite_channels", QStringList { favouriteText("f", "@f") });
        // This singular key is removed without being converted: no list with "x" appears
        // afterwards.
        device.kv->set("crv_watch_list", QStringList { "x" });
        device.kv->set("crv_zoom", 1.5);
        device.kv->set("crv_write_features_optin", true);
        loadUser(device, "first");
        SavedPrefsStore& store = *device.store;
        QCOMPARE(idsOf(store.watchLists()), QStringList { "legacy" });
        QCOMPARE(idsOf(store.favourites()), QStringList { "f" });
        QCOMPARE(store.zoom(), 1.5);
        // The old opt-in is dropped on purpose of the check: it was true, and write features are
        // still off after the load.
        QVERIFY(!store.writeFeaturesEnabled());
        for (const char* key : { "crv_watch_lists", "crv_favourite_channels", "crv_watch_list", "crv_zoom",
                 "crv_write_features_optin" })
            QVERIFY2(!device.kv->contains(key), key);
        // The first user is recorded as the owner of the legacy data. The next user to sign in
        // gets the defaults and none of it.
        QCOMPARE(device.kv->getString("crv_legacy_migrated_owner"), QStringLiteral("first"));

        loadUser(device, "second");
        QCOMPARE(idsOf(store.watchLists()), QStringList { "default" });
        QVERIFY(store.favourites().isEmpty());
    }

    // A legacy key of another type once made every load fail, and the next edit overwrote the lists.
    void legacyKeyOfWrongTypeIsDropped_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("logged");
        QTest::newRow("zoom as text")
            << "crv_zoom"
            << "[prefs] dropped the legacy crv_zoom: it holds text instead of a real";
        QTest::newRow("favourites as a bool") << "crv_favourite_channels"
                                              << "[prefs] dropped the legacy crv_favourite_channels: it "
                                                 "holds a bool instead of a list of texts";
        QTest::newRow("opt-in as text")
            << "crv_write_features_optin"
            << "[prefs] dropped the legacy crv_write_features_optin: it holds text instead of a bool";
    }

    void legacyKeyOfWrongTypeIsDropped()
    {
        QFETCH(QString, key);
        QFETCH(QString, logged);
        Device device(*cloudA->firestore);
        device.kv->set("crv_watch_lists", QStringList { listText("legacy", {}) });
        // Each key gets a value of a type it must not have: a bool where a list belongs, and text
        // where a real or a bool belongs.
        if (key == u"crv_favourite_channels")
            device.kv->set(key, true);
        else
            device.kv->set(key, QString("oops"));
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logged));
        loadUser(device, "u1");
        QCOMPARE(device.store->uid(), QString("u1"));
        QVERIFY(!device.kv->contains(key));
        // Only the bad key is dropped. The legacy watch lists in the same file still have to be
        // moved, and the load has to finish with the user set.
        QCOMPARE(idsOf(device.store->watchLists()), QStringList { "legacy" });
        QCOMPARE(device.kv->getString("crv_legacy_migrated_owner"), QStringLiteral("u1"));
        // The edit must add to the moved list, giving two entries. A single entry would mean that
        // the legacy list had been overwritten.
        must(device.store->createList("Next"));
        QCOMPARE(stored(device, "crv_watch_lists", "u1").size(), 2);
    }

    void failedLoadIsRetried()
    {
        Device device(*cloudA->firestore);
        device.kv->set("crv_watch_lists", QStringList { listText("legacy", {}) });
        // With writes failing, the legacy data cannot be moved, so the load as a whole must report
        // a failure.
        device.failWrites = true;
        QVERIFY(failureOf(device.store->loadForUser("u1")).has_value());
        // The user must stay unset after a failed load. A user who counts as loaded is not read
        // again, so the retry below would otherwise do nothing.
        QCOMPARE(device.store->uid(), std::nullopt);
        device.failWrites = false;
        loadUser(device, "u1");
        QCOMPARE(idsOf(device.store->watchLists()), QStringList { "legacy" });
    }

    void importCountsWhatWasAdded()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        device.kv->set(
            "crv_watch_lists__old", QStringList { listText("default", { "ana" }), listText("vip", {}) });
        device.kv->set("crv_favourite_channels__old",
            QStringList { favouriteText("a", "@a"), favouriteText("b", "@b") });
        // A comment column stands in as the old dashboard because it differs from the default
        // layout, so the import has something to bring over.
        device.kv->set("crv_dashboard_columns__old",
            QStringList { json::dumpString(SavedPrefsStore::defaultCommentColumns().first().toJson()) });
        device.kv->set("crv_watch_lists__guest", QStringList { listText("g", {}) });
        loadUser(device, "new");
        // Neither the signed-in user nor "guest" is offered, although the guest has a stored list
        // as well.
        QCOMPARE(store.otherUidsWithData(), QStringList { "old" });
        // This favourite has the same address as one of the old account's, so the import adds just
        // "@b" and counts 1. Both watch lists count: "vip" is new, and the untouched default list
        // takes over the old one's member.
        must(store.addFavourite("A", "@a"));

        QCOMPARE(must(store.importFromUser("old")),
            QStringLiteral("Imported: 2 watch list(s), 1-column layout, 1 favourite(s)."));
        QCOMPARE(idsOf(store.watchLists()), (QStringList { "default", "vip" }));
        QCOMPARE(store.watchLists().first().members, QStringList { "ana" });
        QCOMPARE(idsOf(store.dashboardColumns()), QStringList { "all-comments" });
        QCOMPARE(store.favourites().size(), 2);
        QCOMPARE(stored(device, "crv_watch_lists", "new").size(), 2);

        // Nothing new the second time; a customised layout is kept.
        QCOMPARE(must(store.importFromUser("old")), QStringLiteral("Nothing to import from that account."));
        QCOMPARE(must(store.importFromUser("new")), QStringLiteral("That is already the current account."));
        // Importing needs a target account. These refusals come back as a message in a successful
        // result and not as a failure.
        store.clearForSignedOut();
        QCOMPARE(must(store.importFromUser("old")), QStringLiteral("Not signed in."));
    }

    void importKeepsTouchedLists()
    {
        Device device(*cloudA->firestore);
        SavedPrefsStore& store = *device.store;
        device.kv->set(
            "crv_watch_lists__old", QStringList { listText("default", { "x" }), listText("vip", {}) });
        loadUser(device, "new");
        // One member makes the default list the user's own, so the import leaves it alone and
        // counts only "vip".
        must(store.addToList("default", "mine"));
        QCOMPARE(must(store.importFromUser("old")), QStringLiteral("Imported: 1 watch list(s)."));
        QCOMPARE(store.listById("default")->members, QStringList { "mine" });
        QCOMPARE(idsOf(store.watchLists()), (QStringList { "default", "vip" }));
    }

    // ---- the cloud mirror, two devices of one user -----------------------------------------------

    void firstSignInSeedsTheDocument()
    {
        Device device(*cloudA->firestore);
        // A fixed clock makes the stamps predictable: everything seeded carries the time of the
        // sign-in, 1,000,000 ms.
        device.clock.setNow(Timestamp::fromMillis(1'000'000));
        device.kv->set("crv_favourite_channels__u1", QStringList { favouriteText("f", "@f") });
        device.kv->set("crv_hidden_authors__u1", QStringList { "troll" });
        loadUser(device, "u1");
        // Two of the three values were stored locally. The third is the bindings map, which is
        // seeded as "{}" although it has no local key. The default lists held in memory are not
        // stored and so are not sent.
        QTRY_COMPARE(cloudOf("u1").size(), 3);
        const SyncedBlobs remote = cloudOf("u1");
        QCOMPARE(remote.value(kFavourites).json, arrayOf({ favouriteText("f", "@f") }));
        QCOMPARE(remote.value("crv_hidden_authors").json, QStringLiteral("[\"troll\"]"));
        QCOMPARE(remote.value("crv_channel_layout_bindings").json, QStringLiteral("{}"));
        for (const SyncedBlob& blob : remote)
            QCOMPARE(blob.lastModified, 1'000'000);
        // The stamp is noted locally once the push has gone through, which may be after the
        // document is visible, so this is polled as well.
        QTRY_VERIFY(device.kv->getString("crv_sync_meta__u1")
                        .value_or("")
                        .contains("\"crv_hidden_authors\":1000000"));
    }

    void newerStampWinsEqualStampKeepsLocal()
    {
        Device a(*cloudA->firestore);
        Device b(*cloudB->firestore);
        // Both devices start from the same time, so the stamps in this test depend on nothing but
        // the values set here.
        a.clock.setNow(Timestamp::fromMillis(10'000));
        b.clock.setNow(Timestamp::fromMillis(10'000));
        loadUser(a, "u1");
        loadUser(b, "u1");

        a.clock.setNow(Timestamp::fromMillis(20'000));
        must(a.store->addFavourite("Chan", "@chan"));
        // The loaded store on b listens to the document, so the change arrives without b asking
        // for it. It must be stored locally too, together with a's stamp and not b's own time.
        QTRY_COMPARE(idsOf(b.store->favourites()), QStringList { "chan" });
        QCOMPARE(stored(b, kFavourites, "u1").size(), 1);
        QTRY_VERIFY(
            b.kv->getString("crv_sync_meta__u1").value_or("").contains("\"crv_favourite_channels\":20000"));

        // Must be later than 20,000. With b's clock still at 10,000 the removal would look older
        // than the value it removes.
        b.clock.setNow(Timestamp::fromMillis(30'000));
        must(b.store->removeFavourite("chan"));
        QTRY_VERIFY(a.store->favourites().isEmpty());

        // The same stamp as the one held keeps the local value; an older one too.
        must(cloud->pushKey("u1", kFavourites, arrayOf({ favouriteText("x", "@x") }), 30'000));
        // Nothing is expected to happen, so there is no state to poll for. The wait gives both
        // listeners several polls in which a wrong update would show.
        QTest::qWait(600);
        QVERIFY(a.store->favourites().isEmpty());
        QVERIFY(b.store->favourites().isEmpty());
        // One millisecond more than the stamp held is enough to win.
        must(cloud->pushKey("u1", kFavourites, arrayOf({ favouriteText("y", "@y") }), 30'001));
        QTRY_COMPARE(idsOf(a.store->favourites()), QStringList { "y" });
        QTRY_COMPARE(idsOf(b.store->favourites()), QStringList { "y" });
    }

    void ownEchoAndAppliedValuesAreNotPushedAgain()
    {
        Device a(*cloudA->firestore);
        Device b(*cloudB->firestore);
        loadUser(a, "u1");
        loadUser(b, "u1");
        // The writes from loading have to be finished before the logs are cleared, or a late seed
        // would be counted as a push of this test.
        QTRY_VERIFY(cloudOf("u1").contains("crv_channel_layout_bindings")); // a seeded
        a.gate.writes.clear();
        b.gate.writes.clear();

        QSignalSpy aFavourites(a.store.get(), &SavedPrefsStore::favouritesChanged);
        QSignalSpy bFavourites(b.store.get(), &SavedPrefsStore::favouritesChanged);
        // Gives the edit a later stamp than the values seeded at sign-in.
        a.clock.advance(1000ms);
        must(a.store->addFavourite("Chan", "@chan"));
        QTRY_COMPARE(bFavourites.count(), 1);
        QTest::qWait(600); // several snapshots of the echo
        QCOMPARE(aFavourites.count(), 1);
        QCOMPARE(bFavourites.count(), 1);
        // One edit, one write. If b pushed the value it had just applied, or a pushed its own
        // echo, the two devices could keep answering each other.
        QCOMPARE(a.gate.writes, QStringList { "crvUserData/u1: crv_favourite_channels" });
        QVERIFY2(b.gate.writes.isEmpty(), qPrintable(b.gate.writes.join("; ")));

        // A cloud value of the wrong shape changes nothing, but is not tried again.
        must(cloud->pushKey("u1", "crv_hidden_authors", "{\"a\":1}", a.clock.now().millis() + 5000));
        // Waiting for the stamp shows that the value did arrive and was looked at. Without it, the
        // empty list below would also pass before the push had reached the device.
        QTRY_VERIFY(a.kv->getString("crv_sync_meta__u1")
                        .value_or("")
                        .contains(QString("\"crv_hidden_authors\":%1").arg(a.clock.now().millis() + 5000)));
        QVERIFY(a.store->hiddenAuthors().isEmpty());
    }

    void offlineChangeReachesTheOtherDevice()
    {
        Device a(*cloudA->firestore);
        Device b(*cloudB->firestore);
        loadUser(a, "u1");
        loadUser(b, "u1");

        a.gate.offline = true;
        a.clock.advance(1000ms);
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[sync\\] push crv_favourite_channels failed: "));
        // The edit succeeds locally although the push fails. The key is put on a stored list of
        // pending pushes, which the next line waits for.
        must(a.store->addFavourite("Offline", "@offline"));
        QTRY_COMPARE(a.kv->getStringList("crv_sync_pending__u1"), QStringList { kFavourites });
        QTest::qWait(400);
        QVERIFY(b.store->favourites().isEmpty());

        a.gate.offline = false;
        // The retry is timed by the device's clock, which does not move by itself in this test, so
        // going online is not enough to start it.
        a.clock.advance(SavedPrefsStore::kRetryInterval);
        QTRY_COMPARE(idsOf(b.store->favourites()), QStringList { "offline" });
        QTRY_COMPARE(a.kv->getStringList("crv_sync_pending__u1"), QStringList {});

        // A change made offline survives a restart and goes with the next sign-in's merge.
        a.gate.offline = true;
        a.clock.advance(1000ms);
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[sync\\] push crv_hidden_authors failed: "));
        must(a.store->hideAuthor("Troll"));
        // Restarting while still offline makes sure that the change was not sent earlier. The new
        // store knows of it only through what was stored locally.
        a.restart();
        a.gate.offline = false;
        loadUser(a, "u1");
        QTRY_VERIFY(b.store->isHidden("troll"));
        QTRY_COMPARE(a.kv->getStringList("crv_sync_pending__u1"), QStringList {});
    }

    void offlineChangeLosesToALaterOne()
    {
        Device a(*cloudA->firestore);
        Device b(*cloudB->firestore);
        a.clock.setNow(Timestamp::fromMillis(10'000));
        b.clock.setNow(Timestamp::fromMillis(10'000));
        loadUser(a, "u1");
        loadUser(b, "u1");

        // Device a edits offline at 20,000 and b edits online at 30,000, so the change that is
        // sent last is the older one.
        a.gate.offline = true;
        a.clock.setNow(Timestamp::fromMillis(20'000));
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[sync\\] push crv_favourite_channels failed: "));
        must(a.store->addFavourite("Earlier", "@earlier"));
        b.clock.setNow(Timestamp::fromMillis(30'000));
        must(b.store->addFavourite("Later", "@later"));
        // The later value has to be in the cloud before a goes online, or the retry could arrive
        // first and the conflict would not occur.
        QTRY_COMPARE(cloudOf("u1").value(kFavourites).lastModified, 30'000);

        a.gate.offline = false;
        a.clock.advance(SavedPrefsStore::kRetryInterval);
        QTRY_COMPARE(idsOf(a.store->favourites()), QStringList { "later" });
        // The losing change must leave the pending list as well; if it stayed there, it would be
        // tried again at every retry.
        QTRY_COMPARE(a.kv->getStringList("crv_sync_pending__u1"), QStringList {});
        QTest::qWait(400);
        // The stamp shows that the retry did not write: a push of the old change would have put
        // 20,000 here.
        QCOMPARE(cloudOf("u1").value(kFavourites).lastModified, 30'000);
        QCOMPARE(idsOf(b.store->favourites()), QStringList { "later" });
    }

    // A sign-out and another sign-in while a load waits for the cloud: the first load must stop, so that
    // neither Alice's cloud values reach Bob's keys nor Bob's lists are seeded into Alice's document.
    void loadUnderWayStopsAtSignOut_data()
    {
        QTest::addColumn<bool>("aliceInCloud");
        QTest::newRow("Alice's document has values") << true;
        QTest::newRow("Alice's document is missing") << false;
    }

    void loadUnderWayStopsAtSignOut()
    {
        QFETCH(bool, aliceInCloud);
        if (aliceInCloud)
            must(cloud->pushKey("alice", kFavourites, arrayOf({ favouriteText("fa", "@fa") }), 5000));
        Device device(*cloudA->firestore);
        device.kv->set("crv_favourite_channels__bob", QStringList { favouriteText("fb", "@fb") });
        // Reads are held before the first load starts, so the load is sure to be stopped halfway,
        // at its cloud read.
        device.gate.holdReads();

        // Running lets the load go on in the background, while must() would wait for a read that
        // is being held back.
        Running alice(device.store->loadForUser("alice"));
        QTRY_COMPARE(device.gate.waitingReads(), 1);
        device.store->clearForSignedOut();
        Running bob(device.store->loadForUser("bob"));
        // Both loads are now waiting at the same point. Releasing them together lets the stopped
        // load continue at the time when Bob is already the current user.
        QTRY_COMPARE(device.gate.waitingReads(), 2);
        device.gate.releaseReads();
        QTRY_VERIFY(alice.done() && bob.done());
        // Being stopped is not a failure: the first load ends normally and simply has no effect.
        QCOMPARE(alice.failure(), std::nullopt);
        QCOMPARE(bob.failure(), std::nullopt);

        QTRY_VERIFY(cloudOf("bob").contains(kFavourites));
        QCOMPARE(stored(device, kFavourites, "bob"), QStringList { favouriteText("fb", "@fb") });
        QCOMPARE(idsOf(device.store->favourites()), QStringList { "fb" });
        // Pushes still under way could change Alice's document after the check, so they are waited
        // for first.
        QTRY_COMPARE(GatedFirestore::callsInFlight(), 0);
        const SyncedBlobs aliceDoc = cloudOf("alice");
        // Alice's document may hold just what the test itself pushed. The write log is checked
        // too, since a write of an equal value would not show in the document.
        QCOMPARE(aliceDoc.keys(), aliceInCloud ? QStringList { kFavourites } : QStringList {});
        for (const QString& write : device.gate.writes)
            QVERIFY2(!write.startsWith("crvUserData/alice"), qPrintable(write));
    }

    void listenerOfThePreviousUserIsStopped()
    {
        Device device(*cloudA->firestore);
        loadUser(device, "alice");
        // The user changes without a sign-out in between, so the load itself has to end the
        // listening for Alice.
        loadUser(device, "bob");
        QSignalSpy favourites(device.store.get(), &SavedPrefsStore::favouritesChanged);
        // The stamp is far ahead of the device's clock, so a listener still running would
        // certainly accept the value and store it under Bob's key.
        must(
            cloud->pushKey("alice", kFavourites, arrayOf({ favouriteText("fa", "@fa") }), 9'999'999'999'999));
        QTest::qWait(600);
        QCOMPARE(favourites.count(), 0);
        QVERIFY(!device.kv->contains("crv_favourite_channels__bob"));
    }
};

// These tests need an event loop for timers and network replies but no windows, so the main
// function sets up a core application without a GUI.
QTEST_GUILESS_MAIN(TstPrefs)
#include "tst_prefs.moc"
