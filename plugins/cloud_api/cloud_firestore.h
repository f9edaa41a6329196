#pragma once

#include "plugins/cloud_api/cloud_error.h"
#include "plugins/cloud_api/cloud_export.h"
#include "plugins/cloud_api/document_path.h"
#include "plugins/cloud_api/field_value.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvalis::cloud {

inline constexpr auto kCloudFirestorePluginName = "cloud_firestore";

// One document as read. `data` is a JSON object of the document's fields (empty when the document does
// not exist); see FieldValue for time stamps.
struct CORVALIS_CLOUD_API DocumentSnapshot {
    explicit DocumentSnapshot(DocumentPath path)
        : path(std::move(path))
    {
    }

    DocumentPath path;
    bool exists = false;
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    // The service's RFC 3339 time of the last change; empty when the document does not exist.
    QString updateTime;

    QString id() const { return path.id(); }
};

struct CORVALIS_CLOUD_API QuerySnapshot {
    QList<DocumentSnapshot> documents;
};

// The documents of one collection, optionally ordered by top-level fields and cut to a count.
class CORVALIS_CLOUD_API Query {
public:
    enum class Direction { Ascending, Descending };
    struct Order {
        QString field;
        Direction direction;
        bool operator==(const Order&) const = default;
    };

    explicit Query(CollectionPath collection);

    // Each call adds one ordering after the earlier ones.
    Query orderBy(const QString& field, Direction direction = Direction::Ascending) const;
    // At least 1; anything else throws CloudError (INVALID_ARGUMENT).
    Query limit(int count) const;

    const CollectionPath& collection() const { return collection_; }
    const QList<Order>& orders() const { return orders_; }
    std::optional<int> limitCount() const { return limit_; }

    bool operator==(const Query&) const = default;

private:
    CollectionPath collection_;
    QList<Order> orders_;
    std::optional<int> limit_;
};

enum class SetMode {
    // The document becomes exactly the data given (created when missing).
    Replace,
    // Only the data's top-level fields are written; the document's other fields stay, and a missing
    // document is created. A map value replaces the stored map of that field as a whole.
    Merge,
};

// Writes committed together: all of them or none. At most kMaxWrites; the caller splits larger work.
class CORVALIS_CLOUD_API WriteBatch {
public:
    enum class Kind { Set, Merge, Update, Delete };
    struct Write {
        Kind kind;
        DocumentPath path;
        nlohmann::ordered_json data;
    };
    static constexpr int kMaxWrites = 500;

    WriteBatch& set(const DocumentPath& path, nlohmann::ordered_json data, SetMode mode = SetMode::Replace);
    // Changes the data's top-level fields of a document that must exist; a missing one fails the batch.
    WriteBatch& update(const DocumentPath& path, nlohmann::ordered_json data);
    // Deletes the document (its subcollections stay); a missing document is no failure.
    WriteBatch& remove(const DocumentPath& path);

    const std::vector<Write>& writes() const { return writes_; }
    int size() const { return int(writes_.size()); }
    bool isEmpty() const { return writes_.empty(); }

private:
    std::vector<Write> writes_;
};

// A running listener. It stops when cancelled or when its owner is destroyed; after an error signal it
// has stopped by itself. Short outages of the service are ridden out without an error.
class CORVALIS_CLOUD_API SnapshotListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // No signal follows; the listener deletes itself.
    virtual void cancel() = 0;

signals:
    void error(const corvalis::cloud::CloudError& error);
};

class CORVALIS_CLOUD_API DocumentListener : public SnapshotListener {
    Q_OBJECT
public:
    using SnapshotListener::SnapshotListener;

signals:
    // The current state first, then once for every change of the document's existence or data.
    void snapshot(const corvalis::cloud::DocumentSnapshot& snapshot);
};

class CORVALIS_CLOUD_API QueryListener : public SnapshotListener {
    Q_OBJECT
public:
    using SnapshotListener::SnapshotListener;

signals:
    // The current result first, then once for every change of the result (documents added, removed,
    // changed or reordered).
    void snapshot(const corvalis::cloud::QuerySnapshot& snapshot);
};

// The document database of the default cloud app. Every request carries the signed-in user's ID token;
// every failure is a CloudError with the service's status and message.
class CORVALIS_CLOUD_API CloudFirestore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A missing document is a snapshot with `exists` false, not an error.
    virtual QCoro::Task<DocumentSnapshot> get(DocumentPath path) = 0;
    virtual QCoro::Task<void> set(
        DocumentPath path, nlohmann::ordered_json data, SetMode mode = SetMode::Replace)
        = 0;
    virtual QCoro::Task<void> update(DocumentPath path, nlohmann::ordered_json data) = 0;
    virtual QCoro::Task<void> remove(DocumentPath path) = 0;
    virtual QCoro::Task<QuerySnapshot> runQuery(Query query) = 0;
    // An empty batch commits nothing and succeeds; more than WriteBatch::kMaxWrites is refused.
    virtual QCoro::Task<void> commit(WriteBatch batch) = 0;

    // The listener is a child of `owner`; connect to its signals before returning to the event loop.
    // Throws CloudError (FAILED_PRECONDITION) before the cloud app is initialised.
    virtual DocumentListener* listenDocument(DocumentPath path, QObject* owner) = 0;
    virtual QueryListener* listenQuery(Query query, QObject* owner) = 0;
};

} // namespace corvalis::cloud
