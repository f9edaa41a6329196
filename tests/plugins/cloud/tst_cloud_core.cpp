/*
 * Tests how the cloud core checks its options, picks its endpoints and starts the plug-ins
 * attached to it. Most tests hand options straight to a RestCloudCore and read the outcome; the
 * last goes through the plug-in registry and the public interfaces instead. Plug-ins have to be
 * attached or registered before initializeApp(), which contacts the emulators and passes each
 * plug-in its context. One test changes an environment variable of the whole process and must put
 * it back.
 */
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_auth/cloud_auth_plugin.h"
#include "plugins/cloud_core/cloud_core_plugin.h"
#include "plugins/cloud_firestore/cloud_firestore_plugin.h"
#include "plugins/registry/plugin_registry.h"
#include "tests/plugins/cloud/cloud_test_stack.h"
#include "tests/support/emulators.h"
#include "tests/support/fake_http_server.h"

#include <QTest>

using namespace corvalis;
using namespace corvalis::cloud;
using namespace corvalis::testing;

namespace {

// Records when the app starts it.
class RecordingComponent : public QObject, public rest::CloudComponent {
public:
    // The log is borrowed and must outlive the component. Components given the same list would
    // write to it in the order they are started.
    RecordingComponent(QString name, QStringList* log)
        : name_(std::move(name))
        , log_(log)
    {
    }
    // The suffix shows whether the context already carried the authentication plug-in: a component
    // named database logs "database+auth" if so and "database" if not.
    QCoro::Task<void> start(rest::CloudContext context) override
    {
        *log_ << name_ + (context.auth ? "+auth" : "");
        // Makes the function a coroutine that finishes at once. Without it there would be no Task
        // to return.
        co_return;
    }

private:
    QString name_;
    QStringList* log_;
};

// Options that pass the checks, so that a test using them fails or succeeds for its own reason.
// Each call returns a fresh copy that can be altered freely.
CloudOptions validOptions()
{
    CloudOptions options;
    options.apiKey = QStringLiteral("AIzaSy-secret-key_1");
    options.projectId = Emulators::projectId();
    return options;
}

} // namespace

class TestCloudCore : public QObject {
    Q_OBJECT

private slots:
    void init() { QVERIFY2(wipeAll(), "the emulators did not answer the wipe"); }

