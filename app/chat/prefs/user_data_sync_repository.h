#pragma once

#include "platform/json/json_fwd.h"
#include "plugins/cloud_api/document_path.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace corvalis {

namespace cloud {
class CloudFirestore;
class DocumentListener;
} // namespace cloud

// One mirrored key as found in the cloud document: the value as JSON text and the writer's stamp
// (UTC milliseconds since the epoch).
struct SyncedBlob {
    QString json;
    qint64 lastModified = 0;

    bool operator==(const SyncedBlob&) const = default;
};

using SyncedBlobs = QHash<QString, SyncedBlob>;

// The per-user settings mirror in the cloud: one document crvUserData/<uid>, one field per mirrored key,
// each {"json": text, "lastModified": integer}. Writers replace whole fields of their own keys only.
class UserDataSyncRepository {
public:
    explicit UserDataSyncRepository(cloud::CloudFirestore& db);

    // Sets one field as a merge write, so the other keys stay and a missing document is created.
    // Throws cloud::CloudError.
    QCoro::Task<void> pushKey(QString uid, QString key, QString json, qint64 lastModified);

    // The readable fields of the document; a missing document gives none. Throws cloud::CloudError.
    QCoro::Task<SyncedBlobs> fetchAll(QString uid);

    // Calls `onSnapshot` with the document's current fields, then after every change (this device's own
    // writes included); `onError` once when the listener has stopped for good. The returned listener is a
    // child of `owner`; cancel() it to stop. Throws cloud::CloudError for a uid that cannot name a document.
    cloud::DocumentListener* watch(const QString& uid, QObject* owner,
        std::function<void(const SyncedBlobs&)> onSnapshot, std::function<void(const QString&)> onError);

    // Fields that are not a map holding a text "json" and a numeric "lastModified" are skipped.
    static SyncedBlobs parse(const Json& data);

private:
    static cloud::DocumentPath documentFor(const QString& uid);

    cloud::CloudFirestore& db_;
};

} // namespace corvalis
