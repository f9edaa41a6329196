#include "plugins/cloud_firestore/listen_stream.h"

#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_firestore/firestore_requests.h"
#include "plugins/cloud_firestore/watch_targets.h"

#include "google/firestore/v1/firestore.grpc.pb.h"
#include <grpcpp/grpcpp.h>

#include <QDebug>
#include <QRandomGenerator>

#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace corvalis::cloud::rest {

namespace v1 = google::firestore::v1;
using namespace std::chrono_literals;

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
        std::deque<v1::ListenRequest> queue;
        grpc::Status status;
        bool writing = false;
        bool broken = false;
        bool finishing = false;
        bool finished = false;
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

namespace {

constexpr int kCancelled = 1;
constexpr int kUnauthenticated = 16;

// Ends of a call that the official clients retry; anything else is the database refusing for good.
bool retried(int code)
{
    switch (code) {
    case kCancelled:
    case 2: // UNKNOWN
    case 4: // DEADLINE_EXCEEDED
    case 8: // RESOURCE_EXHAUSTED
    case 10: // ABORTED
    case 13: // INTERNAL
    case 14: // UNAVAILABLE
    case kUnauthenticated:
        return true;
    default:
        return false;
    }
}

std::shared_ptr<grpc::Channel> channelFor(const QString& host, bool emulator)
{
    grpc::ChannelArguments arguments;
    // A dead connection is noticed within minutes without pinging an idle stream more often than servers
    // allow.
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 5 * 60 * 1000);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20 * 1000);
    arguments.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 0);
    // Reconnecting is paced by the stream's own pauses; the channel's must not stretch them.
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 500);
    arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 500);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, int(ListenStream::kLongestPause.count()));
    const auto credentials
        = emulator ? grpc::InsecureChannelCredentials() : grpc::SslCredentials(grpc::SslCredentialsOptions());
    return grpc::CreateCustomChannel(host.toStdString(), credentials, arguments);
}

} // namespace

ListenStream::ListenStream(const CloudContext& context, Clock& clock, QObject* parent)
    : QObject(parent)
    , root_(FirestoreRequests::root(context.options.projectId))
    , host_(context.endpoints.firestoreEmulatorHost.isEmpty() ? QStringLiteral("firestore.googleapis.com:443")
                                                              : context.endpoints.firestoreEmulatorHost)
    , emulator_(!context.endpoints.firestoreEmulatorHost.isEmpty())
    , auth_(context.auth)
    , clock_(clock)
    , targets_(std::make_unique<WatchTargets>(root_))
    , pauseTimer_(clock.createTimer())
    , answerTimer_(clock.createTimer())
{
    // The calls' thread reaches this object only through queued events, which die with it.
    calls_ = std::make_unique<ListenCalls>(
        channelFor(host_, emulator_),
        [this](quint64 generation, std::shared_ptr<v1::ListenResponse> response) {
            QMetaObject::invokeMethod(
                this, [this, generation, response] { answered(generation, response); }, Qt::QueuedConnection);
        },
        [this](quint64 generation, int code, std::string message) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, code, text = QString::fromStdString(message)] {
                    ended(generation, code, text);
                },
                Qt::QueuedConnection);
        });
    connect(pauseTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (state_ == State::Paused && !targets_->isEmpty())
            open();
    });
    connect(answerTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (state_ != State::Opening)
            return;
        const quint64 generation = generation_;
        calls_->cancel(generation);
        ended(generation, 4, QStringLiteral("The document database's stream gave no answer."));
    });
    if (auth_) {
        // Another user (or none): the call's credentials are stale, so it is opened again at once.
        connect(auth_.data(), &CloudAuth::authStateChanged, this, [this] {
            if (state_ == State::Open || state_ == State::Opening || state_ == State::Paused) {
                calls_->cancel(generation_);
                ++generation_;
                pauseTimer_->stop();
                answerTimer_->stop();
                open();
            }
        });
    }
}

ListenStream::~ListenStream()
{
    // Joins the calls' thread before anything else of this object goes.
    calls_.reset();
}

int ListenStream::listen(const DocumentPath& path, Sink sink)
{
    return added(targets_->addDocument(path), sink);
}

int ListenStream::listen(const Query& query, Sink sink) { return added(targets_->addQuery(query), sink); }

int ListenStream::added(int targetId, Sink sink)
{
    std::optional<v1::ListenRequest> request;
    try {
        request = targets_->addRequest(targetId);
    } catch (const CloudError& error) {
        // Reported from the event loop, once the caller has connected to the listener.
        targets_->remove(targetId);
        QMetaObject::invokeMethod(
            this, [error, onError = sink.error] { onError(error); }, Qt::QueuedConnection);
        return targetId;
    }
    sinks_.emplace(targetId, std::move(sink));
    switch (state_) {
    case State::Idle:
        open();
        break;
    case State::Opening:
    case State::Open:
        calls_->send(generation_, std::move(*request));
        break;
    case State::Paused:
    case State::Polling:
        break;
    }
    return targetId;
}

void ListenStream::stop(int targetId)
{
    sinks_.erase(targetId);
    if (!targets_->contains(targetId))
        return;
    targets_->remove(targetId);
    if (targets_->isEmpty()) {
        closeCall();
        return;
    }
    if (state_ == State::Open || state_ == State::Opening)
        calls_->send(generation_, targets_->removeRequest(targetId));
}

