#pragma once

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace corvalis::testing {

// The real database with switches a test needs: no connection, and reads held until released (to
// line up a sign-out with a load that is waiting for the cloud). Records the fields every write touched.
class GatedFirestore : public cloud::CloudFirestore {
    Q_OBJECT
public:
    explicit GatedFirestore(cloud::CloudFirestore& inner);

    bool offline = false;
    // "crvUserData/<uid>: key, key" per write.
    QStringList writes;

    void holdReads() { holding_ = true; }
    void releaseReads();
    int waitingReads() const { return waiting_; }
    // Calls of every gate still running (they can outlive their device), so a test can end quietly.
    static int callsInFlight();

    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override;
    QCoro::Task<void> set(cloud::DocumentPath path, Json data, cloud::SetMode mode) override;
    QCoro::Task<void> update(cloud::DocumentPath path, Json data) override;
    QCoro::Task<void> remove(cloud::DocumentPath path) override;
    QCoro::Task<cloud::QuerySnapshot> runQuery(cloud::Query query) override;
    QCoro::Task<void> commit(cloud::WriteBatch batch) override;
    cloud::DocumentListener* listenDocument(cloud::DocumentPath path, QObject* owner) override;
    cloud::QueryListener* listenQuery(cloud::Query query, QObject* owner) override;

signals:
    void released();

private:
    void failIfOffline() const;

    cloud::CloudFirestore& inner_;
    bool holding_ = false;
    int waiting_ = 0;
};

// One device: its own settings file, credential storage, clock and connection to the database.
struct Device {
    explicit Device(cloud::CloudFirestore& database, const QString& folder = {});
    ~Device();

    // A new store over the same settings file, as after a restart.
    void restart();

    QTemporaryDir dir;
    QString folder;
    bool failWrites = false;
    ManualClock clock;
    InMemorySecureStore secure;
    GatedFirestore gate;
    UserDataSyncRepository sync;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
};

// The error text of a task that failed, or none; waits without hanging on a throwing task.
std::optional<QString> failureOf(QCoro::Task<void> task);
// Waits for the task; a failure fails the calling test (check with QTest::currentTestFailed()).
void must(QCoro::Task<void> task);
template <typename T> T must(QCoro::Task<T> task)
{
    std::optional<T> value;
    const auto failure = failureOf([](QCoro::Task<T> inner, std::optional<T>& out) -> QCoro::Task<void> {
        out = co_await std::move(inner);
    }(std::move(task), value));
    if (failure)
        QTest::qFail(qPrintable(*failure), __FILE__, __LINE__);
    return value.value_or(T {});
}

// A task started now and awaited later.
class Running {
public:
    explicit Running(QCoro::Task<void> task);
    bool done() const { return state_->done; }
    std::optional<QString> failure() const { return state_->failure; }

private:
    struct State {
        bool done = false;
        std::optional<QString> failure;
    };
    static QCoro::Task<void> follow(QCoro::Task<void> task, std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace corvalis::testing
