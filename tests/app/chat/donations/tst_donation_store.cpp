/*
 * Tests how donations are recorded, stored, read and deleted, from the summary's JSON up to a
 * whole chat session, against a Firestore emulator. DonationStore works on a DonationRepository,
 * which goes through TestFirestore, a pass-through that logs, holds or fails calls; a second
 * repository talks to the emulator directly, so arranging and checking leave the log alone. Each
 * test begins with an emptied database and a store that knows no user, so signIn comes first
 * wherever the cloud is to be used. Tests of overlapping work start a task, wait until its call is
 * held, act in between and then release it.
 */
#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/chat/donations/donation_repository.h"
#include "app/chat/donations/donation_store.h"
#include "platform/json/json.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/chat/donations/donation_events.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroSignal>

using namespace corvalis;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

using Events = QList<ChatMessage>;

// The real database with switches the tests need: failing the next commits or queries, and holding them
// until released. Records every commit as "set ch1", "merge ch1/entries/sc1", "delete ch1/entries/sc1"
// (paths below the user's channels) and every query's collection.
class TestFirestore : public cloud::CloudFirestore {
    Q_OBJECT
public:
    // Keeps only a reference, so the wrapped database must outlive this object. The fixture makes
    // a new one for each test, while the stack behind it stays for the whole run.
    explicit TestFirestore(cloud::CloudFirestore& inner)
        : inner_(inner)
    {
    }

    // How many of the next commits fail. Each failure takes one off, so with 1 the first commit
    // fails and the one after it goes through.
    int failCommits = 0;
    int failQueries = 0;
    // Once set, commits park until release(), which also switches the hold off again.
    bool holdCommits = false;
    bool holdQueries = false;
    QList<QStringList> commits; // every attempt, failed ones included
    // Filled as soon as a query arrives, so held and failed queries are in it too.
    QStringList queries;
    // Calls parked at this moment. Tests wait for this to become 1 before they act, which proves
    // that the task under test has really reached the database.
    int held = 0;
    // Calls to the coroutine methods that have not finished yet, parked ones included; cleanup
    // waits for it to reach 0.
    int inFlight = 0;

    void release()
    {
        // The switches go off before the signal, because a task resumed by it may start its next
        // commit or query straight away. With the switches still on, that call would park with no
        // further signal to wake it.
        holdCommits = false;
        holdQueries = false;
        emit released();
    }

    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override
    {
        const Counted counted(inFlight);
        co_return co_await inner_.get(path);
    }
    QCoro::Task<void> set(cloud::DocumentPath path, Json data, cloud::SetMode mode) override
    {
        const Counted counted(inFlight);
        co_await inner_.set(path, std::move(data), mode);
    }
    QCoro::Task<void> update(cloud::DocumentPath path, Json data) override
    {
        const Counted counted(inFlight);
        co_await inner_.update(path, std::move(data));
    }
    QCoro::Task<void> remove(cloud::DocumentPath path) override
    {
        const Counted counted(inFlight);
        // Logged among the commits as an entry of its own, so a test can see where a single
        // removal falls in relation to the batches.
        commits.append({ QStringLiteral("remove ") + relative(path.path()) });
        co_await inner_.remove(path);
    }
    QCoro::Task<cloud::QuerySnapshot> runQuery(cloud::Query query) override
    {
        const Counted counted(inFlight);
        // Logged before the hold, so a test can tell that a query was begun, or that none was,
        // while things are still parked.
        queries.append(relative(query.collection().path()));
        if (holdQueries)
            co_await waitForRelease();
        if (failQueries > 0) {
            --failQueries;
            throw cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no connection (test)"));
        }
        co_return co_await inner_.runQuery(query);
    }
    QCoro::Task<void> commit(cloud::WriteBatch batch) override
    {
        const Counted counted(inFlight);
        QStringList writes;
        for (const auto& write : batch.writes()) {
            const char* kind = write.kind == cloud::WriteBatch::Kind::Set ? "set "
                : write.kind == cloud::WriteBatch::Kind::Merge            ? "merge "
                : write.kind == cloud::WriteBatch::Kind::Delete           ? "delete "
                                                                          : "update ";
            writes.append(QString::fromLatin1(kind) + relative(write.path.path()));
        }
        commits.append(writes);
        if (holdCommits)
            co_await waitForRelease();
        // Looked at after the hold, so one commit can be held first and then fail on release, as
        // the sign-out case of unsentDonationsGoWithTheNextStart needs. The throw comes before the
        // inner commit, so nothing of the batch reaches the database.
        if (failCommits > 0) {
            --failCommits;
            throw cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no connection (test)"));
        }
        co_await inner_.commit(std::move(batch));
    }
    cloud::DocumentListener* listenDocument(cloud::DocumentPath path, QObject* owner) override
    {
        return inner_.listenDocument(path, owner);
    }
    cloud::QueryListener* listenQuery(cloud::Query query, QObject* owner) override
    {
        return inner_.listenQuery(query, owner);
    }

signals:
    void released();

private:
    // Counts a call for as long as its coroutine runs. The object lives in the coroutine's frame,
    // so it survives every suspension, and its destructor also takes the count back when the call
    // ends in an exception. Copying is ruled out because a copy would count down twice after one
    // count up.
    struct Counted {
        explicit Counted(int& n)
            : n_(n)
        {
            ++n_;
        }
        ~Counted() { --n_; }
        Counted(const Counted&) = delete;
        Counted& operator=(const Counted&) = delete;
        int& n_;
    };

    // Parks the calling coroutine until released() is emitted. One signal wakes all parked calls
    // together, and each then goes on to its own failure check.
    QCoro::Task<void> waitForRelease()
    {
        ++held;
        co_await qCoro(this, &TestFirestore::released);
        --held;
    }

    // Shortens paths for the log: "crvDonations/u1/channels/ch1/entries/sc1" becomes
    // "ch1/entries/sc1". The path of the channels collection itself would become empty, so it is
    // written as "channels".
    static QString relative(const QString& path)
    {
        static const QRegularExpression prefix(QStringLiteral("^crvDonations/[^/]+/channels/?"));
        QString out = path;
        out.remove(prefix);
        return out.isEmpty() ? QStringLiteral("channels") : out;
    }

    cloud::CloudFirestore& inner_;
};

// A chat session's backend: one resolution and a page per poll, the last one again when they run out.
class FakeBackend : public ChatSessionBackend {
public:
    ChatResolution resolution;
    QList<ChatPage> pages;
    int fetched = 0;