void ListenStream::closeCall()
{
    calls_->cancel(generation_);
    ++generation_;
    pauseTimer_->stop();
    answerTimer_->stop();
    if (state_ != State::Polling)
        state_ = State::Idle;
}

QCoro::Task<void> ListenStream::open()
{
    QPointer self(this);
    const quint64 generation = ++generation_;
    state_ = State::Opening;
    const bool renew = std::exchange(renewToken_, false);
    std::optional<QString> token;
    if (QPointer<CloudAuth> auth = auth_) {
        try {
            token = co_await auth->idToken(renew);
        } catch (const CloudError& error) {
            if (self && generation == self->generation_) {
                qDebug().noquote() << "[firestore] the listeners' stream waits for a token:"
                                   << error.toString();
                self->pause();
            }
            co_return;
        }
    }
    if (!self || generation != self->generation_ || self->targets_->isEmpty())
        co_return;

    std::vector<std::pair<std::string, std::string>> metadata;
    // Signed out: no credentials, and the access rules decide, as for the REST reads.
    if (token)
        metadata.emplace_back("authorization", "Bearer " + token->toStdString());
    metadata.emplace_back("google-cloud-resource-prefix", targets_->database());
    metadata.emplace_back("x-goog-request-params", "database=" + targets_->database());
    targets_->restart();
    std::vector<v1::ListenRequest> requests;
    for (int id : targets_->ids())
        requests.push_back(targets_->addRequest(id));
    calls_->start(generation, metadata, std::move(requests));
    ++callsOpened_;
    answerTimer_->start(kAnswerTimeout);
}

void ListenStream::answered(quint64 generation, std::shared_ptr<v1::ListenResponse> response)
{
    if (generation != generation_)
        return;
    if (state_ == State::Opening) {
        state_ = State::Open;
        answerTimer_->stop();
        nextPause_ = kFirstPause;
        renewedOnce_ = false;
        if (!loggedTransport_) {
            loggedTransport_ = true;
            qInfo().noquote() << "[firestore] listeners stream over the Listen call at" << host_;
        }
        everAnswered_ = true;
    }
    QList<int> relisten;
    std::vector<WatchTargets::Event> events;
    try {
        events = targets_->apply(*response, &relisten);
    } catch (const CloudError& error) {
        qDebug().noquote() << "[firestore] the listeners' stream sent something unreadable, reopening:"
                           << error.toString();
        calls_->cancel(generation);
        ++generation_;
        pause();
        return;
    }
    for (int id : relisten) {
        calls_->send(generation, targets_->removeRequest(id));
        calls_->send(generation, targets_->addRequest(id));
    }
    QPointer self(this);
    for (const WatchTargets::Event& event : events) {
        const auto found = sinks_.find(event.targetId);
        if (found == sinks_.end())
            continue;
        if (event.error) {
            const Sink sink = std::move(found->second);
            sinks_.erase(found);
            if (targets_->isEmpty())
                closeCall();
            sink.error(*event.error);
        } else if (event.document) {
            const auto onSnapshot = found->second.document;
            onSnapshot(*event.document);
        } else if (event.query) {
            const auto onSnapshot = found->second.query;
            onSnapshot(*event.query);
        }
        if (!self || generation != generation_)
            return;
    }
}

void ListenStream::ended(quint64 generation, int code, QString message)
{
    if (generation != generation_)
        return;
    ++generation_; // anything late from that call is stale
    answerTimer_->stop();
    if (targets_->isEmpty()) {
        state_ = State::Idle;
        return;
    }
    const QString why = QStringLiteral("%1 (%2)").arg(message, cloudErrorFromStatus(code, {}).code());
    if (code == kUnauthenticated && !renewedOnce_) {
        renewedOnce_ = true;
        renewToken_ = true;
        open();
        return;
    }
    if (!everAnswered_) {
        giveUp(why);
        return;
    }
    if (!retried(code)) {
        failAll(cloudErrorFromStatus(code, message));
        return;
    }
    qDebug().noquote() << "[firestore] the listeners' stream ended, reopening:" << why;
    pause();
}

void ListenStream::pause()
{
    state_ = State::Paused;
    // A quarter either way, so that many clients cut off together do not all come back at once.
    const double spread = 0.75 + 0.5 * QRandomGenerator::global()->generateDouble();
    pauseTimer_->start(std::chrono::milliseconds(qint64(double(nextPause_.count()) * spread)));
    nextPause_ = std::min(
        kLongestPause, std::chrono::milliseconds(qint64(double(nextPause_.count()) * kPauseGrowth)));
}

void ListenStream::giveUp(const QString& why)
{
    state_ = State::Polling;
    pauseTimer_->stop();
    answerTimer_->stop();
    if (!loggedTransport_) {
        loggedTransport_ = true;
        qInfo().noquote() << "[firestore] listeners poll: the Listen call at" << host_
                          << "could not be opened:" << why;
    }
    std::map<int, Sink> sinks;
    sinks.swap(sinks_);
    for (int id : targets_->ids())
        targets_->remove(id);
    QPointer self(this);
    for (auto& [id, sink] : sinks) {
        sink.poll();
        if (!self)
            return;
    }
}

void ListenStream::failAll(const CloudError& error)
{
    std::map<int, Sink> sinks;
    sinks.swap(sinks_);
    for (int id : targets_->ids())
        targets_->remove(id);
    closeCall();
    QPointer self(this);
    for (auto& [id, sink] : sinks) {
        sink.error(error);
        if (!self)
            return;
    }
}

} // namespace corvalis::cloud::rest
