#pragma once

#include "plugins/cloud_api/cloud_firestore.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvalis::cloud::rest {

// What the database's Listen stream completed for one target: a snapshot, or the target's end.
struct ListenEvent {
    int targetId = 0;
    std::optional<DocumentSnapshot> document;
    std::optional<QuerySnapshot> query;
    // The database removed the target (access rules, a bad query); it is forgotten.
    std::optional<CloudError> error;
};

// One message of the stream as the wire read it; only the wire looks inside.
class ListenAnswer {
public:
    virtual ~ListenAnswer() = default;
};

// The gRPC side of the listeners' stream: the targets in the database's own terms and the Listen calls that
// carry them. gRPC and its message types cost tens of milliseconds and megabytes to load, and a start that
// signs nobody in never listens, so this lives in a library of its own, loaded by `load` the first time a
// listener starts, and nothing outside it sees a gRPC or protocol type.
//
// Calls report on a thread of the wire's own (see `Options`); everything else is called on one thread.
class ListenWire {
public:
    struct Options {
        // "projects/<project>/databases/(default)/documents".
        QString root;
        // host:port; TLS unless `emulator`.
        QString host;
        bool emulator = false;
        // The channel never waits longer than this to reconnect.
        std::chrono::milliseconds longestReconnect { 30000 };
        // From the wire's thread: an answer of the call started with `generation`.
        std::function<void(quint64 generation, std::shared_ptr<ListenAnswer>)> answered;
        // From the wire's thread: that call ended with this gRPC status.
        std::function<void(quint64 generation, int code, std::string message)> ended;
    };

    virtual ~ListenWire() = default;

    // The targets, and what the stream said about them (see WatchTargets).
    virtual int addDocument(const DocumentPath& path) = 0;
    virtual int addQuery(const Query& query) = 0;
    virtual void remove(int targetId) = 0;
    virtual bool contains(int targetId) const = 0;
    virtual bool isEmpty() const = 0;
    virtual QList<int> ids() const = 0;
    // Throws CloudError when the target cannot be asked for (a query the database cannot express).
    virtual void check(int targetId) const = 0;
    // A new call: changes since the last consistent point are dropped and every target waits again.
    virtual void restart() = 0;
    // The events `answer` completes; `relisten` gets the targets to remove and add again.
    virtual std::vector<ListenEvent> apply(const ListenAnswer& answer, QList<int>* relisten) = 0;

    // Opens a new call (cancelling the current one) that first adds every target, with the caller's
    // credentials in `metadata`. "google-cloud-resource-prefix" and the routing header are added here.
    virtual void start(quint64 generation, std::vector<std::pair<std::string, std::string>> metadata) = 0;
    // Dropped unless the generation's call is current and writable: a later call adds every target anew.
    virtual void sendAdd(quint64 generation, int targetId) = 0;
    virtual void sendRemove(quint64 generation, int targetId) = 0;
    virtual void cancel(quint64 generation) = 0;

    // A new wire from the library, loaded once per process; null (with `error` set) when it cannot be
    // loaded, and the listeners then poll.
    static std::unique_ptr<ListenWire> load(Options options, QString* error);
};

} // namespace corvalis::cloud::rest

// The library's one entry, looked up by name once it is loaded.
inline constexpr auto kListenWireLibrary = "corvalis_listen_wire";
inline constexpr auto kListenWireEntryName = "corvalisCreateListenWire";
// A new wire; the caller owns it.
using ListenWireEntry
    = corvalis::cloud::rest::ListenWire* (*)(const corvalis::cloud::rest::ListenWire::Options* options);
