/*
 * Tests the document database client from the inside out: paths and value encoding first, then
 * reads, writes, queries and batches on the emulator, then access rules and finally the polling
 * listeners. Before each test init() wipes the emulators and signs in three stacks, two of them as
 * the same user, so that one device's write can be watched on the other and refused to a stranger.
 * The access rules are loaded once, ahead of everything else. Listener tests collect signals in a
 * Recorder and let the event loop run until the expected count is reached. Where the exact request
 * or an outage matters, a scripted server takes the database's place.
 */
#include "platform/time/timestamp.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_firestore/firestore_requests.h"
#include "plugins/cloud_firestore/value_codec.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_http_server.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using namespace corvalis;
using namespace corvalis::cloud;
using namespace corvalis::testing;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Lets QtTest carry JSON values in data columns, as addColumn<Json>() and QFETCH need it. The
// macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Json)

namespace {

// Records what a listener signals.
template <typename Snapshot> struct Recorder {
    // Entries are appended in order of arrival and not removed, so an index names one particular
    // event: snapshots[0] is the state at the start of listening.
    QList<Snapshot> snapshots;
    QList<CloudError> errors;

    // The connected lambdas hold this object's address, so a Recorder must stay where it is once
    // it follows a listener. Call this right after creating the listener and before the event loop
    // runs, or the first snapshot could be missed.
    template <typename Listener> void follow(Listener* listener)
    {
        QObject::connect(listener, &Listener::snapshot, [this](const Snapshot& s) { snapshots.append(s); });
        // The error signal is declared in the common base, whereas snapshot belongs to the
        // concrete listener because its argument type differs.
        QObject::connect(
            listener, &SnapshotListener::error, [this](const CloudError& e) { errors.append(e); });
    }
};

// In the raw answer a field is an object whose one key names the type:
// {"count":{"integerValue":"3"}} gives integerValue. A missing field gives an empty string, so a
// comparison fails instead of crashing.
QString fieldType(const QByteArray& document, const char* field)
{
    const QJsonObject value
        = QJsonDocument::fromJson(document).object().value("fields").toObject().value(field).toObject();
    return value.isEmpty() ? QString() : value.keys().first();
}

// Equal as JSON, whatever the order of the keys.
bool sameJson(const Json& actual, const char* expected)
{
    // Ordered JSON compares its keys in sequence, so both sides are parsed again into the type
    // that sorts them. Numbers compare by value here, 5 equal to 5.0, so number types need checks
    // of their own.
    const bool same = nlohmann::json::parse(actual.dump()) == nlohmann::json::parse(expected);
    if (!same)
        qWarning().noquote() << "actual:" << QString::fromStdString(actual.dump());
    return same;
}

} // namespace

class TestCloudFirestore : public QObject {
    Q_OBJECT

    // Two devices signed in to the same account, and a second user.
    std::unique_ptr<CloudStack> alice;
    std::unique_ptr<CloudStack> aliceOther;
    std::unique_ptr<CloudStack> bob;
    QString aliceUid;
    QString bobUid;

    // Builds crvDonations/<uid>/channels/<channel>/entries, the deepest path in these tests, with
    // ch1 as the usual channel.
    CollectionPath entries(const QString& uid, const QString& channel = QStringLiteral("ch1")) const
    {
        return CollectionPath("crvDonations")
            .doc(uid)
            .collection("channels")
            .doc(channel)
            .collection("entries");
    }
    DocumentPath userData(const QString& uid) const { return CollectionPath("crvUserData").doc(uid); }

private slots:
    void initTestCase()
    {
        // An empty host means that no emulator was set up. Failing here stops the whole run with
        // one clear message in place of a long list of network errors.
        QVERIFY2(!Emulators::firestoreHost().isEmpty(), "the emulator fixture did not run");
        QVERIFY(loadAccessRules());
    }

