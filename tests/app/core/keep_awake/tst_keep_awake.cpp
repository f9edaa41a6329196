/*
 * Drives KeepAwakeService through its two inputs, the store's keepAwakeChanged signal and the feed
 * flag, and records each pair it hands to the callback.
 */
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/keep_awake/keep_awake_service.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "tests/app/app_core/fakes/fake_cloud.h"

#include <QTemporaryDir>
#include <QTest>

using namespace corvalis;
using namespace corvalis::testing;

class TstKeepAwake : public QObject {
    Q_OBJECT

private slots:
    void appliesOnEveryChangeOfEitherInput()
    {
        QTemporaryDir dir;
        MemoryFirestore db;
        UserDataSyncRepository sync(db);
        InMemorySecureStore secure;
        KeyValueStore kv(dir.path());
        ManualClock clock;
        SavedPrefsStore prefs(sync, secure, kv, clock);

        QList<QPair<bool, bool>> applied;
        // Building the service applies nothing by itself; the list stays empty until an input
        // changes.
        KeepAwakeService service(prefs, [&](bool keepAwake, bool feed) {
            applied.append({ keepAwake, feed });
        });
        QVERIFY(!service.feedActive());
        QVERIFY(applied.isEmpty());

        service.setFeedActive(true);
        // Repeating the same value is dropped, so the two calls leave the single entry { false,
        // true }.
        service.setFeedActive(true);
        QCOMPARE(applied, (QList<QPair<bool, bool>> { { false, true } }));
        service.setFeedActive(false);
        QCOMPARE(applied.size(), 2);
        QVERIFY(!service.feedActive());

        // Emitted by hand without changing the setting: the service applies on the signal itself
        // and does not compare values, so the count goes from 2 to 3.
        emit prefs.keepAwakeChanged();
        QCOMPARE(applied.size(), 3);

        service.dispose();
        emit prefs.keepAwakeChanged();
        QCOMPARE(applied.size(), 3);
        // The feed flag is still followed after dispose: only the store's switch is let go.
        service.setFeedActive(true);
        QCOMPARE(applied.size(), 4);
    }
};

QTEST_GUILESS_MAIN(TstKeepAwake)
#include "tst_keep_awake.moc"
