#pragma once

#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_firestore/listen_wire.h"

#include <QList>
#include <QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace google::firestore::v1 {
class ListenRequest;
class ListenResponse;
class Document;
} // namespace google::firestore::v1

namespace corvalis::cloud::rest {

// What the database's Listen stream says about the targets (one document, or one query) of a client, turned
// into the snapshots its listeners signal. The stream sends changes piece by piece and then marks a
// consistent point; only there are snapshots made, and only there does a target's resume token advance, so a
// stream that breaks in between resumes from the last consistent state and nothing is half-applied.
class WatchTargets {
public:
    using Event = ListenEvent;

    // `root` is "projects/<project>/databases/(default)/documents".
    explicit WatchTargets(QString root);

    int addDocument(const DocumentPath& path);
    int addQuery(const Query& query);
    void remove(int targetId);
    bool contains(int targetId) const { return targets_.count(targetId) != 0; }
    bool isEmpty() const { return targets_.empty(); }
    QList<int> ids() const;

    // "projects/<project>/databases/(default)", as the requests name the database.
    const std::string& database() const { return database_; }
    // Adds the target; with the resume token of its last consistent state when there is one, so that the
    // database sends only what changed since.
    google::firestore::v1::ListenRequest addRequest(int targetId) const;
    google::firestore::v1::ListenRequest removeRequest(int targetId) const;
    std::string resumeToken(int targetId) const;

    // A new stream: changes since the last consistent point are dropped (the database sends them again), and
    // every target waits until it is current again.
    void restart();

    // One message of the stream: the snapshots and errors it completes, in target order. `relisten` gets
    // the targets whose kept state the database found wrong (an existence filter that does not match): they
    // must be removed and added again without a resume token.
    std::vector<Event> apply(const google::firestore::v1::ListenResponse& response, QList<int>* relisten);

    // Document order of a query result: the query's orderings, then the document name (in the direction of
    // the last ordering), values compared as the database compares them.
    static bool before(const Query& query, const DocumentSnapshot& a, const DocumentSnapshot& b);

private:
    struct Target {
        std::optional<DocumentPath> path;
        std::optional<Query> query;
        std::string resumeToken;
        std::string pendingToken;
        bool current = false;
        bool signalled = false;
        std::map<std::string, DocumentSnapshot> documents;
        std::map<std::string, std::optional<DocumentSnapshot>> changes;
    };

    int add(Target target);
    Event snapshotOf(int id, const Target& target) const;
    DocumentSnapshot decode(const google::firestore::v1::Document& document) const;
    // The targets a message names (those still kept); every target when it names none.
    std::vector<int> named(const std::vector<int>& ids) const;

    QString root_;
    std::string database_;
    int nextId_ = 1;
    std::map<int, Target> targets_;
};

} // namespace corvalis::cloud::rest