    void init()
    {
        QVERIFY2(wipeAll(), "the emulators did not answer the wipe");
        // The project is the one the access rules were loaded for, and each stack has a store of
        // its own, so the three sessions cannot mix.
        alice = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        aliceOther = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        bob = std::make_unique<CloudStack>(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        for (auto* stack : { alice.get(), aliceOther.get(), bob.get() }) {
            QVERIFY(stack->initialise());
            // Short enough to keep the listener tests quick: their waits of 600 ms cover about
            // four polls, in which a wrong extra event would show.
            stack->firestore->setPollInterval(150ms);
        }
        aliceUid = alice->signIn("google-alice", "alice@example.com");
        QVERIFY(!aliceUid.isEmpty());
        // Both devices must end up as the same user. Otherwise the second one would be refused the
        // first one's documents, and the listener tests would fail for the wrong reason.
        QCOMPARE(aliceOther->signIn("google-alice", "alice@example.com"), aliceUid);
        bobUid = bob->signIn("google-bob", "bob@example.com");
        QVERIFY(!bobUid.isEmpty());
    }

    void cleanup()
    {
        alice.reset();
        aliceOther.reset();
        bob.reset();
        // The stacks' requests still in flight end from the event loop (a cancellation, a dropped
        // connection).
        QTest::qWait(100);
    }

    // ---- paths and values, no service involved ---------------------------------------------------------

    void refusedPathSegments_data()
    {
        // A segment is refused when it is empty, is exactly one or two dots, or contains a slash.
        // Three dots and an encoded slash are allowed, as
        // documentIdsFromOutsideDataStayOneSegment() shows.
        QTest::addColumn<QString>("segment");
        QTest::newRow("empty") << QString();
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("dot dot") << QStringLiteral("..");
        QTest::newRow("slash") << QStringLiteral("/");
        QTest::newRow("slash inside") << QStringLiteral("abc/def");
        QTest::newRow("traversal") << QStringLiteral("../crvUserData");
        QTest::newRow("trailing slash") << QStringLiteral("abc/");
    }

    void refusedPathSegments()
    {
        QFETCH(QString, segment);
        // True for a CloudError with the invalid-argument code and nothing else. No exception
        // gives false, and an exception of another type leaves the lambda and fails the test.
        const auto refused = [](auto build) {
            try {
                build();
            } catch (const CloudError& error) {
                return error.code() == QLatin1String(errc::kInvalidArgument);
            }
            return false;
        };
        // The same segment is tried in the three places where one can enter a path: the top
        // collection, the document id and the collection below a document.
        QVERIFY(refused([&] { (void)CollectionPath(segment); }));
        QVERIFY(refused([&] { (void)CollectionPath("crvUsers").doc(segment); }));
        QVERIFY(refused([&] { (void)CollectionPath("crvUsers").doc("u1").collection(segment); }));
    }

    // Lists JSON values beside the form in which the database takes them, where the type is
    // spelled out as a key. The test runs each row in both directions.
    void valuesEncodeToTheirDatabaseTypes_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<Json>("encoded");
        // Integers travel as text, because many JSON readers hold numbers as doubles, which are
        // exact up to 2^53 and no further.
        QTest::newRow("integer") << Json(42) << Json::parse(R"({"integerValue":"42"})");
        QTest::newRow("negative integer") << Json(-1500) << Json::parse(R"({"integerValue":"-1500"})");
        QTest::newRow("int64 max") << Json(std::numeric_limits<std::int64_t>::max())
                                   << Json::parse(R"({"integerValue":"9223372036854775807"})");
        // A whole real must stay a double and not turn into an integer, since the database keeps
        // the two types apart.
        QTest::newRow("whole real") << Json(5.0) << Json::parse(R"({"doubleValue":5.0})");
        QTest::newRow("real") << Json(2.5) << Json::parse(R"({"doubleValue":2.5})");
        // JSON has no number literal for NaN, so it is sent as text under the double type.
        QTest::newRow("NaN") << Json(std::nan("")) << Json::parse(R"({"doubleValue":"NaN"})");
        QTest::newRow("text") << Json("ü “x”") << Json::parse(R"({"stringValue":"ü “x”"})");
        QTest::newRow("boolean") << Json(false) << Json::parse(R"({"booleanValue":false})");
        QTest::newRow("null") << Json(nullptr) << Json::parse(R"({"nullValue":null})");
        // Empty containers leave out the inner values or fields key; the type key alone tells an
        // empty array from an empty map.
        QTest::newRow("empty array") << Json::array() << Json::parse(R"({"arrayValue":{}})");
        QTest::newRow("empty map") << Json::object() << Json::parse(R"({"mapValue":{}})");
        QTest::newRow("nested")
            << Json::parse(R"({"a":[1,{"b":true}]})")
            << Json::parse(
                   R"({"mapValue":{"fields":{"a":{"arrayValue":{"values":[{"integerValue":"1"},{"mapValue":{"fields":{"b":{"booleanValue":true}}}}]}}}}})");
        // A time stamp is a JSON value made by FieldValue. A plain string with the same text would
        // be stored as a string.
        QTest::newRow("time stamp") << FieldValue::timestamp("2024-05-01T12:00:00.123456Z")
                                    << Json::parse(R"({"timestampValue":"2024-05-01T12:00:00.123456Z"})");
    }

    void valuesEncodeToTheirDatabaseTypes()
    {
        QFETCH(Json, value);
        QFETCH(Json, encoded);
        const Json actual = rest::ValueCodec::encodeValue(value);
        // The texts are compared because they tell 5 from 5.0 and show the order of the keys,
        // neither of which a comparison of values would do reliably.
        QCOMPARE(QString::fromStdString(actual.dump()), QString::fromStdString(encoded.dump()));
        // And back, with the JSON type it was written with.
        const Json decoded = rest::ValueCodec::decodeValue(actual);
        QCOMPARE(decoded.type(), value.type());
        // NaN is left out because dump() writes it as null, so equal texts would prove nothing.
        // For that row the type check above has to do.
        if (!value.is_number_float() || !std::isnan(value.get<double>()))
            QCOMPARE(QString::fromStdString(decoded.dump()), QString::fromStdString(value.dump()));
    }

    void answersDecodeWhateverTheNumberForm()
    {
        // The service may send a whole double without a fraction, and integers as text.
        const Json real = rest::ValueCodec::decodeValue(Json::parse(R"({"doubleValue":5})"));
        // The parser reads a bare 5 as an integer. The key doubleValue has to win, or the field
        // would change its type on its way through the app.
        QVERIFY(real.is_number_float());
        QCOMPARE(real.get<double>(), 5.0);
        // This is 2^53 + 1, the first whole number a double cannot hold. Going through a double
        // would give 9007199254740992.
        const Json big = rest::ValueCodec::decodeValue(Json::parse(R"({"integerValue":"9007199254740993"})"));
        QCOMPARE(big.get<std::int64_t>(), std::int64_t(9007199254740993));
        // A document without fields may come without the key at all. Decoding nothing must still
        // give an object, so that callers can look up fields in it.
        const Json fields = rest::ValueCodec::decodeFields(Json());
        QVERIFY(fields.is_object() && fields.empty());
    }

    void fieldNamesAreQuotedInPaths_data()
    {
        // A field path uses dots between its steps, so names with other characters need backticks
        // around them. The rows that stay bare consist of ASCII letters and underscores.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "crv_watch_lists"
                               << "crv_watch_lists";
        QTest::newRow("camel case") << "lastModified"
                                    << "lastModified";
        QTest::newRow("hyphen") << "my-key"
                                << "`my-key`";
        // Without the quotes this would address a field b inside a map a.
        QTest::newRow("dot") << "a.b"
                             << "`a.b`";
        QTest::newRow("leading digit") << "1st"
                                       << "`1st`";
        QTest::newRow("space") << "a b"
                               << "`a b`";
        // A backtick inside the name would end the quoting early and is escaped, so a`b becomes
        // `a\`b`. The backslash does the escaping and so has to be escaped itself, as the next row
        // shows.
        QTest::newRow("backtick") << "a`b"
                                  << "`a\\`b`";
        QTest::newRow("backslash") << "a\\b"
                                   << "`a\\\\b`";
        QTest::newRow("non-ASCII") << "größe"
                                   << "`größe`";
    }

    void fieldNamesAreQuotedInPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QCOMPARE(rest::ValueCodec::quoteFieldName(name), path);
    }

    // The server fills in its time after the write, so such a field cannot be sent as a value. It
    // is taken out of the fields, and its path is listed separately, however deep it lies.
    void serverTimeBecomesATransform()
    {
        const Json data = { { "displayName", "A" }, { "updatedAt", FieldValue::serverTimestamp() },
            { "my-map", { { "at", FieldValue::serverTimestamp() }, { "n", 1 } } } };
        const auto encoded = rest::ValueCodec::encodeDocument(data);
        // Each step is quoted by itself: `my-map`.at names at inside my-map, while quotes around
        // the whole would name one field with a dot in it.
        QCOMPARE(encoded.serverTimestampPaths, QStringList({ "updatedAt", "`my-map`.at" }));
        // updatedAt is missing here because nothing of it is left to write. my-map stays, since
        // its n still has to be sent.
        QCOMPARE(encoded.topLevelPaths, QStringList({ "displayName", "`my-map`" }));
        QVERIFY(!encoded.fields.contains("updatedAt"));
        QVERIFY(!encoded.fields["my-map"]["mapValue"]["fields"].contains("at"));
    }

    void unstorableDataIsRefused_data()
    {
        QTest::addColumn<Json>("data");
        // A document is a set of named fields, so a bare array has nowhere to go.
        QTest::newRow("not an object") << Json::array({ 1 });
        // Names with two underscores at both ends are reserved by the database.
        QTest::newRow("reserved name") << Json::parse(R"({"__name__":1})");
        // The server time is requested by field path, and an array element has no such path.
        QTest::newRow("server time in an array")
            << Json { { "a", Json::array({ FieldValue::serverTimestamp() }) } };
        // The value is 18446744073709551615, while the database's integers are signed. A plain
        // cast to 64 signed bits would store -1.
        QTest::newRow("beyond 64 bits") << Json { { "n", std::numeric_limits<std::uint64_t>::max() } };
    }

    void unstorableDataIsRefused()
    {
        QFETCH(Json, data);
        // The refusal arrives as the outcome of the awaited call, in the same way as an error from
        // the service, so callers have one place to look.
        const auto outcome = await(alice->firestore->set(userData(aliceUid), data));
        QCOMPARE(outcome.errorCode(), QString::fromLatin1(errc::kInvalidArgument));
    }

    // Looks at the request body alone. No service is involved, so the project and the paths can be
    // made up.
    void mergeWritesOnlyTheTopLevelFieldsGiven()
    {
        const QString root = rest::FirestoreRequests::root("p");
        WriteBatch batch;
        batch.set(CollectionPath("c").doc("d"), { { "a", 1 }, { "t", FieldValue::serverTimestamp() } },
            SetMode::Merge);
        batch.update(CollectionPath("c").doc("e"), { { "b", 2 } });
        const Json body = rest::FirestoreRequests::commitBody(root, batch);
        // The mask names a and leaves out t, which goes as a transform. A field named in the mask
        // but missing from the write would be deleted.
        QCOMPARE(QString::fromStdString(body["writes"][0]["updateMask"].dump()),
            QString::fromUtf8(R"({"fieldPaths":["a"]})"));
        QCOMPARE(
            QString::fromStdString(body["writes"][0]["updateTransforms"][0]["fieldPath"].get<std::string>()),
            QStringLiteral("t"));
        // A merge carries no condition and may therefore create the document. An update demands
        // that it exists, which is what makes a missing one fail.
        QVERIFY(!body["writes"][0].contains("currentDocument"));
        QCOMPARE(QString::fromStdString(body["writes"][1]["currentDocument"].dump()),
            QString::fromUtf8(R"({"exists":true})"));
    }

    // ---- document operations against the emulator -------------------------------------------------------

    void missingDocumentIsNoError()
    {
        const auto read = await(alice->firestore->get(userData(aliceUid)));
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        QVERIFY(!read.value->exists);
        // Even then the data is an empty object and not null, so code that looks for fields needs
        // no special case.
        QVERIFY(read.value->data.is_object() && read.value->data.empty());
        QCOMPARE(read.value->id(), aliceUid);
    }

    void fieldsKeepTheirTypes()
    {
        // Mixes the types inside a list and a map too, because the encoding has to descend into
        // both. The number 1700000000123 does not fit in 32 bits.
        const Json data = { { "count", 3 }, { "total", 5.0 }, { "ratio", 0.25 }, { "name", "Ærø #1" },
            { "flag", true }, { "none", nullptr }, { "list", Json::array({ 1, 2.0, "x" }) },
            { "entry", { { "json", "[]" }, { "lastModified", 1700000000123 } } },
            { "when", FieldValue::timestamp("2024-05-01T12:00:00.123456Z") } };
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), data)));

        const auto read = await(alice->firestore->get(userData(aliceUid)));
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        QVERIFY(read.value->exists);
        const Json& back = read.value->data;
        QVERIFY(back["count"].is_number_integer());
        // The total was written as 5.0, and an exact 5 from the service could easily be taken for
        // an integer.
        QVERIFY(back["total"].is_number_float());
        QCOMPARE(back["total"].get<double>(), 5.0);
        QCOMPARE(back["entry"]["lastModified"].get<std::int64_t>(), std::int64_t(1700000000123));
        QVERIFY(back["entry"]["lastModified"].is_number_integer());
        QVERIFY(back["list"][1].is_number_float());
        QCOMPARE(QString::fromStdString(back["name"].get<std::string>()), QStringLiteral("Ærø #1"));
        QVERIFY(back["none"].is_null());
        QCOMPARE(FieldValue::timestampText(back["when"]).value_or(QString()),
            QStringLiteral("2024-05-01T12:00:00.123456Z"));
        QVERIFY(!read.value->updateTime.isEmpty());

        // What the database itself holds.
        const QByteArray raw = adminGet(rulesProjectId(), "crvUserData/" + aliceUid);
        // These look at the stored document itself. A mistake made alike in encoding and decoding
        // would cancel out in the round trip above and show up here.
        QCOMPARE(fieldType(raw, "count"), QStringLiteral("integerValue"));
        QCOMPARE(fieldType(raw, "total"), QStringLiteral("doubleValue"));
        QCOMPARE(fieldType(raw, "when"), QStringLiteral("timestampValue"));
    }

    void mergeLeavesOtherFieldsAlone()
    {
        const DocumentPath path = userData(aliceUid);
        CLOUD_VERIFY_OK(await(alice->firestore->set(
            path, { { "a", 1 }, { "b", { { "x", 1 }, { "y", 2 } } }, { "c", "keep" } })));
        // The merge names two fields, one of which, my-key, needs quoting in the mask. Fields a
        // and c are not named and must survive.
        CLOUD_VERIFY_OK(await(
            alice->firestore->set(path, { { "b", { { "x", 5 } } }, { "my-key", true } }, SetMode::Merge)));
        const auto read = await(alice->firestore->get(path));
        QVERIFY(read.ok());
        // A map value replaces the stored map of its field as a whole.
        QVERIFY(sameJson(read.value->data, R"({"a":1,"b":{"x":5},"c":"keep","my-key":true})"));
    }

    void mergeCreatesAMissingDocumentAndReplaceDropsOtherFields()
    {
        const DocumentPath path = userData(aliceUid);
        // Merging into nothing acts as a creation, so callers need not check for the document
        // first.
        CLOUD_VERIFY_OK(await(alice->firestore->set(path, { { "a", 1 } }, SetMode::Merge)));
        QVERIFY(await(alice->firestore->get(path)).value->exists);
        // Without a mode set() replaces the whole document, so a is gone afterwards and b alone
        // remains.
        CLOUD_VERIFY_OK(await(alice->firestore->set(path, { { "b", 2 } })));
        QVERIFY(sameJson(await(alice->firestore->get(path)).value->data, R"({"b":2})"));
    }

    void updateNeedsTheDocument()
    {
        const DocumentPath path = userData(aliceUid);
        const auto missing = await(alice->firestore->update(path, { { "a", 1 } }));
        QCOMPARE(missing.errorCode(), QString::fromLatin1(errc::kNotFound));
        QCOMPARE(missing.error->httpStatus(), 404);
        // The failed update must not have created the document on the way.
        QVERIFY(!await(alice->firestore->get(path)).value->exists);

        CLOUD_VERIFY_OK(await(alice->firestore->set(path, { { "a", 1 }, { "b", 2 } })));
        // Changes b from 2 to 3 and leaves a alone: an update touches the fields it is given, as a
        // merge does.
        CLOUD_VERIFY_OK(await(alice->firestore->update(path, { { "b", 3 } })));
        QVERIFY(sameJson(await(alice->firestore->get(path)).value->data, R"({"a":1,"b":3})"));
    }

    void removeDeletesAndMissingIsFine()
    {
        const DocumentPath path = userData(aliceUid);
        CLOUD_VERIFY_OK(await(alice->firestore->set(path, { { "a", 1 } })));
        CLOUD_VERIFY_OK(await(alice->firestore->remove(path)));
        QVERIFY(!await(alice->firestore->get(path)).value->exists);
        // Removing a document that is already gone succeeds, so a removal can be repeated after an
        // unclear outcome.
        CLOUD_VERIFY_OK(await(alice->firestore->remove(path)));
    }

    void serverTimeIsTheServersClock()
    {
        const DocumentPath path = userData(aliceUid);
        CLOUD_VERIFY_OK(await(alice->firestore->set(
            path, { { "name", "A" }, { "updatedAt", FieldValue::serverTimestamp() } })));
        // A merge of the server time alone touches no other field.
        CLOUD_VERIFY_OK(await(
            alice->firestore->set(path, { { "seenAt", FieldValue::serverTimestamp() } }, SetMode::Merge)));
        const auto read = await(alice->firestore->get(path));
        QVERIFY(read.ok());
        // The second write held nothing but the server time. Sent without a mask it would have
        // replaced the document, and the name would be lost.
        QCOMPARE(QString::fromStdString(read.value->data["name"].get<std::string>()), QStringLiteral("A"));
        for (const char* field : { "updatedAt", "seenAt" }) {
            const auto text = FieldValue::timestampText(read.value->data[field]);
            QVERIFY2(text, field);
            const auto when = Timestamp::parseIso(*text);
            QVERIFY(when);
            // The stamp comes from the emulator's clock and is compared with this process's clock,
            // hence the tolerance of one minute. It still catches an unset or misread time.
            const qint64 skew = std::abs(when->millis() - QDateTime::currentMSecsSinceEpoch());
            QVERIFY2(skew < 60'000, qPrintable(*text));
        }
    }

    void documentIdsFromOutsideDataStayOneSegment_data()
    {
        // These ids hold characters with a meaning in an address: # starts a fragment, ? a query,
        // % an escape. Each must arrive as part of one document id.
        QTest::addColumn<QString>("id");
        QTest::newRow("hash") << "#";
        QTest::newRow("question mark") << "a?b=c";
        QTest::newRow("percent") << "100%";
        // The text is already in encoded form and must be encoded once more. Decoded too early it
        // would become a/b, which is two segments.
        QTest::newRow("encoded slash") << "a%2Fb";
        // The outer spaces belong to the id and must not be trimmed.
        QTest::newRow("spaces") << " a b ";
        QTest::newRow("non-ASCII") << "Ünïcødé 😀";
        QTest::newRow("three dots") << "...";
        // The service's addresses end in a colon and a verb, as in documents:commit, so this id
        // looks like one.
        QTest::newRow("colon") << "x:commit";
    }

    void documentIdsFromOutsideDataStayOneSegment()
    {
        QFETCH(QString, id);
        const DocumentPath path = entries(aliceUid).doc(id);
        CLOUD_VERIFY_OK(await(alice->firestore->set(path, { { "id", id.toStdString() } })));
        const auto read = await(alice->firestore->get(path));
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        QVERIFY(read.value->exists);
        QCOMPARE(read.value->id(), id);
        // Listing takes the other way round: here the path is read from the service's answer, and
        // it must come back as the path that was written.
        const auto listed = await(alice->firestore->runQuery(Query(entries(aliceUid))));
        QVERIFY(listed.ok());
        QCOMPARE(listed.value->documents.size(), 1);
        QCOMPARE(listed.value->documents.first().path, path);
        // Nothing landed beside it.
        QVERIFY(!await(alice->firestore->get(entries(aliceUid).doc("a"))).value->exists);
    }

    // ---- queries and batches -----------------------------------------------------------------------------

    void queriesOrderAndLimit()
    {
        // Commits the entries together with the channel document above them, so one request sets
        // up the whole data set.
        WriteBatch batch;
        // The ids follow the position in this list: m0 holds 30, m1 -1500, m2 10 and m3 20.
        // Upwards that gives m1, m2, m3, m0, so order by id and order by value differ.
        const QList<qint64> captured { 30, -1500, 10, 20 };
        for (int i = 0; i < captured.size(); ++i)
            batch.set(entries(aliceUid).doc(QStringLiteral("m%1").arg(i)), { { "capturedAt", captured[i] } });
        // The channel document needs to exist itself. A document that is merely a parent of other
        // collections does not show up in a query on its own collection.
        batch.set(CollectionPath("crvDonations").doc(aliceUid).collection("channels").doc("ch1"),
            { { "lastAt", 1 } });
        CLOUD_VERIFY_OK(await(alice->firestore->commit(batch)));

        const auto ids = [](const QuerySnapshot& snapshot) {
            QStringList out;
            for (const auto& document : snapshot.documents)
                out << document.id();
            return out;
        };
        const auto ascending
            = await(alice->firestore->runQuery(Query(entries(aliceUid)).orderBy("capturedAt")));
        QVERIFY(ascending.ok());
        QCOMPARE(ids(*ascending.value), QStringList({ "m1", "m2", "m3", "m0" }));
        // From the top the values are 30 and 20, so the limit leaves m0 and m3. It must be applied
        // after the sorting, or it would cut an arbitrary pair.
        const auto newest = await(alice->firestore->runQuery(
            Query(entries(aliceUid)).orderBy("capturedAt", Query::Direction::Descending).limit(2)));
        QCOMPARE(ids(*newest.value), QStringList({ "m0", "m3" }));
        // No order is asked for, so the number of results is checked and not which ones they are.
        const auto page = await(alice->firestore->runQuery(Query(entries(aliceUid)).limit(3)));
        QCOMPARE(page.value->documents.size(), 3);
        // The subcollection's query sees its own collection only.
        const auto channels = await(alice->firestore->runQuery(
            Query(CollectionPath("crvDonations").doc(aliceUid).collection("channels"))));
        QCOMPARE(ids(*channels.value), QStringList({ "ch1" }));
        // A collection nobody wrote to is an empty result and not an error.
        const auto none = await(alice->firestore->runQuery(Query(entries(aliceUid, "other"))));
        QVERIFY(none.ok() && none.value->documents.isEmpty());
    }

    // Spoils a batch in two ways, by a failed condition and by an access rule. In both the good
    // write comes first, so applying the writes one by one would leave it behind.
    void batchIsAllOrNothing()
    {
        const DocumentPath kept = entries(aliceUid).doc("written");
        WriteBatch failing;
        failing.set(kept, { { "a", 1 } });
        failing.update(entries(aliceUid).doc("missing"), { { "b", 2 } });
        QCOMPARE(await(alice->firestore->commit(failing)).errorCode(), QString::fromLatin1(errc::kNotFound));
        QVERIFY(!await(alice->firestore->get(kept)).value->exists);

        WriteBatch refused;
        refused.set(kept, { { "a", 1 } });
        // Alice may write her own entry but not Bob's document, and the refusal of one has to stop
        // both.
        refused.set(userData(bobUid), { { "a", 1 } });
        QCOMPARE(await(alice->firestore->commit(refused)).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));
        QVERIFY(!await(alice->firestore->get(kept)).value->exists);
    }

    void batchSizeIsCapped()
    {
        WriteBatch full;
        // Fills a batch to exactly the limit, which must still be accepted.
        for (int i = 0; i < WriteBatch::kMaxWrites; ++i)
            full.set(entries(aliceUid).doc(QString::number(i)), { { "i", i } });
        CLOUD_VERIFY_OK(await(alice->firestore->commit(full)));
        QCOMPARE(await(alice->firestore->runQuery(Query(entries(aliceUid)))).value->documents.size(),
            WriteBatch::kMaxWrites);

        WriteBatch tooMany;
        // One write more than the limit, because of <=. Removals are used so that a batch sent in
        // part would show as a smaller count below.
        for (int i = 0; i <= WriteBatch::kMaxWrites; ++i)
            tooMany.remove(entries(aliceUid).doc(QString::number(i)));
        const auto outcome = await(alice->firestore->commit(tooMany));
        QCOMPARE(outcome.errorCode(), QString::fromLatin1(errc::kInvalidArgument));
        QVERIFY(outcome.error->message().contains("500"));
        QCOMPARE(await(alice->firestore->runQuery(Query(entries(aliceUid)))).value->documents.size(),
            WriteBatch::kMaxWrites);

        // An empty batch succeeds, so callers need not check whether they collected anything.
        CLOUD_VERIFY_OK(await(alice->firestore->commit(WriteBatch())));
    }

    // ---- access rules ------------------------------------------------------------------------------------

    void anotherUsersDocumentsAreRefused()
    {
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "a", 1 } })));
        CLOUD_VERIFY_OK(await(alice->firestore->set(entries(aliceUid).doc("m1"), { { "a", 1 } })));

        // Bob is signed in properly, so the refusal comes from the access rules and not from a
        // missing sign-in.
        const auto read = await(bob->firestore->get(userData(aliceUid)));
        QCOMPARE(read.errorCode(), QString::fromLatin1(errc::kPermissionDenied));
        QCOMPARE(read.error->httpStatus(), 403);
        QVERIFY(!read.error->message().isEmpty());
        // The same refusal is expected for a merge, a nested read, a query and a removal, because
        // rules can allow these separately.
        QCOMPARE(await(bob->firestore->set(userData(aliceUid), { { "a", 2 } }, SetMode::Merge)).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));
        QCOMPARE(await(bob->firestore->get(entries(aliceUid).doc("m1"))).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));
        QCOMPARE(await(bob->firestore->runQuery(Query(entries(aliceUid)))).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));
        QCOMPARE(await(bob->firestore->remove(entries(aliceUid).doc("m1"))).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));

        // Signed out, nothing at all.
        CLOUD_VERIFY_OK(await(alice->auth->signOut()));
        QCOMPARE(await(alice->firestore->get(userData(aliceUid))).errorCode(),
            QString::fromLatin1(errc::kPermissionDenied));
        // Shows two things: signing out one device leaves the other's session working, and the
        // value is still 1, so Bob's merge of 2 did not land.
        QCOMPARE(await(aliceOther->firestore->get(userData(aliceUid))).value->data["a"].get<int>(), 1);
    }

    // ---- listeners ---------------------------------------------------------------------------------------

    void secondDeviceSeesEachWriteOnce()
    {
        QObject owner;
        Recorder<DocumentSnapshot> seen;
        seen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        // The first poll reports even a missing document, so a listener's user learns the starting
        // state and need not wait for a change.
        QTRY_COMPARE(seen.snapshots.size(), 1);
        QVERIFY(!seen.snapshots[0].exists);

        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid),
            { { "crv_watch_lists", { { "json", "[]" }, { "lastModified", 1 } } } }, SetMode::Merge)));
        QTRY_COMPARE(seen.snapshots.size(), 2);
        QCOMPARE(seen.snapshots[1].data["crv_watch_lists"]["lastModified"].get<int>(), 1);

        // The same data written again, and time passing: no event.
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid),
            { { "crv_watch_lists", { { "json", "[]" }, { "lastModified", 1 } } } }, SetMode::Merge)));
        // About four polls pass in this time. None of them may produce an event, since the data is
        // what the listener has already reported.
        QTest::qWait(600);
        QCOMPARE(seen.snapshots.size(), 2);

        CLOUD_VERIFY_OK(await(alice->firestore->remove(userData(aliceUid))));
        QTRY_COMPARE(seen.snapshots.size(), 3);
        // A removal arrives as a snapshot whose exists is false, in the same form as the very
        // first one.
        QVERIFY(!seen.snapshots[2].exists);
        QVERIFY(seen.errors.isEmpty());
    }

    void collectionListenerFollowsTheResult()
    {
        QObject owner;
        Recorder<QuerySnapshot> seen;
        seen.follow(aliceOther->firestore->listenQuery(Query(entries(aliceUid)), &owner));
        QTRY_COMPARE(seen.snapshots.size(), 1);
        QVERIFY(seen.snapshots[0].documents.isEmpty());

        CLOUD_VERIFY_OK(await(alice->firestore->set(entries(aliceUid).doc("m1"), { { "n", 1 } })));
        QTRY_COMPARE(seen.snapshots.size(), 2);
        // JSON comparison takes 1 and 1.0 as equal, so spotting a change by value alone would miss
        // this one.
        CLOUD_VERIFY_OK(
            await(alice->firestore->set(entries(aliceUid).doc("m1"), { { "n", 1.0 } }))); // integer -> real
        QTRY_COMPARE(seen.snapshots.size(), 3);
        QVERIFY(seen.snapshots[2].documents[0].data["n"].is_number_float());
        CLOUD_VERIFY_OK(await(alice->firestore->set(entries(aliceUid).doc("m2"), { { "n", 2 } })));
        QTRY_COMPARE(seen.snapshots.size(), 4);
        // The snapshot holds the whole result, both documents, and not just the one that was
        // added.
        QCOMPARE(seen.snapshots[3].documents.size(), 2);
        QTest::qWait(600);
        QCOMPARE(seen.snapshots.size(), 4);
    }

    // Two listeners share one owner and end in different ways: one is cancelled while the owner
    // lives, the other goes with the owner.
    void listenerStopsWhenCancelledOrItsOwnerGoes()
    {
        auto owner = std::make_unique<QObject>();
        Recorder<DocumentSnapshot> cancelledSeen;
        Recorder<DocumentSnapshot> orphanSeen;
        auto* cancelled = aliceOther->firestore->listenDocument(userData(aliceUid), owner.get());
        cancelledSeen.follow(cancelled);
        // Becomes null by itself when the listener is deleted, which is how the test can tell
        // after the owner is gone.
        QPointer<DocumentListener> orphan
            = aliceOther->firestore->listenDocument(userData(aliceUid), owner.get());
        orphanSeen.follow(orphan.data());
        QTRY_COMPARE(cancelledSeen.snapshots.size(), 1);
        QTRY_COMPARE(orphanSeen.snapshots.size(), 1);

        // The plain pointer is not used after this line, because the owner's deletion next may
        // take the listener with it.
        cancelled->cancel();
        owner.reset();
        QVERIFY(orphan.isNull());
        // Gives a listener that was still polling something to report, so the unchanged counts
        // below mean that both have stopped.
        CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "a", 1 } })));
        QTest::qWait(600);
        QCOMPARE(cancelledSeen.snapshots.size(), 1);
        QCOMPARE(orphanSeen.snapshots.size(), 1);
    }

    void refusedListenerReportsOnceAndStops()
    {
        QObject owner;
        Recorder<DocumentSnapshot> seen;
        QPointer<DocumentListener> listener = bob->firestore->listenDocument(userData(aliceUid), &owner);
        seen.follow(listener.data());
        QTRY_COMPARE(seen.errors.size(), 1);
        QCOMPARE(seen.errors[0].code(), QString::fromLatin1(errc::kPermissionDenied));
        // The listener goes although its owner is still alive. After a refusal it ends itself, so
        // callers must not keep a plain pointer to it.
        QTRY_VERIFY(listener.isNull());
        // Longer than two polls, so a second attempt would have been refused and reported by now.
        QTest::qWait(400);
        QCOMPARE(seen.errors.size(), 1);
        QVERIFY(seen.snapshots.isEmpty());
    }

    void listenerLatencyAtTheDefaultInterval()
    {
        // Replaces the short interval from init(), and does so before the listener is created.
        aliceOther->firestore->setPollInterval(rest::RestFirestore::kDefaultPollInterval);
        QObject owner;
        Recorder<DocumentSnapshot> seen;
        seen.follow(aliceOther->firestore->listenDocument(userData(aliceUid), &owner));
        QTRY_COMPARE(seen.snapshots.size(), 1);
        QList<qint64> latencies;
        for (int i = 1; i <= 5; ++i) {
            // Pauses of 170, 340, 510, 680 and 850 ms put the writes at different points between
            // two polls. Equal pauses could keep hitting the same point and give a misleading
            // mean.
            QTest::qWait(170 * i); // spread the writes over the polling phase
            CLOUD_VERIFY_OK(await(alice->firestore->set(userData(aliceUid), { { "n", i } })));
            // Started after the write was confirmed, so the time taken by the write itself is not
            // counted.
            QElapsedTimer sinceWrite;
            sinceWrite.start();
            // One snapshot from the start plus one for each write so far makes i + 1. The limit
            // here is wider than the one checked at the end, so a slow event is still measured and
            // printed.
            QTRY_COMPARE_WITH_TIMEOUT(seen.snapshots.size(), i + 1, 5000);
            latencies << sinceWrite.elapsed();
        }
        qint64 total = 0;
        for (qint64 latency : latencies)
            total += latency;
        qInfo().noquote() << "listener event after a write, ms:" << latencies << "mean"
                          << total / latencies.size();
        for (qint64 latency : latencies)
            QVERIFY(latency < 3000);
    }

    void idleListenerRequestsAndTheBearer()
    {
        // The database replaced by a recording server, the authentication still the emulator's.
        FakeHttpServer server;
        QVERIFY(server.listen());
        // The handler takes this text by reference, so changing it later changes the answer to the
        // next poll.
        QByteArray document
            = R"([{"found":{"name":"projects/demo-fake/databases/(default)/documents/crvUserData/u1",
            "fields":{"n":{"integerValue":"1"}},"updateTime":"2024-01-01T00:00:00Z"}}])";
        server.setHandler([&](const RecordedRequest&) { return ScriptedResponse::json(200, document); });
        CloudStack device(std::make_shared<InMemorySecureStore>(), "demo-fake");
        QVERIFY(device.initialise(rest::CloudEndpoints::with(
            QStringLiteral("127.0.0.1:%1").arg(server.port()), Emulators::authHost())));
        const QString uid = device.signIn("google-carol");
        QVERIFY(!uid.isEmpty());
        server.clearRequests();

        QObject owner;
        Recorder<DocumentSnapshot> seen;
        seen.follow(device.firestore->listenDocument(CollectionPath("crvUserData").doc("u1"), &owner));
        // The poll interval is left at its default here, because the number of requests an idle
        // device makes is what is being measured.
        QTest::qWait(5000);
        const qsizetype requests = server.requests().size();
        qInfo().noquote() << "idle listener:" << requests << "requests in 5 s, about" << requests * 12
                          << "a minute";
        // Three to six requests in five seconds means 36 to 72 a minute, with some room for a slow
        // machine.
        QVERIFY(requests >= 3 && requests <= 6);
        // Each poll got the same answer, so the many requests lead to one snapshot.
        QCOMPARE(seen.snapshots.size(), 1);
        const RecordedRequest& first = server.requests().first();
        QCOMPARE(first.method, QByteArray("POST"));
        QCOMPARE(first.target, QByteArray("/v1/projects/demo-fake/databases/(default)/documents:batchGet"));
        QCOMPARE(first.body,
            QByteArray(
                R"({"documents":["projects/demo-fake/databases/(default)/documents/crvUserData/u1"]})"));
        const QString bearer = QString::fromLatin1(first.header("Authorization"));
        QVERIFY(bearer.startsWith("Bearer "));
        // mid(7) cuts off "Bearer " with its space. The token behind it must belong to the user
        // who signed in on this device.
        QCOMPARE(jwtPayload(bearer.mid(7)).value("sub").toString(), uid);

        // The quotes in the pattern keep u1 and the time stamp untouched. updateTime therefore
        // stays the same while the value goes from 1 to 2, and the listener must report it all the
        // same.
        document.replace(R"("1")", R"("2")");
        QTRY_COMPARE(seen.snapshots.size(), 2);

        // Signed out: no header at all.
        CLOUD_VERIFY_OK(await(device.auth->signOut()));
        server.clearRequests();
        // The list was emptied after the sign-out, so what arrives now comes from the listener,
        // which goes on polling.
        QTRY_VERIFY(!server.requests().isEmpty());
        QVERIFY(!server.requests().last().hasHeader("Authorization"));
    }

    void outageIsRiddenOutButARefusalStops()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // The handler reads this through a reference, so the test switches from outage to recovery
        // to refusal by assigning to it.
        int status = 503;
        server.setHandler([&](const RecordedRequest&) {
            // The 503 and the 403 carry the same body, which speaks of a refusal. The listener
            // must go by the HTTP status to tell an outage from a real one.
            if (status != 200)
                return ScriptedResponse::json(status,
                    R"({"error":{"code":403,"message":"Missing or insufficient permissions.","status":"PERMISSION_DENIED"}})");
            return ScriptedResponse::json(
                200, R"([{"missing":"projects/demo-fake/databases/(default)/documents/crvUserData/u1"}])");
        });
        CloudStack device(std::make_shared<InMemorySecureStore>(), "demo-fake");
        // Initialisation succeeds although the server answers 503, so an answer with an error
        // status still counts as a service that is there.
        QVERIFY(device.initialise(rest::CloudEndpoints::with(
            QStringLiteral("127.0.0.1:%1").arg(server.port()), Emulators::authHost())));
        device.firestore->setPollInterval(50ms);
        QObject owner;
        Recorder<DocumentSnapshot> seen;
        QPointer<DocumentListener> listener
            = device.firestore->listenDocument(CollectionPath("crvUserData").doc("u1"), &owner);
        seen.follow(listener.data());
        // Announced before the event loop runs, because the listener can meet the outage at its
        // first poll.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[firestore\\] listener on crvUserData/u1 cannot read"));
        QTRY_VERIFY(server.requests().size() >= 3);
        // An outage is kept from the listener's user altogether: no error and no made-up empty
        // snapshot, which would look like a deleted document.
        QVERIFY(seen.errors.isEmpty() && seen.snapshots.isEmpty());
        status = 200;
        // The same listener recovers by itself with its next poll, and its first snapshot is the
        // one held back so far.
        QTRY_COMPARE(seen.snapshots.size(), 1);
        QVERIFY(!seen.snapshots[0].exists);
        status = 403;
        QTRY_COMPARE(seen.errors.size(), 1);
        QCOMPARE(seen.errors[0].code(), QString::fromLatin1(errc::kPermissionDenied));
        // The text comes unchanged from the service's answer.
        QCOMPARE(seen.errors[0].message(), QStringLiteral("Missing or insufficient permissions."));
        QTRY_VERIFY(listener.isNull());
    }

    // Fixes the exact address and body of a commit and of a query. A change in the encoding shows
    // up here even if the emulator would accept it.
    void commitRequestShape()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setHandler(
            [](const RecordedRequest&) { return ScriptedResponse::json(200, R"({"writeResults":[]})"); });
        CloudStack device(std::make_shared<InMemorySecureStore>(), "demo-fake");
        QVERIFY(device.initialise(rest::CloudEndpoints::with(
            QStringLiteral("127.0.0.1:%1").arg(server.port()), Emulators::authHost())));
        server.clearRequests();
        CLOUD_VERIFY_OK(await(device.firestore->set(CollectionPath("crvUsers").doc("a b#c"),
            { { "displayName", "A" }, { "updatedAt", FieldValue::serverTimestamp() } }, SetMode::Merge)));
        QCOMPARE(server.requests().size(), 1);
        const RecordedRequest& request = server.requests().first();
        QCOMPARE(request.target, QByteArray("/v1/projects/demo-fake/databases/(default)/documents:commit"));
        // Nobody signed in on this device, so the request goes out without the header instead of
        // with an empty one.
        QVERIFY(!request.hasHeader("Authorization"));
        // In the body the document name keeps its space and # as they are, because JSON needs no
        // escaping for them. The server time appears as a transform and is absent from both the
        // fields and the mask.
        QCOMPARE(QString::fromUtf8(request.body),
            QString::fromUtf8(
                R"({"writes":[{"update":{"name":"projects/demo-fake/databases/(default)/documents/crvUsers/a b#c","fields":{"displayName":{"stringValue":"A"}}},"updateMask":{"fieldPaths":["displayName"]},"updateTransforms":[{"fieldPath":"updatedAt","setToServerValue":"REQUEST_TIME"}]}]})"));

        server.setHandler([](const RecordedRequest&) {
            // A query without results still answers with one element, which has a read time but no
            // document. It must be taken as an empty result.
            return ScriptedResponse::json(200, R"([{"readTime":"x","done":true}])");
        });
        server.clearRequests();
        const auto channels = CollectionPath("crvDonations").doc("u 1?").collection("channels");
        CLOUD_VERIFY_OK(await(
            device.firestore->runQuery(Query(channels).orderBy("lastAt", Query::Direction::Descending))));
        QCOMPARE(server.requests().size(), 1);
        // A query is sent to the parent document, with the last collection named in the body. Here
        // the id is part of the address, so u 1? becomes u%201%3F.
        QCOMPARE(server.requests().first().target,
            QByteArray(
                "/v1/projects/demo-fake/databases/(default)/documents/crvDonations/u%201%3F:runQuery"));
        QCOMPARE(QString::fromUtf8(server.requests().first().body),
            QString::fromUtf8(
                R"({"structuredQuery":{"from":[{"collectionId":"channels"}],"orderBy":[{"field":{"fieldPath":"lastAt"},"direction":"DESCENDING"}]}})"));
    }
};

QTEST_GUILESS_MAIN(TestCloudFirestore)
#include "tst_cloud_firestore.moc"
