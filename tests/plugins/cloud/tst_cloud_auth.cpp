/*
 * Drives sign-in, token renewal, sign-out and session restore of the authentication plug-in,
 * mostly against the running emulators and once against a scripted server that records the
 * requests it gets. The usual path is to build a CloudStack, initialise it, await a call and
 * compare its outcome with the current user and with what the secure store holds. An app restart
 * is played by building another stack over the same store. Log lines a test expects are announced
 * with ignoreMessage before the call that prints them, because an announced message that does not
 * come fails the test.
 */
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_http_server.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using namespace corvalis;
using namespace corvalis::cloud;
using namespace corvalis::testing;
using namespace std::chrono_literals;

namespace {

// The iat claim counts whole seconds since 1970. A token without it reads as 0, so a comparison
// with > cannot pass by accident for a renewed token that lacks the claim.
qint64 issuedAt(const QString& token) { return qint64(jwtPayload(token).value("iat").toDouble()); }

// Folds a failed call and a signed-out answer into the same empty string, which is enough for
// comparing tokens. Tests that must tell the two apart await idToken() themselves.
QString tokenOf(CloudAuth& auth, bool force = false)
{
    const auto outcome = await(auth.idToken(force));
    return outcome.ok() ? outcome.value->value_or(QString()) : QString();
}

// The emulator stamps tokens in whole seconds: wait for the next one so a renewed token differs.
void nextSecond() { QTest::qWait(1100); }

} // namespace

