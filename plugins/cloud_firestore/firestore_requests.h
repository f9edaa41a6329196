#pragma once

#include "plugins/cloud_api/cloud_firestore.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

namespace corvalis::cloud::rest {

// The bodies and answers of the REST API, apart from the transport. `root` is the database's
// documents resource, "projects/<project>/databases/(default)/documents".
class FirestoreRequests {
public:
    static QString root(const QString& projectId);
    // The resource name of a document (raw segments, as the API expects inside a body).
    static QString documentName(const QString& root, const DocumentPath& path);
    // The document a resource name names; throws CloudError (INTERNAL) for a name outside `root`.
    static DocumentPath pathFromName(const QString& root, const QString& name);

    // The :commit body. Throws CloudError (INVALID_ARGUMENT) for more than WriteBatch::kMaxWrites writes
    // and for data the codec refuses.
    static nlohmann::ordered_json commitBody(const QString& root, const WriteBatch& batch);
    static nlohmann::ordered_json write(const QString& root, const WriteBatch::Write& write);

    // The :runQuery body; it is sent to the collection's parent (`queryParent`).
    static nlohmann::ordered_json queryBody(const Query& query);
    // The parent document of the query's collection, none for a top-level collection.
    static std::optional<DocumentPath> queryParent(const Query& query);

    // Documents are read with :batchGet, which names them in the body: addresses of some servers trim the
    // blanks at the ends of a path segment, and a missing document is an answer there, not an error.
    static nlohmann::ordered_json batchGetBody(const QString& root, const DocumentPath& path);
    static DocumentSnapshot batchGetAnswer(
        const QString& root, const DocumentPath& path, const nlohmann::ordered_json& answer);

    // A document resource as the API returns it.
    static DocumentSnapshot document(const QString& root, const nlohmann::ordered_json& resource);
    static DocumentSnapshot missing(const DocumentPath& path);
    // The array that :runQuery answers with. Throws CloudError for an element that carries an error.
    static QuerySnapshot queryAnswer(const QString& root, const nlohmann::ordered_json& answer);
};

} // namespace corvalis::cloud::rest
