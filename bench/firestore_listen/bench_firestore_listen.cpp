// Run with FIRESTORE_EMULATOR_HOST=host:port of a database emulator without access rules:
//   bench_firestore_listen [writes=200] [idle seconds=60]
#include "plugins/cloud_core/rest_cloud_core.h"
#include "plugins/cloud_firestore/listen_stream.h"
#include "plugins/cloud_firestore/rest_firestore.h"
#include "tests/plugins/cloud/tcp_proxy.h"
#include "tests/support/proc_status.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace corvalis;
using namespace corvalis::cloud;

namespace {

// Runs the event loop until `done` holds or `ms` pass; false on time-out.
template <typename F> bool waitFor(F done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // The condition is tested before the clock, so one that already holds returns true without
        // running the event loop at all.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// One independent client with its own core and database object. The program makes two, so that the
// writes of one reach the other only through the emulator.
struct Device {
    std::unique_ptr<rest::RestCloudCore> core = std::make_unique<rest::RestCloudCore>();
    std::unique_ptr<rest::RestFirestore> firestore = std::make_unique<rest::RestFirestore>();

    bool start(const QString& host)
    {
        // The database object and the endpoints are set before initializeApp runs.
        core->attach(firestore.get());
        core->setEndpoints(rest::CloudEndpoints::with(host, QString()));
        CloudOptions options;
        options.apiKey = QStringLiteral("bench-key");
        options.projectId = QStringLiteral("demo-bench");
        bool done = false;
        bool ok = false;
        // The coroutine takes its data as parameters, not captures: the lambda is a temporary that
        // is gone after this statement, while parameters are copied into the coroutine's frame and
        // survive each suspension.
        [](rest::RestCloudCore* core, CloudOptions options, bool* done, bool* ok) -> QCoro::Task<void> {
            try {
                co_await core->initializeApp(options);
                *ok = true;
            } catch (const std::exception& error) {
                // The error stops here and control goes on to set the done flag, so a failure ends
                // the wait at once rather than after ten seconds.
                std::fprintf(stderr, "initialisation failed: %s\n", error.what());
            }
            *done = true;
        }(core.get(), options, &done, &ok);
        waitFor([&] { return done; }, 10000);
        return ok;
    }
};

// Blocks, running the event loop, until the write is acknowledged, fails or ten seconds pass; only
// the first gives true. Because the loop runs, snapshots for the listening device can be delivered
// during this call.
bool write(Device& device, const DocumentPath& path, int n)
{
    bool done = false;
    bool ok = false;
    [](rest::RestFirestore* firestore, DocumentPath path, int n, bool* done, bool* ok) -> QCoro::Task<void> {
        try {
            nlohmann::ordered_json data = nlohmann::ordered_json::object();
            // The number is what main looks for in a snapshot to tell which write it belongs to.
            data["n"] = n;
            co_await firestore->set(path, std::move(data));
            *ok = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "write failed: %s\n", error.what());
        }
        *done = true;
    }(device.firestore.get(), path, n, &done, &ok);
    waitFor([&] { return done; }, 10000);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int writes = argc > 1 ? std::atoi(argv[1]) : 200;
    const int idleSeconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const QStringList emulator = qEnvironmentVariable("FIRESTORE_EMULATOR_HOST").split(QLatin1Char(':'));
    // An unset variable splits into one empty part and an address with more than one colon into
    // three or more, so both end here with exit code 2. Later failures return 1.
    if (emulator.size() != 2) {
        std::fprintf(stderr, "set FIRESTORE_EMULATOR_HOST=host:port\n");
        return 2;
    }
    // Only the listening device connects through the proxy, so its counts leave out the writer's
    // traffic.
    corvalis::testing::TcpProxy proxy(emulator[0], quint16(emulator[1].toUInt()));
    if (!proxy.listen())
        return 1;

    Device writer;
    if (!writer.start(emulator.join(QLatin1Char(':'))))
        return 1;
    // The listening device's start makes the gRPC channel and the calls' thread.
    const long rssBeforeStart = long(corvalis::testing::procStatus("VmRSS:"));
    // Sampled with the writer already running, so the difference printed below does not include
    // the writer's start.
    const int threadsBeforeStart = int(corvalis::testing::procStatus("Threads:"));
    QElapsedTimer startTimer;
    startTimer.start();
    Device listener;
    if (!listener.start(proxy.hostPort()))
        return 1;
    std::printf("listening device started in %lld ms; RSS %ld -> %ld kB, threads %d -> %d\n",
        static_cast<long long>(startTimer.elapsed()), rssBeforeStart,
        long(corvalis::testing::procStatus("VmRSS:")), threadsBeforeStart,
        int(corvalis::testing::procStatus("Threads:")));
    const DocumentPath path = CollectionPath(QStringLiteral("bench")).doc(QStringLiteral("d"));
    // Written before anyone listens, so the document exists and the first snapshot has something
    // to report.
    if (!write(writer, path, 0))
        return 1;

    // Start-up: the first listener opens the channel and the call.
    const long rssBefore = long(corvalis::testing::procStatus("VmRSS:"));
    const int threadsBefore = int(corvalis::testing::procStatus("Threads:"));
    QElapsedTimer sinceListen;
    sinceListen.start();
    QObject owner;
    int events = 0;
    // Writes are numbered from 0, so -1 matches none of them; the handler also falls back to it
    // when a snapshot has no such field.
    int lastN = -1;
    qint64 eventAt = 0;
    QElapsedTimer clock;
    // The handler and the write loop both read this one timer, which is what makes their times
    // comparable.
    clock.start();
    auto* watch = listener.firestore->listenDocument(path, &owner);
    QObject::connect(watch, &DocumentListener::snapshot, [&](const DocumentSnapshot& snapshot) {
        ++events;
        lastN = snapshot.data.value("n", -1);
        // Stamped inside the handler, so the time waitFor takes to notice the event does not add
        // to the latency.
        eventAt = clock.nsecsElapsed();
    });
    if (!waitFor([&] { return events == 1; }, 10000))
        return 1;
    const qint64 firstSnapshotMs = sinceListen.elapsed();
    const long rssAfter = long(corvalis::testing::procStatus("VmRSS:"));
    std::printf("first snapshot after %lld ms; RSS %ld -> %ld kB (+%ld kB), threads %d -> %d\n",
        static_cast<long long>(firstSnapshotMs), rssBefore, rssAfter, rssAfter - rssBefore, threadsBefore,
        int(corvalis::testing::procStatus("Threads:")));

    // Latency: from the start of the other device's write (its round trip included) to the event.
    std::vector<double> latencies;
    std::vector<double> roundTrips;
    for (int i = 1; i <= writes; ++i) {
        // Read before the write because the event may arrive while write() is still waiting for
        // its reply. With one event so far and the second arriving during the write, the wait
        // below succeeds immediately.
        const int before = events;
        const qint64 started = clock.nsecsElapsed();
        if (!write(writer, path, i))
            return 1;
        roundTrips.push_back(double(clock.nsecsElapsed() - started) / 1e6);
        // Both tests are needed: a new event must have come, and it must carry this write's number
        // rather than an earlier one.
        if (!waitFor([&] { return events > before && lastN == i; }, 10000)) {
            std::fprintf(stderr, "no event for write %d\n", i);
            return 1;
        }
        // Nanoseconds become milliseconds. The event can precede the writer's reply, so a latency
        // may be shorter than the round trip of the same write.
        latencies.push_back(double(eventAt - started) / 1e6);
    }
    const auto report = [](const char* what, std::vector<double> values) {
        std::sort(values.begin(), values.end());
        // Picks the value at index q times the count, capped at the last one. For 200 sorted
        // values the median is index 100 and p95 is index 190.
        const auto at
            = [&](double q) { return values[std::min(values.size() - 1, size_t(q * values.size()))]; };
        std::printf("%s over %zu writes: median %.1f ms, p95 %.1f ms, max %.1f ms\n", what, values.size(),
            at(0.5), at(0.95), values.back());
    };
    report("write start -> event", latencies);
    report("write round trip", roundTrips);

    // Idle: what the listening device sends while nothing changes.
    proxy.resetCounts();
    const long rssIdle = long(corvalis::testing::procStatus("VmRSS:"));
    // The condition never holds, so this runs the event loop for the whole idle period; a plain
    // sleep would stop the listener's events from being handled. The false it returns is expected.
    waitFor([] { return false; }, idleSeconds * 1000);
    std::printf(
        "idle %d s: %d REST requests, %d new connections, %d calls opened in all; RSS %ld -> %ld kB\n",
        idleSeconds, proxy.http1Requests(), proxy.http2Connections(),
        listener.firestore->listenStream()->callsOpened(), rssIdle,
        long(corvalis::testing::procStatus("VmRSS:")));
    return 0;
}
