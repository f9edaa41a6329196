/*
 * Keeps a user's settings mirrored in one cloud document, a field per key. pushKey() writes a
 * single field, while fetchAll() and watch() pass what they receive through parse(), so a one-off
 * read and a live update treat an unreadable field alike. The only state is the reference to the
 * database, which must outlive this object and its running tasks.
 */
#include "app/chat/prefs/user_data_sync_repository.h"

#include "platform/json/json.h"
#include "plugins/cloud_api/cloud_firestore.h"

namespace corvalis {

UserDataSyncRepository::UserDataSyncRepository(cloud::CloudFirestore& db)
    : db_(db)
{
}

cloud::DocumentPath UserDataSyncRepository::documentFor(const QString& uid)
{
    // The path type refuses a uid that would escape its segment ("/", "..", empty).
    return cloud::CollectionPath(QStringLiteral("crvUserData")).doc(uid);
}

// The texts are taken by value because the coroutine is suspended during the write, when a
// reference to a caller's string could already dangle.
QCoro::Task<void> UserDataSyncRepository::pushKey(QString uid, QString key, QString json, qint64 lastModified)
{
    const cloud::DocumentPath path = documentFor(uid);
    Json field { { "json", json::fromQString(json) }, { "lastModified", lastModified } };
    Json data = Json::object();
    data[key.toStdString()] = std::move(field);
    co_await db_.set(path, std::move(data), cloud::SetMode::Merge);
}

QCoro::Task<SyncedBlobs> UserDataSyncRepository::fetchAll(QString uid)
{
    const cloud::DocumentSnapshot snapshot = co_await db_.get(documentFor(uid));
    co_return snapshot.exists ? parse(snapshot.data) : SyncedBlobs {};
}

cloud::DocumentListener* UserDataSyncRepository::watch(const QString& uid, QObject* owner,
    std::function<void(const SyncedBlobs&)> onSnapshot, std::function<void(const QString&)> onError)
{
    cloud::DocumentListener* listener = db_.listenDocument(documentFor(uid), owner);
    // The listener is also the context object, so both connections and the callbacks moved into
    // them go when it is destroyed. Neither lambda captures `this`.
    QObject::connect(listener, &cloud::DocumentListener::snapshot, listener,
        [onSnapshot = std::move(onSnapshot)](const cloud::DocumentSnapshot& snapshot) {
            // A missing document is reported as an empty set, so the receiver can't tell it from
            // one without readable fields.
            onSnapshot(snapshot.exists ? parse(snapshot.data) : SyncedBlobs {});
        });
    QObject::connect(listener, &cloud::DocumentListener::error, listener,
        [onError = std::move(onError)](const cloud::CloudError& error) { onError(error.toString()); });
    return listener;
}

SyncedBlobs UserDataSyncRepository::parse(const Json& data)
{
    SyncedBlobs blobs;
    if (!data.is_object())
        return blobs;
    for (auto it = data.begin(); it != data.end(); ++it) {
        const Json& field = it.value();
        if (!field.is_object())
            continue;
        const auto text = field.find("json");
        const auto stamp = field.find("lastModified");
        // Skipping goes field by field: one bad entry doesn't cost the caller the others.
        if (text == field.end() || !text->is_string() || stamp == field.end() || !stamp->is_number())
            continue;
        blobs.insert(
            QString::fromStdString(it.key()), SyncedBlob { json::toQString(*text), json::toInt(*stamp) });
    }
    return blobs;
}

} // namespace corvalis
