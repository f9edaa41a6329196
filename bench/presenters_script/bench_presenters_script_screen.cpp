// The script screen with the caption files that are hardest to show, each as large as the import admits:
// one SubRip cue of 64 MB of one run without a break opportunity (a pasted blob), one of 4 MB of "&amp;"
// (800,000 ampersands after decoding), one of 400 KiB of one run, and 1.8 million cues of a word each.
// Each file is picked as the system picker hands it over (its path) and goes through the whole import: the
// help sheet's "Choose file…", the reading and parsing on a worker, the screen's first paint of its lines.
// Then a search is typed and delivered (the debouncer's pause on a driven clock), up to the paint that
// shows its outcome.
//
//   file_to_paint_ms      from the picker's answer to the first paint that shows lines
//   load_event_ms         the longest single event the window thread handled meanwhile, in its own processor
//                         time; load_event_wall_ms the same on the wall clock, which on one core also counts
//                         the waits while the worker that reads the file has the core
//   load_stall_ms         the longest the window thread was away from its event loop (a 5 ms timer's
//                         lateness), waits for the core counted
//   search_ms             from the search delivered to the paint that shows the lines it leaves
//   search_event_ms, search_event_wall_ms, search_stall_ms: the same for that span
//
//   BENCH_LIMIT_S=N    gives up (and says where) when the window thread has not come back for N s (180)
//   BENCH_TRACE=1      names each event of 20 ms or more
//
// Targets: file_to_paint_ms ≤ 1000, the longest event ≤ 50 ms, search_ms ≤ 300.

#include "app/chat/prefs/saved_prefs_store.h"
#include "app/chat/prefs/user_data_sync_repository.h"
#include "app/core/widgets/search_debouncer.h"
#include "app/features/presenters_script/presenters_script_screen.h"
#include "app/features/presenters_script/script_cue_list.h"
#include "app/features/presenters_script/script_help_sheet.h"
#include "bench/presenters_script/script_shapes.h"
#include "bench/support/bench_fakes.h"
#include "hollin_design/hollin_themes.h"
#include "platform/file_picker/file_picker.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/secure_store/in_memory_secure_store.h"
#include "platform/time/manual_clock.h"
#include "platform/ui/notice_host.h"
#include "tests/support/proc_status.h"

#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace corvalis;
using namespace std::chrono_literals;

