#pragma once

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/cloud_firestore.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTest>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace corvalis::testing {

// The default cloud app: initialises at once, or fails with the error a test gives it.
class FakeCloudCore : public cloud::CloudCore {
    Q_OBJECT
public:
    std::optional<cloud::CloudError> failure;
    int initialiseCalls = 0;
    // Called when initialisation completes, so a test can note the order of start-up steps.
    std::function<void()> onInitialised;

    QCoro::Task<void> initializeApp(cloud::CloudOptions options) override;
    bool isInitialized() const override { return initialised_; }
    cloud::CloudOptions options() const override { return options_; }

private:
    bool initialised_ = false;
    cloud::CloudOptions options_;
};

// A signed-in user that the test sets; sign-in and sign-out signal like the real one.
class FakeCloudAuth : public cloud::CloudAuth {
    Q_OBJECT
public:
    std::optional<cloud::CloudUser> currentUser() const override { return user_; }
    QCoro::Task<cloud::CloudUser> signInWithGoogleCredential(
        std::optional<QString> idToken, std::optional<QString> accessToken) override;
    QCoro::Task<std::optional<QString>> idToken(bool forceRefresh = false) override;
    QCoro::Task<void> signOut() override;

    // Without a signal, as the state kept from the last run is there when the app starts.
    void setSignedInAtStart(std::optional<cloud::CloudUser> user) { user_ = std::move(user); }
    void signInAs(cloud::CloudUser user);
    void signOutNow();

    // The user a credential sign-in gives.
    cloud::CloudUser nextSignIn { QStringLiteral("uid-signed-in"), QStringLiteral("new@example.com"),
        QStringLiteral("New User"), std::nullopt };

private:
    std::optional<cloud::CloudUser> user_;
};

// The document database in memory. Server times become the clock's text; every operation is logged as
// "<op> <path>" ("set", "merge", "update", "delete", "get", "query", "commit", "listen"). Listeners give
// the current state once control is back in the event loop, then every change, each from the event loop.
class MemoryFirestore : public cloud::CloudFirestore {
    Q_OBJECT
public:
    QMap<QString, Json> documents;
    QStringList log;
    // While set, every operation fails with it.
    std::optional<cloud::CloudError> failure;
    // Fails only operations whose "<op> <path>" starts with this text.
    QString failOnlyPrefix;
    QString serverTime = QStringLiteral("2026-01-02T03:04:05.000000Z");

    QCoro::Task<cloud::DocumentSnapshot> get(cloud::DocumentPath path) override;
    QCoro::Task<void> set(cloud::DocumentPath path, Json data, cloud::SetMode mode) override;
    QCoro::Task<void> update(cloud::DocumentPath path, Json data) override;
    QCoro::Task<void> remove(cloud::DocumentPath path) override;
    QCoro::Task<cloud::QuerySnapshot> runQuery(cloud::Query query) override;
    QCoro::Task<void> commit(cloud::WriteBatch batch) override;
    cloud::DocumentListener* listenDocument(cloud::DocumentPath path, QObject* owner) override;
    cloud::QueryListener* listenQuery(cloud::Query query, QObject* owner) override;

    cloud::DocumentSnapshot snapshot(const cloud::DocumentPath& path) const;
    // The documents directly in the query's collection, in path order, cut to its limit.
    cloud::QuerySnapshot querySnapshot(const cloud::Query& query) const;
    // Writes as another party would (no log line), and tells the listeners.
    void put(const QString& path, Json data);

private:
    void check(const QString& operation) const;
    void write(const cloud::DocumentPath& path, const Json& data, cloud::SetMode mode);
    Json resolve(const Json& data) const;
    void notify();

    struct DocWatch {
        QPointer<cloud::DocumentListener> listener;
        cloud::DocumentPath path;
        std::optional<Json> last;
        bool lastExists = false;
    };
    QList<std::shared_ptr<DocWatch>> watches_;
    struct QueryWatch {
        QPointer<cloud::QueryListener> listener;
        cloud::Query query;
        std::optional<cloud::QuerySnapshot> last;
    };
    QList<std::shared_ptr<QueryWatch>> queryWatches_;
};

// A task's failure as text, or none; never hangs on a task that throws.
std::optional<QString> failureOf(QCoro::Task<void> task);
template <typename T> std::optional<QString> resultOf(QCoro::Task<T> task, T& out)
{
    return failureOf([](QCoro::Task<T> inner, T& value) -> QCoro::Task<void> {
        value = co_await std::move(inner);
    }(std::move(task), out));
}

} // namespace corvalis::testing