    // The third column holds a piece of the expected error text, and an empty one marks the row
    // that must be accepted. The other rows spoil one option each, so the message can be tied to
    // it.
    void optionsAreChecked_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QString>("projectId");
        QTest::addColumn<QString>("problem");
        QTest::newRow("valid") << "AIzaSy-secret-key_1"
                               << "demo-corvalis"
                               << "";
        QTest::newRow("no project") << "AIzaSy-secret-key_1"
                                    << ""
                                    << "no project id";
        QTest::newRow("project with a slash") << "AIzaSy-secret-key_1"
                                              << "demo/x"
                                              << "is not valid";
        QTest::newRow("project with capitals") << "AIzaSy-secret-key_1"
                                               << "Demo"
                                               << "is not valid";
        QTest::newRow("no key") << ""
                                << "demo-corvalis"
                                << "no web API key";
        QTest::newRow("key with a line break") << "AIzaSy-secret\nkey"
                                               << "demo-corvalis"
                                               << "characters";
        // A break at the very end needs its own row: in a regular expression $ also matches just
        // before a final line break, so a pattern could refuse the row above and still let this
        // one through.
        QTest::newRow("key ending in a line break") << "AIzaSy-secret-key_1\n"
                                                    << "demo-corvalis"
                                                    << "characters";
        QTest::newRow("project ending in a line break") << "AIzaSy-secret-key_1"
                                                        << "demo-corvalis\n"
                                                        << "is not valid";
        // A hyphen is fine inside the id, as in demo-corvalis, but not as its first character.
        QTest::newRow("project starting with a hyphen") << "AIzaSy-secret-key_1"
                                                        << "-demo"
                                                        << "is not valid";
    }

    void optionsAreChecked()
    {
        QFETCH(QString, apiKey);
        QFETCH(QString, projectId);
        QFETCH(QString, problem);
        CloudOptions options;
        options.apiKey = apiKey;
        options.projectId = projectId;
        rest::RestCloudCore core;
        const auto outcome = await(core.initializeApp(options));
        if (problem.isEmpty()) {
            QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
            QVERIFY(core.isInitialized());
            // The accepted options must be kept unchanged, because a later call is compared with
            // them.
            QCOMPARE(core.options(), options);
            return;
        }
        QCOMPARE(outcome.errorCode(), QString::fromLatin1(errc::kInvalidArgument));
        QVERIFY2(outcome.error->message().contains(problem), qPrintable(outcome.error->message()));
        // The empty key has to be left out, since a string contains the empty string by definition
        // and the check would fail for that row.
        if (!apiKey.isEmpty())
            QVERIFY(!outcome.error->toString().contains(apiKey)); // the key is a secret
        // Refused options must leave the core unstarted, so that a corrected call can follow.
        QVERIFY(!core.isInitialized());
    }

    // Breaks one endpoint at a time and leaves the other on its emulator, so the text must name
    // the service that is really down.
    void unreachableEmulatorFailsWithAClearText()
    {
        // Held for the whole test, so that the port goes on refusing connections while both cores
        // try it.
        const testing::RefusingPort closed;
        const QString host = QStringLiteral("127.0.0.1:%1").arg(closed.port());
        rest::RestCloudCore core;
        core.setEndpoints(rest::CloudEndpoints::with(host, Emulators::authHost()));
        const auto outcome = await(core.initializeApp(validOptions()));
        QCOMPARE(outcome.errorCode(), QString::fromLatin1(errc::kUnavailable));
        QVERIFY(outcome.error->message().startsWith(
            "The document database emulator at " + host + " does not answer"));
        QVERIFY(!core.isInitialized());

        rest::RestCloudCore authCore;
        authCore.setEndpoints(rest::CloudEndpoints::with(Emulators::firestoreHost(), host));
        QVERIFY(await(authCore.initializeApp(validOptions()))
                    .error->message()
                    .startsWith("The authentication emulator"));
    }

    // Compares the addresses in production with those taken from the environment. The
    // authentication emulator serves two services on one host, so their production host names move
    // into the path; the database needs no such prefix.
    void emulatorVariablesSwitchTheEndpoints()
    {
        const auto production = rest::CloudEndpoints::production();
        QCOMPARE(production.firestore.toString(), QStringLiteral("https://firestore.googleapis.com/v1"));
        QCOMPARE(production.identityToolkit.toString(),
            QStringLiteral("https://identitytoolkit.googleapis.com/v1"));
        QCOMPARE(production.secureToken.toString(), QStringLiteral("https://securetoken.googleapis.com/v1"));

        const auto local = rest::CloudEndpoints::fromEnvironment();
        QCOMPARE(local.firestore.toString(), "http://" + Emulators::firestoreHost() + "/v1");
        QCOMPARE(local.identityToolkit.toString(),
            "http://" + Emulators::authHost() + "/identitytoolkit.googleapis.com/v1");
        QCOMPARE(local.secureToken.toString(),
            "http://" + Emulators::authHost() + "/securetoken.googleapis.com/v1");

        // The variable belongs to the whole process, and later tests read it for the emulator's
        // address.
        const QByteArray saved = qgetenv("FIRESTORE_EMULATOR_HOST");
        // An address with a scheme and a trailing slash, which is easily pasted here, is refused
        // instead of being repaired.
        qputenv("FIRESTORE_EMULATOR_HOST", "http://127.0.0.1:8080/");
        rest::RestCloudCore core;
        const auto outcome = await(core.initializeApp(validOptions()));
        // Put back before the comparisons, because a failing QCOMPARE returns from the function at
        // once and would leave the bad value for the tests that follow.
        qputenv("FIRESTORE_EMULATOR_HOST", saved);
        QCOMPARE(outcome.errorCode(), QString::fromLatin1(errc::kInvalidArgument));
        QVERIFY(outcome.error->message().contains("FIRESTORE_EMULATOR_HOST must be host:port"));
    }

    void initialisationStartsThePluginsOnce()
    {
        QStringList log;
        RecordingComponent database("database", &log);
        CloudStack stack; // its own authentication plug-in is attached second
        rest::RestCloudCore core;
        // The database is attached ahead of the authentication, yet its log entry must say +auth.
        // The context has to be complete whatever the order of attachment.
        core.attach(&database);
        core.attach(stack.auth.get());
        core.attach(&database); // a repeat is ignored
        QObject plain;
        core.attach(&plain); // and so is anything that is no cloud plug-in
        CLOUD_VERIFY_OK(await(core.initializeApp(validOptions())));
        // One entry, although the database was attached twice: starting it again would have logged
        // a second.
        QCOMPARE(log, QStringList({ "database+auth" }));
        // The stack's own initialise() was not called, so a storage key can have come from nowhere
        // but this core starting the plug-in.
        QVERIFY(!stack.auth->storageKey().isEmpty());

        // Repeating the call with equal options succeeds and starts nothing again, so the log
        // stays at one entry.
        CLOUD_VERIFY_OK(await(core.initializeApp(validOptions())));
        QCOMPARE(log.size(), 1);
        CloudOptions other = validOptions();
        other.projectId = QStringLiteral("demo-other");
        // Other options are refused, because the plug-ins already run with the first project.
        QCOMPARE(await(core.initializeApp(other)).errorCode(), QString::fromLatin1(errc::kAlreadyExists));
    }

    void registeredPluginsWorkInTheHostsOrder()
    {
        plugins::PluginRegistry registry;
        // The database and the authentication are registered before the core they rely on, so the
        // core must also pick up plug-ins that were there first.
        corvalisRegisterCloudFirestore(&registry);
        corvalisRegisterCloudAuth(&registry);
        corvalisRegisterCloudCore(&registry);
        QCOMPARE(registry.names(), QStringList({ "cloud_firestore", "firebase_auth", "firebase_core" }));
        auto* core = registry.find<CloudCore>();
        auto* auth = registry.find<CloudAuth>();
        auto* firestore = registry.find<CloudFirestore>();
        // Looking up an interface gives a plain pointer, so all three are checked before the first
        // is used.
        QVERIFY(core && auth && firestore);

        // Before initialisation the database refuses clearly.
        QCOMPARE(await(firestore->get(CollectionPath("crvUserData").doc("u1"))).errorCode(),
            QString::fromLatin1(errc::kFailedPrecondition));

        CLOUD_VERIFY_OK(await(core->initializeApp(validOptions())));
        QVERIFY(!auth->currentUser()); // nothing kept in this test's fresh keyring
        const auto user = await(auth->signInWithGoogleCredential(fakeGoogleIdToken("g-host"), std::nullopt));
        QVERIFY2(user.ok(), qPrintable(user.errorText()));
        const auto read = await(firestore->get(CollectionPath("crvUserData").doc(user.value->uid)));
        // The document was not written in this test. Reading a missing document still counts as a
        // success, so this shows that the three plug-ins work together from the sign-in to the
        // database.
        QVERIFY2(read.ok(), qPrintable(read.errorText()));
        CLOUD_VERIFY_OK(await(auth->signOut()));
    }
};

QTEST_GUILESS_MAIN(TestCloudCore)
#include "tst_cloud_core.moc"
