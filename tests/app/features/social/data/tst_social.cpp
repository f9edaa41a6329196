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

    void ensureProfileClaimsTheCodeThenWritesTheProfile()
    {
        MemoryFirestore db;
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"),
                              QStringLiteral("https://img/a.png")),
                     code),
            std::nullopt);
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        QCOMPARE(db.log,
            QStringList(
                { "get crvFriendCodes/MP6BE999", "merge crvFriendCodes/MP6BE999", "merge crvUsers/abc" }));
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QCOMPARE(profile["photoUrl"].get<std::string>(), "https://img/a.png");
        QCOMPARE(profile["friendCode"].get<std::string>(), "MP6BE999");
        QVERIFY(cloud::FieldValue::isTimestamp(profile["updatedAt"]));
        QVERIFY(db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "abc" } }));
        QVERIFY(!social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
    }

    void ensureProfileKeepsOtherFieldsAndWritesANullPhoto()
    {
        MemoryFirestore db;
        db.documents.insert(
            QStringLiteral("crvUsers/abc"), Json({ { "displayName", "Old" }, { "extra", 1 } }));
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(profile["extra"].get<int>(), 1);
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QVERIFY(profile["photoUrl"].is_null());
    }

    void profileValuesFitTheRules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("storedPhoto"); // empty: null
        const QString n200 = QString(200, u'n');
        QTest::newRow("as they are") << "Ann"
                                     << "https://lh3.example.com/a/photo=s96"
                                     << "Ann"
                                     << "https://lh3.example.com/a/photo=s96";
        QTest::newRow("plain http photo") << "Ann"
                                          << "http://img.example.com/a.png"
                                          << "Ann"
                                          << "http://img.example.com/a.png";
        QTest::newRow("name at the limit") << n200 << "" << n200 << "";
        QTest::newRow("name too long") << n200 + "xyz"
                                       << "" << n200 << "";
        // A pair of UTF-16 units is never split.
        QTest::newRow("cut before a pair")
            << QString(199, u'n') + QStringLiteral("😀") << "" << QString(199, u'n') << "";
        QTest::newRow("script address") << "Ann"
                                        << "javascript:alert(1)"
                                        << "Ann"
                                        << "";
        QTest::newRow("file address") << "Ann"
                                      << "file:///etc/passwd"
                                      << "Ann"
                                      << "";
        QTest::newRow("data address") << "Ann"
                                      << "data:image/png;base64,AAAA"
                                      << "Ann"
                                      << "";
        QTest::newRow("address with a blank") << "Ann"
                                              << "https://a.example.com/x y"
                                              << "Ann"
                                              << "";
        QTest::newRow("address too long")
            << "Ann" << QStringLiteral("https://a.example.com/") + QString(2040, u'p') << "Ann"
            << "";
    }

    void profileValuesFitTheRules()
    {
        QFETCH(QString, name);
        QFETCH(QString, photo);
        QFETCH(QString, storedName);
        QFETCH(QString, storedPhoto);
        MemoryFirestore db;
        SocialRepository social(db);
        std::optional<QString> code;
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), name,
                              photo.isEmpty() ? std::nullopt : std::optional<QString>(photo)),
                     code),
            std::nullopt);
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QCOMPARE(QString::fromStdString(profile["displayName"].get<std::string>()), storedName);
        if (storedPhoto.isEmpty())
            QVERIFY(profile["photoUrl"].is_null());
        else
            QCOMPARE(QString::fromStdString(profile["photoUrl"].get<std::string>()), storedPhoto);
    }

    void aCodeOfAnotherUserIsNeitherStoredNorShown()
    {
        MemoryFirestore db;
        // Someone else holds the code that "abc" computes, and "abc" had stored it earlier.
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", "first" } }));
        db.documents.insert(QStringLiteral("crvUsers/abc"), Json({ { "friendCode", "MP6BE999" } }));
        SocialRepository social(db);
        QTest::ignoreMessage(QtDebugMsg,
            "[social] friend code MP6BE999 already belongs to another user; it is left out of this user's "
            "profile");
        std::optional<QString> code = QStringLiteral("unset");
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        QCOMPARE(code, std::nullopt);
        QVERIFY(social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
        QVERIFY(
            db.documents.value(QStringLiteral("crvFriendCodes/MP6BE999")) == Json({ { "uid", "first" } }));
        const Json& profile = db.documents.value(QStringLiteral("crvUsers/abc"));
        QVERIFY(profile["friendCode"].is_null());
        QCOMPARE(profile["displayName"].get<std::string>(), "Alice");
        QVERIFY(!db.log.contains(QStringLiteral("merge crvFriendCodes/MP6BE999")));

        // Once the code is free again it is claimed and shown.
        db.documents.remove(QStringLiteral("crvFriendCodes/MP6BE999"));
        QCOMPARE(resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("Alice"), std::nullopt),
                     code),
            std::nullopt);
        QCOMPARE(code, QStringLiteral("MP6BE999"));
        QVERIFY(!social.friendCodeBelongsToAnotherUser(QStringLiteral("abc")));
        QCOMPARE(
            db.documents.value(QStringLiteral("crvUsers/abc"))["friendCode"].get<std::string>(), "MP6BE999");
    }

    void aCodeDocumentWithoutOwnerIsClaimed()
    {
        MemoryFirestore db;
        db.documents.insert(QStringLiteral("crvFriendCodes/MP6BE999"), Json({ { "uid", nullptr } }));
        SocialRepository social(db);
        std::optional<QString> code;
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
        std::optional<QString> code;
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            QStringLiteral("offline (UNAVAILABLE)"));
        // The code could not be claimed, so the profile does not name it.
        QVERIFY(!db.documents.contains(QStringLiteral("crvUsers/abc")));

        // A profile write that fails after the claim reaches the caller too.
        db.failOnlyPrefix = QStringLiteral("merge crvUsers");
        QCOMPARE(
            resultOf(social.ensureProfile(QStringLiteral("abc"), QStringLiteral("A"), std::nullopt), code),
            QStringLiteral("offline (UNAVAILABLE)"));
        QVERIFY(db.documents.contains(QStringLiteral("crvFriendCodes/MP6BE999")));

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
        std::optional<QString> code;
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, friendCodeForUid(aliceUid));
        const QString aliceCode = *code;
        // A second run refreshes both documents.
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice B"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(storedFields("crvUsers/" + aliceUid).value("displayName").toObject().value("stringValue"),
            QStringLiteral("Alice B"));

        // Bob reads Alice's profile and code, and changes neither.
        const auto read = await(bob.firestore->get(CollectionPath("crvUsers").doc(aliceUid)));
        QVERIFY(read.ok());
        QVERIFY(read.value->exists);
        QVERIFY(await(bob.firestore->get(CollectionPath("crvFriendCodes").doc(aliceCode))).ok());
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvUsers").doc(aliceUid),
                           { { "displayName", "Mallory" } }, cloud::SetMode::Merge))
                     .errorCode(),
            denied);
        QCOMPARE(await(bob.firestore->set(CollectionPath("crvFriendCodes").doc(aliceCode),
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
        QCOMPARE(await(bob.firestore->remove(CollectionPath("crvFriendCodes").doc(aliceCode))).errorCode(),
            denied);
        QCOMPARE(storedFields("crvFriendCodes/" + aliceCode).value("uid").toObject().value("stringValue"),
            aliceUid);

        // A code that coincides with one already claimed: Bob's start-up succeeds, the code stays Alice's
        // and Bob's profile does not name it.
        const QString bobCode = friendCodeForUid(bobUid);
        QVERIFY(adminPut("crvFriendCodes/" + bobCode, aliceUid));
        QCOMPARE(resultOf(bobSocial.ensureProfile(bobUid, QStringLiteral("Bob"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, std::nullopt);
        QCOMPARE(
            storedFields("crvFriendCodes/" + bobCode).value("uid").toObject().value("stringValue"), aliceUid);
        QVERIFY(storedFields("crvUsers/" + bobUid).value("friendCode").toObject().contains("nullValue"));
    }

    void rulesAllowGetsButNoListing()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        QVERIFY(bob.initialise());
        const QString aliceUid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        QVERIFY(!bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com")).isEmpty());
        SocialRepository aliceSocial(*alice.firestore);
        std::optional<QString> code;
        QCOMPARE(resultOf(aliceSocial.ensureProfile(aliceUid, QStringLiteral("Alice"), std::nullopt), code),
            std::nullopt);

        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        for (const char* collection : { "crvUsers", "crvFriendCodes" }) {
            const auto listed = await(bob.firestore->runQuery(cloud::Query(CollectionPath(collection))));
            QCOMPARE(listed.errorCode(), denied);
            const auto limited
                = await(bob.firestore->runQuery(cloud::Query(CollectionPath(collection)).limit(1)));
            QCOMPARE(limited.errorCode(), denied);
        }
        // Even a user's own profile is reached by its path, not by listing.
        QCOMPARE(
            await(alice.firestore->runQuery(cloud::Query(CollectionPath("crvUsers")))).errorCode(), denied);
        const auto profile = await(bob.firestore->get(CollectionPath("crvUsers").doc(aliceUid)));
        QVERIFY(profile.ok() && profile.value->exists);
        const auto codeDoc = await(bob.firestore->get(CollectionPath("crvFriendCodes").doc(*code)));
        QVERIFY(codeDoc.ok() && codeDoc.value->exists);
    }

    void rulesValidateProfiles_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("valueJson"); // the field's value as JSON; "@ts" is the server's time
        QTest::addColumn<bool>("allowed");
        QTest::newRow("a valid profile") << ""
                                         << "" << true;
        QTest::newRow("an unknown key") << "isAdmin"
                                        << "true" << false;
        QTest::newRow("a name that is no text") << "displayName"
                                                << "42" << false;
        QTest::newRow("a name too long")
            << "displayName" << QString("\"%1\"").arg(QString(201, u'n')) << false;
        QTest::newRow("a name at the limit")
            << "displayName" << QString("\"%1\"").arg(QString(200, u'n')) << true;
        QTest::newRow("a script photo") << "photoUrl"
                                        << "\"javascript:alert(1)\"" << false;
        QTest::newRow("a file photo") << "photoUrl"
                                      << "\"file:///etc/passwd\"" << false;
        QTest::newRow("a photo that is no text") << "photoUrl"
                                                 << "{\"a\":1}" << false;
        QTest::newRow("an http photo") << "photoUrl"
                                       << "\"http://img.example.com/a.png\"" << true;
        QTest::newRow("no photo") << "photoUrl"
                                  << "null" << true;
        QTest::newRow("a malformed code") << "friendCode"
                                          << "\"abc\"" << false;
        QTest::newRow("no code") << "friendCode"
                                 << "null" << true;
        QTest::newRow("a time of the client's") << "updatedAt"
                                                << "\"2020-01-01\"" << false;
    }

    void rulesValidateProfiles()
    {
        QFETCH(QString, field);
        QFETCH(QString, valueJson);
        QFETCH(bool, allowed);
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack alice(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(alice.initialise());
        const QString uid = alice.signIn(QStringLiteral("g-alice"), QStringLiteral("alice@example.com"));
        QVERIFY(!uid.isEmpty());

        Json profile = Json::object();
        profile["displayName"] = "Alice";
        profile["photoUrl"] = "https://img.example.com/a.png";
        profile["friendCode"] = friendCodeForUid(uid).toStdString();
        profile["updatedAt"] = cloud::FieldValue::serverTimestamp();
        if (!field.isEmpty())
            profile[field.toStdString()] = Json::parse(valueJson.toStdString());
        const auto written = await(
            alice.firestore->set(CollectionPath("crvUsers").doc(uid), profile, cloud::SetMode::Merge));
        if (allowed)
            CLOUD_VERIFY_OK(written);
        else
            QCOMPARE(written.errorCode(), QString::fromLatin1(cloud::errc::kPermissionDenied));
    }

    void preClaimedCodeIsNeverShown()
    {
        QVERIFY(wipeAll());
        QVERIFY(loadAccessRules());
        CloudStack bob(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        CloudStack mallory(std::make_shared<InMemorySecureStore>(), rulesProjectId());
        QVERIFY(bob.initialise());
        QVERIFY(mallory.initialise());
        const QString bobUid = bob.signIn(QStringLiteral("g-bob"), QStringLiteral("bob@example.com"));
        const QString malloryUid
            = mallory.signIn(QStringLiteral("g-mallory"), QStringLiteral("m@example.com"));
        QVERIFY(!bobUid.isEmpty() && !malloryUid.isEmpty());
        const QString bobCode = friendCodeForUid(bobUid);

        // Mallory cannot make Bob's code name Bob's rival, but she can claim it for herself before Bob's
        // first start.
        const QString denied = QString::fromLatin1(cloud::errc::kPermissionDenied);
        QCOMPARE(await(mallory.firestore->set(CollectionPath("crvFriendCodes").doc(bobCode),
                           { { "uid", bobUid.toStdString() } }))
                     .errorCode(),
            denied);
        CLOUD_VERIFY_OK(await(mallory.firestore->set(
            CollectionPath("crvFriendCodes").doc(bobCode), { { "uid", malloryUid.toStdString() } })));

        SocialRepository bobSocial(*bob.firestore);
        std::optional<QString> code = QStringLiteral("unset");
        QTest::ignoreMessage(QtDebugMsg,
            qPrintable(
                QStringLiteral("[social] friend code %1 already belongs to another user; it is left out "
                               "of this user's profile")
                    .arg(bobCode)));
        QCOMPARE(resultOf(bobSocial.ensureProfile(bobUid, QStringLiteral("Bob"), std::nullopt), code),
            std::nullopt);
        QCOMPARE(code, std::nullopt);
        QVERIFY(bobSocial.friendCodeBelongsToAnotherUser(bobUid));
        const QJsonObject profile = storedFields("crvUsers/" + bobUid);
        QCOMPARE(profile.value("displayName").toObject().value("stringValue"), QStringLiteral("Bob"));
        QVERIFY(profile.value("friendCode").toObject().contains("nullValue"));
        QCOMPARE(storedFields("crvFriendCodes/" + bobCode).value("uid").toObject().value("stringValue"),
            malloryUid);
    }
};

QTEST_GUILESS_MAIN(TstSocial)
#include "tst_social.moc"
