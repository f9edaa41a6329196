/*
 * Runs the Listen calls over gRPC's asynchronous API and puts them behind the ListenWire
 * interface, created through one exported function. Callers hand in requests through start, send
 * and cancel, while a dedicated thread takes completions off the queue and drives a call from its
 * start through reads and writes to its finish. Both sides meet under one mutex. The targets stay
 * outside that lock: the queue's thread only wraps a response and hands it on, and the owner
 * passes it back to apply.
 */
#include "plugins/cloud_firestore/listen_wire.h"

#include "plugins/cloud_firestore/watch_targets.h"
#include "plugins/registry/plugin_export.h"

#include "google/firestore/v1/firestore.grpc.pb.h"
#include <grpcpp/grpcpp.h>

#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace corvalis::cloud::rest {

namespace v1 = google::firestore::v1;

namespace {

// The Listen calls of one stream, run on a completion queue served by a thread of its own. At most one call
// is current; calls that were cancelled finish in the background. What the calls report is handed to the
// callbacks on that thread.
class ListenCalls {
public:
    using Answered = std::function<void(quint64 generation, std::shared_ptr<v1::ListenResponse>)>;
    using Ended = std::function<void(quint64 generation, int code, std::string message)>;

    ListenCalls(std::shared_ptr<grpc::Channel> channel, Answered answered, Ended ended)
        : stub_(v1::Firestore::NewStub(channel))
        , answered_(std::move(answered))
        , ended_(std::move(ended))
        , thread_([this] { run(); })
    {
    }

    // Cancelling makes outstanding operations complete, and the calls still go through finish and
    // report their end. The callbacks can therefore run until the join returns, and what they
    // capture must live that long. The lock is released before the join because the queue's thread
    // needs it to handle those completions.
    ~ListenCalls()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (Call* call : alive_)
                call->context.TryCancel();
            current_ = nullptr;
            shutDownWhenIdle();
        }
        thread_.join();
    }

    void start(quint64 generation, const std::vector<std::pair<std::string, std::string>>& metadata,
        std::vector<v1::ListenRequest> first)
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        // The replaced call stays in alive_ until the queue's thread has handled its last
        // completion. Its late reports carry the old generation, by which the receiver can tell
        // them apart.
        if (current_)
            current_->context.TryCancel();
        auto* call = new Call;
        call->generation = generation;
        for (const auto& [key, value] : metadata)
            call->context.AddMetadata(key, value);
        call->queue.assign(std::make_move_iterator(first.begin()), std::make_move_iterator(first.end()));
        call->stream = stub_->PrepareAsyncListen(&call->context, &cq_);
        alive_.insert(call);
        current_ = call;
        // Requests sent before the call has started therefore only join the queue; the Start
        // completion clears the flag and writes the first of them.
        call->writing = true; // until the start completes
        ++call->pending;
        call->stream->StartCall(&call->startTag);
    }

    // Dropped unless the generation's call is current and still writable: a later call adds every target
    // anew.
    void send(quint64 generation, v1::ListenRequest request)
    {
        std::lock_guard lock(mutex_);
        Call* call = current_;
        if (!call || call->generation != generation || call->finishing || call->broken)
            return;
        call->queue.push_back(std::move(request));
        if (!call->writing)
            writeNext(call);
    }

    void cancel(quint64 generation)
    {
        std::lock_guard lock(mutex_);
        if (current_ && current_->generation == generation) {
            current_->context.TryCancel();
            current_ = nullptr;
        }
    }

private:
    struct Call;
    // The completion queue hands back only a pointer, so an operation passes the address of a tag
    // naming its kind and its call. The tags live inside the call, which must stay at its address
    // until its last completion has arrived.
    struct Tag {
        enum Kind { Start, Read, Write, Finish } kind;
        Call* call;
    };
    struct Call {
        quint64 generation = 0;
        grpc::ClientContext context;
        std::unique_ptr<grpc::ClientAsyncReaderWriter<v1::ListenRequest, v1::ListenResponse>> stream;
        v1::ListenResponse incoming;
        v1::ListenRequest outgoing;
        // Requests waiting their turn: gRPC allows one outstanding write per stream, so the next
        // is taken only after the previous one completes.
        std::deque<v1::ListenRequest> queue;
        grpc::Status status;
        bool writing = false;
        // Set by a failed start or write; nothing more is written. After a failed write the reads
        // go on until one fails and brings the call to its end.
        bool broken = false;
        bool finishing = false;
        bool finished = false;
        // Operations whose completion has not been handled yet. With a read and a write under way
        // it is 2; a failing read lowers it to 1 and finish raises it to 2 again, so the call is
        // freed only after both the write and the finish have come back.
        int pending = 0;
        Tag startTag { Tag::Start, this };
        Tag readTag { Tag::Read, this };
        Tag writeTag { Tag::Write, this };
        Tag finishTag { Tag::Finish, this };
    };

    void run()
    {
        void* tag = nullptr;
        bool ok = false;
        while (cq_.Next(&tag, &ok)) {
            auto* done = static_cast<Tag*>(tag);
            // Held through the callbacks too, so they must not call start, send or cancel
            // directly: the mutex is not recursive and this thread already owns it.
            std::lock_guard lock(mutex_);
            handle(*done, ok);
        }
    }

    // With the mutex held.
    void handle(const Tag& tag, bool ok)
    {
        Call* call = tag.call;
        --call->pending;
        switch (tag.kind) {
        case Tag::Start:
            if (!ok) {
                call->broken = true;
                finish(call);
                break;
            }
            read(call);
            call->writing = false;
            writeNext(call);
            break;
        case Tag::Read:
            if (!ok) {
                finish(call);
                break;
            }
            answered_(call->generation, std::make_shared<v1::ListenResponse>(std::move(call->incoming)));
            call->incoming.Clear();
            read(call);
            break;
        case Tag::Write:
            call->writing = false;
            if (!ok)
                call->broken = true;
            else
                writeNext(call);
            break;
        case Tag::Finish:
            call->finished = true;
            ended_(call->generation, int(call->status.error_code()), call->status.error_message());
            break;
        }
        if (call->finished && call->pending == 0) {
            alive_.erase(call);
            // A call that ended by itself may still be current; clearing the pointer makes later
            // sends drop instead of reaching a freed call.
            if (current_ == call)
                current_ = nullptr;
            delete call;
            shutDownWhenIdle();
        }
    }

    void read(Call* call)
    {
        if (call->finishing)
            return;
        ++call->pending;
        call->stream->Read(&call->incoming, &call->readTag);
    }

    void writeNext(Call* call)
    {
        if (call->writing || call->broken || call->finishing || call->queue.empty())
            return;
        call->outgoing = std::move(call->queue.front());
        call->queue.pop_front();
        call->writing = true;
        ++call->pending;
        call->stream->Write(call->outgoing, &call->writeTag);
    }

    void finish(Call* call)
    {
        if (call->finishing)
            return;
        call->finishing = true;
        ++call->pending;
        call->stream->Finish(&call->status, &call->finishTag);
    }

    // Shutdown has to wait for the last call, because a cancelled call still starts its Finish and
    // gRPC takes no new operation on a queue that is shut down. The destructor asks as well, for
    // when no call is alive to trigger it.
    void shutDownWhenIdle()
    {
        if (stopping_ && alive_.empty() && !shutDown_) {
            shutDown_ = true;
            cq_.Shutdown();
        }
    }

    std::unique_ptr<v1::Firestore::Stub> stub_;
    Answered answered_;
    Ended ended_;
    grpc::CompletionQueue cq_;
    std::mutex mutex_;
    std::set<Call*> alive_;
    Call* current_ = nullptr;
    bool stopping_ = false;
    bool shutDown_ = false;
    std::thread thread_; // last: it starts once everything above is ready
};

