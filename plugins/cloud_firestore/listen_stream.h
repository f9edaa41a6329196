#pragma once

#include "plugins/cloud_api/cloud_firestore.h"
#include "plugins/cloud_core/cloud_component.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace corvalis {
class Clock;
class ClockTimer;
} // namespace corvalis

namespace corvalis::cloud::rest {

class ListenAnswer;
class ListenWire;

// The listeners of one cloud app share one streaming Listen call of the database's gRPC API: a listener adds
// a target to it and removes it when it stops, and nothing is read while nothing changes. The call is
// reopened with a growing pause when the network or the server ends it, resuming every target from its last
// consistent state; the ID token is taken afresh for every call, and renewed when the server refuses it.
// When the very first call cannot be opened at all (no gRPC at that address, or no gRPC library to load),
// the stream gives up for good and its listeners poll instead.
//
// The gRPC work (`ListenWire`, loaded when the first listener starts) runs on a thread of its own; everything
// it reports reaches this object as queued events on its own thread, and from there the sinks are called
// directly. Destroying the stream stops and joins that thread first, so nothing is delivered afterwards.
class ListenStream final : public QObject {
    Q_OBJECT
public:
    struct Sink {
        std::function<void(const DocumentSnapshot&)> document;
        std::function<void(const QuerySnapshot&)> query;
        std::function<void(const CloudError&)> error;
        // The stream gave up: the listener polls from now on. No other call follows.
        std::function<void()> poll;
    };

    // Pauses between calls: the first, the growth factor, the longest.
    static constexpr std::chrono::milliseconds kFirstPause { 1000 };
    static constexpr double kPauseGrowth = 1.5;
    static constexpr std::chrono::milliseconds kLongestPause { 30000 };
    // A call that has given no answer by then counts as failed.
    static constexpr std::chrono::milliseconds kAnswerTimeout { 15000 };

    ListenStream(const CloudContext& context, Clock& clock, QObject* parent = nullptr);
    ~ListenStream() override;

    // Once true, it stays true: listeners made from now on poll.
    bool polls() const { return state_ == State::Polling; }

    // A target id, for stop().
    int listen(const DocumentPath& path, Sink sink);
    int listen(const Query& query, Sink sink);
    // The sink is not called again.
    void stop(int targetId);

    // How many Listen calls were opened (each reopening counts).
    int callsOpened() const { return callsOpened_; }

private:
    enum class State { Idle, Opening, Open, Paused, Polling };

    // The wire, loaded the first time a listener starts; false once the stream polls.
    bool haveWire();
    int added(int targetId, Sink sink);
    // The listener polls: told so from the event loop.
    int pollLater(Sink sink);
    void forgetTargets();
    QCoro::Task<void> open();
    void closeCall();
    void answered(quint64 generation, const std::shared_ptr<ListenAnswer>& answer);
    void ended(quint64 generation, int code, QString message);
    void pause();
    void giveUp(const QString& why);
    void failAll(const CloudError& error);

    QString root_;
    QString host_;
    bool emulator_ = false;
    QPointer<CloudAuth> auth_;
    std::map<int, Sink> sinks_;
    std::unique_ptr<ListenWire> wire_;
    std::unique_ptr<ClockTimer> pauseTimer_;
    std::unique_ptr<ClockTimer> answerTimer_;
    State state_ = State::Idle;
    quint64 generation_ = 0;
    bool everAnswered_ = false;
    bool renewToken_ = false;
    bool renewedOnce_ = false;
    bool loggedTransport_ = false;
    std::chrono::milliseconds nextPause_ = kFirstPause;
    int callsOpened_ = 0;
};

} // namespace corvalis::cloud::rest
