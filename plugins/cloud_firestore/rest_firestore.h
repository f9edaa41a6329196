#pragma once

#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_core/cloud_component.h"

#include <chrono>
#include <memory>

namespace corvalis {
class Clock;
}

namespace corvalis::cloud::rest {

class FirestoreSession;
class ListenStream;
class RestTransport;

// The document database over the Cloud Firestore REST API v1. Listeners share one streaming Listen call of
// its gRPC API (ListenStream); when that cannot be opened they poll (PollingListener).
class RestFirestore final : public CloudFirestore, public CloudComponent {
    Q_OBJECT
public:
    // When listeners poll: one read per second per listener, well inside the display page's two-second push
    // rhythm, and about 60 requests a minute for an idle listener.
    static constexpr std::chrono::milliseconds kDefaultPollInterval { 1000 };

    explicit RestFirestore(QObject* parent = nullptr);
    ~RestFirestore() override;

    // For listeners made afterwards.
    void setPollInterval(std::chrono::milliseconds interval) { pollInterval_ = interval; }
    std::chrono::milliseconds pollInterval() const { return pollInterval_; }
    // The clock whose timers pace the listeners; it must outlive them. The system clock by default.
    void setClock(Clock& clock) { clock_ = &clock; }

    QCoro::Task<void> start(CloudContext context) override;

    QCoro::Task<DocumentSnapshot> get(DocumentPath path) override;
    QCoro::Task<void> set(
        DocumentPath path, nlohmann::ordered_json data, SetMode mode = SetMode::Replace) override;
    QCoro::Task<void> update(DocumentPath path, nlohmann::ordered_json data) override;
    QCoro::Task<void> remove(DocumentPath path) override;
    QCoro::Task<QuerySnapshot> runQuery(Query query) override;
    QCoro::Task<void> commit(WriteBatch batch) override;

    DocumentListener* listenDocument(DocumentPath path, QObject* owner) override;
    QueryListener* listenQuery(Query query, QObject* owner) override;

    // The listeners' stream of the started app; null before start.
    ListenStream* listenStream() const { return stream_.get(); }

private:
    std::shared_ptr<FirestoreSession> session() const;

    std::shared_ptr<RestTransport> transport_;
    std::shared_ptr<FirestoreSession> session_;
    std::unique_ptr<ListenStream> stream_;
    std::chrono::milliseconds pollInterval_ = kDefaultPollInterval;
    Clock* clock_;
};

} // namespace corvalis::cloud::rest
