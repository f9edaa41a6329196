/*
 * Translates between the database's API types and the JSON of its REST calls, without keeping
 * state or sending anything. Outgoing paths become resource names through documentName, and
 * incoming names come back through pathFromName, so both must use the same root. Field values pass
 * through ValueCodec in both directions. An answer that does not have the expected shape ends in a
 * CloudError rather than in a partial result.
 */
#include "plugins/cloud_firestore/firestore_requests.h"

#include "plugins/cloud_firestore/value_codec.h"

#include <nlohmann/json.hpp>

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;

namespace {

Json toJson(const QStringList& texts)
{
    Json array = Json::array();
    for (const QString& text : texts)
        array.push_back(text.toStdString());
    return array;
}

// Gives a null string when the member is absent or not a string. document() relies on that:
// pathFromName refuses such a name because it lacks the root prefix.
QString text(const Json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

} // namespace

QString FirestoreRequests::root(const QString& projectId)
{
    return QStringLiteral("projects/%1/databases/(default)/documents").arg(projectId);
}

QString FirestoreRequests::documentName(const QString& root, const DocumentPath& path)
{
    return root + QLatin1Char('/') + path.path();
}

DocumentPath FirestoreRequests::pathFromName(const QString& root, const QString& name)
{
    // The slash belongs to the prefix, so a name that merely continues the last word of the root,
    // such as "documentsX/a/b", does not match.
    const QString prefix = root + QLatin1Char('/');
    if (!name.startsWith(prefix))
        malformed(QStringLiteral("The database named a document outside this database."));
    const QStringList segments = name.mid(prefix.size()).split(QLatin1Char('/'));
    // Names alternate collection and document ids. "users/u1" has 2 segments and
    // "users/u1/posts/p1" has 4, while "users/u1/posts" has 3 and names a collection.
    if (segments.size() < 2 || segments.size() % 2 != 0)
        malformed(QStringLiteral("The database sent an unreadable document name."));
    try {
        DocumentPath path = CollectionPath(segments[0]).doc(segments[1]);
        // For "users/u1/posts/p1" the path starts as users/u1 and the pass with i = 2 adds
        // posts/p1. The even count keeps i + 1 in range.
        for (qsizetype i = 2; i < segments.size(); i += 2)
            path = path.collection(segments[i]).doc(segments[i + 1]);
        return path;
    } catch (const CloudError&) {
        // A segment the path types refuse came from the server, so it is reported as a bad answer
        // and not as the caller's invalid argument.
        malformed(QStringLiteral("The database sent an unreadable document name."));
    }
}

Json FirestoreRequests::write(const QString& root, const WriteBatch::Write& write)
{
    const QString name = documentName(root, write.path);
    if (write.kind == WriteBatch::Kind::Delete)
        return { { "delete", name.toStdString() } };

    const auto encoded = ValueCodec::encodeDocument(write.data);
    Json out = Json::object();
    out["update"] = { { "name", name.toStdString() }, { "fields", encoded.fields } };
    // Without a mask the server replaces the whole document; with one it changes the listed
    // fields. Writing {a: 1} over {a: 0, b: 2} leaves {a: 1} for Set and {a: 1, b: 2} for the
    // masked kinds.
    if (write.kind != WriteBatch::Kind::Set)
        out["updateMask"] = { { "fieldPaths", toJson(encoded.topLevelPaths) } };
    // Server timestamps have no value on this side, so they travel as transforms, which the server
    // applies after the update of the same write.
    if (!encoded.serverTimestampPaths.isEmpty()) {
        Json transforms = Json::array();
        for (const QString& path : encoded.serverTimestampPaths)
            transforms.push_back(
                { { "fieldPath", path.toStdString() }, { "setToServerValue", "REQUEST_TIME" } });
        out["updateTransforms"] = std::move(transforms);
    }
    // Makes the server refuse the write when the document does not exist; a commit is atomic, so
    // the whole batch then fails.
    if (write.kind == WriteBatch::Kind::Update)
        out["currentDocument"] = { { "exists", true } };
    return out;
}

Json FirestoreRequests::commitBody(const QString& root, const WriteBatch& batch)
{
    // Checked before any write is encoded. Exactly kMaxWrites writes still pass.
    if (batch.size() > WriteBatch::kMaxWrites)
        throw CloudError(QString::fromLatin1(errc::kInvalidArgument),
            QStringLiteral("A batch holds at most %1 writes; this one has %2. Split it into several batches.")
                .arg(WriteBatch::kMaxWrites)
                .arg(batch.size()));
    Json writes = Json::array();
    for (const auto& entry : batch.writes())
        writes.push_back(write(root, entry));
    return { { "writes", std::move(writes) } };
}

std::optional<DocumentPath> FirestoreRequests::queryParent(const Query& query)
{
    return query.collection().parent();
}

Json FirestoreRequests::queryBody(const Query& query)
{
    Json structured = Json::object();
    // Names just the last id of the collection, because its parent is given by the address the
    // query is sent to. For users/u1/posts the id is "posts" and the address ends in users/u1.
    structured["from"] = Json::array({ { { "collectionId", query.collection().id().toStdString() } } });
    if (!query.orders().isEmpty()) {
        Json orders = Json::array();
        for (const auto& order : query.orders()) {
            // The API reads fieldPath as a path, in which an unquoted dot separates levels, so the
            // name is quoted to stay one field.
            orders.push_back(
                { { "field", { { "fieldPath", ValueCodec::quoteFieldName(order.field).toStdString() } } },
                    { "direction",
                        order.direction == Query::Direction::Ascending ? "ASCENDING" : "DESCENDING" } });
        }
        structured["orderBy"] = std::move(orders);
    }
    if (query.limitCount())
        structured["limit"] = *query.limitCount();
    return { { "structuredQuery", std::move(structured) } };
}

Json FirestoreRequests::batchGetBody(const QString& root, const DocumentPath& path)
{
    return { { "documents", Json::array({ documentName(root, path).toStdString() }) } };
}

// Looks for the element that speaks of the requested document, either as found or as missing. If
// none does it throws, so that an incomplete answer is not taken for a document that does not
// exist.
DocumentSnapshot FirestoreRequests::batchGetAnswer(
    const QString& root, const DocumentPath& path, const Json& answer)
{
    if (!answer.is_array())
        malformed(QStringLiteral("The database sent an unreadable answer to a read."));
    const QString name = documentName(root, path);
    for (const auto& element : answer) {
        if (!element.is_object())
            continue;
        if (const auto found = element.find("found"); found != element.end()) {
            DocumentSnapshot snapshot = document(root, *found);
            if (snapshot.path == path)
                return snapshot;
        } else if (text(element, "missing") == name) {
            return missing(path);
        }
    }
    malformed(QStringLiteral("The database's answer to a read lacks the document."));
}

DocumentSnapshot FirestoreRequests::missing(const DocumentPath& path) { return DocumentSnapshot { path }; }

DocumentSnapshot FirestoreRequests::document(const QString& root, const Json& resource)
{
    if (!resource.is_object())
        malformed(QStringLiteral("The database sent an unreadable document."));
    DocumentSnapshot snapshot { pathFromName(root, text(resource, "name")) };
    snapshot.exists = true;
    // The service leaves "fields" out for a document without fields, so the codec is given a JSON
    // null in its place.
    snapshot.data = ValueCodec::decodeFields(resource.contains("fields") ? resource.at("fields") : Json());
    snapshot.updateTime = text(resource, "updateTime");
    return snapshot;
}

QuerySnapshot FirestoreRequests::queryAnswer(const QString& root, const Json& answer)
{
    if (!answer.is_array())
        malformed(QStringLiteral("The database sent an unreadable query answer."));
    QuerySnapshot snapshot;
    for (const auto& element : answer) {
        if (!element.is_object())
            malformed(QStringLiteral("The database sent an unreadable query answer."));
        // The results are streamed, so an error can follow documents that have already arrived.
        // Throwing drops those, and the caller never takes a cut-off list for the full result. A
        // code that is not an integer becomes status 0.
        if (const auto error = element.find("error"); error != element.end() && error->is_object()) {
            const auto code = error->find("code");
            const int status = code != error->end() && code->is_number_integer() ? code->get<int>() : 0;
            throw CloudError::fromRestAnswer(status, QByteArray::fromStdString(element.dump()));
        }
        // An element may carry no document, for instance just a read time, so a query without
        // matches gives an empty snapshot.
        if (const auto document = element.find("document"); document != element.end())
            snapshot.documents.append(FirestoreRequests::document(root, *document));
    }
    return snapshot;
}

} // namespace corvalis::cloud::rest
