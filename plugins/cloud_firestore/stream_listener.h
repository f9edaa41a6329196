/*
 * Forwards what the shared Listen stream reports for one target as the listener's own signals. The
 * constructor hands the stream a sink of callbacks and keeps the returned target id; snapshots go
 * through deliver(), errors through fail(), and a switch to polling through startPolling(), whose
 * listener feeds the same two methods. Once cancelled_ is set by a cancel or a failure these paths
 * do nothing, and a targetId_ of 0 means there is no target to stop.
 */
#pragma once

#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_firestore/listen_stream.h"
#include "plugins/cloud_firestore/polling_listener.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace corvalis::cloud::rest {

// A listener on the app's Listen stream. It signals only when the state differs from the last one signalled,
// so a reopened stream that sends a target's documents again shows nothing twice. When the stream gives up it
// goes on as a polling listener (made by `poll`), from the state it last signalled.
template <typename Listener, typename Snapshot> class StreamListener final : public Listener {
public:
    using Target = std::conditional_t<std::is_same_v<Snapshot, DocumentSnapshot>, DocumentPath, Query>;
    using MakePolling = std::function<Listener*(QObject* parent)>;

    StreamListener(QObject* owner, ListenStream& stream, const Target& target, MakePolling poll)
        : Listener(owner)
        , stream_(&stream)
        , poll_(std::move(poll))
    {
        ListenStream::Sink sink;
        // The callbacks capture a guarded pointer, so a call after the listener's destruction does
        // nothing.
        QPointer<StreamListener> self(this);
        const auto deliver = [self](const Snapshot& snapshot) {
            if (self)
                self->deliver(snapshot);
        };
        if constexpr (std::is_same_v<Snapshot, DocumentSnapshot>)
            sink.document = deliver;
        else
            sink.query = deliver;
        sink.error = [self](const CloudError& error) {
            if (self) {
                // Cleared first, so that detach() inside fail() does not stop this target on the
                // stream.
                self->targetId_ = 0;
                self->fail(error);
            }
        };
        sink.poll = [self] {
            if (self) {
                self->targetId_ = 0;
                self->startPolling();
            }
        };
        targetId_ = stream.listen(target, std::move(sink));
    }

    ~StreamListener() override { detach(); }

    void cancel() override
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        detach();
        this->deleteLater();
    }

private:
    void detach()
    {
        if (targetId_ != 0 && stream_)
            stream_->stop(targetId_);
        targetId_ = 0;
    }

    void deliver(const Snapshot& snapshot)
    {
        if (cancelled_ || (last_ && sameSnapshot(*last_, snapshot)))
            return;
        // Stored before the signal, so a slot that causes another delivery is compared against
        // this state.
        last_ = snapshot;
        emit this->snapshot(snapshot);
    }

    void fail(const CloudError& error)
    {
        if (cancelled_)
            return;
        cancelled_ = true;
        detach();
        // A slot may delete the listener during the signal; deleteLater() runs only if it
        // survived.
        QPointer<StreamListener> self(this);
        emit this->error(error);
        if (self)
            this->deleteLater();
    }

    void startPolling()
    {
        if (cancelled_)
            return;
        // Parented to this listener, the polling one is destroyed with it.
        Listener* polling = poll_(this);
        QObject::connect(polling, &Listener::snapshot, this, [this](const Snapshot& s) { deliver(s); });
        QObject::connect(polling, &SnapshotListener::error, this, [this](const CloudError& e) { fail(e); });
    }

    QPointer<ListenStream> stream_;
    MakePolling poll_;
    int targetId_ = 0;
    bool cancelled_ = false;
    std::optional<Snapshot> last_;
};

} // namespace corvalis::cloud::rest
