// A live chat at a chosen rate (50 messages a second by default) flows from the stand-in backend (on a thread
// of its own) into the Watch screen's default columns, in real time, in an offscreen 1280 x 720 window that
// was painted once before the screen opened in it. A 5 ms timer measures how
// late it fires: its lateness is how long the UI thread was busy elsewhere. Reported at the end: the longest
// stall, its 99th percentile, the messages received and the resident memory.
//
//   bench_watch_live [seconds=60] [messages per second=50] [trace|quiet] [polling interval ms=1000]
//
// A longer polling interval makes every page larger (at 200 a second, 5000 ms gives pages of 1,000).
//
// Each stall is also told apart by what the UI thread did meanwhile: the CPU time it used in the gap. On a
// loaded machine a stall the thread spent waiting for a core is the machine's, not the app's; the longest
// stall during which the thread was mostly running is reported beside the longest overall. With "trace",
// every stall over 20 ms is listed with the events that ran in it (each over 2 ms, with its receiver and
// type), so it can be traced to the handler that caused it, and the handlers that ran longest in the thread's
// own time are listed wherever they fell.
#include "app/chat/controller/chat_controller.h"
#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/chat/repository/chat_repository.h"
#include "app/core/api/api_client.h"
#include "app/features/watch/watch_screen.h"
#include "bench/support/bench_fakes.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/clock.h"
#include "plugins/cloud_api/cloud_firestore.h"
#include "tests/support/proc_status.h"
#include "tools/standin/standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvalis;

namespace {

using corvalis::bench::NoCloud;

double threadCpuMs();

// Times each event delivered from the event loop itself (not the ones sent from inside a handler).
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool tracing = false;
    // The longest the UI thread ran in one handler, in its own CPU time (so a busy machine does not count),
    // from the very first event on, and what it was.
    double longestHandlerCpu = 0;
    qint64 longestHandlerAt = 0;
    QString longestHandler;
    struct Slow {
        qint64 ms;
        qint64 at;
        QString what;
        double cpu = 0; // of the thread's own time
    };
    std::vector<Slow> slow;
    QElapsedTimer clock;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_ > 0)
            return QApplication::notify(receiver, event);
        if (!tracing) {
            ++depth_;
            const double cpu = threadCpuMs();
            const int type = int(event->type());
            const char* receiverClass = receiver->metaObject()->className();
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            note(threadCpuMs() - cpu, receiverClass, type);
            return handled;
        }
        ++depth_;
        const double cpu = threadCpuMs();
        QElapsedTimer timer;
        timer.start();
        const int type = int(event->type());
        // Taken before: the receiver may be gone after its event (a deferred delete).
        const char* receiverClass = receiver->metaObject()->className();
        // With its owner's class: a socket notifier or a timer says little by itself.
        const QString receiverName = QString::fromLatin1(receiverClass) + QLatin1Char('/')
            + receiver->objectName()
            + (receiver->parent() ? QStringLiteral(" in ")
                        + QString::fromLatin1(receiver->parent()->metaObject()->className())
                                  : QString());
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double ran = threadCpuMs() - cpu;
        note(ran, receiverClass, type);
        if (const qint64 spent = timer.elapsed(); spent >= 2 || ran >= 2)
            slow.push_back(
                { spent, clock.elapsed(), receiverName + QStringLiteral(" event %1").arg(type), ran });
        return handled;
    }

private:
    void note(double cpu, const char* receiverClass, int type)
    {
        if (cpu <= longestHandlerCpu)
            return;
        longestHandlerCpu = cpu;
        longestHandlerAt = clock.elapsed();
        longestHandler = QString::fromLatin1(receiverClass) + QStringLiteral(" event %1").arg(type);
    }
    int depth_ = 0;
};

