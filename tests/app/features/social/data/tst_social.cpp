#include "app/features/social/data/social_repository.h"
#include "plugins/cloud_api/field_value.h"
#include "tests/app/app_core/fakes/fake_cloud.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvalis;
using namespace corvalis::testing;
using cloud::CollectionPath;

namespace {

// A document as the database holds it, read past the rules.
QJsonObject storedFields(const QString& path)
{
    const QJsonObject doc = QJsonDocument::fromJson(adminGet(rulesProjectId(), path)).object();
    return doc.value("fields").toObject();
}

// Writes a document past the rules, as an earlier user of a colliding code would have.
bool adminPut(const QString& path, const QString& uid)
{
    const QByteArray url = QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents/%3")
                               .arg(Emulators::firestoreHost(), rulesProjectId(), path)
                               .toUtf8();
    const QJsonObject body { { "fields",
        QJsonObject { { "uid", QJsonObject { { "stringValue", uid } } } } } };
    return SyncHttp::send("PATCH", QUrl::fromEncoded(url), QJsonDocument(body).toJson(QJsonDocument::Compact),
               "application/json", "owner")
               .status
        == 200;
}

} // namespace

class TstSocial : public QObject {
    Q_OBJECT

private slots:
    void friendCode_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("code");
        QTest::newRow("abc") << "abc"
                             << "MP6BE999";
        QTest::newRow("empty") << ""
                               << "FNBKFCDB";
        // UTF-16 code units, not UTF-8 bytes: é is one unit, the emoji two.
        QTest::newRow("accent") << QStringLiteral("é") << "EA5MX6RZ";
        QTest::newRow("surrogate pair") << QStringLiteral("😀x") << "AUZ42VMX";
        QTest::newRow("long uid") << "Xy9Q3kLmN0pQrStUvWxYz12345a"
                                  << "2MM49Z4P";
    }
    void friendCode()
    {
        QFETCH(QString, uid);
        QFETCH(QString, code);
        QCOMPARE(friendCodeForUid(uid), code);
    }

    void ensureProfileWritesTheProfileThenTheCode()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        QString code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"),
                              QStringLiteral("https://img/a.png")),
                     code),
            std::nullopt);
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        QCOMPARE(db.log,
            QStringList(
                { "merge crvUsers/abc", "get crvFriendCodes/MP6BE999", "merge crvFriendCodes/MP6BE999" }));
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QCOMPARE(profile["photoUrl"].get<std::string>(), "https://img/a.png");
        QCOMPARE(profile["friendCode"].get<std::string>(), "MP6BE999");
        QVERIFY(cloud::FieldValue::isTimestamp(profile["updatedAt"]));
        QVERIFY(db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "abc" } }));
    }

    void ensureProfileKeepsOtherFieldsAndWritesANullPhoto()
    {
        MemoryFirestore db;
        db.documents.insert(
            QStringLiteral("crvUsers/abc"), Json({ { "displayName", "Old" }, { "extra", 1 } }));
        SocialRepository social(db);
        QString code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["extra"].get<int>(), 1);
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QVERIFY(profile["photoUrl"].is_null());
    }

    void aCodeOfAnotherUserIsLeftAlone()
    {
        MemoryFirestore db;
        // "abc" got there first with the code that "late" also computes.
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", "first" } }));
        SocialRepository social(db);
        QTest::ignoreMessage(QtDebugMsg,
            "[social] friend code MP6BE999 already belongs to another user; it is left unchanged");
        QString code;
        // Pretend both uids collide by calling with the uid whose code is taken.
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        QVERIFY(
            db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "first" } }));
        QVERIFY(db.documents.contains(QStringLiteral("crvUsers/abc")));
        QVERIFY(!db.log.contains(QStringLiteral("merge crvFriendCodes/MP6BE999")));
    }

    void aCodeDocumentWithoutOwnerIsClaimed()
    {
        MemoryFirestore db;
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", nullptr } }));
        SocialRepository social(db);
        QString code;
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            std::nullopt);
        QVERIFY(db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "abc" } }));
    }

    void failuresReachTheCaller()
    {
        MemoryFirestore db;
        db.failure = cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("offline"));
        db.failOnlyPrefix = QStringLiteral("merge crvFriendCodes");
        SocialRepository social(db);
        QString code;
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            QStringLiteral("offline (UNAVAILABLE)"));
        // The profile write went through before the code write failed.
        QVERIFY(db.documents.contains(QStringLiteral("crvUsers/abc")));

        // A uid that cannot name a document fails before anything is written.
        MemoryFirestore fresh;
        SocialRepository other(fresh);
        QVERIFY(
            resultOf(other.ensureProfile(QStringLiteral("a/b"), QStringLiteral("A"), std::nullopt), code));
        QVERIFY(fresh.log.isEmpty());
    }

    // ---- the access rules, on the database emulator
    // ---------------------------------------------------------

    void rulesLetEachUserWriteOnlyTheirOwnProfileAndCode()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        QVERIFY(bob.initialise());
        const QString aliceUid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        const QString bobUid = bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com"));
        QVERIFY(!aliceUid.isEmpty() && !bobUid.isEmpty());

        SocialRepository aliceSocial(*alice.firestore);
        SocialRepository bobSocial(*bob.firestore);
        QString code;
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, friendCodeForUid(aliceUid));
        // A second run refreshes both documents.
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice B"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(storedFields("crvUsers/" + aliceUid).value("displayName").toObject().value("stringValue"),
            QStringLiteral("Alice B"));

        // Bob reads Alice's profile and code, and changes neither.
        const auto read = await(bob.firestore->get(CollectionPath("crvUsers").doc(aliceUid)));
        QVERIFY(read.ok());
        QVERIFY(read.value->exists);
        QVERIFY(await(bob.firestore->get(CollectionPath("crvFriendCodes").doc(code))).ok());
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvUsers").doc(aliceUid),
                           { { "displayName", "Mallory" } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc(code),
                           { { "uid", bobUid.toStdString() } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        // Nor a code document that names someone else, nor one with more than the owner in it.
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc("ZZZZZZZZ"),
                           { { "uid", aliceUid.toStdString() } }))
                     .errorCode(),
            denied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc("ZZZZZZZZ"),
                           { { "uid", bobUid.toStdString() }, { "extra", 1 } }))
                     .errorCode(),
            denied);
        QCOMPARE(
            await(bob.firestore->remove(CollectionPath("crvFriendCodes").doc(code))).errorCode(), denied);
        QCOMPARE(
            storedFields("crvFriendCodes/" + code).value("uid").toObject().value("stringValue"), aliceUid);

        // A code that coincides with one already claimed: Bob's start-up succeeds and the code stays Alice's.
        QVERIFY(adminPut("crvFriendCodes/" + friendCodeForUid(bobUid), aliceUid));
        QCOMPARE(resultOf(bobSocial.ensureProfile(bobUid, QStringLiteral("Bob"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(
            storedFields("crvFriendCodes/" + code).value("uid").toObject().value("stringValue"), aliceUid);
        QCOMPARE(
            storedFields("crvUsers/" + bobUid).value("friendCode").toObject().value("stringValue"), code);
    }
};

QTEST_GUILESS_MAIN(TstSocial)
#include "tst_social.moc"