namespace {

constexpr int kTickMs = 5;

// The time since the process started, in ms, for the watchdog and the events.
double nowMs()
{
    static const auto start = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the window thread is doing, for the watchdog: when its current outermost event began (0: idle).
std::atomic<double> eventSince { 0 };
std::atomic<const char*> phase { "start" };

// The processor time the calling thread has had, in ms.
double threadMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Times each outermost event and calls the hook after it; with BENCH_TRACE names the long ones. An event's
// time is the window thread's own processor time: pinned to one core, the thread also waits while the
// worker that reads the file has the core, which the wall clock counts (longestEventWallMs).
class TimingApplication : public QApplication {
public:
    using QApplication::QApplication;
    double longestEventMs = 0;
    double longestEventWallMs = 0;
    std::function<void(QObject*, QEvent::Type)> afterEvent;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Paints are sent from inside the window's update request: the hook hears of events at every depth.
        if (depth_ > 0) {
            const QEvent::Type type = event->type();
            const bool handled = QApplication::notify(receiver, event);
            if (afterEvent)
                afterEvent(receiver, type);
            return handled;
        }
        const QEvent::Type type = event->type();
        const char* className = receiver->metaObject()->className();
        const double began = nowMs();
        const double beganOwn = threadMs();
        eventSince = began;
        ++depth_;
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        const double took = threadMs() - beganOwn;
        const double wall = nowMs() - began;
        eventSince = 0;
        longestEventMs = std::max(longestEventMs, took);
        longestEventWallMs = std::max(longestEventWallMs, wall);
        if (tracing_ && wall >= 20)
            std::fprintf(stderr, "[%s] event %d to %s took %.1f ms (%.1f ms of its own)\n", phase.load(),
                int(type), className, wall, took);
        // The receiver may be gone by now: only its address is compared.
        if (afterEvent)
            afterEvent(receiver, type);
        return handled;
    }

private:
    int depth_ = 0;
    bool tracing_ = std::getenv("BENCH_TRACE") != nullptr;
};

TimingApplication* app() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

// Ends the process when the window thread has been inside one event for longer than the limit: a frozen
// window would otherwise hold the benchmark for ever.
void startWatchdog()
{
    const char* limitText = std::getenv("BENCH_LIMIT_S");
    const double limitMs = (limitText ? std::atof(limitText) : 180.0) * 1000.0;
    std::thread([limitMs] {
        while (true) {
            std::this_thread::sleep_for(500ms);
            const double since = eventSince.load();
            if (since > 0 && nowMs() - since > limitMs) {
                std::printf(
                    "%s: the window thread has been in one event for more than %.0f s; given up (VmRSS "
                    "%.0f MB)\n",
                    phase.load(), limitMs / 1000.0, double(corvalis::testing::procStatus("VmRSS:")) / 1024.0);
                std::fflush(stdout);
                _exit(2);
            }
        }
    }).detach();
}

// ---- the files

using bench::ScriptShape;

QString queryFor(ScriptShape shape)
{
    switch (shape) {
    case ScriptShape::entities4MB:
        return QStringLiteral("&&&");
    case ScriptShape::tinyCues:
        return QStringLiteral("tod");
    default:
        return QStringLiteral("xyz");
    }
}

// The files, written once into a temporary folder that goes with the process.
struct Files {
    QTemporaryDir dir;
    QString pathOf(ScriptShape shape)
    {
        const QString path = dir.filePath(QStringLiteral("shape-%1.srt").arg(int(shape)));
        if (!QFileInfo::exists(path)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bench::generateScriptShape(shape)) < 0)
                qFatal("could not write %s", qPrintable(path));
        }
        return path;
    }
};

Files& files()
{
    static Files f;
    return f;
}

// Hands the flow the file's path, as the system picker does, and notes when it answered.
class PathPicker : public FilePicker {
public:
    QString path;
    double answeredAt = -1;
    QCoro::Task<FilePickResult> pickFile(QWidget*, QString, QStringList) override
    {
        answeredAt = nowMs();
        co_return FilePickResult::picked(PickedFile { QFileInfo(path).fileName(), {}, path });
    }
};

// ---- the screen

struct Window {
    QTemporaryDir dir;
    ManualClock clock { Timestamp::fromMillis(1'765'000'000'000) };
    bench::NoCloud cloud;
    UserDataSyncRepository sync { cloud };
    InMemorySecureStore secure;
    std::unique_ptr<KeyValueStore> kv;
    std::unique_ptr<SavedPrefsStore> store;
    PathPicker picker;
    QWidget window;
    NoticeHost* notices = nullptr;
    PresentersScriptScreen* screen = nullptr;

