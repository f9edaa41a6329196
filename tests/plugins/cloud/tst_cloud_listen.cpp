/*
 * Checks how document and query listeners get their snapshots: the bookkeeping of the Listen
 * stream by hand-made messages, live streams against the Firestore emulator, and polling against a
 * fake HTTP/1.1 server. In the live tests one stack writes straight to the emulator while a second
 * one, signed in as the same user, listens through a TCP proxy, so the proxy can count or cut the
 * listening traffic without touching the writer. Recorders collect the signals, and the tests wait
 * for their lists to reach a length, which keeps the event loop running. The proxy and the stacks
 * are rebuilt around every test function, and the proxy has to listen before the stack behind it
 * is initialised.
 */
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_firestore/listen_stream.h"
#include "plugins/cloud_firestore/watch_targets.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/plugins/cloud/tcp_proxy.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_http_server.h"

#include "google/firestore/v1/firestore.pb.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

using namespace corvalis;
using namespace corvalis::cloud;
using namespace corvalis::testing;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace v1 = google::firestore::v1;
using rest::ListenStream;
using rest::WatchTargets;
using NamedValues = QList<QPair<QString, Json>>;

namespace {

// Records what a listener signals.
template <typename Snapshot> struct Recorder {
    // In order of arrival: index 0 is the first state reported, and the size tells how often the
    // listener signalled.
    QList<Snapshot> snapshots;
    QList<CloudError> errors;

    // The lambdas hold this and the connections have no context object, so they last as long as
    // the listener. A recorder must therefore keep its address and must not die while its listener
    // can still signal. The listener is returned so that it can be created and followed in one
    // expression.
    template <typename Listener> Listener* follow(Listener* listener)
    {
        QObject::connect(listener, &Listener::snapshot, [this](const Snapshot& s) { snapshots.append(s); });
        QObject::connect(
            listener, &SnapshotListener::error, [this](const CloudError& e) { errors.append(e); });
        return listener;
    }
};

// Reconnecting waits out the stream's pauses and the channel's own; generous, never a fixed wait.
constexpr int kResumeMs = 30000;

// WatchTargets gets this same root in the bookkeeping tests, so the names built by nameOf() fall
// under the database it tracks.
const QString kRoot = QStringLiteral("projects/demo-unit/databases/(default)/documents");

// The full resource name the protocol uses: "c/d" becomes
// "projects/demo-unit/databases/(default)/documents/c/d".
std::string nameOf(const QString& path) { return (kRoot + QLatin1Char('/') + path).toStdString(); }

// An empty token and a false readTime leave their fields unset, so a message can be CURRENT with a
// token and still not mark a consistent point.
v1::ListenResponse targetChange(v1::TargetChange::TargetChangeType type, std::vector<int> ids,
    const std::string& token = {}, bool readTime = false)
{
    v1::ListenResponse response;
    v1::TargetChange* change = response.mutable_target_change();
    change->set_target_change_type(type);
    for (int id : ids)
        change->add_target_ids(id);
    if (!token.empty())
        change->set_resume_token(token);
    // The value is arbitrary here, no test reads it back; what counts is that the field is
    // present.
    if (readTime)
        change->mutable_read_time()->set_seconds(1700000000);
    return response;
}

// The consistent point of every target.
v1::ListenResponse consistent(const std::string& token = {})
{
    // In the Listen protocol an empty list of target ids means all targets, and NO_CHANGE with a
    // read time says that they have all caught up to that time.
    return targetChange(v1::TargetChange::NO_CHANGE, {}, token, true);
}

// Names a single target, so a document that two targets watch has to be sent once for each of
// them.
v1::ListenResponse changed(const QString& path, int target, std::int64_t n)
{
    v1::ListenResponse response;
    v1::DocumentChange* change = response.mutable_document_change();
    change->mutable_document()->set_name(nameOf(path));
    (*change->mutable_document()->mutable_fields())["n"].set_integer_value(n);
    change->add_target_ids(target);
    return response;
}

// The counterpart of changed(), again for one target: the others keep the document until they get
// their own message.
v1::ListenResponse deleted(const QString& path, int target)
{
    v1::ListenResponse response;
    response.mutable_document_delete()->set_document(nameOf(path));
    response.mutable_document_delete()->add_removed_target_ids(target);
    return response;
}

// Joins the events of all messages and loses which message caused which. To show that nothing is
// signalled before a given message, feed that message in a call of its own.
std::vector<WatchTargets::Event> feed(
    WatchTargets& targets, std::initializer_list<v1::ListenResponse> responses)
{
    std::vector<WatchTargets::Event> events;
    for (const auto& response : responses) {
        auto more = targets.apply(response, nullptr);
        events.insert(events.end(), more.begin(), more.end());
    }
    return events;
}

// Keeps the order of the snapshot, so comparing the result checks the sorting as well as the
// members.
QStringList idsOf(const QuerySnapshot& snapshot)
{
    QStringList ids;
    for (const auto& document : snapshot.documents)
        ids << document.id();
    return ids;
}

} // namespace

