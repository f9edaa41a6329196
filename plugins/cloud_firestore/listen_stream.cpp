/*
 * Serves all document and query listeners over one shared streaming call, reopens it after a
 * passing failure and tells the listeners to poll when it cannot be used. The wire's callbacks
 * come from its own thread and are queued to this object, where answered() and ended() handle
 * them. generation_ numbers the calls: raising it makes late events, and an open() still waiting
 * for a token, count as stale. State goes from Idle through Opening to Open, with Paused between
 * attempts; Polling is not left again. Sinks are foreign code that may stop listeners or destroy
 * this object, so state is settled before they run and checked afterwards.
 */
#include "plugins/cloud_firestore/listen_stream.h"

#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_firestore/firestore_requests.h"
#include "plugins/cloud_firestore/listen_wire.h"

#include <QDebug>
#include <QRandomGenerator>

#include <utility>
#include <vector>

namespace corvalis::cloud::rest {

using namespace std::chrono_literals;

namespace {

constexpr int kCancelled = 1;
constexpr int kUnauthenticated = 16;

// Ends of a call that the official clients retry; anything else is the database refusing for good.
bool retried(int code)
{
    // UNAUTHENTICATED is listed for the case that a renewed token did not help: ended() handles
    // the first one itself, and the next waits here like a passing failure. PERMISSION_DENIED (7),
    // for example, is not retried.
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

} // namespace

ListenStream::ListenStream(const CloudContext& context, Clock& clock, QObject* parent)
    : QObject(parent)
    , root_(FirestoreRequests::root(context.options.projectId))
    , host_(context.endpoints.firestoreEmulatorHost.isEmpty() ? QStringLiteral("firestore.googleapis.com:443")
                                                              : context.endpoints.firestoreEmulatorHost)
    , emulator_(!context.endpoints.firestoreEmulatorHost.isEmpty())
    , auth_(context.auth)
    , pauseTimer_(clock.createTimer())
    , answerTimer_(clock.createTimer())
{
    connect(pauseTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (state_ == State::Paused && wire_ && !wire_->isEmpty())
            open();
    });
    connect(answerTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (state_ != State::Opening)
            return;
        // The end is reported by hand with DEADLINE_EXCEEDED. ended() raises the generation, so
        // the cancelled call's own end is ignored when it arrives.
        const quint64 generation = generation_;
        wire_->cancel(generation);
        ended(generation, 4, QStringLiteral("The document database's stream gave no answer."));
    });
    if (auth_) {
        // Another user (or none): the call's credentials are stale, so it is opened again at once.
        connect(auth_.data(), &CloudAuth::authStateChanged, this, [this] {
            // Idle has no call to renew and Polling uses none. Raising the generation also stops
            // an open() that is still waiting for the previous user's token.
            if (state_ == State::Open || state_ == State::Opening || state_ == State::Paused) {
                wire_->cancel(generation_);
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
    wire_.reset();
}

bool ListenStream::haveWire()
{
    if (wire_)
        return true;
    // The wire could not be loaded earlier; that is not tried again.
    if (state_ == State::Polling)
        return false;
    ListenWire::Options options;
    options.root = root_;
    options.host = host_;
    options.emulator = emulator_;
    options.longestReconnect = kLongestPause;
    // The calls' thread reaches this object only through queued events, which die with it.
    options.answered = [this](quint64 generation, std::shared_ptr<ListenAnswer> answer) {
        QMetaObject::invokeMethod(
            this, [this, generation, answer] { answered(generation, answer); }, Qt::QueuedConnection);
    };
    options.ended = [this](quint64 generation, int code, std::string message) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, code, text = QString::fromStdString(message)] {
                ended(generation, code, text);
            },
            Qt::QueuedConnection);
    };
    QString error;
    wire_ = ListenWire::load(std::move(options), &error);
    // The new listener's sink is not in sinks_ yet, so giveUp() does not reach it; listen() sends
    // it through pollLater() instead.
    if (!wire_)
        giveUp(error);
    return bool(wire_);
}

int ListenStream::listen(const DocumentPath& path, Sink sink)
{
    return haveWire() ? added(wire_->addDocument(path), std::move(sink)) : pollLater(std::move(sink));
}

int ListenStream::listen(const Query& query, Sink sink)
{
    return haveWire() ? added(wire_->addQuery(query), std::move(sink)) : pollLater(std::move(sink));
}

int ListenStream::pollLater(Sink sink)
{
    // From the event loop, once the caller has connected to the listener.
    QMetaObject::invokeMethod(
        this, [onPoll = std::move(sink.poll)] { onPoll(); }, Qt::QueuedConnection);
    // Stands for no target. There is no wire on this path, so stop(0) does nothing.
    return 0;
}

int ListenStream::added(int targetId, Sink sink)
{
    try {
        // Checked before the sink is stored, so a refused target fails alone and does not disturb
        // the shared call. Its id is still returned.
        wire_->check(targetId);
    } catch (const CloudError& error) {
        // Reported from the event loop, once the caller has connected to the listener.
        wire_->remove(targetId);
        QMetaObject::invokeMethod(
            this, [error, onError = sink.error] { onError(error); }, Qt::QueuedConnection);
        return targetId;
    }
    sinks_.emplace(targetId, std::move(sink));
    // The first listener opens the call and later ones are added to the running one. During a
    // pause nothing is sent, since the timer will open a new call.
    switch (state_) {
    case State::Idle:
        open();
        break;
    case State::Opening:
    case State::Open:
        wire_->sendAdd(generation_, targetId);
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
    if (!wire_ || !wire_->contains(targetId))
        return;
    wire_->remove(targetId);
    // The call is closed with its last target; otherwise it goes on and just this target is taken
    // off it.
    if (wire_->isEmpty()) {
        closeCall();
        return;
    }
    if (state_ == State::Open || state_ == State::Opening)
        wire_->sendRemove(generation_, targetId);
}

void ListenStream::closeCall()
{
    if (wire_)
        wire_->cancel(generation_);
    // The cancelled call may still have events in the queue; the new number makes them stale.
    // Polling is kept below, as it must outlast the last listener.
    ++generation_;
    pauseTimer_->stop();
    answerTimer_->stop();
    if (state_ != State::Polling)
        state_ = State::Idle;
}

// Runs at once up to the wait for the token; callers do not wait for the rest. A failure to get a
// token leads to a pause, not to an error for the listeners.
QCoro::Task<void> ListenStream::open()
{
    QPointer self(this);
    const quint64 generation = ++generation_;
    state_ = State::Opening;
    // Set by ended() after UNAUTHENTICATED and good for one attempt, so later openings may use a
    // cached token again.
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
    // During the wait this object may have gone, a newer call may have replaced this one, or the
    // last listener may have stopped.
    if (!self || generation != self->generation_ || self->wire_->isEmpty())
        co_return;

    std::vector<std::pair<std::string, std::string>> metadata;
    // Signed out: no credentials, and the access rules decide, as for the REST reads.
    if (token)
        metadata.emplace_back("authorization", "Bearer " + token->toStdString());
    wire_->restart();
    wire_->start(generation, std::move(metadata));
    ++callsOpened_;
    // Started after the call itself, so time spent waiting for the token does not count against
    // the answer.
    answerTimer_->start(kAnswerTimeout);
}

void ListenStream::answered(quint64 generation, const std::shared_ptr<ListenAnswer>& answer)
{
    if (generation != generation_)
        return;
    // The first answer proves that the call works. Pauses start from kFirstPause again, a later
    // UNAUTHENTICATED gets a fresh renewal, and everAnswered_ keeps ended() from falling back to
    // polling from now on.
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
    std::vector<ListenEvent> events;
    try {
        events = wire_->apply(*answer, &relisten);
    } catch (const CloudError& error) {
        qDebug().noquote() << "[firestore] the listeners' stream sent something unreadable, reopening:"
                           << error.toString();
        // What follows an unreadable answer cannot be relied on, so the call is dropped and
        // reopened after a pause.
        wire_->cancel(generation);
        ++generation_;
        pause();
        return;
    }
    // The removal has to go first, because the same id is used for the new target.
    for (int id : relisten) {
        wire_->sendRemove(generation, id);
        wire_->sendAdd(generation, id);
    }
    QPointer self(this);
    for (const ListenEvent& event : events) {
        // A sink called earlier in this loop may have stopped this target, in which case its event
        // is dropped.
        const auto found = sinks_.find(event.targetId);
        if (found == sinks_.end())
            continue;
        if (event.error) {
            // Taken out of the map before it is called, so the sink may listen or stop freely. If
            // no target is left, closeCall() raises the generation and the check below ends the
            // loop.
            const Sink sink = std::move(found->second);
            sinks_.erase(found);
            if (wire_->isEmpty())
                closeCall();
            sink.error(*event.error);
        } else if (event.document) {
            // Copied because the callback may call stop(), which destroys the map entry that holds
            // it.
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

// The order of the checks decides the outcome: no targets means Idle, a first UNAUTHENTICATED a
// new token, a stream that never answered polling, a final refusal an error for all listeners, and
// the rest a pause.
void ListenStream::ended(quint64 generation, int code, QString message)
{
    if (generation != generation_)
        return;
    ++generation_; // anything late from that call is stale
    answerTimer_->stop();
    if (wire_->isEmpty()) {
        state_ = State::Idle;
        return;
    }
    const QString why = QStringLiteral("%1 (%2)").arg(message, CloudError::fromGrpcStatus(code, {}).code());
    // The renewal is allowed once until an answer arrives, so a token that is refused again cannot
    // cause an endless loop without pauses.
    if (code == kUnauthenticated && !renewedOnce_) {
        renewedOnce_ = true;
        renewToken_ = true;
        open();
        return;
    }
    // Comes before the test for final codes, so even PERMISSION_DENIED leads to polling when no
    // call has ever been answered.
    if (!everAnswered_) {
        giveUp(why);
        return;
    }
    if (!retried(code)) {
        failAll(CloudError::fromGrpcStatus(code, message));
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
    // generateDouble() gives 0 up to but not including 1, so a pause of 1000 ms becomes 750 to
    // just under 1250 ms.
    pauseTimer_->start(std::chrono::milliseconds(qint64(double(nextPause_.count()) * spread)));
    // Grows from the value before the spread, so the random part does not add up. The cap applies
    // before the spread too; a single pause can exceed it by up to a quarter.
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
    // Swapped out first, because a sink that calls listen() or stop() would otherwise change the
    // map being walked.
    sinks.swap(sinks_);
    forgetTargets();
    QPointer self(this);
    for (auto& [id, sink] : sinks) {
        sink.poll();
        if (!self)
            return;
    }
}

void ListenStream::forgetTargets()
{
    // There is no wire when giveUp() was called because loading it failed.
    if (!wire_)
        return;
    for (int id : wire_->ids())
        wire_->remove(id);
}

void ListenStream::failAll(const CloudError& error)
{
    std::map<int, Sink> sinks;
    sinks.swap(sinks_);
    forgetTargets();
    // Back to Idle before the sinks run, so one that listens again from its error callback opens a
    // new call.
    closeCall();
    QPointer self(this);
    for (auto& [id, sink] : sinks) {
        sink.error(error);
        if (!self)
            return;
    }
}

} // namespace corvalis::cloud::rest

#include "moc_listen_stream.cpp"