double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    app.clock.start();
    app.tracing = argc > 3 && QByteArray(argv[3]) == "trace";
    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 60;
    const double rate = argc > 2 ? QString::fromLocal8Bit(argv[2]).toDouble() : 50.0;

    QTemporaryDir dir;
    standin::StandInOptions options;
    options.runDir = dir.path();
    options.messagesPerSecond = rate;
    options.pollIntervalMs = argc > 4 ? std::max(1000, QString::fromLocal8Bit(argv[4]).toInt()) : 1000;
    // The stand-in answers from a thread of its own: for the app its services are other machines, and
    // the pages it writes are no work of the UI thread measured here.
    QThread services;
    services.start();
    QObject inServices;
    inServices.moveToThread(&services);
    std::unique_ptr<standin::StandIn> standin;
    QString error;
    QUrl backendUrl;
    QMetaObject::invokeMethod(
        &inServices,
        [&] {
            standin = std::make_unique<standin::StandIn>(options, Clock::system());
            if (standin->start(&error))
                backendUrl = standin->backendUrl();
        },
        Qt::BlockingQueuedConnection);
    const auto stopServices = [&] {
        QMetaObject::invokeMethod(
            &inServices, [&] { standin.reset(); }, Qt::BlockingQueuedConnection);
        services.quit();
        services.wait();
    };
    if (backendUrl.isEmpty()) {
        std::fprintf(stderr, "stand-in: %s\n", qPrintable(error));
        stopServices();
        return 1;
    }
    ApiClientOptions api;
    api.baseUrl = backendUrl;
    // Signed out: the stand-in serves the chat without a user.
    api.idToken = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    ApiClient client(api);
    ChatRepository repository(client);

    NoCloud cloud;
    UserDataSyncRepository sync(cloud);
    InMemorySecureStore secure;
    KeyValueStore kv(dir.filePath(QStringLiteral("kv")));
    SavedPrefsStore prefs(sync, secure, kv);

    // The window is up and painted before the screen opens in it, as the app's window is long before a
    // chat is watched: its first frame, which maps the window's pixels, is not the screen's to count.
    QWidget window;
    window.resize(1280, 720);
    window.show();
    while (!window.windowHandle() || !window.windowHandle()->isExposed())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    app.processEvents();
    app.longestHandlerCpu = 0;
    app.slow.clear();
    app.clock.restart();
    WatchScreen::Options screenOptions;
    screenOptions.savedChatsFolder = dir.filePath(QStringLiteral("support"));
    auto* screen
        = new WatchScreen(&repository, prefs, nullptr, QStringLiteral("benchlive01"), screenOptions, &window);
    screen->resize(window.size());
    screen->show();

    const double before = corvalis::testing::residentMiB();
    struct Tick {
        qint64 at; // on the application's clock
        qint64 late;
        double cpu; // the UI thread's CPU time since the previous tick
    };
    std::vector<Tick> ticks;
    ticks.reserve(size_t(seconds) * 200);
    qint64 expected = app.clock.elapsed() + 5;
    double cpuBefore = threadCpuMs();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = app.clock.elapsed();
        const double cpu = threadCpuMs();
        ticks.push_back({ now, std::max<qint64>(0, now - expected), cpu - cpuBefore });
        cpuBefore = cpu;
        expected = now + 5;
    });
    tick.start(5);
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    tick.stop();

    // The first second holds the connect itself; the steady flow is what is measured.
    const std::vector<Tick> flow(ticks.begin() + std::min<size_t>(ticks.size(), 200), ticks.end());
    std::vector<qint64> steady;
    qint64 worstBusy = 0;
    for (const Tick& t : flow) {
        steady.push_back(t.late);
        // Busy: the thread ran for most of the gap (the gap is the lateness plus the 5 ms period).
        if (t.cpu >= 0.5 * double(t.late + 5))
            worstBusy = std::max(worstBusy, t.late);
    }
    std::sort(steady.begin(), steady.end());
    const qint64 worst = steady.empty() ? 0 : steady.back();
    const qint64 p99 = steady.empty() ? 0 : steady[size_t(double(steady.size() - 1) * 0.99)];
    std::printf("seconds %d, rate %.0f/s, status %d, messages in feed %lld\n", seconds, rate,
        int(screen->controller().status()), qlonglong(screen->controller().allMessages().size()));
    std::printf("UI stall: longest %lld ms, 99th percentile %lld ms over %zu ticks\n", qlonglong(worst),
        qlonglong(p99), steady.size());
    const auto over = [&steady](qint64 ms) {
        return std::count_if(steady.begin(), steady.end(), [ms](qint64 late) { return late > ms; });
    };
    std::printf("stalls over 20 ms: %lld, over 50 ms: %lld\n", qlonglong(over(20)), qlonglong(over(50)));
    std::printf("longest stall with the UI thread mostly running: %lld ms\n", qlonglong(worstBusy));
    std::printf(
        "longest UI-thread handler, connect and first page included: %.1f ms of thread time at %.2f s "
        "(%s)\n",
        app.longestHandlerCpu, double(app.longestHandlerAt) / 1000.0, qPrintable(app.longestHandler));
    for (const Tick& t : flow) {
        if (!app.tracing || t.late <= 20)
            continue;
        std::printf("stall %lld ms at %.2f s, UI thread ran %.1f ms of it\n", qlonglong(t.late),
            double(t.at) / 1000.0, t.cpu);
        for (const auto& slow : app.slow) {
            if (slow.at <= t.at && slow.at >= t.at - t.late - 5)
                std::printf("    %lld ms: %s\n", qlonglong(slow.ms), qPrintable(slow.what));
        }
    }
    if (app.tracing) {
        // The handlers that ran longest in the thread's own time, wherever they fell (the first second
        // included, where the connect and the first page are).
        std::vector<TracingApplication::Slow> longest(app.slow.begin(), app.slow.end());
        std::sort(longest.begin(), longest.end(), [](const auto& a, const auto& b) { return a.cpu > b.cpu; });
        longest.resize(std::min<size_t>(longest.size(), 12));
        std::printf("longest handlers in thread time:\n");
        for (const auto& slow : longest)
            std::printf("    %.1f ms (%lld ms wall) at %.2f s: %s\n", slow.cpu, qlonglong(slow.ms),
                double(slow.at) / 1000.0, qPrintable(slow.what));
    }
    std::printf("resident memory: %.1f MiB at connect, %.1f MiB after the run\n", before,
        corvalis::testing::residentMiB());
    delete screen;
    stopServices();
    return 0;
}