std::shared_ptr<grpc::Channel> channelFor(
    const QString& host, bool emulator, std::chrono::milliseconds longest)
{
    grpc::ChannelArguments arguments;
    // A dead connection is noticed within minutes without pinging an idle stream more often than servers
    // allow.
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5 * 60 * 1000);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    // Pings are sent only while a call is open.
    arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    // Reconnecting is paced by the stream's own pauses; the channel's must not stretch them.
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500);
    arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 500);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, int(longest.count()));
    const auto credentials
        = emulator ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
    return grpc::CreateCustomChannel(host.toStdString(), credentials, arguments);
}

struct GrpcListenAnswer final : ListenAnswer {
    explicit GrpcListenAnswer(v1::ListenResponse response)
        : response(std::move(response))
    {
    }
    v1::ListenResponse response;
};

class GrpcListenWire final : public ListenWire {
public:
    explicit GrpcListenWire(const Options& options)
        : targets_(options.root)
        , calls_(
              channelFor(options.host, options.emulator, options.longestReconnect),
              [answered = options.answered](
                  quint64 generation, std::shared_ptr<v1::ListenResponse> response) {
                  answered(generation, std::make_shared<GrpcListenAnswer>(std::move(*response)));
              },
              options.ended)
    {
    }

    int addDocument(const DocumentPath& path) override { return targets_.addDocument(path); }
    int addQuery(const Query& query) override { return targets_.addQuery(query); }
    void remove(int targetId) override { targets_.remove(targetId); }
    bool contains(int targetId) const override { return targets_.contains(targetId); }
    bool isEmpty() const override { return targets_.isEmpty(); }
    QList<int> ids() const override { return targets_.ids(); }
    // Builds the request and discards it; only an exception from building it matters here.
    void check(int targetId) const override { targets_.addRequest(targetId); }
    void restart() override { targets_.restart(); }
    std::vector<ListenEvent> apply(const ListenAnswer& answer, QList<int>* relisten) override
    {
        // The cast relies on the answer coming from this kind of wire, whose callback wraps
        // responses in GrpcListenAnswer.
        return targets_.apply(static_cast<const GrpcListenAnswer&>(answer).response, relisten);
    }

    void start(quint64 generation, std::vector<std::pair<std::string, std::string>> metadata) override
    {
        metadata.emplace_back("google-cloud-resource-prefix", targets_.database());
        metadata.emplace_back("x-goog-request-params", "database=" + targets_.database());
        std::vector<v1::ListenRequest> requests;
        // These requests fill the new call's queue before it starts, so they are written ahead of
        // anything sendAdd or sendRemove appends later.
        for (int id : targets_.ids())
            requests.push_back(targets_.addRequest(id));
        calls_.start(generation, metadata, std::move(requests));
    }
    void sendAdd(quint64 generation, int targetId) override
    {
        calls_.send(generation, targets_.addRequest(targetId));
    }
    void sendRemove(quint64 generation, int targetId) override
    {
        calls_.send(generation, targets_.removeRequest(targetId));
    }
    void cancel(quint64 generation) override { calls_.cancel(generation); }

private:
    WatchTargets targets_;
    ListenCalls calls_; // last: its thread is joined before the targets go
};

} // namespace

} // namespace corvalis::cloud::rest

// Looked up by name, so it must match kListenWireEntryName. The callbacks are copied out of the
// options.
CORVALIS_PLUGIN_ENTRY corvalis::cloud::rest::ListenWire* corvalisCreateListenWire(
    const corvalis::cloud::rest::ListenWire::Options* options)
{
    return options ? new corvalis::cloud::rest::GrpcListenWire(*options) : nullptr;
}