    Window()
    {
        kv = std::make_unique<KeyValueStore>(dir.path() + QStringLiteral("/kv"));
        store = std::make_unique<SavedPrefsStore>(sync, secure, *kv, clock);
        store->clearForSignedOut();
        window.resize(1280, 720);
        notices = new NoticeHost(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        PresentersScriptScreen::Options options;
        options.picker = &picker;
        options.clock = &clock;
        screen = new PresentersScriptScreen(*store, options);
        layout->addWidget(screen);
        window.show();
        settle(300);
    }

    static void settle(int ms)
    {
        QElapsedTimer settling;
        settling.start();
        while (settling.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

// Made at first use, gone before the application is.
std::unique_ptr<Window> theWindow;

Window& window()
{
    if (!theWindow)
        theWindow = std::make_unique<Window>();
    return *theWindow;
}

// The screen's own delegate, counting the rows it paints: a paint of the list before its rows are laid
// out draws none, and is not yet what the user waits for.
class CountingDelegate : public QAbstractItemDelegate {
public:
    CountingDelegate(QAbstractItemDelegate* inner, QObject* parent)
        : QAbstractItemDelegate(parent)
        , inner_(inner)
    {
    }
    qint64 painted = 0;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        inner_->paint(painter, option, index);
        ++const_cast<CountingDelegate*>(this)->painted;
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return inner_->sizeHint(option, index);
    }

private:
    QAbstractItemDelegate* inner_;
};

// The longest lateness of a 5 ms timer while it runs, and the longest event.
class StallMeter {
public:
    StallMeter()
    {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(kTickMs);
        QObject::connect(&tick_, &QTimer::timeout, [this] { sample(); });
    }
    void start()
    {
        worst_ = 0;
        app()->longestEventMs = 0;
        app()->longestEventWallMs = 0;
        since_ = nowMs();
        tick_.start();
    }
    // The span may end inside an event after the last tick: what that event took counts too.
    void stop()
    {
        sample();
        tick_.stop();
    }
    double worstStall() const { return worst_; }
    double worstEvent() const { return app()->longestEventMs; }
    double worstEventWall() const { return app()->longestEventWallMs; }

private:
    void sample()
    {
        const double now = nowMs();
        worst_ = std::max(worst_, now - since_ - kTickMs);
        since_ = now;
    }
    QTimer tick_;
    double since_ = 0;
    double worst_ = 0;
};

// Runs the event loop until `done` holds after an event, and gives the time it first held.
double runUntil(const std::function<bool(QObject*, QEvent::Type)>& done)
{
    double at = -1;
    app()->afterEvent = [&](QObject* receiver, QEvent::Type type) {
        if (at < 0 && done(receiver, type))
            at = nowMs();
    };
    // Sleeps until an event comes (the stall meter's tick comes every 5 ms): the timed form would spin, and
    // take the processor from the worker that reads the file.
    while (at < 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    app()->afterEvent = nullptr;
    return at;
}

void BM_script(benchmark::State& state, ScriptShape shape)
{
    Window& w = window();
    PresentersScriptScreen* screen = w.screen;
    w.picker.path = files().pathOf(shape);
    const QString query = queryFor(shape);
    // Found by its name, as whatever view the screen uses for its lines.
    auto* list = screen->findChild<QAbstractItemView*>(QStringLiteral("scriptCueList"));
    QObject* viewport = list->viewport();
    auto* counting = dynamic_cast<CountingDelegate*>(list->itemDelegate());
    if (!counting) {
        counting = new CountingDelegate(list->itemDelegate(), list);
        list->setItemDelegate(counting);
    }
    QObject* noMatch = screen->noMatchLabel();
    StallMeter meter;
    double load = 0, loadStall = 0, loadEvent = 0, loadEventWall = 0;
    double search = 0, searchStall = 0, searchEvent = 0, searchEventWall = 0;
    qsizetype matching = 0;
    for (auto _ : state) {
        // The help sheet, then "Choose file…": the picker answers at once.
        const std::string loadPhase = bench::scriptShapeName(shape) + std::string(": load");
        phase = loadPhase.c_str();
        w.picker.answeredAt = -1;
        screen->importButton()->click();
        ScriptHelpSheet* sheet = nullptr;
        while (!sheet) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const auto found = w.window.findChildren<ScriptHelpSheet*>();
            sheet = found.isEmpty() ? nullptr : found.first();
        }
        Window::settle(400); // the sheet's opening animation
        meter.start();
        qint64 rowsBefore = counting->painted;
        sheet->chooseFileButton()->click();
        const auto refused = [&] {
            return w.notices->isShowing() && !w.notices->currentText().startsWith(QStringLiteral("Loaded"));
        };
        const double painted = runUntil([&](QObject* receiver, QEvent::Type type) {
            if (refused())
                return true;
            return receiver == viewport && type == QEvent::Paint && counting->painted > rowsBefore
                && screen->state() == PresentersScriptScreen::State::loaded
                && screen->cueModel()->rowCount() > 0;
        });
        meter.stop();
        if (w.picker.answeredAt < 0 || refused()) {
            state.SkipWithError(
                refused() ? qPrintable(w.notices->currentText()) : "the picker was not asked");
            return;
        }
        const double loaded = painted - w.picker.answeredAt;
        state.SetIterationTime(loaded / 1000.0);
        load += loaded;
        // As it happens, so that a later freeze the watchdog gives up on still leaves this figure.
        std::printf("%s %.0f ms (longest event %.0f ms, %.0f ms of the wall clock)\n", loadPhase.c_str(),
            loaded, meter.worstEvent(), meter.worstEventWall());
        std::fflush(stdout);
        loadStall = std::max(loadStall, meter.worstStall());
        loadEvent = std::max(loadEvent, meter.worstEvent());
        loadEventWall = std::max(loadEventWall, meter.worstEventWall());
        Window::settle(200);

        // The search: typed, then delivered by the debouncer after its pause.
        const std::string searchPhase = bench::scriptShapeName(shape) + std::string(": search");
        phase = searchPhase.c_str();
        screen->searchButton()->click();
        Window::settle(100);
        screen->searchBox()->setText(query);
        emit screen->searchBox()->textEdited(query);
        meter.start();
        rowsBefore = counting->painted;
        const double searchStart = nowMs();
        // From an event, as the debouncer's timer fires in the app: what the search does there counts.
        QTimer::singleShot(0, [&w] { w.clock.advance(SearchDebouncer::kDelay); });
        const double answered = runUntil([&](QObject* receiver, QEvent::Type type) {
            if (type != QEvent::Paint || screen->query() != query)
                return false;
            if (screen->cueModel()->query() != query)
                return false;
            return screen->cueModel()->rowCount() > 0 ? receiver == viewport && counting->painted > rowsBefore
                                                      : receiver == noMatch;
        });
        meter.stop();
        search += answered - searchStart;
        std::printf("%s %.0f ms (longest event %.0f ms, %.0f ms of the wall clock)\n", searchPhase.c_str(),
            answered - searchStart, meter.worstEvent(), meter.worstEventWall());
        std::fflush(stdout);
        searchStall = std::max(searchStall, meter.worstStall());
        searchEvent = std::max(searchEvent, meter.worstEvent());
        searchEventWall = std::max(searchEventWall, meter.worstEventWall());
        matching = screen->cueModel()->rowCount();

        phase = "closing";
        screen->closeButton()->click();
        while (w.notices->isShowing())
            w.notices->hideCurrent();
        Window::settle(200);
    }
    const double n = double(state.iterations());
    state.counters["file_to_paint_ms"] = load / n;
    state.counters["load_stall_ms"] = loadStall;
    state.counters["load_event_ms"] = loadEvent;
    state.counters["load_event_wall_ms"] = loadEventWall;
    state.counters["search_ms"] = search / n;
    state.counters["search_stall_ms"] = searchStall;
    state.counters["search_event_ms"] = searchEvent;
    state.counters["search_event_wall_ms"] = searchEventWall;
    state.counters["matching"] = double(matching);
    state.counters["rss_MB"] = double(corvalis::testing::procStatus("VmRSS:")) / 1024.0;
}

BENCHMARK_CAPTURE(BM_script, one_run_64MB, ScriptShape::oneRun64MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_script, entities_4MB, ScriptShape::entities4MB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_script, one_run_400KiB, ScriptShape::oneRun400KiB)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_script, tiny_cues_1_8M, ScriptShape::tinyCues)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApplication application(argc, argv);
    hollin::HollinThemes::apply(hollin::HollinThemes::forMode(hollin::HollinThemeMode::light));
    startWatchdog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    theWindow.reset();
    std::printf("peak resident memory: %.1f MB\n", double(corvalis::testing::procStatus("VmHWM:")) / 1024.0);
    return 0;
}
