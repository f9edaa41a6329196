/*
 * Puts InMemorySecureStore through the shared entry lifecycle, then checks how the in-memory and
 * keychain stores report failure when storage cannot be reached. No keyring is needed. The last
 * test changes environment variables for the whole process and does not restore them, so a test
 * added after it would run with them too.
 */
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/secure_store/keychain_secure_store.h"
#include "secure_store_checks.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using corvalis::InMemorySecureStore;
using corvalis::KeychainSecureStore;
namespace checks = secure_store_checks;

class TstSecureStore : public QObject {
    Q_OBJECT

private slots:
    void inMemoryEntryLifecycle()
    {
        InMemorySecureStore store;
        checks::entryLifecycle(store);
        QVERIFY(store.entries().isEmpty());
    }

    void inMemoryUnavailable()
    {
        InMemorySecureStore store;
        QCOMPARE(checks::write(store, "k", "kept"), QString());
        store.setUnavailable(true, "locked");

        QCOMPARE(checks::read(store, "k").error, QStringLiteral("locked"));
        QCOMPARE(checks::write(store, "k", "lost"), QStringLiteral("locked"));
        QCOMPARE(checks::remove(store, "k"), QStringLiteral("locked"));
        // The refused write and remove must leave the map untouched: still "kept", neither "lost"
        // nor empty.
        QCOMPARE(store.entries(), (QHash<QString, QString> { { "k", "kept" } }));

        store.setUnavailable(false);
        QCOMPARE(checks::read(store, "k").value, QStringLiteral("kept"));
    }

    void keychainWithoutSessionBusFails()
    {
        // With no credential service to reach, every call must fail rather than pretend, and nothing may
        // land in a plain file instead. The bus address points nowhere, so no real keyring is touched.
        QTemporaryDir home;
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvalis-test-bus");
        qunsetenv("DISPLAY");
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        KeychainSecureStore store(QStringLiteral("corvalis-test"));
        QElapsedTimer elapsed;
        elapsed.start();
        const QString writeError = checks::write(store, "k", "secret-value");
        QVERIFY(!writeError.isEmpty());
        // The message has to name the key but must not carry the value, which is the secret
        // itself.
        QVERIFY2(writeError.contains("“k”"), qPrintable(writeError));
        QVERIFY2(!writeError.contains("secret-value"), qPrintable(writeError));
        QVERIFY(!checks::read(store, "k").error.isEmpty());
        QVERIFY(!checks::remove(store, "k").isEmpty());
        QVERIFY2(elapsed.elapsed() < 30'000, "an unreachable keyring must fail, not hang");
        QStringList written;
        // Without QDir::Hidden a copy in a dot file would go unnoticed. HOME and both XDG
        // directories lie under this temporary directory, so one recursive walk covers all three.
        for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            written << it.next();
        QVERIFY2(written.isEmpty(), qPrintable("a plain copy was written: " + written.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TstSecureStore)
#include "tst_secure_store.moc"