class TestCloudAuth : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before each test function and again before each data row, so g-1 is a new
    // account every time. When the check fails, the test function or row that would follow is
    // skipped.
    void init() { QVERIFY2(wipeAll(), "the emulators did not answer the wipe"); }

    // Both columns stand for the account with subject g-1. The second row signs in again with a
    // credential that carries the subject without the name and address, so the user id may depend
    // on nothing but the subject.
    void sameGoogleAccountGivesTheSameUser_data()
    {
        QTest::addColumn<QString>("credential");
        QTest::addColumn<QString>("again");
        QTest::newRow("unsigned JWT")
            << fakeGoogleIdToken("g-1", "alice@example.com", "Alice Example", "https://p/a.png")
            << fakeGoogleIdToken("g-1", "alice@example.com", "Alice Example", "https://p/a.png");
        // The emulator also takes the claims as plain JSON; they must reach it encoded as one value.
        QTest::newRow("JSON claims") << "{\"sub\":\"g-1\",\"email\":\"alice@example.com\",\"name\":\"Alice "
                                        "Example\",\"picture\":\"https://p/a.png?x=1&y=2\"}"
                                     << fakeGoogleIdToken("g-1");
    }

    // Signs in on two separate stacks and compares the user ids, so the match has to come from the
    // service and not from something one stack remembers.
    void sameGoogleAccountGivesTheSameUser()
    {
        QFETCH(QString, credential);
        QFETCH(QString, again);
        CloudStack first;
        QVERIFY(first.initialise());
        // No access token is given here, while the second sign-in below passes one. The user must
        // come out the same either way.
        const auto signedIn = await(first.auth->signInWithGoogleCredential(credential, std::nullopt));
        QVERIFY2(signedIn.ok(), qPrintable(signedIn.errorText()));
        const CloudUser user = *signedIn.value;
        QVERIFY(!user.uid.isEmpty());
        QCOMPARE(user.email.value_or(QString()), QStringLiteral("alice@example.com"));
        QCOMPARE(user.displayName.value_or(QString()), QStringLiteral("Alice Example"));
        // The rows differ after a.png: the JSON claims add ?x=1&y=2 and the JWT does not.
        // Comparing the common start serves both.
        QVERIFY(user.photoUrl.value_or(QString()).startsWith("https://p/a.png"));
        QCOMPARE(first.auth->currentUser(), std::optional<CloudUser>(user));

        CloudStack second;
        QVERIFY(second.initialise());
        QCOMPARE(
            await(second.auth->signInWithGoogleCredential(again, QStringLiteral("ya29.access"))).value->uid,
            user.uid);
        // The counter-check: another subject must give another user, or a constant id would
        // satisfy the comparison above.
        QVERIFY(second.signIn("g-2") != user.uid);
    }

    void signInRefusals()
    {
        // This stack is left uninitialised on purpose. The credential itself is good, so the
        // missing initialisation is what gets refused.
        CloudStack early;
        QCOMPARE(
            await(early.auth->signInWithGoogleCredential(fakeGoogleIdToken("g-1"), std::nullopt)).errorCode(),
            QString::fromLatin1(errc::kFailedPrecondition));

        CloudStack stack;
        QVERIFY(stack.initialise());
        // An empty access token counts the same as none, which leaves no credential to send.
        QCOMPARE(await(stack.auth->signInWithGoogleCredential(std::nullopt, QString())).errorCode(),
            QString::fromLatin1(errc::kInvalidArgument));
        // The service's own code and text: a credential without a subject.
        const auto refused
            = await(stack.auth->signInWithGoogleCredential(R"({"email":"x@example.com"})", std::nullopt));
        QCOMPARE(refused.errorCode(), QStringLiteral("INVALID_IDP_RESPONSE"));
        QCOMPARE(refused.error->httpStatus(), 400);
        QVERIFY(refused.error->message().contains("sub"));
        // A refused sign-in must leave the state as it was, here signed out.
        QVERIFY(!stack.auth->currentUser());
    }

    // A subscriber is told the present state at once, before the event loop runs, and then hears
    // of changes. The first list therefore grows from 1 (signed out) to 2 (signed in) to 3 (signed
    // out again).
    void stateChangesStartWithTheCurrentState()
    {
        CloudStack stack;
        QVERIFY(stack.initialise());
        QObject context;
        QList<std::optional<CloudUser>> seen;
        stack.auth->subscribe(&context, [&](const std::optional<CloudUser>& user) { seen.append(user); });
        QCOMPARE(seen.size(), 1);
        QVERIFY(!seen[0]);

        const QString uid = stack.signIn("g-1");
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen[1]->uid, uid);
        // Forced, so the token really is renewed. Without that the unchanged count below would
        // prove nothing about renewals.
        CLOUD_VERIFY_OK(await(stack.auth->idToken(true)));
        QCOMPARE(seen.size(), 2); // renewals are no state change

        QList<std::optional<CloudUser>> late;
        // A late subscriber gets the state as it is now, not the history: one entry holding the
        // signed-in user, although the first subscriber has already seen two.
        stack.auth->subscribe(&context, [&](const std::optional<CloudUser>& user) { late.append(user); });
        QCOMPARE(late.size(), 1);
        QCOMPARE(late[0]->uid, uid);

        CLOUD_VERIFY_OK(await(stack.auth->signOut()));
        QCOMPARE(seen.size(), 3);
        QVERIFY(!seen[2]);
        QCOMPARE(late.size(), 2);
    }

    // Follows one token through three stages: handed out again while it is good, replaced on
    // demand, and then the replacement handed out again.
    void idTokenRenewsWhenForced()
    {
        CloudStack stack;
        QVERIFY(stack.initialise());
        const QString uid = stack.signIn("g-1");
        const QString first = tokenOf(*stack.auth);
        QCOMPARE(jwtPayload(first).value("sub").toString(), uid);
        // The wait comes before the unforced call as well. If that call renewed quietly, the new
        // token would carry a later second and differ from the first.
        nextSecond();
        QCOMPARE(tokenOf(*stack.auth), first);
        const QString renewed = tokenOf(*stack.auth, true);
        QVERIFY(renewed != first);
        QVERIFY(issuedAt(renewed) > issuedAt(first));
        QCOMPARE(jwtPayload(renewed).value("sub").toString(), uid);
        // The renewed token must take the place of the old one, so that a plain call afterwards
        // returns it without another renewal.
        QCOMPARE(tokenOf(*stack.auth), renewed);
    }

    // Two clocks are at work. The manual clock decides when the plug-in thinks a token runs out,
    // while the emulator goes on stamping iat by real time.
    void idTokenRenewsBeforeItExpires()
    {
        ManualClock clock(Timestamp::fromMillis(1'800'000'000'000));
        const Timestamp start = clock.now();
        CloudStack stack;
        // Set before the sign-in, so that the token's hour is counted from start. The clock is
        // declared ahead of the stack and therefore outlives it.
        stack.auth->setClock(clock);
        QVERIFY(stack.initialise());
        stack.signIn("g-1");
        const QString first = tokenOf(*stack.auth);
        // Moving the manual clock does not move the emulator's stamps, so a real second has to
        // pass for the renewed token to differ.
        nextSecond();

        clock.setNow(start.addMillis(54 * 60'000)); // six minutes left: still good
        QCOMPARE(tokenOf(*stack.auth), first);
        clock.setNow(start.addMillis(56 * 60'000)); // four minutes left: renewed first
        // The hour ends at minute 60: at 54 the token is kept and at 56 it is replaced, so the
        // renewal margin lies between four and six minutes.
        const QString renewed = tokenOf(*stack.auth);
        QVERIFY(issuedAt(renewed) > issuedAt(first));
        // The renewed token's hour runs from its renewal.
        clock.setNow(start.addMillis(100 * 60'000));
        // Renewed at minute 56, the token lasts until 116, so at 100 it has sixteen minutes left.
        // Had the hour still been counted from the sign-in, it would have run out at 60 and been
        // renewed here.
        QCOMPARE(tokenOf(*stack.auth), renewed);
    }

    // Signing out has to clear both places that hold the session, the one in memory and the one in
    // the store.
    void signOutEndsTheSession()
    {
        CloudStack stack;
        QVERIFY(stack.initialise());
        stack.signIn("g-1");
        QCOMPARE(stack.store->entries().size(), 1);
        CLOUD_VERIFY_OK(await(stack.auth->signOut()));
        QVERIFY(!stack.auth->currentUser());
        const auto token = await(stack.auth->idToken());
        // There are two layers here: the call succeeds, and the optional inside it is empty. Being
        // signed out is an answer and not a failure.
        QVERIFY(token.ok() && !token.value->has_value());
        QVERIFY(stack.store->entries().isEmpty());

        // A new start over the same storage is signed out too.
        CloudStack restarted(stack.store);
        QVERIFY(restarted.initialise());
        QVERIFY(!restarted.auth->currentUser());
    }

    void restartRestoresTheSession()
    {
        auto store = std::make_shared<InMemorySecureStore>();
        QString uid;
        {
            // The inner scope destroys the first stack before the next one is built, so the store
            // is the one thing that carries the session over.
            CloudStack before(store);
            QVERIFY(before.initialise());
            uid = before.signIn("g-1", "alice@example.com");
        }
        // Kept in the credential storage only, and under the project's key.
        QCOMPARE(store->entries().size(), 1);
        QVERIFY(store->entries().keys().first().contains(Emulators::projectId()));

        CloudStack after(store);
        QVERIFY(after.initialise());
        // The user is back after initialise() alone, without a new sign-in.
        QVERIFY(after.auth->currentUser());
        QCOMPARE(after.auth->currentUser()->uid, uid);
        QCOMPARE(after.auth->currentUser()->email.value_or(QString()), QStringLiteral("alice@example.com"));
        // Forced, so the service is asked. This shows that the kept session can still obtain
        // tokens and is more than a remembered name.
        const auto renewed = await(after.auth->idToken(true));
        QVERIFY2(renewed.ok() && renewed.value->has_value(), "the restored session renews");
        // The first star opens the outcome's value and the second the optional token inside it,
        // which the check above has shown to be there.
        QCOMPARE(jwtPayload(**renewed.value).value("sub").toString(), uid);
    }

    void sessionThatCannotBeRenewedSignsOut()
    {
        auto store = std::make_shared<InMemorySecureStore>();
        {
            CloudStack before(store);
            QVERIFY(before.initialise());
            QVERIFY(!before.signIn("g-1").isEmpty());
        }
        QVERIFY(wipeAll()); // the account is gone on the service's side

        CloudStack after(store);
        QVERIFY(after.initialise());
        // Restoring goes by the store: the user appears although the account no longer exists. The
        // loss is noticed at the next renewal.
        QVERIFY(after.auth->currentUser());
        QObject context;
        QList<std::optional<CloudUser>> seen;
        // Connected to the signal directly instead of through subscribe(), which would first
        // report the current user. The single entry expected below is therefore the sign-out
        // itself.
        connect(after.auth.get(), &CloudAuth::authStateChanged, &context,
            [&](const std::optional<CloudUser>& user) { seen.append(user); });
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[auth\\] the sign-in can no longer be renewed"));
        const auto token = await(after.auth->idToken(true));
        QVERIFY2(token.ok(), "no error reaches the caller");
        QVERIFY(!token.value->has_value());
        QVERIFY(!after.auth->currentUser());
        QCOMPARE(seen.size(), 1);
        QVERIFY(!seen[0]);
        // The dead session is also dropped from the store, so the next start does not restore it
        // again.
        QVERIFY(store->entries().isEmpty());
    }

    // Takes the store through four faults in turn: damaged content, then a failing read, a failing
    // write and a failing removal. Initialisation and sign-in must succeed through all of them.
    void unusableStorageNeverBlocksSignIn()
    {
        auto store = std::make_shared<InMemorySecureStore>();
        {
            CloudStack stack(store);
            QVERIFY(stack.initialise());
            QVERIFY(!stack.signIn("g-1").isEmpty());
        }
        const QString key = store->entries().keys().first();
        // Written under the very key the plug-in used, so the next start finds this text where it
        // expects a session.
        CLOUD_VERIFY_OK(await(store->write(key, QStringLiteral("{not json"))));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[auth\\] the kept sign-in is unreadable"));
        CloudStack damaged(store);
        QVERIFY(damaged.initialise());
        QVERIFY(!damaged.auth->currentUser());
        // The unreadable entry is removed during start-up, so the complaint about it does not
        // return with each start.
        QVERIFY(store->entries().isEmpty());

        // From here on the store fails reads, writes and removals alike. Each of the three
        // expected messages is announced just before the step that meets the failure.
        store->setUnavailable(true);
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[auth\\] the kept sign-in could not be read"));
        CloudStack locked(store);
        QVERIFY(locked.initialise());
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^\\[auth\\] the sign-in could not be kept"));
        QVERIFY(!locked.signIn("g-1").isEmpty());
        QVERIFY(locked.auth->currentUser());
        // Signing out works here, but a session that could not be forgotten is reported.
        QTest::ignoreMessage(
            QtDebugMsg, QRegularExpression("^\\[auth\\] the kept sign-in could not be removed"));
        // The session in memory ends even so. The error tells the caller that something may be
        // left in the store that would sign the user in again.
        QCOMPARE(await(locked.auth->signOut()).errorCode(), QString::fromLatin1(errc::kInternal));
        QVERIFY(!locked.auth->currentUser());
    }

    void requestsCarryTheKeyOutsideTheAddressAndShareRenewals()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        // Plays both services by path. Other requests, such as those made during initialisation,
        // get an empty object.
        server.setHandler([](const RecordedRequest& request) {
            if (request.path.endsWith("accounts:signInWithIdp"))
                return ScriptedResponse::json(200,
                    R"({"localId":"u-1","email":"a@example.com","displayName":"","idToken":"id-1","refreshToken":"rt-1","expiresIn":"3600"})");
            if (request.path.endsWith("/token")) {
                auto answer = ScriptedResponse::json(
                    200, R"({"id_token":"id-2","refresh_token":"rt-2","expires_in":"3600","user_id":"u-1"})");
                // Keeps the first renewal open long enough for the second idToken(true) to arrive
                // while it is still pending. That overlap is what the sharing is tested on.
                answer.delay = 200ms;
                return answer;
            }
            return ScriptedResponse::json(200, "{}");
        });
        CloudStack stack;
        // The authentication address alone points at the recording server; the database stays on
        // the emulator, since initialisation contacts both.
        QVERIFY(stack.initialise(cloud::rest::CloudEndpoints::with(
            Emulators::firestoreHost(), QStringLiteral("127.0.0.1:%1").arg(server.port()))));
        // Drops what initialisation sent, so that the indexes and counts below start at the
        // sign-in.
        server.clearRequests();

        const auto user = await(
            stack.auth->signInWithGoogleCredential(QStringLiteral("a+b/c=="), QStringLiteral("at&1")));
        QVERIFY2(user.ok(), qPrintable(user.errorText()));
        QVERIFY(!user.value->displayName); // an empty name counts as none
        const RecordedRequest& signIn = server.requests().at(0);
        QCOMPARE(signIn.target, QByteArray("/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp"));
        QCOMPARE(signIn.header("X-Goog-Api-Key"), QByteArray("test-api-key"));
        // Each value is percent-encoded inside postBody: a+b/c== becomes a%2Bb%2Fc%3D%3D and at&1
        // becomes at%261. Left raw, the & would start a new parameter and the + would be read as a
        // space.
        QCOMPARE(QString::fromUtf8(signIn.body),
            QString::fromUtf8("{\"postBody\":\"id_token=a%2Bb%2Fc%3D%3D&access_token=at%261&providerId="
                              "google.com\",\"requestUri\":\"http://"
                              "localhost\",\"returnIdpCredential\":true,\"returnSecureToken\":true}"));

        // Both calls are started before either is waited for. Awaiting them one after the other
        // would give two renewals in sequence and nothing to share.
        auto one = capture(stack.auth->idToken(true));
        auto two = capture(stack.auth->idToken(true));
        const auto first = QCoro::waitFor(std::move(one));
        const auto second = QCoro::waitFor(std::move(two));
        QCOMPARE(first.value->value_or(QString()), QStringLiteral("id-2"));
        QCOMPARE(second.value->value_or(QString()), QStringLiteral("id-2"));
        QCOMPARE(server.requests().size(), 2); // one sign-in, one shared renewal
        const RecordedRequest& renewal = server.requests().at(1);
        QCOMPARE(renewal.target, QByteArray("/securetoken.googleapis.com/v1/token"));
        QCOMPARE(renewal.header("X-Goog-Api-Key"), QByteArray("test-api-key"));
        QCOMPARE(renewal.body, QByteArray("grant_type=refresh_token&refresh_token=rt-1"));
        // The renewal answered with a new refresh token, and that one has to be stored. With rt-1
        // left behind, a restart would try to renew with a token that has been replaced.
        QVERIFY(stack.store->entries().values().first().contains("rt-2"));

        // A service that does not answer is an error for the caller, not a sign-out.
        server.setHandler([](const RecordedRequest&) { return ScriptedResponse::json(503, "{}"); });
        QCOMPARE(await(stack.auth->idToken(true)).errorCode(), QString::fromLatin1(errc::kUnavailable));
        // The counterpart to sessionThatCannotBeRenewedSignsOut: an outage says nothing about the
        // account, so the user stays and a later renewal can succeed.
        QVERIFY(stack.auth->currentUser());
    }
};

// Gives the test a QCoreApplication and so the event loop that network replies need, without a
// display. The .moc include after it is required because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestCloudAuth)
#include "tst_cloud_auth.moc"