    QCoro::Task<ChatResolution> resolve(QString, bool) override { co_return resolution; }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        // With two pages, the polls get index 0, then 1, then 1 again. There must be at least one
        // page, since an empty list would give index -1.
        const ChatPage page = pages.at(std::min<qsizetype>(fetched, pages.size() - 1));
        ++fetched;
        co_return page;
    }
    // No conversions come back, so a test that needs a pound total has to give its messages a
    // pound value itself.
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Takes what it is told and keeps nothing; it exists because ChatController needs an author memory
// to be constructed.
class NoAuthorMemory : public ChatAuthorMemory {
public:
    QCoro::Task<void> rememberAvatars(QList<QPair<QString, std::optional<QString>>>) override { co_return; }
    QCoro::Task<void> rememberMods(QString, QStringList) override { co_return; }
};

// A store task started now and looked at later; store tasks never throw.
template <typename T> struct Started {
    // Shared with the coroutine that fills it, so the result has somewhere to go even if this
    // object is gone by then. It stays empty until the task has finished.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    bool done() const { return value->has_value(); }
};

template <typename T> Started<T> start(QCoro::Task<T> task)
{
    // The lambda takes the task and the result as parameters and captures nothing. Parameters are
    // moved into the coroutine's frame, while captures would belong to the lambda object, which is
    // gone at the end of the statement although the coroutine may still be suspended. QCoro tasks
    // start at once, so the work is already under way when this returns.
    Started<T> started;
    [](QCoro::Task<T> inner, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<void> {
        *out = co_await std::move(inner);
    }(std::move(task), started.value);
    return started;
}

Started<bool> start(QCoro::Task<void> task)
{
    // A task without a result stores true when it ends, so done() works the same for both kinds.
    Started<bool> started;
    [](QCoro::Task<void> inner, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        co_await std::move(inner);
        *out = true;
    }(std::move(task), started.value);
    return started;
}

QStringList idsOf(const QList<ChatMessage>& events)
{
    QStringList ids;
    for (const ChatMessage& m : events)
        ids.append(m.id);
    return ids;
}

QStringList idsOf(const QList<SharedMessage>& events) { return idsOf(SharedMessage::unwrap(events)); }

QStringList channelIdsOf(const QList<DonationChannelSummary>& summaries)
{
    QStringList ids;
    for (const auto& s : summaries)
        ids.append(s.channelId);
    return ids;
}

DonationChannelSummary summary(const QString& channelId, qint64 donations, double total, qint64 lastAt,
    std::optional<QString> title = std::nullopt)
{
    // The membership count and the unconverted flag stay at their defaults; a test that expects
    // other values sets them afterwards.
    DonationChannelSummary s;
    s.channelId = channelId;
    s.title = std::move(title);
    s.donationCount = donations;
    s.grandTotalGbp = total;
    s.lastAt = lastAt;
    return s;
}

Events manyEntries(int count)
{
    // The ids are padded to four digits, e0000, e0001 and so on, and the times rise by one second,
    // so id order and time order agree. At £1.00 each, the pound total equals the count.
    Events events;
    for (int i = 0; i < count; ++i)
        events.append(superChat(QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0')), "Ann")
                          .channel("UCann")
                          .at(i)
                          .paid("£1.00", "GBP", 1.0));
    return events;
}

} // namespace

Q_DECLARE_METATYPE(Events)

class TstDonationStore : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudStack> stack;
    QString uid;
    std::unique_ptr<TestFirestore> db;
    std::unique_ptr<DonationRepository> repository;
    // Straight to the database, for arranging and checking without touching the counters.
    std::unique_ptr<DonationRepository> direct;
    std::unique_ptr<QTemporaryDir> deviceFolder;
    std::unique_ptr<KeyValueStore> device;
    std::unique_ptr<DonationStore> store;

    // The app ending and starting again: a new store on the same device folder.
    void restartWithDevice()
    {
        // The store goes first because it holds a pointer to the device store, and the old device
        // store goes before a second one opens the same folder. What the new store knows can
        // therefore come only from the folder or the cloud.
        store.reset();
        device.reset();
        device = std::make_unique<KeyValueStore>(deviceFolder->path());
        store = std::make_unique<DonationStore>(*repository, device.get());
    }
    // The key under which the store keeps one account's unsent donations on the device. It has to
    // match the key DonationStore uses, or the checks on it would look in the wrong place.
    QString pendingKey() const { return QStringLiteral("crv_donations_pending__") + uid; }

    std::optional<DonationChannelSummary> storedSummary(const QString& channelId)
    {
        // Reads past TestFirestore, so neither the log nor the counters change. A missing document
        // and a failed read both give nullopt.
        const auto outcome = await(stack->firestore->get(
            cloud::CollectionPath("crvDonations").doc(uid).collection("channels").doc(channelId)));
        if (!outcome.ok() || !outcome.value->exists)
            return std::nullopt;
        return DonationChannelSummary::fromJson(outcome.value->data);
    }
    Json storedEntry(const QString& channelId, const QString& id)
    {
        const auto outcome = await(stack->firestore->get(cloud::CollectionPath("crvDonations")
                                                             .doc(uid)
                                                             .collection("channels")
                                                             .doc(channelId)
                                                             .collection("entries")
                                                             .doc(id)));
        return outcome.ok() ? outcome.value->data : Json();
    }
    QStringList storedIds(const QString& channelId)
    {
        const auto outcome = await(direct->fetchEntries(uid, channelId));
        // A failed read gives a marker rather than an empty list, so a check that no entries are
        // left cannot pass because of an error.
        return outcome.ok() ? idsOf(*outcome.value) : QStringList { "<failed>" };
    }
    // An earlier app run's recording of ch1: two Super Chats of £3.50 each.
    void storeEarlierSession()
    {
        // The summary has to agree with the entries, because later tests add to it: 2 donations of
        // £3.50 make £7.00, the last of them one second after the base.
        CLOUD_VERIFY_OK(
            await(direct->writeBatch(uid, summary("ch1", 2, 7.0, kBaseMillis + 1000, "Morning stream"),
                { superChat("old1", "Ann").channel("UCann").at(0).paid("£3.50", "GBP", 3.5),
                    superChat("old2", "Bob").channel("UCbob").at(1).paid("£3.50", "GBP", 3.5) })));
    }
    void record(const QString& channelId, const Events& events, std::optional<QString> title = std::nullopt)
    {
        // The result is ok even when the cloud write fails, since the store then keeps the events
        // for another try; tests of failing writes use this helper as well. A failed check leaves
        // only the helper, and the calling test carries on, marked as failed.
        QVERIFY(await(store->record(channelId, SharedMessage::wrap(events), std::move(title))).ok());
    }
    void signIn() { QVERIFY(await(store->loadForUser(uid)).ok()); }

private slots:
    void initTestCase()
    {
        QVERIFY2(!Emulators::firestoreHost().isEmpty(), "the emulator fixture did not run");
        QVERIFY(loadAccessRules());
        // The access rules let a user reach only their own donations, so the store works as a signed-in
        // user does.
        stack = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(stack->initialise());
        QVERIFY(wipeAll());
        // One account serves all tests; init() removes documents only, so the sign-in stays valid.
        uid = stack->signIn("google-donor", "donor@example.com");
        QVERIFY(!uid.isEmpty());
    }

    void init()
    {
        // Empties the emulator's database over its REST interface, outside the access rules, so no
        // test sees the documents of the one before.
        const auto wiped = SyncHttp::send("DELETE",
            QUrl(QStringLiteral("http://%1/emulator/v1/projects/%2/databases/(default)/documents")
                     .arg(Emulators::firestoreHost(), rulesProjectId())));
        QCOMPARE(wiped.status, 200);
        db = std::make_unique<TestFirestore>(*stack->firestore);
        repository = std::make_unique<DonationRepository>(*db);
        direct = std::make_unique<DonationRepository>(*stack->firestore);
        // Made without a device store. Tests about donations that outlive a run call
        // restartWithDevice() to get one.
        store = std::make_unique<DonationStore>(*repository);
        deviceFolder = std::make_unique<QTemporaryDir>();
    }

    void cleanup()
    {
        // Parked calls are let go and waited for before anything is destroyed. They run inside db
        // on behalf of the repository and the store, so a task that was still suspended would
        // otherwise resume into freed objects.
        db->release();
        QTRY_COMPARE_WITH_TIMEOUT(db->inFlight, 0, 20000);
        // From here on the order is the reverse of use: the store refers to the device store and
        // the repository, and the repository to db.
        store.reset();
        device.reset();
        deviceFolder.reset();
        direct.reset();
        repository.reset();
        db.reset();
    }

    // ---- the summary record ---------------------------------------------------------------------------

    void summaryJson_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");

        QTest::newRow("no title, no title key")
            << R"({"channelId":"c","donationCount":1,"membershipCount":2,"grandTotalGbp":3.5,"hasUnconverted":true,"lastAt":9})"
            << R"({"channelId":"c","donationCount":1,"membershipCount":2,"grandTotalGbp":3.5,"hasUnconverted":true,"lastAt":9})";
        // Counts and times given as fractions are cut towards zero: 2.9 becomes 2 and -3.7 becomes
        // -3. The total is written as 5.0 so that it keeps its type.
        QTest::newRow("fraction cut, whole total stays a real")
            << R"({"channelId":"c","title":"T","donationCount":2.9,"grandTotalGbp":5,"lastAt":-3.7})"
            << R"({"channelId":"c","title":"T","donationCount":2,"membershipCount":0,"grandTotalGbp":5.0,"hasUnconverted":false,"lastAt":-3})";
        // A null title counts as no title, and a key the summary does not know is dropped when it
        // is written again.
        QTest::newRow("missing and null keys take defaults")
            << R"({"title":null,"unknown":1})"
            << R"({"channelId":"","donationCount":0,"membershipCount":0,"grandTotalGbp":0.0,"hasUnconverted":false,"lastAt":0})";
        // A value of the wrong type is an error and is not replaced by a default, unlike a missing
        // one.
        QTest::newRow("text count") << R"({"donationCount":"2"})"
                                    << "FormatError";
        QTest::newRow("numeric title") << R"({"title":7})"
                                       << "FormatError";
        QTest::newRow("numeric flag") << R"({"hasUnconverted":1})"
                                      << "FormatError";
    }

    void summaryJson()
    {
        QFETCH(QString, input);
        QFETCH(QString, output);
        QString written;
        // The exception is turned into text, so readable and unreadable rows share one comparison.
        // Comparing the written text also checks the order of the keys and how the numbers are
        // written.
        try {
            written = json::dumpString(
                DonationChannelSummary::fromJson(json::parse(QStringView(input))).toJson());
        } catch (const FormatError&) {
            written = QStringLiteral("FormatError");
        }
        QCOMPARE(written, output);
    }

    void capturedAtRoundsDown_data()
    {
        // Whole milliseconds are taken downwards, not towards zero: -500 microseconds gives -1,
        // where plain integer division would give 0 and so place the event at 1970 itself.
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("capturedAt");
        QTest::newRow("epoch") << qint64(0) << qint64(0);
        QTest::newRow("fraction of a millisecond") << qint64(1'234'567) << qint64(1234);
        QTest::newRow("1.5 s before 1970") << qint64(-1'500'000) << qint64(-1500);
        QTest::newRow("half a millisecond before 1970") << qint64(-500) << qint64(-1);
    }

    void capturedAtRoundsDown()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, capturedAt);
        ChatMessage m = superChat("a", "Ann");
        m.publishedAt = Timestamp::fromMicros(micros);
        const Json entry = DonationRepository::entryJson(m);
        QCOMPARE(entry.at("capturedAt").get<qint64>(), capturedAt);
        // Both sides lose the closing brace: the entry is cut to the length of the event's JSON
        // minus one and compared with that JSON minus its last character. The added capturedAt can
        // therefore only come after the event's keys.
        QCOMPARE(json::dumpString(entry).left(json::dumpString(m.toJson()).size() - 1),
            json::dumpString(m.toJson()).chopped(1)); // the event's own JSON first, unchanged
    }

    // ---- the repository --------------------------------------------------------------------------------

    void writeBatchIsOneBatchAndMergesEntries()
    {
        // An entry written earlier holds a key the new form leaves out.
        const auto entries = cloud::CollectionPath("crvDonations")
                                 .doc(uid)
                                 .collection("channels")
                                 .doc("ch1")
                                 .collection("entries");
        CLOUD_VERIFY_OK(
            await(stack->firestore->set(entries.doc("e1"), Json { { "id", "e1" }, { "likeCount", 7 } })));

        const ChatMessage e1 = superChat("e1", "Ann").channel("UCann").at(5).paid("£1.00", "GBP", 1.0);
        const ChatMessage e2 = member("e2", "Bob", MembershipType::newMember).at(-1);
        // The later event is passed second and the earlier one first, and the log below shows the
        // entries in the order they were passed, after the summary.
        CLOUD_VERIFY_OK(
            await(repository->writeBatch(uid, summary("ch1", 1, 1.0, kBaseMillis + 5000), { e2, e1 })));

        QCOMPARE(db->commits,
            (QList<QStringList> { { "set ch1", "merge ch1/entries/e2", "merge ch1/entries/e1" } }));
        const Json storedE1 = storedEntry("ch1", "e1");
        // A plain set would have removed this key; the merge keeps what the new form does not
        // mention.
        QCOMPARE(storedE1.value("likeCount", 0), 7);
        QCOMPARE(storedE1.value("capturedAt", qint64(0)), kBaseMillis + 5000);
        QCOMPARE(storedE1.value("paidAmount", std::string()), std::string("£1.00"));
        const auto stored = storedSummary("ch1");
        QVERIFY(stored);
        QCOMPARE(*stored, summary("ch1", 1, 1.0, kBaseMillis + 5000));
        // The raw document is read because the parsed summary hides two things: whether a missing
        // title was left out or stored as null, and whether 1.0 was stored as a double or as an
        // integer.
        const auto raw = json::parse(adminGet(rulesProjectId(), "crvDonations/" + uid + "/channels/ch1"));
        QVERIFY(!raw.at("fields").contains("title"));
        QVERIFY(raw.at("fields").at("grandTotalGbp").contains("doubleValue"));
    }

    void largeWritesAreSplitWithTheSummaryLast()
    {
        // 600 entries and the summary make 601 writes, split at 500 into 500 and 101. With the
        // summary in the last batch, a failure part of the way leaves no summary that counts
        // entries which were never stored.
        CLOUD_VERIFY_OK(await(repository->writeBatch(uid, summary("ch1", 600, 600.0, 1), manyEntries(600))));
        QCOMPARE(db->commits.size(), 2);
        QCOMPARE(db->commits.at(0).size(), 500);
        QCOMPARE(db->commits.at(1).size(), 101);
        QCOMPARE(db->commits.at(1).constLast(), QStringLiteral("set ch1"));
        QVERIFY(!db->commits.at(0).contains(QStringLiteral("set ch1")));

        db->commits.clear();
        // 1000 entries fill two batches exactly, and no empty third one follows. This call writes
        // entries alone, so ch2 gets no summary.
        CLOUD_VERIFY_OK(await(repository->writeEntries(uid, "ch2", manyEntries(1000))));
        QCOMPARE(db->commits.size(), 2);
        QCOMPARE(db->commits.at(0).size(), 500);
        QCOMPARE(db->commits.at(1).size(), 500);
        QVERIFY(!storedSummary("ch2"));
        QCOMPARE(storedIds("ch2").size(), 1000);
    }

    void fetchesAreOrdered()
    {
        // Stored in an order that differs from the expected one, so the result has to come from
        // sorting by lastAt, newest first. Entries within a channel go the other way, oldest
        // first.
        CLOUD_VERIFY_OK(await(direct->writeBatch(uid, summary("older", 1, 1.0, 1000), {})));
        CLOUD_VERIFY_OK(await(direct->writeBatch(uid, summary("newest", 1, 1.0, 3000), {})));
        CLOUD_VERIFY_OK(await(direct->writeBatch(uid, summary("middle", 1, 1.0, 2000), {})));
        const auto channels = await(repository->fetchChannels(uid));
        QVERIFY(channels.ok());
        QCOMPARE(channelIdsOf(*channels.value), (QStringList { "newest", "middle", "older" }));

        CLOUD_VERIFY_OK(await(direct->writeEntries(uid, "middle",
            { superChat("late", "A").atMillis(2000), superChat("before1970", "B").atMillis(-1500),
                superChat("epoch", "C").atMillis(0) })));
        const auto entries = await(repository->fetchEntries(uid, "middle"));
        QVERIFY(entries.ok());
        QCOMPARE(idsOf(*entries.value), (QStringList { "before1970", "epoch", "late" }));
        // A time before 1970 comes back unchanged from the stored entry.
        QCOMPARE(entries.value->at(0).publishedAt, Timestamp::fromMillis(-1500));
    }

    void unreadableStoredDocumentFailsTheFetch()
    {
        const auto channels = cloud::CollectionPath("crvDonations").doc(uid).collection("channels");
        // With `lastAt`, or the ordered read would not return it at all.
        CLOUD_VERIFY_OK(await(stack->firestore->set(
            channels.doc("bad"), Json { { "donationCount", "many" }, { "lastAt", 1 } })));
        CLOUD_VERIFY_OK(await(stack->firestore->set(channels.doc("ch1").collection("entries").doc("x"),
            Json { { "id", "x" }, { "authorName", 5 }, { "capturedAt", 1 } })));
        // One document with a field of the wrong type fails the whole read. It is not skipped, so
        // a list with a gap cannot pass for a complete one.
        QCOMPARE(await(repository->fetchChannels(uid)).errorCode(), QStringLiteral("TEST_UNEXPECTED"));
        QCOMPARE(await(repository->fetchEntries(uid, "ch1")).errorCode(), QStringLiteral("TEST_UNEXPECTED"));
    }

    void deleteChannelInPages_data()
    {
        // The expected sizes of the delete batches: 1000 entries go as 400, 400 and 200, and a
        // channel without entries needs no batch.
        QTest::addColumn<int>("entries");
        QTest::addColumn<QList<int>>("pages");
        QTest::newRow("1000 entries") << 1000 << QList<int> { 400, 400, 200 };
        QTest::newRow("exactly 400") << 400 << QList<int> { 400 };
        QTest::newRow("none") << 0 << QList<int> {};
    }

    void deleteChannelInPages()
    {
        QFETCH(int, entries);
        QFETCH(QList<int>, pages);
        CLOUD_VERIFY_OK(
            await(direct->writeBatch(uid, summary("ch1", entries, entries, 1), manyEntries(entries))));
        // A second channel with an entry of its own shows at the end that only the named channel
        // is touched.
        CLOUD_VERIFY_OK(await(direct->writeBatch(uid, summary("other", 1, 1.0, 1), manyEntries(1))));

        CLOUD_VERIFY_OK(await(repository->deleteChannel(uid, "ch1")));
        QList<int> deleted;
        for (const QStringList& commit : std::as_const(db->commits)) {
            // Leaves out the final removal of the channel document, which is logged as a commit
            // too.
            if (commit.constFirst().startsWith(QStringLiteral("delete ch1/entries/")))
                deleted.append(int(commit.size()));
        }
        QCOMPARE(deleted, pages);
        // A page that comes back full is followed by another look; a short one ends the paging.
        const qsizetype looks = pages.isEmpty() || pages.constLast() == DonationRepository::kDeletePageSize
            ? pages.size() + 1
            : pages.size();
        // 1000 entries take 3 queries, since the page of 200 is short. Exactly 400 take 2, as the
        // full page is followed by an empty one, and a channel without entries takes 1.
        QCOMPARE(db->queries.size(), looks);
        // The channel document goes last. If the delete stopped among the entries, the channel
        // would still be listed and could be deleted again.
        QCOMPARE(db->commits.constLast(), QStringList { "remove ch1" });
        QVERIFY(!storedSummary("ch1"));
        QCOMPARE(storedIds("ch1"), QStringList());
        QCOMPARE(storedIds("other"), QStringList { "e0000" });
    }

    // ---- the store -------------------------------------------------------------------------------------

    void recordKeepsEachEventOnce()
    {
        signIn();
        // Signing in has already queried the channel list, which would otherwise show up in the
        // checks below.
        db->queries.clear();
        QSignalSpy changed(store.get(), &DonationStore::channelsChanged);

        // Two recordings that must leave no trace: one without a channel id, and one with nothing
        // but an ordinary text message. Neither reads, writes, notifies or fills the memory.
        record("", { superChat("sc1", "Ann").at(0) });
        record("ch1", { chat("t1", "Ann").at(0) }, QStringLiteral("Evening stream"));
        QCOMPARE(db->commits, QList<QStringList>());
        QCOMPARE(db->queries, QStringList());
        QCOMPARE(changed.count(), 0);
        QVERIFY(store->cached("ch1").isEmpty());

        const Events firstPage { chat("t1", "Ann").at(0),
            superChat("sc1", "Ann").channel("UCann").at(1).paid("£5.00", "GBP", 5.0),
            member("g1", "Bob", MembershipType::giftReceived).channel("UCbob").at(2) };
        record("ch1", firstPage, QStringLiteral("Evening stream"));
        QCOMPARE(
            db->queries, QStringList { "ch1/entries" }); // the stored entries, read before the first write
        QCOMPARE(db->commits,
            (QList<QStringList> { { "set ch1", "merge ch1/entries/sc1", "merge ch1/entries/g1" } }));
        // The received gift is stored and moves lastAt to two seconds, but it raises neither the
        // donation count nor the membership count.
        DonationChannelSummary expected = summary("ch1", 1, 5.0, kBaseMillis + 2000, "Evening stream");
        QCOMPARE(store->channels(), QList<DonationChannelSummary> { expected });
        QCOMPARE(storedSummary("ch1"), std::optional(expected));
        QCOMPARE(idsOf(store->cached("ch1")), (QStringList { "sc1", "g1" }));

        // The controller hands over the whole session every page: nothing new, nothing written.
        const int notifications = int(changed.count());
        record("ch1", firstPage, QStringLiteral("Evening stream"));
        QCOMPARE(db->commits.size(), 1);
        QCOMPARE(db->queries.size(), 1);
        QCOMPARE(changed.count(), notifications);

        // A sticker without a pound value still counts as a donation: the count goes to 2 and the
        // total stays at £5.00, and the flag says that an amount is missing from it.
        record("ch1", firstPage + Events { sticker("st1", "Cy").at(3).paid("€2,00", "EUR", std::nullopt) });
        QCOMPARE(db->commits.constLast(), (QStringList { "set ch1", "merge ch1/entries/st1" }));
        QCOMPARE(db->queries.size(), 1);
        expected.donationCount = 2;
        expected.hasUnconverted = true;
        expected.lastAt = kBaseMillis + 3000;
        QCOMPARE(storedSummary("ch1"), std::optional(expected)); // the title given before stays
        QCOMPARE(store->channels(), QList<DonationChannelSummary> { expected });
    }

    void recordCountsEarlierSessions()
    {
        storeEarlierSession();
        signIn();
        QCOMPARE(store->channels(), QList { summary("ch1", 2, 7.0, kBaseMillis + 1000, "Morning stream") });

        // Only one event is new to this run, but the summary is built on the stored entries as
        // well: 2 + 1 = 3 donations and £7.00 + £2.00 = £9.00.
        record("ch1", { superChat("new1", "Cy").channel("UCcy").at(10).paid("£2.00", "GBP", 2.0) });
        const DonationChannelSummary expected = summary("ch1", 3, 9.0, kBaseMillis + 10000, "Morning stream");
        QCOMPARE(storedSummary("ch1"), std::optional(expected));
        QCOMPARE(store->channels(), QList { expected });

        db->queries.clear();
        const auto events = await(store->loadChannel("ch1"));
        QCOMPARE(idsOf(*events.value), (QStringList { "old1", "old2", "new1" }));
        QCOMPARE(db->queries, QStringList()); // all held in memory already
    }

    void summaryWaitsUntilTheStoredEntriesAreRead()
    {
        storeEarlierSession();
        signIn();
        db->queries.clear();

        // Makes the read of the earlier entries fail, so that the store knows only this run's
        // events. The new entry is still written, but without the summary, because a total of 1
        // donation and £2.00 would replace the stored 2 and £7.00.
        db->failQueries = 1;
        // Has to be set up before the call that logs. Qt Test also fails the test if the expected
        // message does not arrive, so this checks the logging too.
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(
                R"(^\[donations\] could not read the stored donations of ch1 .*no connection)"));
        record("ch1", { superChat("new1", "Cy").channel("UCcy").at(10).paid("£2.00", "GBP", 2.0) });
        QCOMPARE(db->commits, QList<QStringList> { { "merge ch1/entries/new1" } });
        const DonationChannelSummary before = summary("ch1", 2, 7.0, kBaseMillis + 1000, "Morning stream");
        QCOMPARE(storedSummary("ch1"), std::optional(before));
        QCOMPARE(store->channels(), QList { before }); // not replaced by this run's smaller totals
        QCOMPARE(storedIds("ch1"), (QStringList { "old1", "old2", "new1" }));

        record("ch1",
            { superChat("new1", "Cy").channel("UCcy").at(10).paid("£2.00", "GBP", 2.0),
                superChat("new2", "Cy").channel("UCcy").at(11).paid("£1.00", "GBP", 1.0) });
        // The second recording tries the failed read again, and this time it succeeds.
        QCOMPARE(db->queries, (QStringList { "ch1/entries", "ch1/entries" }));
        QCOMPARE(db->commits.constLast(), (QStringList { "set ch1", "merge ch1/entries/new2" }));
        // Now all four entries count: £3.50 + £3.50 + £2.00 + £1.00 = £10.00. Only new2 is written
        // with the summary, since new1 was stored the first time.
        const DonationChannelSummary after = summary("ch1", 4, 10.0, kBaseMillis + 11000, "Morning stream");
        QCOMPARE(storedSummary("ch1"), std::optional(after));
        QCOMPARE(store->channels(), QList { after });
        QCOMPARE(idsOf(store->cached("ch1")), (QStringList { "old1", "old2", "new1", "new2" }));
    }

    void failedWriteGoesWithTheNextRecord()
    {
        signIn();
        const Events page { superChat("sc1", "Ann").channel("UCann").at(1).paid("£5.00", "GBP", 5.0) };

        db->failCommits = 1;
        QTest::ignoreMessage(QtDebugMsg,
            QRegularExpression(
                R"(^\[donations\] could not write 1 donation\(s\) of ch1 - kept for the next recording: .*no connection)"));
        record("ch1", page);
        QCOMPARE(db->commits.size(), 1);
        QVERIFY(!storedSummary("ch1"));
        // The donation counts in memory at once although the cloud does not have it yet.
        QCOMPARE(store->channels(), QList { summary("ch1", 1, 5.0, kBaseMillis + 1000) });

        // The next poll brings nothing new; the waiting event is written now.
        record("ch1", page);
        QCOMPARE(db->commits.size(), 2);
        QCOMPARE(db->commits.constLast(), (QStringList { "set ch1", "merge ch1/entries/sc1" }));
        QCOMPARE(storedSummary("ch1"), std::optional(summary("ch1", 1, 5.0, kBaseMillis + 1000)));
        QCOMPARE(storedIds("ch1"), QStringList { "sc1" });

        // Once the waiting event has been written, the same page causes no further commit.
        record("ch1", page);
        QCOMPARE(db->commits.size(), 2);
    }

    void unsentDonationsGoWithTheNextStart_data()
    {
        QTest::addColumn<bool>("signOutWhileWriting");
        QTest::newRow("the write failed") << false;
        QTest::newRow("signed out while it was on its way") << true;
    }

    void unsentDonationsGoWithTheNextStart()
    {
        QFETCH(bool, signOutWhileWriting);
        restartWithDevice();
        signIn();
        const Events page { superChat("sc1", "Ann").channel("UCann").at(1).paid("£5.00", "GBP", 5.0) };
        // Both rows lose this one commit. In the sign-out row it is first held, so that the user
        // can leave while it is on its way, and it fails only on release.
        db->failCommits = 1;
        if (signOutWhileWriting) {
            db->holdCommits = true;
            auto writing
                = start(store->record("ch1", SharedMessage::wrap(page), QStringLiteral("Evening stream")));
            QTRY_COMPARE(db->held, 1);
            store->clearForSignedOut();
            db->release();
            QTRY_VERIFY(writing.done());
        } else {
            QTest::ignoreMessage(
                QtDebugMsg, QRegularExpression(R"(^\[donations\] could not write 1 donation\(s\) of ch1)"));
            record("ch1", page, QStringLiteral("Evening stream"));
        }
        QVERIFY(!storedSummary("ch1"));
        // With the write lost, the device folder is the only place that still has the donation,
        // also after signing out.
        QVERIFY(device->contains(pendingKey()));

        restartWithDevice();
        // Loading the user sends what the folder kept for that account. The title given with the
        // failed recording has to be kept with it, since the cloud never received it.
        signIn();
        const DonationChannelSummary expected = summary("ch1", 1, 5.0, kBaseMillis + 1000, "Evening stream");
        QCOMPARE(storedSummary("ch1"), std::optional(expected));
        QCOMPARE(storedIds("ch1"), QStringList { "sc1" });
        QCOMPARE(store->channels(), QList { expected });
        // Removed only now that the write has succeeded; if the key stayed, each later start would
        // send the donations again.
        QVERIFY(!device->contains(pendingKey()));

        // Sent once: a later start has nothing left to send.
        const qsizetype commits = db->commits.size();
        restartWithDevice();
        signIn();
        QCOMPARE(db->commits.size(), commits);
        QCOMPARE(store->channels(), QList { expected });
    }

    void writesAndDeletesOfAChannelTakeTurns()
    {
        signIn();
        record("ch1", { superChat("sc0", "Ann").channel("UCann").at(0).paid("£1.00", "GBP", 1.0) });

        // A delete while a write of the channel is on its way starts only once that write is done, so
        // the write cannot bring the channel back.
        db->holdCommits = true;
        auto writing = start(store->record("ch1",
            SharedMessage::wrap({ superChat("sc1", "Ann").channel("UCann").at(1).paid("£1.00", "GBP", 1.0) }),
            std::nullopt));
        QTRY_COMPARE(db->held, 1);
        db->queries.clear();
        auto deleting = start(store->deleteChannel("ch1"));
        // The list and the memory forget the channel at once, although the stored documents are
        // still waiting for the write to finish.
        QVERIFY(store->channels().isEmpty());
        QVERIFY(store->cached("ch1").isEmpty());
        // No query yet means that the delete has not started to look for entries. Had it read them
        // now, it would have missed the entry still on its way.
        QCOMPARE(db->queries, QStringList());
        db->release();
        QTRY_VERIFY(writing.done() && deleting.done());
        QVERIFY(!storedSummary("ch1"));
        QCOMPARE(storedIds("ch1"), QStringList());

        // A recording while the delete is on its way is written after it: the stored channel then holds
        // the new event alone.
        record("ch2", { superChat("old", "Ann").channel("UCann").at(2).paid("£3.00", "GBP", 3.0) });
        db->queries.clear();
        // Holds the delete at its first look for entries, so that the recording below arrives in
        // the middle of it.
        db->holdQueries = true;
        auto deletingAgain = start(store->deleteChannel("ch2"));
        QTRY_COMPARE(db->held, 1);
        auto recording = start(store->record("ch2",
            SharedMessage::wrap({ superChat("new", "Bob").channel("UCbob").at(3).paid("£2.00", "GBP", 2.0) }),
            std::nullopt));
        // This one query belongs to the delete; the recording has not started a read of its own,
        // which could have returned entries about to be deleted.
        QCOMPARE(db->queries, QStringList { "ch2/entries" });
        db->release();
        QTRY_VERIFY(deletingAgain.done() && recording.done());
        QCOMPARE(storedIds("ch2"), QStringList { "new" });
        // The old £3.00 is in neither the entries nor the summary, so the recording did not count
        // from what was there before the delete.
        QCOMPARE(storedSummary("ch2"), std::optional(summary("ch2", 1, 2.0, kBaseMillis + 3000)));
    }

    void eventThatCannotBeADocumentStaysInMemory()
    {
        signIn();
        // Written with the others it would fail every batch, and so keep every later event from the cloud.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(R"(^\[donations\] event not stored)"));
        // A slash separates the parts of a document path, so the id "a/b" cannot name one
        // document.
        record("ch1",
            { superChat("a/b", "Ann").at(1).paid("£1.00", "GBP", 1.0),
                superChat("ok", "Bob").at(2).paid("£2.00", "GBP", 2.0) });
        QCOMPARE(db->commits, (QList<QStringList> { { "set ch1", "merge ch1/entries/ok" } }));
        QCOMPARE(idsOf(store->cached("ch1")), (QStringList { "a/b", "ok" }));
        // The event that was left out is not tried again with the next write, so only the new one
        // goes along.
        record("ch1", { superChat("ok2", "Bob").at(3) });
        QCOMPARE(db->commits.constLast(), (QStringList { "set ch1", "merge ch1/entries/ok2" }));
    }

    void overlappingRecordsWriteInTurn()
    {
        signIn();
        // Gets the one read of the stored entries out of the way, so that the next recording goes
        // straight to its commit.
        record("ch1", { superChat("sc0", "Ann").channel("UCann").at(0).paid("£1.00", "GBP", 1.0) });
        db->commits.clear();

        db->holdCommits = true;
        const QList<SharedMessage> first = SharedMessage::wrap(
            { superChat("sc1", "Ann").channel("UCann").at(1).paid("£1.00", "GBP", 1.0) });
        auto running = start(store->record("ch1", first, std::nullopt));
        QTRY_COMPARE(db->held, 1);
        // The waiting write holds no share of the session's list: the session's next page would otherwise
        // copy every donation in it.
        QVERIFY(first.isDetached());
        // A poll while the write is on its way: taken along by that write once it is done.
        const auto second = start(store->record("ch1",
            first
                + SharedMessage::wrap(
                    { superChat("sc2", "Bob").channel("UCbob").at(2).paid("£2.00", "GBP", 2.0) }),
            std::nullopt));
        // The second call leaves its event with the running write and returns without waiting for
        // it, so no second commit is under way at the same time.
        QVERIFY(second.done());
        QCOMPARE(db->commits.size(), 1);

        db->release();
        QTRY_VERIFY(running.done());
        QCOMPARE(db->commits,
            (QList<QStringList> {
                { "set ch1", "merge ch1/entries/sc1" }, { "set ch1", "merge ch1/entries/sc2" } }));
        // All three events count after the second commit: £1.00 + £1.00 + £2.00 = £4.00.
        QCOMPARE(storedSummary("ch1"), std::optional(summary("ch1", 3, 4.0, kBaseMillis + 2000)));
    }

    void signedOutKeepsEventsForThisRunOnly()
    {
        // Stored before the store knows any user, to show that it does not look in the cloud until
        // someone signs in.
        CLOUD_VERIFY_OK(await(direct->writeBatch(uid, summary("stored", 1, 1.0, 5), {})));
        record("ch1", { superChat("sc1", "Ann").channel("UCann").at(1).paid("£5.00", "GBP", 5.0) });
        QCOMPARE(idsOf(store->cached("ch1")), QStringList { "sc1" });
        QCOMPARE(idsOf(*await(store->loadChannel("ch1")).value), QStringList { "sc1" });
        QCOMPARE(channelIdsOf(store->channels()), QStringList { "ch1" });
        QCOMPARE(await(store->loadChannel("ch2")).value->size(), 0);
        QCOMPARE(db->commits, QList<QStringList>());
        QCOMPARE(db->queries, QStringList());

        // Signing in replaces what was in memory with the account's own channels. Events recorded
        // while signed out are dropped and not written to that account.
        signIn();
        QVERIFY(store->cached("ch1").isEmpty());
        QCOMPARE(channelIdsOf(store->channels()), QStringList { "stored" });
    }

    void answersForAnAccountNoLongerSignedInAreDropped()
    {
        CLOUD_VERIFY_OK(
            await(direct->writeBatch(uid, summary("ch1", 1, 1.0, 5), { superChat("sc1", "Ann").at(0) })));

        db->holdQueries = true;
        auto loading = start(store->loadForUser(uid));
        QTRY_COMPARE(db->held, 1);
        // The user leaves while the answer is held. When it arrives it belongs to an account that
        // is no longer current, so it must not fill the list.
        store->clearForSignedOut();
        db->release();
        QTRY_VERIFY(loading.done());
        QCOMPARE(store->channels(), QList<DonationChannelSummary>());
        QCOMPARE(store->uid(), std::nullopt);

        signIn();
        db->holdQueries = true;
        auto reading = start(store->loadChannel("ch1"));
        QTRY_COMPARE(db->held, 1);
        store->clearForSignedOut();
        db->release();
        QTRY_VERIFY(reading.done());
        // The call still finishes, with an empty list, so whoever waits for it is not left
        // hanging.
        QVERIFY(reading.value->value().isEmpty());
        QVERIFY(store->cached("ch1").isEmpty());

        // A write under way when the user signs out lands in that user's documents and nowhere in memory.
        signIn();
        db->holdCommits = true;
        auto writing = start(
            store->record("ch1", SharedMessage::wrap({ superChat("sc2", "Ann").at(1) }), std::nullopt));
        QTRY_COMPARE(db->held, 1);
        store->clearForSignedOut();
        db->release();
        QTRY_VERIFY(writing.done());
        QCOMPARE(store->channels(), QList<DonationChannelSummary>());
        QVERIFY(store->cached("ch1").isEmpty());
        // The write was already addressed to the first user's documents, so it completes there.
        // Nothing is lost, and nothing shows for the signed-out store.
        QCOMPARE(storedIds("ch1"), (QStringList { "sc1", "sc2" }));
    }

    void summaryTitlesAndOrder()
    {
        signIn();
        // No title is given, so the summary has none, and it is not filled in with the channel id.
        record("B", { superChat("b1", "Ann").atMillis(2000) });
        QCOMPARE(store->channels().constFirst().title, std::nullopt);
        record("A", { superChat("a1", "Ann").atMillis(1000) });
        QCOMPARE(channelIdsOf(store->channels()), (QStringList { "B", "A" }));

        record("C", { superChat("c1", "Ann").atMillis(-5000) }, QStringLiteral("Evening stream"));
        // The summary takes 0 where the event lies at -5000, which also puts this channel last in
        // the list.
        QCOMPARE(store->channels().constLast().lastAt, 0); // before 1970 counts as 0
        QCOMPARE(
            store->channels().constLast().title, std::optional<QString>(QStringLiteral("Evening stream")));

        // A later store, in a later run: the title comes from the stored summary.
        DonationStore later(*repository);
        // A second store on the same repository starts with an empty memory, so whatever it knows
        // of channel C has to come from the cloud.
        QVERIFY(await(later.loadForUser(uid)).ok());
        QVERIFY(await(
            later.record("C", SharedMessage::wrap({ superChat("c2", "Ann").atMillis(3000) }), std::nullopt))
                    .ok());
        // Neither event of C carries an amount, so 2 donations add up to 0.0 with the unconverted
        // flag set. The new time of 3000 moves C ahead of B at 2000.
        DonationChannelSummary expected = summary("C", 2, 0.0, 3000, "Evening stream");
        expected.hasUnconverted = true;
        QCOMPARE(later.channels().constFirst(), expected);
        QCOMPARE(storedSummary("C")->title, std::optional<QString>(QStringLiteral("Evening stream")));
        // This second store is local and ends with the test, before cleanup() waits, so its calls
        // have to be finished here.
        QTRY_COMPARE(db->inFlight, 0);
    }

    void loadChannelReadsOnceAndAgainAfterAFailure()
    {
        storeEarlierSession();
        signIn();
        db->queries.clear();

        db->failQueries = 1;
        // A failed read gives an empty list, not an error, and does not mark the channel as read,
        // so the next call asks again.
        QCOMPARE(await(store->loadChannel("ch1")).value->size(), 0);
        QVERIFY(store->cached("ch1").isEmpty());
        QCOMPARE(idsOf(*await(store->loadChannel("ch1")).value), (QStringList { "old1", "old2" }));
        QCOMPARE(idsOf(store->cached("ch1")), (QStringList { "old1", "old2" }));
        QCOMPARE(idsOf(*await(store->loadChannel("ch1")).value), (QStringList { "old1", "old2" }));
        // Three calls but two queries: the failed one and the one that succeeded. The third call
        // was answered from memory.
        QCOMPARE(db->queries.size(), 2);

        // With the channel read, a new event needs no second read and updates the summary.
        record("ch1", { superChat("new1", "Cy").at(9).paid("£1.00", "GBP", 1.0) });
        QCOMPARE(db->queries.size(), 2);
        QCOMPARE(storedSummary("ch1")->donationCount, 3);
    }

    void deleteChannelForgetsItEverywhere()
    {
        signIn();
        record("ch1", { superChat("sc1", "Ann").at(1) });
        record("ch2", { superChat("sc2", "Ann").at(2) });
        QVERIFY(await(store->deleteChannel("ch1")).ok());
        QCOMPARE(channelIdsOf(store->channels()), QStringList { "ch2" });
        QVERIFY(store->cached("ch1").isEmpty());
        QVERIFY(!storedSummary("ch1"));
        QCOMPARE(storedIds("ch1"), QStringList());
        QVERIFY(storedSummary("ch2"));

        db->queries.clear();
        // A channel the store does not list is still deleted in the cloud: one look that finds no
        // entries, then the removal of the document itself.
        QVERIFY(await(store->deleteChannel("never-listed")).ok());
        QCOMPARE(db->queries, QStringList { "never-listed/entries" });
        QCOMPARE(db->commits.constLast(), QStringList { "remove never-listed" });
    }

    // ---- the chat session records through the store ----------------------------------------------------

    void chatSessionRecordsThroughTheStore()
    {
        storeEarlierSession();
        signIn();

        // These objects are declared before the controller, which refers to them, so they are
        // destroyed after it.
        ManualClock clock;
        FakeBackend backend;
        NoAuthorMemory authors;
        backend.resolution.liveChatId = QStringLiteral("chat1");
        backend.resolution.videoId = QStringLiteral("vid1");
        backend.resolution.title = QStringLiteral("Live title");
        backend.resolution.channelId = QStringLiteral("ch1");
        ChatPage first;
        first.messages = { chat("t1", "Ann").at(20),
            superChat("sc1", "Dee").channel("UCdee").at(21).paid("£4.00", "GBP", 4.0) };
        first.nextCursor = QStringLiteral("c1");
        first.pollingInterval = 1000ms;
        // The second page repeats the first and adds the membership, so the events already
        // recorded arrive again and must not be counted twice.
        ChatPage second = first;
        second.messages.append(member("m1", "Dee", MembershipType::newMember).channel("UCdee").at(22));
        backend.pages = { first, second };

        ChatController controller(backend, authors, store.get(), clock);
        QCoro::waitFor(controller.connect(QStringLiteral("vid1")));
        // The two earlier donations and the new one make 3, and £7.00 + £4.00 = £11.00. The live
        // title replaces "Morning stream". The check is repeated until it holds, because the
        // recording goes on after connect() has returned.
        QTRY_COMPARE(
            storedSummary("ch1"), std::optional(summary("ch1", 3, 11.0, kBaseMillis + 21000, "Live title")));
        QCOMPARE(idsOf(controller.donations()), (QStringList { "old1", "old2", "sc1" }));

        // The next poll waits for the page's interval of 1000 ms on the manual clock, so the
        // second page is fetched only when the test moves the time.
        clock.advance(1000ms);
        QTRY_COMPARE(storedIds("ch1"), (QStringList { "old1", "old2", "sc1", "m1" }));
        QTRY_COMPARE(storedSummary("ch1")->membershipCount, 1);
        QCOMPARE(store->channels().constFirst().title, std::optional<QString>(QStringLiteral("Live title")));
        // Ends the session while the backend, the clock and the store are all still there.
        controller.dispose();
    }
};

QTEST_GUILESS_MAIN(TstDonationStore)
#include "tst_donation_store.moc"
