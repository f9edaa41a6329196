/*
 * Checks KeychainSecureStore against a running keyring: the whole life of an entry, separation by
 * service name, and a write that outlasts its store object. Calls go through the shared helpers,
 * which turn failures into strings, so an empty string means success. The tests share one keyring
 * and the service name "corvalis-test", so each removes its entries before it ends.
 */
#include "platform/secure_store/keychain_secure_store.h"
#include "secure_store_checks.h"

#include <QTest>

using corvalis::KeychainSecureStore;
namespace checks = secure_store_checks;

// Runs against a real Secret Service: a private session bus with a freshly unlocked keyring.
class TstKeychainSecureStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
            "needs the keyring session of the test launcher (tests/support/with-keyring)");
    }

    void entryLifecycle()
    {
        KeychainSecureStore store(QStringLiteral("corvalis-test"));
        checks::entryLifecycle(store);
    }

    void servicesAreSeparate()
    {
        KeychainSecureStore mine(QStringLiteral("corvalis-test"));
        KeychainSecureStore theirs(QStringLiteral("corvalis-test-other"));
        QCOMPARE(checks::write(mine, "shared-key", "mine"), QString());
        QCOMPARE(checks::read(theirs, "shared-key").value, std::nullopt);
        QCOMPARE(checks::read(mine, "shared-key").value, QStringLiteral("mine"));
        QCOMPARE(checks::remove(mine, "shared-key"), QString());
    }

    void storeDestroyedWhileCallsArePending()
    {
        // Each call owns its job, so a store going away mid-call neither crashes nor loses the call.
        auto store = std::make_unique<KeychainSecureStore>(QStringLiteral("corvalis-test"));
        // A QCoro task starts running when it is called, so the write is already under way when
        // reset() destroys the store. The second store then shows that the value arrived, not
        // merely that no error came back.
        auto pending = checks::errorOf(store->write("late", "value"));
        store.reset();
        QCOMPARE(QCoro::waitFor(std::move(pending)), QString());
        KeychainSecureStore again(QStringLiteral("corvalis-test"));
        QCOMPARE(checks::read(again, "late").value, QStringLiteral("value"));
        QCOMPARE(checks::remove(again, "late"), QString());
    }
};

QTEST_GUILESS_MAIN(TstKeychainSecureStore)
#include "tst_keychain_secure_store.moc"
