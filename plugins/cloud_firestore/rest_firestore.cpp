/*
 * Serves the document database over REST by passing reads and writes to a shared session, and
 * chooses how listeners get their updates. start must run first: it creates both the session and
 * the stream, and until then the other operations throw through session(). Single writes become
 * batches of one and share the commit path. Listeners use the stream unless it has given up, in
 * which case they read at an interval.
 */
#include "plugins/cloud_firestore/rest_firestore.h"

#include "platform/time/clock.h"
#include "plugins/cloud_core/rest_transport.h"
#include "plugins/cloud_firestore/firestore_session.h"
#include "plugins/cloud_firestore/listen_stream.h"
#include "plugins/cloud_firestore/polling_listener.h"
#include "plugins/cloud_firestore/stream_listener.h"

namespace corvalis::cloud::rest {

RestFirestore::RestFirestore(QObject* parent)
    : CloudFirestore(parent)
    , transport_(std::make_shared<RestTransport>())
    , clock_(&Clock::system())
{
}

RestFirestore::~RestFirestore() = default;

QCoro::Task<void> RestFirestore::start(CloudContext context)
{
    session_ = std::make_shared<FirestoreSession>(context, transport_);
    // Created together with the session, so a session that exists implies a stream; the listen
    // methods count on that.
    stream_ = std::make_unique<ListenStream>(context, *clock_);
    co_return;
}

std::shared_ptr<FirestoreSession> RestFirestore::session() const
{
    if (!session_)
        throw CloudError(QString::fromLatin1(errc::kFailedPrecondition),
            QStringLiteral("The document database is used before the cloud app is initialised."));
    return session_;
}

QCoro::Task<DocumentSnapshot> RestFirestore::get(DocumentPath path)
{
    // The local pointer keeps the session alive while the read is suspended, even if this object
    // goes away or is started again meanwhile.
    const auto session = this->session();
    co_return co_await session->get(std::move(path));
}

QCoro::Task<void> RestFirestore::set(DocumentPath path, nlohmann::ordered_json data, SetMode mode)
{
    co_await commit(WriteBatch().set(path, std::move(data), mode));
}

QCoro::Task<void> RestFirestore::update(DocumentPath path, nlohmann::ordered_json data)
{
    co_await commit(WriteBatch().update(path, std::move(data)));
}

QCoro::Task<void> RestFirestore::remove(DocumentPath path) { co_await commit(WriteBatch().remove(path)); }

QCoro::Task<QuerySnapshot> RestFirestore::runQuery(Query query)
{
    const auto session = this->session();
    co_return co_await session->runQuery(std::move(query));
}

QCoro::Task<void> RestFirestore::commit(WriteBatch batch)
{
    const auto session = this->session();
    co_await session->commit(std::move(batch));
}

DocumentListener* RestFirestore::listenDocument(DocumentPath path, QObject* owner)
{
    // Throws straight to the caller when start has not run, before stream_ is dereferenced below.
    const auto session = this->session();
    const QString what = path.path();
    // Builds the polling listener, either now or later: the stream listener receives it too, for
    // when the stream gives up. It holds its own session pointer and the interval as it was at
    // this call, so it does not need this object; the clock is only pointed to and must outlive
    // the listeners.
    auto poll = [session, path, clock = clock_, interval = pollInterval_, what](QObject* parent) {
        return new PollingListener<DocumentListener, DocumentSnapshot>(
            parent, [session, path] { return session->get(path); }, *clock, interval, what);
    };
    if (stream_->polls())
        return poll(owner);
    return new StreamListener<DocumentListener, DocumentSnapshot>(owner, *stream_, path, poll);
}

QueryListener* RestFirestore::listenQuery(Query query, QObject* owner)
{
    const auto session = this->session();
    const QString what = query.collection().path();
    // The query is copied into the closure because the reads repeat it for as long as the listener
    // polls.
    auto poll = [session, query, clock = clock_, interval = pollInterval_, what](QObject* parent) {
        return new PollingListener<QueryListener, QuerySnapshot>(
            parent, [session, query] { return session->runQuery(query); }, *clock, interval, what);
    };
    if (stream_->polls())
        return poll(owner);
    return new StreamListener<QueryListener, QuerySnapshot>(owner, *stream_, query, poll);
}

} // namespace corvalis::cloud::rest

#include "moc_rest_firestore.cpp"
