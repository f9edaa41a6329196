/*
 * Keeps the local state of the listened targets and turns the stream's responses into snapshot or
 * error events. Each target holds the documents of its last consistent state, and beside them the
 * changes and resume token that arrived since. apply() collects those and merges them only when
 * the server announces a consistent point, so an event does not show a half-received update.
 * addRequest() and removeRequest() build the messages for the stream, and restart() drops the
 * uncommitted part when the stream is opened anew. Query results are sorted and limited here, with
 * comparisons that follow the database's value order.
 */
#include "plugins/cloud_firestore/watch_targets.h"

#include "plugins/cloud_api/field_value.h"
#include "plugins/cloud_firestore/firestore_requests.h"

#include "google/firestore/v1/firestore.pb.h"
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cmath>

namespace corvalis::cloud::rest {

using Json = nlohmann::ordered_json;
namespace v1 = google::firestore::v1;

namespace {

CloudError malformedError(const QString& what)
{
    return CloudError(QString::fromLatin1(errc::kInternal), what);
}

std::vector<int> idsOf(const google::protobuf::RepeatedField<int32_t>& ids)
{
    return std::vector<int>(ids.begin(), ids.end());
}

// The database's order of value types: null, booleans, numbers, time stamps, texts, (bytes, references,
// points), arrays, maps.
int typeRank(const Json& value)
{
    if (value.is_null())
        return 0;
    if (value.is_boolean())
        return 1;
    if (value.is_number())
        return 2;
    if (FieldValue::isTimestamp(value))
        return 3;
    if (value.is_string())
        return 4;
    if (value.is_array())
        return 8;
    return 9;
}

// std::string compares its characters as unsigned bytes; the result is narrowed to -1, 0 or 1.
int compareText(const std::string& a, const std::string& b)
{
    // UTF-8 bytes, unsigned: the database's order of texts.
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// RFC 3339 in UTC with 0 to 9 fractional digits: seconds first, then the fraction padded to nine digits.
int compareTimestamps(const QString& a, const QString& b)
{
    // Padding makes fractions of different lengths comparable as text: ".5" becomes "500000000"
    // and ".25" becomes "250000000", so .5 is later. A time without a fraction gets nine zeros and
    // equals one ending in ".0".
    const auto split = [](QString text) {
        if (text.endsWith(QLatin1Char('Z')))
            text.chop(1);
        const qsizetype dot = text.indexOf(QLatin1Char('.'));
        QString whole = dot < 0 ? text : text.left(dot);
        QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
        return std::make_pair(whole, fraction.leftJustified(9, QLatin1Char('0')));
    };
    const auto x = split(a);
    const auto y = split(b);
    const int whole = x.first.compare(y.first);
    if (whole != 0)
        return whole < 0 ? -1 : 1;
    const int fraction = x.second.compare(y.second);
    return fraction < 0 ? -1 : (fraction > 0 ? 1 : 0);
}

// Returns -1, 0 or 1. Values of different types are settled by rank alone, so any number sorts
// before any text; each case below can therefore rely on both sides having the same type.
int compareValues(const Json& a, const Json& b)
{
    const int ra = typeRank(a);
    const int rb = typeRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    switch (ra) {
    case 0:
        return 0;
    case 1:
        return int(a.get<bool>()) - int(b.get<bool>());
    case 2: {
        // Two integers are compared as such, since distinct large ones can become equal as
        // doubles. A mix of integer and real falls through to the double comparison.
        if (a.is_number_integer() && b.is_number_integer()) {
            const auto x = a.get<std::int64_t>();
            const auto y = b.get<std::int64_t>();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        // NaN sorts before every other number.
        const double x = a.get<double>();
        const double y = b.get<double>();
        // Two NaNs count as equal. Without this branch NaN would compare equal to every number,
        // which breaks the consistent order that sorting needs.
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) == std::isnan(y) ? 0 : (std::isnan(x) ? -1 : 1);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 3:
        return compareTimestamps(*FieldValue::timestampText(a), *FieldValue::timestampText(b));
    case 4:
        return compareText(a.get<std::string>(), b.get<std::string>());
    case 8: {
        // The first differing element decides; if one array is the beginning of the other, the
        // shorter sorts first, so [1, 2] comes before [1, 2, 0].
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
            if (const int c = compareValues(a[i], b[i]); c != 0)
                return c;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }
    default: {
        if (!a.is_object() || !b.is_object())
            return 0;
        std::vector<std::string> keysA;
        std::vector<std::string> keysB;
        for (const auto& item : a.items())
            keysA.push_back(item.key());
        for (const auto& item : b.items())
            keysB.push_back(item.key());
        // ordered_json keeps insertion order, so the keys are sorted to make the result
        // independent of it. Then key and value are compared in pairs: {"a": 2} sorts before {"b":
        // 1} because the keys decide first.
        std::sort(keysA.begin(), keysA.end());
        std::sort(keysB.begin(), keysB.end());
        for (std::size_t i = 0; i < std::min(keysA.size(), keysB.size()); ++i) {
            if (const int c = compareText(keysA[i], keysB[i]); c != 0)
                return c;
            if (const int c = compareValues(a.at(keysA[i]), b.at(keysB[i])); c != 0)
                return c;
        }
        return keysA.size() < keysB.size() ? -1 : (keysA.size() > keysB.size() ? 1 : 0);
    }
    }
}

// Compares segment by segment instead of as one text, so a "/" between segments does not take part
// in the order. A path that is the beginning of another sorts first.
int compareNames(const DocumentPath& a, const DocumentPath& b)
{
    const QStringList& x = a.segments();
    const QStringList& y = b.segments();
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i) {
        if (const int c = compareText(x[i].toStdString(), y[i].toStdString()); c != 0)
            return c;
    }
    return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

} // namespace

WatchTargets::WatchTargets(QString root)
    : root_(std::move(root))
{
    // The root must end in "/documents"; the chop removes that many characters without checking.
    // "projects/p/databases/d/documents" gives "projects/p/databases/d", the form the requests
    // name the database by.
    QString database = root_;
    database.chop(int(qstrlen("/documents")));
    database_ = database.toStdString();
}

int WatchTargets::add(Target target)
{
    // Ids only count up, so a late response for a removed target cannot reach a newer one.
    const int id = nextId_++;
    targets_.emplace(id, std::move(target));
    return id;
}

// A target has either a path or a query, and the other code branches on whether the path is set.
int WatchTargets::addDocument(const DocumentPath& path)
{
    Target target;
    target.path = path;
    return add(std::move(target));
}

int WatchTargets::addQuery(const Query& query)
{
    Target target;
    target.query = query;
    return add(std::move(target));
}

void WatchTargets::remove(int targetId) { targets_.erase(targetId); }

QList<int> WatchTargets::ids() const
{
    QList<int> ids;
    for (const auto& [id, target] : targets_)
        ids.append(id);
    return ids;
}

std::string WatchTargets::resumeToken(int targetId) const
{
    const auto found = targets_.find(targetId);
    return found == targets_.end() ? std::string() : found->second.resumeToken;
}

v1::ListenRequest WatchTargets::addRequest(int targetId) const
{
    // The id must be known: at() throws std::out_of_range otherwise.
    const Target& target = targets_.at(targetId);
    v1::ListenRequest request;
    request.set_database(database_);
    v1::Target* add = request.mutable_add_target();
    add->set_target_id(targetId);
    // With a token the server continues from that state and sends what changed since; without one
    // it sends the target's full result.
    if (!target.resumeToken.empty())
        add->set_resume_token(target.resumeToken);
    if (target.path) {
        add->mutable_documents()->add_documents(
            FirestoreRequests::documentName(root_, *target.path).toStdString());
    } else {
        // The same query body the REST reads send, so both transports ask for exactly the same thing.
        v1::Target::QueryTarget* query = add->mutable_query();
        const auto parent = FirestoreRequests::queryParent(*target.query);
        // A query without a parent document starts at the root of the database.
        query->set_parent((parent ? FirestoreRequests::documentName(root_, *parent) : root_).toStdString());
        const Json body = FirestoreRequests::queryBody(*target.query);
        const auto status = google::protobuf::util::JsonStringToMessage(
            body.at("structuredQuery").dump(), query->mutable_structured_query());
        if (!status.ok())
            throw malformedError(QStringLiteral("A query could not be put into a listen request: %1")
                                     .arg(QString::fromStdString(std::string(status.message()))));
    }
    return request;
}

v1::ListenRequest WatchTargets::removeRequest(int targetId) const
{
    v1::ListenRequest request;
    request.set_database(database_);
    request.set_remove_target(targetId);
    return request;
}

// For a newly opened stream. Changes not yet merged are dropped along with their token, while the
// documents and the resume token stay: together they describe the last consistent point, from
// which the server can send the dropped changes again. The signalled flag stays too, so a resumed
// target with no changes produces no event.
void WatchTargets::restart()
{
    for (auto& [id, target] : targets_) {
        target.changes.clear();
        target.pendingToken.clear();
        target.current = false;
    }
}

// An empty list in a target change means every target. Otherwise unknown ids are dropped, which
// lets apply() use at() on the result; a list of only unknown ids gives an empty result, not all
// targets.
std::vector<int> WatchTargets::named(const std::vector<int>& ids) const
{
    std::vector<int> kept;
    if (ids.empty()) {
        for (const auto& [id, target] : targets_)
            kept.push_back(id);
        return kept;
    }
    for (int id : ids) {
        if (targets_.count(id))
            kept.push_back(id);
    }
    return kept;
}

DocumentSnapshot WatchTargets::decode(const v1::Document& document) const
{
    // The protocol's own JSON form is the REST API's, so the REST decoder reads it exactly as a polled read.
    std::string json;
    const auto status = google::protobuf::util::MessageToJsonString(document, &json);
    if (!status.ok())
        throw malformedError(QStringLiteral("The database sent an unreadable document."));
    return FirestoreRequests::document(root_, Json::parse(json));
}

// Builds the event from the merged documents only. A document target whose document is not held
// reports it as missing, so absence is a snapshot of its own and not an error.
WatchTargets::Event WatchTargets::snapshotOf(int id, const Target& target) const
{
    Event event;
    event.targetId = id;
    if (target.path) {
        const std::string name = FirestoreRequests::documentName(root_, *target.path).toStdString();
        const auto found = target.documents.find(name);
        event.document
            = found != target.documents.end() ? found->second : FirestoreRequests::missing(*target.path);
        return event;
    }
    QuerySnapshot snapshot;
    for (const auto& [name, document] : target.documents)
        snapshot.documents.append(document);
    const Query& query = *target.query;
    std::stable_sort(snapshot.documents.begin(), snapshot.documents.end(),
        [&query](const DocumentSnapshot& a, const DocumentSnapshot& b) { return before(query, a, b); });
    // The cut applies to the snapshot alone. With a limit of 2 and three documents held, the third
    // is left out here but stays in the target.
    if (const auto limit = query.limitCount(); limit && snapshot.documents.size() > *limit)
        snapshot.documents.erase(snapshot.documents.begin() + *limit, snapshot.documents.end());
    event.query = std::move(snapshot);
    return event;
}

// Strict order for the sort: equal documents give false both ways. A missing field is compared as
// null and so comes first when ascending.
bool WatchTargets::before(const Query& query, const DocumentSnapshot& a, const DocumentSnapshot& b)
{
    bool descending = false;
    for (const Query::Order& order : query.orders()) {
        descending = order.direction == Query::Direction::Descending;
        const std::string field = order.field.toStdString();
        const Json none;
        const auto x = a.data.find(field);
        const auto y = b.data.find(field);
        const int c = compareValues(x != a.data.end() ? *x : none, y != b.data.end() ? *y : none);
        if (c != 0)
            return descending ? c > 0 : c < 0;
    }
    // Ties are broken by path, in the direction of the last order given; a query without orders
    // sorts by ascending path. With one descending order, documents "a" and "b" of equal value
    // come out as "b", "a".
    const int c = compareNames(a.path, b.path);
    return descending ? c > 0 : c < 0;
}

// Takes one response and returns the events it causes, often none. Targets the server refuses are
// erased here; ids whose listen must be requested afresh are added to relisten, which may be null.
std::vector<WatchTargets::Event> WatchTargets::apply(const v1::ListenResponse& response, QList<int>* relisten)
{
    std::vector<Event> events;
    // Records a removal as an empty entry, to be carried out at the next consistent point. It
    // replaces an earlier change to the same document, so the last word before that point wins.
    const auto forget = [this](const std::vector<int>& ids, const std::string& name) {
        for (int id : ids) {
            if (auto found = targets_.find(id); found != targets_.end())
                found->second.changes[name] = std::nullopt;
        }
    };

    switch (response.response_type_case()) {
    case v1::ListenResponse::kTargetChange: {
        const v1::TargetChange& change = response.target_change();
        const std::vector<int> ids = named(idsOf(change.target_ids()));
        if (!change.resume_token().empty()) {
            // The token waits beside the changes it covers. Taken over at once, it would make a
            // reconnect skip changes that were received but not yet merged.
            for (int id : ids)
                targets_.at(id).pendingToken = change.resume_token();
        }
        switch (change.target_change_type()) {
        case v1::TargetChange::NO_CHANGE:
            if (change.target_ids_size() == 0 && change.has_read_time()) {
                // A consistent point of every target: current ones take their changes and say so.
                for (auto& [id, target] : targets_) {
                    // A target still receiving its first or repeated result keeps its changes
                    // until it is current.
                    if (!target.current)
                        continue;
                    if (!target.pendingToken.empty())
                        target.resumeToken = target.pendingToken;
                    const bool changed = !target.changes.empty();
                    for (auto& [name, document] : target.changes) {
                        if (document)
                            target.documents.insert_or_assign(name, *document);
                        else
                            target.documents.erase(name);
                    }
                    target.changes.clear();
                    // The first consistent point gives an event even without changes, so an empty
                    // query or a missing document is reported too. After that only changes do.
                    if (changed || !target.signalled) {
                        target.signalled = true;
                        events.push_back(snapshotOf(id, target));
                    }
                }
            }
            break;
        case v1::TargetChange::ADD:
            break;
        case v1::TargetChange::REMOVE:
            // Only a removal with an error cause produces events. The target is erased after its
            // event is made, and ids is a separate list, so erasing does not disturb the loop.
            if (change.has_cause() && change.cause().code() != 0) {
                for (int id : ids) {
                    Event event;
                    event.targetId = id;
                    event.error = CloudError::fromGrpcStatus(
                        change.cause().code(), QString::fromStdString(change.cause().message()));
                    events.push_back(std::move(event));
                    targets_.erase(id);
                }
            }
            break;
        case v1::TargetChange::CURRENT:
            for (int id : ids)
                targets_.at(id).current = true;
            break;
        case v1::TargetChange::RESET:
            // Everything of the target is sent again; what is not sent again is gone.
            for (int id : ids) {
                Target& target = targets_.at(id);
                target.changes.clear();
                // Each held document is marked as gone, and one sent again overwrites its mark.
                // With A and B held and only A sent again, the next consistent point keeps A and
                // erases B. Until then the old documents stay, so no empty snapshot appears in
                // between.
                for (const auto& [name, document] : target.documents)
                    target.changes[name] = std::nullopt;
                target.current = false;
            }
            break;
        default:
            break;
        }
        break;
    }
    case v1::ListenResponse::kDocumentChange: {
        const v1::DocumentChange& change = response.document_change();
        const std::vector<int> matching = idsOf(change.target_ids());
        std::optional<DocumentSnapshot> document;
        for (int id : matching) {
            const auto found = targets_.find(id);
            if (found == targets_.end())
                continue;
            // Decoded at most once, however many targets match, and not at all when none of them
            // is known.
            if (!document)
                document = decode(change.document());
            found->second.changes.insert_or_assign(change.document().name(), *document);
        }
        // The same message can add the document to some targets and take it out of others.
        forget(idsOf(change.removed_target_ids()), change.document().name());
        break;
    }
    case v1::ListenResponse::kDocumentDelete:
        forget(idsOf(response.document_delete().removed_target_ids()), response.document_delete().document());
        break;
    case v1::ListenResponse::kDocumentRemove:
        forget(idsOf(response.document_remove().removed_target_ids()), response.document_remove().document());
        break;
    case v1::ListenResponse::kFilter: {
        const auto found = targets_.find(response.filter().target_id());
        if (found == targets_.end())
            break;
        Target& target = found->second;
        std::map<std::string, bool> present;
        for (const auto& [name, document] : target.documents)
            present[name] = true;
        // Counts what the target would hold after a merge, with changes overriding held documents.
        // With A and B held, B marked as gone and C added, A and C remain: a filter count of 2
        // agrees, any other is a mismatch.
        for (const auto& [name, document] : target.changes)
            present[name] = document.has_value();
        const auto count
            = std::count_if(present.begin(), present.end(), [](const auto& p) { return p.second; });
        if (count != response.filter().count()) {
            // On a mismatch both tokens are dropped, so the next request asks for the full result
            // instead of continuing from a state that disagrees with the server's. Held documents
            // are marked as gone, as for a reset, and the target waits to become current again.
            target.resumeToken.clear();
            target.pendingToken.clear();
            target.changes.clear();
            for (const auto& [name, document] : target.documents)
                target.changes[name] = std::nullopt;
            target.current = false;
            if (relisten)
                relisten->append(found->first);
        }
        break;
    }
    default:
        break;
    }
    return events;
}

} // namespace corvalis::cloud::rest