// Test data travels in QVariant, so these types must be declared before the first addColumn or
// QFETCH that uses them. NamedValues has to be an alias, as the comma in its pair type would split
// the macro's argument.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(QList<Query::Order>)
Q_DECLARE_METATYPE(NamedValues)

class TestCloudListen : public QObject {
    Q_OBJECT

    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<CloudStack> alice; // writes straight to the emulator
    std::unique_ptr<CloudStack> aliceOther; // listens through the proxy
    // A different user, whom the access rules keep from reading what belongs to alice.
    std::unique_ptr<CloudStack> bob;
    QString aliceUid;
    QString bobUid;

    DocumentPath userData(const QString& uid) const { return CollectionPath("crvUserData").doc(uid); }
    CollectionPath channels(const QString& uid) const
    {
        return CollectionPath("crvDonations").doc(uid).collection("channels");
    }
    // Dereferences without a check; the tests call it only once a listener has been started on the
    // stack.
    ListenStream& stream(CloudStack& stack) { return *stack.firestore->listenStream(); }

private slots:
    // A failure here makes Qt Test skip all the test functions, so a missing emulator is reported
    // once instead of by every test.
    void initTestCase()
    {
        QVERIFY2(!Emulators::firestoreHost().isEmpty(), "the emulator fixture did not run");
        QVERIFY(loadAccessRules());
    }

