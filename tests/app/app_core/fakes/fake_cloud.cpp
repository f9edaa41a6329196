/*
 * Keeps a cloud app, an account and a document database in memory for tests. A database operation
 * writes its log line first, then lets the configured failure throw, then touches the documents
 * and finally tells the listeners through notify(). Listeners get their snapshots from zero-delay
 * timers, so a test must let the event loop turn before it sees them. Each watch remembers the
 * last state it noted, and a write that leaves this state unchanged causes no delivery.
 */
#include "tests/app/app_core/fakes/fake_cloud.h"

#include "plugins/cloud_api/field_value.h"

#include <QTimer>

#include <algorithm>

namespace corvalis::testing {

using cloud::CloudError;
using cloud::DocumentPath;
using cloud::DocumentSnapshot;

QCoro::Task<void> FakeCloudCore::initializeApp(cloud::CloudOptions options)
{
    ++initialiseCalls;
    // The attempt is already counted, but the options and the initialised flag stay untouched, so
    // a later call can still succeed once the failure is cleared.
    if (failure)
        throw *failure;
    options_ = std::move(options);
    initialised_ = true;
    if (onInitialised)
        onInitialised();
    co_return;
}

QCoro::Task<cloud::CloudUser> FakeCloudAuth::signInWithGoogleCredential(
    std::optional<QString>, std::optional<QString>)
{
    // The signal goes out before the task returns its user, so directly connected slots have run
    // by then.
    signInAs(nextSignIn);
    co_return nextSignIn;
}

QCoro::Task<std::optional<QString>> FakeCloudAuth::idToken(bool)
{
    if (!user_)
        co_return std::nullopt;
    co_return QStringLiteral("token-") + user_->uid;
}

QCoro::Task<void> FakeCloudAuth::signOut()
{
    signOutNow();
    co_return;
}

void FakeCloudAuth::signInAs(cloud::CloudUser user)
{
    user_ = std::move(user);
    emit authStateChanged(user_);
}

void FakeCloudAuth::signOutNow()
{
    user_.reset();
    emit authStateChanged(user_);
}

namespace {

class MemoryDocumentListener final : public cloud::DocumentListener {
public:
    using DocumentListener::DocumentListener;
    // The listener lives on until the event loop deletes it; only then does the watch's QPointer
    // turn null and notify() drop the watch.
    void cancel() override { deleteLater(); }
    void deliver(const DocumentSnapshot& snapshot) { emit this->snapshot(snapshot); }
};

class MemoryQueryListener final : public cloud::QueryListener {
public:
    using QueryListener::QueryListener;
    void cancel() override { deleteLater(); }
    void deliver(const cloud::QuerySnapshot& snapshot) { emit this->snapshot(snapshot); }
};

bool sameDocuments(const cloud::QuerySnapshot& a, const cloud::QuerySnapshot& b)
{
    // Equal sizes also make the index below valid for both lists.
    if (a.documents.size() != b.documents.size())
        return false;
    for (qsizetype i = 0; i < a.documents.size(); ++i) {
        if (!(a.documents[i].path == b.documents[i].path) || a.documents[i].data != b.documents[i].data)
            return false;
    }
    return true;
}

QString operationText(const char* op, const DocumentPath& path)
{
    return QString::fromLatin1(op) + QLatin1Char(' ') + path.path();
}

} // namespace

void MemoryFirestore::check(const QString& operation) const
{
    // With the prefix "merge crvUsers", "merge crvUsers/ann-uid" fails while "get
    // crvUsers/ann-uid" passes; an empty prefix fails them all.
    if (failure && (failOnlyPrefix.isEmpty() || operation.startsWith(failOnlyPrefix)))
        throw *failure;
}

Json MemoryFirestore::resolve(const Json& data) const
{
    Json out = data;
    // Looks at the top-level fields; a marker nested deeper is left as it is.
    for (auto& [key, value] : out.items()) {
        if (cloud::FieldValue::isServerTimestamp(value))
            value = cloud::FieldValue::timestamp(serverTime);
    }
    return out;
}

void MemoryFirestore::write(const DocumentPath& path, const Json& data, cloud::SetMode mode)
{
    const QString key = path.path();
    // Merging into a document that does not exist is the same as creating it.
    if (mode == cloud::SetMode::Replace || !documents.contains(key)) {
        documents.insert(key, resolve(data));
        return;
    }
    Json merged = documents.value(key);
    const Json resolved = resolve(data);
    // Fields are overwritten one by one: {a:1, b:2} merged with {b:3} gives {a:1, b:3}. A nested
    // object is replaced as a whole.
    for (const auto& [field, value] : resolved.items())
        merged[field] = value;
    documents.insert(key, merged);
}

DocumentSnapshot MemoryFirestore::snapshot(const DocumentPath& path) const
{
    DocumentSnapshot snap(path);
    const auto it = documents.constFind(path.path());
    if (it != documents.constEnd()) {
        snap.exists = true;
        snap.data = *it;
        snap.updateTime = serverTime;
    }
    return snap;
}

void MemoryFirestore::put(const QString& path, Json data)
{
    documents.insert(path, std::move(data));
    notify();
}

QCoro::Task<DocumentSnapshot> MemoryFirestore::get(DocumentPath path)
{
    const QString op = operationText("get", path);
    // Logged before the check, so a failed operation shows in the log too; the other operations
    // keep the same order.
    log.append(op);
    check(op);
    co_return snapshot(path);
}

QCoro::Task<void> MemoryFirestore::set(DocumentPath path, Json data, cloud::SetMode mode)
{
    const QString op = operationText(mode == cloud::SetMode::Merge ? "merge" : "set", path);
    log.append(op);
    check(op);
    write(path, data, mode);
    notify();
    co_return;
}

QCoro::Task<void> MemoryFirestore::update(DocumentPath path, Json data)
{
    const QString op = operationText("update", path);
    log.append(op);
    check(op);
    // Unlike a merge, an update needs the document to exist, and it fails before anything is
    // written.
    if (!documents.contains(path.path()))
        throw CloudError(
            QString::fromLatin1(cloud::errc::kNotFound), QStringLiteral("No document to update"));
    write(path, data, cloud::SetMode::Merge);
    notify();
    co_return;
}

QCoro::Task<void> MemoryFirestore::remove(DocumentPath path)
{
    const QString op = operationText("delete", path);
    log.append(op);
    check(op);
    documents.remove(path.path());
    notify();
    co_return;
}

QCoro::Task<cloud::QuerySnapshot> MemoryFirestore::runQuery(cloud::Query query)
{
    const QString op = QStringLiteral("query ") + query.collection().path();
    log.append(op);
    check(op);
    co_return querySnapshot(query);
}

cloud::QuerySnapshot MemoryFirestore::querySnapshot(const cloud::Query& query) const
{
    cloud::QuerySnapshot result;
    const QString prefix = query.collection().path() + QLatin1Char('/');
    for (auto it = documents.constBegin(); it != documents.constEnd(); ++it) {
        const QString rest = it.key().mid(prefix.size());
        // For the collection "crvUsers", the key "crvUsers/ann-uid" leaves "ann-uid" and belongs
        // to it; a key with a further slash lies in a subcollection and is left out.
        if (it.key().startsWith(prefix) && !rest.contains(QLatin1Char('/')))
            result.documents.append(snapshot(query.collection().doc(rest)));
    }
    // The map iterates in key order, so the limit keeps the first documents by path.
    if (const auto limit = query.limitCount(); limit && result.documents.size() > *limit)
        result.documents = result.documents.mid(0, *limit);
    return result;
}

QCoro::Task<void> MemoryFirestore::commit(cloud::WriteBatch batch)
{
    log.append(QStringLiteral("commit %1").arg(batch.size()));
    // Checked before the first write, so a batch that fails here leaves the documents unchanged.
    check(QStringLiteral("commit"));
    for (const auto& w : batch.writes()) {
        switch (w.kind) {
        case cloud::WriteBatch::Kind::Set:
            write(w.path, w.data, cloud::SetMode::Replace);
            break;
        case cloud::WriteBatch::Kind::Merge:
        case cloud::WriteBatch::Kind::Update:
            write(w.path, w.data, cloud::SetMode::Merge);
            break;
        case cloud::WriteBatch::Kind::Delete:
            documents.remove(w.path.path());
            break;
        }
    }
    // Told once after the whole batch, so listeners never see it half-applied.
    notify();
    co_return;
}

cloud::DocumentListener* MemoryFirestore::listenDocument(DocumentPath path, QObject* owner)
{
    log.append(operationText("listen", path));
    auto* listener = new MemoryDocumentListener(owner);
    // The empty last state marks a watch whose first delivery is still to come; notify() passes
    // over it until then.
    auto watch = std::make_shared<DocWatch>(DocWatch { listener, path, std::nullopt, false });
    watches_.append(watch);
    // The current state comes first, once control is back in the event loop.
    QTimer::singleShot(0, listener, [this, watch] {
        if (!watch->listener)
            return;
        const DocumentSnapshot snap = snapshot(watch->path);
        // From here on notify() compares against this state and reports changes.
        watch->last = snap.data;
        watch->lastExists = snap.exists;
        static_cast<MemoryDocumentListener*>(watch->listener.data())->deliver(snap);
    });
    return listener;
}

cloud::QueryListener* MemoryFirestore::listenQuery(cloud::Query query, QObject* owner)
{
    log.append(QStringLiteral("listen ") + query.collection().path());
    auto* listener = new MemoryQueryListener(owner);
    auto watch = std::make_shared<QueryWatch>(QueryWatch { listener, query, std::nullopt });
    queryWatches_.append(watch);
    QTimer::singleShot(0, listener, [this, watch] {
        if (!watch->listener)
            return;
        // Taken when the timer fires, so writes made since the call are already in the first
        // snapshot.
        watch->last = querySnapshot(watch->query);
        static_cast<MemoryQueryListener*>(watch->listener.data())->deliver(*watch->last);
    });
    return listener;
}

// Drops the watches whose listeners are gone, then compares the present state of each remaining
// one with its last and queues a delivery where they differ. The new state is noted at once,
// before the delivery, so a second call does not queue the same change again.
void MemoryFirestore::notify()
{
    queryWatches_.removeIf([](const std::shared_ptr<QueryWatch>& w) { return !w->listener; });
    for (const auto& watch : std::as_const(queryWatches_)) {
        if (!watch->last)
            continue;
        const cloud::QuerySnapshot snap = querySnapshot(watch->query);
        if (sameDocuments(snap, *watch->last))
            continue;
        watch->last = snap;
        QPointer<cloud::QueryListener> listener = watch->listener;
        // The snapshot is copied into the timer, so two quick writes give two deliveries, each
        // with its own state.
        QTimer::singleShot(0, listener, [listener, snap] {
            if (listener)
                static_cast<MemoryQueryListener*>(listener.data())->deliver(snap);
        });
    }
    watches_.removeIf([](const std::shared_ptr<DocWatch>& w) { return !w->listener; });
    for (const auto& watch : std::as_const(watches_)) {
        if (!watch->last)
            continue; // the first delivery is still to come
        const DocumentSnapshot snap = snapshot(watch->path);
        if (snap.exists == watch->lastExists && snap.data == *watch->last)
            continue;
        watch->last = snap.data;
        watch->lastExists = snap.exists;
        QPointer<cloud::DocumentListener> listener = watch->listener;
        QTimer::singleShot(0, listener, [listener, snap] {
            if (listener)
                static_cast<MemoryDocumentListener*>(listener.data())->deliver(snap);
        });
    }
}

std::optional<QString> failureOf(QCoro::Task<void> task)
{
    // The task is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // while the lambda object may end before the coroutine does.
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<std::optional<QString>> {
        try {
            co_await std::move(inner);
        } catch (const CloudError& error) {
            co_return error.toString();
        } catch (const std::exception& error) {
            co_return QString::fromUtf8(error.what());
        }
        co_return std::nullopt;
    };
    // Runs an event loop until the wrapper ends; as the wrapper catches the task's exceptions, the
    // failure comes back as text.
    return QCoro::waitFor(wrapped(std::move(task)));
}

} // namespace corvalis::testing

#include "moc_fake_cloud.cpp"
