/*
 * Checks the Firestore and authentication emulators over HTTP. A wipe runs before each test, so no
 * test sees another's documents or accounts. Requests go through SyncHttp, which hands back the
 * status and body directly, and the tests read the JSON answers with Qt's own parser. The hosts
 * and project id come from Emulators, so nothing here fixes a port.
 */
#include "tests/support/emulators.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace corvalis::testing;

// The emulator fixture itself: both emulators answer, documents round-trip, Google sign-in works.
class TestEmulators : public QObject {
    Q_OBJECT

    QString documents() const
    {
        return QStringLiteral("http://%1/v1/projects/%2/databases/(default)/documents")
            .arg(Emulators::firestoreHost(), Emulators::projectId());
    }

private slots:
    // Qt Test calls init() before each test function, and a failure here skips that function's
    // body.
    void init() { QVERIFY2(Emulators::wipe(), "the emulators did not answer the wipe"); }

    void documentWrittenAndReadBack()
    {
        const QUrl url(documents() + QStringLiteral("/crvSmoke/doc1"));
        // PATCH creates the document when it does not exist yet. Firestore carries 64-bit integers
        // as JSON strings, which is why 3 is written, and later compared, as "3".
        const auto written = SyncHttp::send(
            "PATCH", url, R"({"fields":{"count":{"integerValue":"3"},"name":{"stringValue":"a"}}})");
        QCOMPARE(written.status, 200);
        const auto read = SyncHttp::send("GET", url);
        QCOMPARE(read.status, 200);
        const QJsonObject fields = QJsonDocument::fromJson(read.body).object().value("fields").toObject();
        QCOMPARE(fields.value("count").toObject().value("integerValue").toString(), QStringLiteral("3"));
    }

    void wipeRemovesDocuments()
    {
        const QUrl url(documents() + QStringLiteral("/crvSmoke/doc2"));
        QCOMPARE(SyncHttp::send("PATCH", url, R"({"fields":{}})").status, 200);
        QVERIFY(Emulators::wipe());
        QCOMPARE(SyncHttp::send("GET", url).status, 404);
    }

    void googleSignInGivesTheSameUserTwice()
    {
        const QUrl url(
            QStringLiteral("http://%1/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=test")
                .arg(Emulators::authHost()));
        // The postBody is itself form-encoded, so the token's JSON is percent-encoded inside it:
        // %7B%22sub%22 reads {"sub".
        const QByteArray body
            = R"({"postBody":"id_token=%7B%22sub%22%3A%22g-1%22%2C%22email%22%3A%22a%40example.com%22%7D&providerId=google.com","requestUri":"http://localhost","returnSecureToken":true})";
        const auto first = SyncHttp::send("POST", url, body);
        QCOMPARE(first.status, 200);
        const auto second = SyncHttp::send("POST", url, body);
        const QString uid = QJsonDocument::fromJson(first.body).object().value("localId").toString();
        QVERIFY(!uid.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(second.body).object().value("localId").toString(), uid);
        QVERIFY(!QJsonDocument::fromJson(first.body).object().value("idToken").toString().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestEmulators)
#include "tst_emulators.moc"