    // Qt Test also runs this before each data row and before the tests that need no service, so
    // those depend on the emulators as well.
    void init()
    {
        QVERIFY2(wipeAll(), "the emulators did not answer the wipe");
        // Expects host and port with a single colon between them: "localhost:8080" gives
        // "localhost" and 8080.
        const QStringList emulator = Emulators::firestoreHost().split(QLatin1Char(':'));
        proxy = std::make_unique<TcpProxy>(emulator[0], quint16(emulator[1].toUInt()));
        QVERIFY(proxy->listen());
        // Each stack has a secure store of its own, so the stacks share no stored session and
        // behave like separate devices.
        alice = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        aliceOther = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        bob = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice->initialise());
        // Only Firestore traffic takes the proxy. Sign-in goes directly to the auth emulator, so
        // it neither adds to the proxy's counts nor fails when the proxy is cut.
        QVERIFY(aliceOther->initialise(rest::CloudEndpoints::with(proxy->hostPort(), Emulators::authHost())));
        QVERIFY(bob->initialise());
        aliceUid = alice->signIn("google-alice", "alice@example.com");
        QVERIFY(!aliceUid.isEmpty());
        // Both stacks must end up with the same uid, or the listening one would watch documents
        // that the writing one never touches.
        QCOMPARE(aliceOther->signIn("google-alice", "alice@example.com"), aliceUid);
        bobUid = bob->signIn("google-bob", "bob@example.com");
        QVERIFY(!bobUid.isEmpty());
    }

    void cleanup()
    {
        // The proxy goes last, so that it is still there while the stack connected through it is
        // taken down.
        alice.reset();
        aliceOther.reset();
        bob.reset();
        proxy.reset();
        // The stacks' requests still in flight end from the event loop (a cancellation, a dropped
        // connection).
        QTest::qWait(100);
    }

    // ---- the stream's bookkeeping, no service involved ----------------------------------------------------

    void queryResultOrder_data()
    {
        QTest::addColumn<QList<Query::Order>>("orders");
        QTest::addColumn<NamedValues>("documents"); // id, value of "v"
        QTest::addColumn<QStringList>("expected");
        const auto asc = Query::Direction::Ascending;
        const auto desc = Query::Direction::Descending;
        // Names compare by character code, not by language rules, so the capital "B" comes before
        // "a".
        QTest::newRow("by name when unordered")
            << QList<Query::Order> {} << NamedValues { { "b", 1 }, { "a", 2 }, { "B", 3 } }
            << QStringList { "B", "a", "b" };
        // The integer 2 and the real 2.5 compare by value. The tied "b" and "a" are given in the
        // wrong order, so a comparison that ignores names would leave them that way and fail.
        QTest::newRow("integers and reals together, ties by name")
            << QList<Query::Order> { { "v", asc } }
            << NamedValues { { "c", 2.5 }, { "b", 2 }, { "a", 2 }, { "d", -1 } }
            << QStringList { "d", "a", "b", "c" };
        // The tie break follows the direction of the last order: "b" comes before "a", the reverse
        // of how they are given.
        QTest::newRow("descending, ties by name descending")
            << QList<Query::Order> { { "v", desc } } << NamedValues { { "a", 1 }, { "b", 1 }, { "c", 9 } }
            << QStringList { "c", "b", "a" };
        // Values of different types sort by type first: null, boolean, number, time stamp, string,
        // array.
        QTest::newRow("types in the database's order")
            << QList<Query::Order> { { "v", asc } }
            << NamedValues { { "text", "x" }, { "time", FieldValue::timestamp("2024-01-01T00:00:00Z") },
                   { "number", 5 }, { "flag", true }, { "none", nullptr }, { "list", Json::array({ 1 }) } }
            << QStringList { "none", "flag", "number", "time", "text", "list" };
        // Comparing the texts would go wrong here: "." sorts before "Z", which would put
        // 00.000001Z and 00.5Z ahead of 00Z.
        QTest::newRow("time stamps with fractions of any length")
            << QList<Query::Order> { { "v", asc } }
            << NamedValues { { "late", FieldValue::timestamp("2024-01-01T00:00:01Z") },
                   { "half", FieldValue::timestamp("2024-01-01T00:00:00.5Z") },
                   { "whole", FieldValue::timestamp("2024-01-01T00:00:00Z") },
                   { "tiny", FieldValue::timestamp("2024-01-01T00:00:00.000001Z") } }
            << QStringList { "whole", "tiny", "half", "late" };
    }

    void queryResultOrder()
    {
        QFETCH(QList<Query::Order>, orders);
        QFETCH(NamedValues, documents);
        QFETCH(QStringList, expected);
        Query query(CollectionPath("c"));
        // orderBy() returns the extended query, so the result has to be assigned back for the
        // orders to add up.
        for (const auto& order : orders)
            query = query.orderBy(order.field, order.direction);
        QList<DocumentSnapshot> snapshots;
        for (const auto& [id, value] : documents) {
            DocumentSnapshot snapshot(CollectionPath("c").doc(id));
            snapshot.exists = true;
            snapshot.data["v"] = value;
            snapshots.append(snapshot);
        }
        // A stable sort keeps documents that compare equal in their given order, so a missing tie
        // break gives the same wrong result on every run.
        std::stable_sort(
            snapshots.begin(), snapshots.end(), [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                return WatchTargets::before(query, a, b);
            });
        QStringList ids;
        for (const auto& snapshot : snapshots)
            ids << snapshot.id();
        QCOMPARE(ids, expected);
    }

    // Follows a document target and a query target that both cover c/d through a first load, an
    // unfinished change and a broken stream. Events and resume tokens may move forward only at
    // points where the targets are consistent.
    void changesCountOnlyAtConsistentPoints()
    {
        WatchTargets targets(kRoot);
        const int doc = targets.addDocument(CollectionPath("c").doc("d"));
        const int query = targets.addQuery(Query(CollectionPath("c")));
        // A new target has no token yet, so its request asks for the whole state.
        QVERIFY(targets.addRequest(doc).add_target().resume_token().empty());

        // Nothing is signalled before the targets are current and the stream marks a consistent point.
        auto events = feed(targets,
            { targetChange(v1::TargetChange::ADD, { doc, query }), changed("c/d", doc, 1),
                changed("c/d", query, 1), changed("c/e", query, 2),
                targetChange(v1::TargetChange::CURRENT, { doc, query }, "t1") });
        QVERIFY(events.empty());
        events = feed(targets, { consistent("t2") });
        // One event for each target, in the order in which the targets were added, although the
        // query received two documents.
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(events[0].document && events[0].document->exists);
        QCOMPARE(events[0].document->data["n"].get<int>(), 1);
        QCOMPARE(idsOf(*events[1].query), QStringList({ "d", "e" }));
        // The token of the consistent point has replaced the "t1" that came with CURRENT, and the
        // next request for the target carries it.
        QCOMPARE(targets.addRequest(doc).add_target().resume_token(), std::string("t2"));

        // A consistent point with nothing new signals nothing; a change after it only once it is marked.
        QVERIFY(feed(targets, { consistent("t3") }).empty());
        QVERIFY(feed(targets, { deleted("c/d", doc), deleted("c/d", query) }).empty());
        // The two deletions are only pending, so the token stays at "t3". Had it moved on, a new
        // stream would start after them and they would be lost.
        QCOMPARE(targets.resumeToken(doc), std::string("t3"));

        // The stream breaks before the point: the half-seen deletion is dropped and comes again on the new
        // stream, from the last consistent state.
        targets.restart();
        QVERIFY(feed(targets, { consistent("t4") }).empty()); // not current yet
        // The closing point has no token of its own, so "t5" from the CURRENT message is the one
        // that remains.
        events = feed(targets,
            { targetChange(v1::TargetChange::CURRENT, { doc, query }, "t5"), deleted("c/d", doc),
                deleted("c/d", query), consistent() });
        QCOMPARE(events.size(), std::size_t(2));
        QVERIFY(!events[0].document->exists);
        QCOMPARE(idsOf(*events[1].query), QStringList({ "e" }));
        QCOMPARE(targets.resumeToken(query), std::string("t5"));
    }

    // A reset empties what is known of the target. Of c/a and c/b only c/b is sent again, so the
    // next consistent point reports a result without c/a although no deletion was ever received.
    void resetDropsWhatIsNotSentAgainAndRemovalReportsTheCause()
    {
        WatchTargets targets(kRoot);
        const int query = targets.addQuery(Query(CollectionPath("c")));
        feed(targets,
            { changed("c/a", query, 1), changed("c/b", query, 2),
                targetChange(v1::TargetChange::CURRENT, { query }), consistent("t1") });
        auto events = feed(targets,
            { targetChange(v1::TargetChange::RESET, { query }), changed("c/b", query, 2),
                targetChange(v1::TargetChange::CURRENT, { query }), consistent("t2") });
        QCOMPARE(events.size(), std::size_t(1));
        QCOMPARE(idsOf(*events[0].query), QStringList({ "b" }));

        // A removal with a cause ends the target. Its error is reported at once, without waiting
        // for a consistent point, and the target is forgotten.
        v1::ListenResponse removal = targetChange(v1::TargetChange::REMOVE, { query });
        removal.mutable_target_change()->mutable_cause()->set_code(7);
        removal.mutable_target_change()->mutable_cause()->set_message("Missing or insufficient permissions.");
        events = feed(targets, { removal });
        QCOMPARE(events.size(), std::size_t(1));
        // Code 7 turns into kPermissionDenied with HTTP status 403, while the message passes
        // through unchanged.
        QCOMPARE(events[0].error->code(), QString::fromLatin1(errc::kPermissionDenied));
        QCOMPARE(events[0].error->message(), QStringLiteral("Missing or insufficient permissions."));
        QCOMPARE(events[0].error->httpStatus(), 403);
        QVERIFY(targets.isEmpty());
    }

    // ---- against the emulator -----------------------------------------------------------------------------

    void writeReachesAnotherDeviceWithoutARequest()
    {
        // Has to be set before the listener starts. Qt Test fails the test if the announced
        // message does not appear, so this also proves that the stream was chosen over polling.
        QTest::ignoreMessage(QtInfoMsg,
            qPrintable(
                QStringLiteral("[firestore] listeners stream over the Listen call at ") + proxy->hostPort()));
        QObject owner;
        Recorder<DocumentSnapshot> seen;
        seen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        QTRY_COMPARE(seen.snapshots.size(), 1);
        // A missing document is a state too: the listener reports it at once with exists false.
        QVERIFY(!seen.snapshots[0].exists);
        // Reset after the first snapshot, so the counts below cover only what the write causes.
        proxy->resetCounts();

        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid),
            { { "crv_watch_lists", { { "json", "[]" }, { "lastModified", 7 } } } }, SetMode::Merge)));
        QTRY_COMPARE(seen.snapshots.size(), 2);
        QCOMPARE(seen.snapshots[1].data["crv_watch_lists"]["lastModified"].get<int>(), 7);
        QCOMPARE(proxy->http1Requests(), 0);
        QCOMPARE(proxy->http2Connections(), 0); // the one it had
        QCOMPARE(stream(*aliceOther).callsOpened(), 1);
        QVERIFY(seen.errors.isEmpty());
    }

    // Nine document listeners and one query over the same collection make the ten.
    void tenListenersShareOneStream()
    {
        proxy->resetCounts();
        QObject owner;
        // Held by pointer, because the connections point to the recorders and a growing vector
        // would move them.
        std::vector<std::unique_ptr<Recorder<DocumentSnapshot>>> documents;
        for (int i = 0; i < 9; ++i) {
            documents.push_back(std::make_unique<Recorder<DocumentSnapshot>>());
            documents.back()->follow(aliceOther->firestore->listenDocument(
                channels(aliceUid).doc(QString("ch%1").arg(i)), &owner));
        }
        Recorder<QuerySnapshot> query;
        query.follow(aliceOther->firestore->listenQuery(
            Query(channels(aliceUid)).orderBy("lastAt", Query::Direction::Descending), &owner));
        for (const auto& seen : documents)
            QTRY_COMPARE(seen->snapshots.size(), 1);
        QTRY_COMPARE(query.snapshots.size(), 1);
        QVERIFY(query.snapshots[0].documents.isEmpty());

        WriteBatch batch;
        for (int i = 0; i < 9; ++i)
            batch.set(channels(aliceUid).doc(QString("ch%1").arg(i)), { { "lastAt", i } });
        CLOUD_VERIFY_OK(await(alice->firestore->commit(batch)));
        for (int i = 0; i < 9; ++i) {
            QTRY_COMPARE(documents[i]->snapshots.size(), 2);
            QCOMPARE(documents[i]->snapshots[1].data["lastAt"].get<int>(), i);
        }
        // The number of query snapshots on the way is left open; only the last one has to hold all
        // nine documents.
        QTRY_VERIFY(!query.snapshots.isEmpty() && query.snapshots.last().documents.size() == 9);
        // lastAt runs from 0 to 8 with the channel number, so the descending order starts at ch8.
        QCOMPARE(idsOf(query.snapshots.last()),
            QStringList({ "ch8", "ch7", "ch6", "ch5", "ch4", "ch3", "ch2", "ch1", "ch0" }));
        QCOMPARE(stream(*aliceOther).callsOpened(), 1);
        QCOMPARE(proxy->http2Connections(), 1);
    }

    // A listener ends in two ways, by cancel() and by the death of its owner. Three listeners on
    // one document show that neither way disturbs the one that stays.
    void removedListenerStopsWhileOthersStay()
    {
        auto leavingOwner = std::make_unique<QObject>();
        QObject owner;
        Recorder<DocumentSnapshot> cancelledSeen;
        Recorder<DocumentSnapshot> orphanSeen;
        Recorder<DocumentSnapshot> staySeen;
        auto* cancelled
            = cancelledSeen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        orphanSeen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), leavingOwner.get()));
        staySeen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        QTRY_COMPARE(cancelledSeen.snapshots.size(), 1);
        QTRY_COMPARE(orphanSeen.snapshots.size(), 1);
        QTRY_COMPARE(staySeen.snapshots.size(), 1);

        cancelled->cancel();
        leavingOwner.reset();
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "a", 1 } })));
        QTRY_COMPARE(staySeen.snapshots.size(), 2);

        // A listener started afterwards on the same stream gets the current state first.
        Recorder<DocumentSnapshot> lateSeen;
        lateSeen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        QTRY_COMPARE(lateSeen.snapshots.size(), 1);
        QCOMPARE(lateSeen.snapshots[0].data["a"].get<int>(), 1);
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "a", 2 } })));
        QTRY_COMPARE(staySeen.snapshots.size(), 3);
        QTRY_COMPARE(lateSeen.snapshots.size(), 2);
        // Checked after two writes have reached the other listeners, so a late signal to the
        // stopped ones would have shown by now.
        QCOMPARE(cancelledSeen.snapshots.size(), 1);
        QCOMPARE(orphanSeen.snapshots.size(), 1);
        QCOMPARE(stream(*aliceOther).callsOpened(), 1);
    }

    // Everything written during an outage must arrive once after it, as a single step to the
    // newest state, and what was known before must not be signalled again.
    void cutStreamResumesWithoutLossOrRepeat()
    {
        QObject owner;
        Recorder<DocumentSnapshot> document;
        Recorder<QuerySnapshot> query;
        document.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        query.follow(aliceOther->firestore->listenQuery(Query(channels(aliceUid)), &owner));
        QTRY_COMPARE(document.snapshots.size(), 1);
        QTRY_COMPARE(query.snapshots.size(), 1);
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "n", 1 } })));
        CLOUD_VERIFY_OK(await(alice->firestore->set(channels(aliceUid).doc("a"), { { "n", 1 } })));
        QTRY_COMPARE(document.snapshots.size(), 2);
        QTRY_VERIFY(!query.snapshots.isEmpty() && query.snapshots.last().documents.size() == 1);
        // How many snapshots led here is not fixed, so the later checks count from this number.
        const qsizetype queryEvents = query.snapshots.size();

        // The network goes; the stream notices and tries again, and fails, while the other device writes.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[firestore\\] the listeners' stream ended"));
        proxy->cut();
        // A second call shows that the loss was noticed and a retry made, so the writes that
        // follow fall into the outage.
        QTRY_VERIFY_WITH_TIMEOUT(stream(*aliceOther).callsOpened() >= 2, kResumeMs);
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "n", 2 } })));
        WriteBatch batch;
        // Adding "b" and removing "a" in one commit has to appear as one snapshot with only "b"; a
        // resume that lost the deletion would still list "a".
        batch.set(channels(aliceUid).doc("b"), { { "n", 2 } }).remove(channels(aliceUid).doc("a"));
        CLOUD_VERIFY_OK(await(alice->firestore->commit(batch)));
        // The writes have succeeded, but the listening side is cut off and must not have heard of
        // them.
        QCOMPARE(document.snapshots.size(), 2);

        proxy->restore();
        QTRY_COMPARE_WITH_TIMEOUT(document.snapshots.size(), 3, kResumeMs);
        QCOMPARE(document.snapshots[2].data["n"].get<int>(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(idsOf(query.snapshots.last()) == QStringList({ "b" }), kResumeMs);
        QCOMPARE(query.snapshots.size(), queryEvents + 1);

        // The resumed stream goes on, and nothing came twice.
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "n", 3 } })));
        QTRY_COMPARE(document.snapshots.size(), 4);
        QCOMPARE(document.snapshots[3].data["n"].get<int>(), 3);
        // The write touched only the user document, so the query must stay silent.
        QCOMPARE(query.snapshots.size(), queryEvents + 1);
        QVERIFY(document.errors.isEmpty() && query.errors.isEmpty());
    }

    // Both listeners share one stream, so a refusal has to end one target without closing the call
    // that the other depends on.
    void refusedListenReachesOnlyItsListener()
    {
        QObject owner;
        Recorder<DocumentSnapshot> refused;
        Recorder<DocumentSnapshot> own;
        // The guarded pointer turns null when the listener is deleted. The owner is still alive
        // then, so it is the refusal that ends the listener.
        QPointer<DocumentListener> refusedListener
            = refused.follow(bob->firestore->listenDocument(userData(aliceUid), &owner));
        own.follow(bob->firestore->listenDocument(userData(bobUid), &owner));
        QTRY_COMPARE(refused.errors.size(), 1);
        QCOMPARE(refused.errors[0].code(), QString::fromLatin1(errc::kPermissionDenied));
        QTRY_VERIFY(refusedListener.isNull());
        QVERIFY(refused.snapshots.isEmpty());

        QTRY_COMPARE(own.snapshots.size(), 1);
        CLOUD_VERIFY_OK(await(bob->firestore->set(userData(bobUid), { { "b", 1 } })));
        QTRY_COMPARE(own.snapshots.size(), 2);
        QVERIFY(own.errors.isEmpty());
        QCOMPARE(refused.errors.size(), 1);
        QCOMPARE(stream(*bob).callsOpened(), 1);
    }

    void listenersPollWhenNoStreamOpens()
    {
        // A database address that speaks only HTTP/1.1: the stream cannot open there.
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Answers a batchGet for one document. The handler captures this variable by reference, so
        // editing it later changes what the next poll receives.
        QByteArray document
            = R"([{"found":{"name":"projects/demo-fake/databases/(default)/documents/crvUserData/u1",
            "fields":{"n":{"integerValue":"1"}},"updateTime":"2024-01-01T00:00:00Z"}}])";
        server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(200, document); });
        CloudStack device(std::make_shared<InMemorySecureStore>(), "demo-fake");
        QVERIFY(device.initialise(rest::CloudEndpoints::with(
            QStringLiteral("127.0.0.1:%1").arg(server.port()), Emulators::authHost())));
        // Set before the first listener starts, so that a change is picked up within the waiting
        // time of the checks below.
        device.firestore->setPollInterval(100ms);
        // Drops whatever was recorded during set-up, so that the first request seen below comes
        // from the listener.
        server.clearRequests();
        QTest::ignoreMessage(QtInfoMsg,
            QRegularExpression(
                QStringLiteral("^\\[firestore\\] listeners poll: the Listen call at 127\\.0\\.0\\.1:%1 "
                               "could not be opened: .+")
                    .arg(server.port())));
        QObject owner;
        Recorder<DocumentSnapshot> first;
        first.follow(device.firestore->listenDocument(CollectionPath("crvUserData").doc("u1"), &owner));
        QTRY_COMPARE(first.snapshots.size(), 1);
        QCOMPARE(first.snapshots[0].data["n"].get<int>(), 1);
        QVERIFY(stream(device).polls());
        QVERIFY(!server.requests().isEmpty());
        // The failed attempt to stream leaves no recorded request before this one: polling a
        // document begins with a batchGet.
        QCOMPARE(server.requests().first().target,
            QByteArray("/v1/projects/demo-fake/databases/(default)/documents:batchGet"));

        // Listeners made afterwards poll straight away; changes reach both, once each.
        Recorder<DocumentSnapshot> second;
        second.follow(device.firestore->listenDocument(CollectionPath("crvUserData").doc("u1"), &owner));
        QTRY_COMPARE(second.snapshots.size(), 1);
        // With its quotes the pattern matches only the integer value, not the "u1" in the name.
        // updateTime stays as it was, so the change shows in the fields alone.
        document.replace(R"("1")", R"("2")");
        QTRY_COMPARE(first.snapshots.size(), 2);
        QTRY_COMPARE(second.snapshots.size(), 2);
        QCOMPARE(first.snapshots[1].data["n"].get<int>(), 2);
        // The second listener did not try the stream again; the one failed attempt settles it for
        // both.
        QCOMPARE(stream(device).callsOpened(), 1);
    }
};

// Runs with a QCoreApplication, which supplies the event loop that the waiting checks need without
// a display.
QTEST_GUILESS_MAIN(TestCloudListen)
#include "tst_cloud_listen.moc"
