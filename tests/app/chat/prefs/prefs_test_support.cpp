/*
 * Test helpers that put a controllable gate in front of a database and build a whole device on top
 * of it. A call enters the gate, is counted, may wait or fail as the test wishes, and then goes on
 * to the wrapped database. The helpers at the end turn a task's exception into text, so a test can
 * wait for it or let it run and look later.
 */
#include "tests/app/chat/prefs/prefs_test_support.h"

#include "plugins/cloud_api/cloud_error.h"

#include <QCoroSignal>
#include <QTest>

namespace corvalis::testing {

namespace {
// Shared by all gates, so a call that ends after its gate is gone still has a valid counter to
// lower.
int inFlight = 0;

// Counts one call while it runs; lives in the call's frame, not in the gate.
struct InFlight {
    InFlight() { ++inFlight; }
    ~InFlight() { --inFlight; }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;
};
} // namespace

int GatedFirestore::callsInFlight() { return inFlight; }

GatedFirestore::GatedFirestore(cloud::CloudFirestore& inner)
    : inner_(inner)
{
}

void GatedFirestore::releaseReads()
{
    // Cleared before the signal, so a read started by a resumed one does not wait for a release
    // that has already passed.
    holding_ = false;
    emit released();
}

void GatedFirestore::failIfOffline() const
{
    if (offline)
        throw cloud::CloudError(QStringLiteral("UNAVAILABLE"), QStringLiteral("no connection (test)"));
}

QCoro::Task<cloud::DocumentSnapshot> GatedFirestore::get(cloud::DocumentPath path)
{
    const InFlight counted;
    if (holding_) {
        ++waiting_;
        co_await qCoro(this, &GatedFirestore::released);
        --waiting_;
    }
    // Checked after the wait, so a held read fails if the connection was switched off meanwhile.
    failIfOffline();
    co_return co_await inner_.get(path);
}

QCoro::Task<void> GatedFirestore::set(cloud::DocumentPath path, Json data, cloud::SetMode mode)
{
    const InFlight counted;
    // Fails before the write is recorded, so an offline attempt leaves no entry in writes.
    failIfOffline();
    QStringList fields;
    for (auto it = data.begin(); it != data.end(); ++it)
        fields.append(QString::fromStdString(it.key()));
    writes.append(path.path() + QStringLiteral(": ") + fields.join(QStringLiteral(", ")));
    co_await inner_.set(path, std::move(data), mode);
}

QCoro::Task<void> GatedFirestore::update(cloud::DocumentPath path, Json data)
{
    const InFlight counted;
    failIfOffline();
    co_await inner_.update(path, std::move(data));
}

QCoro::Task<void> GatedFirestore::remove(cloud::DocumentPath path)
{
    const InFlight counted;
    failIfOffline();
    co_await inner_.remove(path);
}

QCoro::Task<cloud::QuerySnapshot> GatedFirestore::runQuery(cloud::Query query)
{
    const InFlight counted;
    failIfOffline();
    co_return co_await inner_.runQuery(query);
}

QCoro::Task<void> GatedFirestore::commit(cloud::WriteBatch batch)
{
    const InFlight counted;
    failIfOffline();
    co_await inner_.commit(std::move(batch));
}

cloud::DocumentListener* GatedFirestore::listenDocument(cloud::DocumentPath path, QObject* owner)
{
    // Listeners go straight through; neither holding nor offline affects them.
    return inner_.listenDocument(path, owner);
}

cloud::QueryListener* GatedFirestore::listenQuery(cloud::Query query, QObject* owner)
{
    return inner_.listenQuery(query, owner);
}

Device::Device(cloud::CloudFirestore& database, const QString& folder_)
    : folder(folder_.isEmpty() ? dir.path() : folder_)
    , gate(database)
    , sync(gate)
{
    restart();
}

Device::~Device() { store.reset(); }

void Device::restart()
{
    // The old store works on *kv and must go before kv is replaced.
    store.reset();
    // failWrites is read at each call, so a test can switch it at any time.
    kv = std::make_unique<KeyValueStore>(folder, [this] {
        if (failWrites)
            throw KeyValueStoreError("the disk is full (test)");
    });
    store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
}

namespace {
QCoro::Task<std::optional<QString>> capture(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const cloud::CloudError& error) {
        co_return error.toString();
    } catch (const std::exception& error) {
        co_return QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}
} // namespace

std::optional<QString> failureOf(QCoro::Task<void> task) { return QCoro::waitFor(capture(std::move(task))); }

void must(QCoro::Task<void> task)
{
    if (const auto failure = failureOf(std::move(task)))
        QTest::qFail(qPrintable(*failure), __FILE__, __LINE__);
}

Running::Running(QCoro::Task<void> task)
    : state_(std::make_shared<State>())
{
    // The task runs on without being awaited; the shared state keeps its result valid even if this
    // object goes first.
    follow(std::move(task), state_);
}

QCoro::Task<void> Running::follow(QCoro::Task<void> task, std::shared_ptr<State> state)
{
    // Stored before done is set, so a finished task already shows its failure.
    state->failure = co_await capture(std::move(task));
    state->done = true;
}

} // namespace corvalis::testing

#include "moc_prefs_test_support.cpp"
