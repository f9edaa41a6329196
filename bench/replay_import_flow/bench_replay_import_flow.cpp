// Imports a generated 150 MB yt-dlp replay through the whole import flow, as the user's "Import a chat
// replay…" does after the file choice: the reading on its worker thread, the amounts' conversion (answered
// at once here) and the load into the chat session. A timer on the UI thread that checks its own lateness
// measures the longest stall of the window, while the file is read and over the whole flow. The file is
// written once into a temporary folder and removed at the end.
//
//   bench_replay_import_flow              the timer alone, then the import three times in one process
//   BENCH_TRACE=1 bench_replay_import_flow   also says when each long stall happened
//
// Compare "import_ms" with bench_replay_import's cold figure for the same size: the difference is what the
// flow adds (the progress card, the conversion and the load).

#include "app/chat/controller/chat_author_memory.h"
#include "app/chat/controller/chat_controller.h"
#include "app/chat/controller/chat_session_backend.h"
#include "app/core/api/api_exception.h"
#include "app/features/watch/idle/replay_import_flow.h"
#include "bench/replay_import/replay_generator.h"
#include "bench/support/bench_fakes.h"
#include "platform/file_picker/file_picker.h"
#include "platform/ui/modal_overlay.h"
#include "platform/ui/notice_host.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <QCoroTask>

#include <algorithm>
#include <cstdio>

namespace {

using corvalis::bench::NoAuthorMemory;

using namespace corvalis;

constexpr qint64 kTargetBytes = 150LL * 1024 * 1024;
constexpr int kTickMs = 5;

class InstantBackend : public ChatSessionBackend {
public:
    QCoro::Task<ChatResolution> resolve(QString, bool) override
    {
        throw ApiException(500, QStringLiteral("unused"));
        co_return {};
    }
    QCoro::Task<ChatPage> fetchMessages(QString, std::optional<QString>) override
    {
        throw ApiException(500, QStringLiteral("unused"));
        co_return {};
    }
    QCoro::Task<QList<ConversionResult>> convertAmounts(QList<ConversionItem>) override { co_return {}; }
};

// Hands the flow the generated file's path, as the system picker does.
class PathPicker : public FilePicker {
public:
    QString path;
    QCoro::Task<FilePickResult> pickFile(QWidget*, QString, QStringList) override
    {
        co_return FilePickResult::picked(PickedFile { QFileInfo(path).fileName(), {}, path });
    }
};

// The generated replay, written on first use and removed when the process ends.
struct GeneratedReplay {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
    qint64 lines = 0;

    GeneratedReplay()
    {
        path = dir.filePath(QStringLiteral("generated.live_chat.json"));
        const std::string file = path.toStdString();
        // Size one sample, then write the file of the target size.
        const int sample = 20000;
        const std::size_t sampleBytes = bench::ReplayGenerator::write(file, sample);
        lines = qint64(double(kTargetBytes) / double(sampleBytes) * sample) + 1;
        bytes = qint64(bench::ReplayGenerator::write(file, int(lines)));
    }
};

GeneratedReplay& replay()
{
    static GeneratedReplay generated;
    return generated;
}

void BM_ImportFlow150MB(benchmark::State& state)
{
    GeneratedReplay& file = replay();
    QWidget window;
    window.resize(1280, 720);
    NoticeHost notices(&window);
    window.show();
    // On screen and drawn once before the import starts, as the app's window is by the time a user picks
    // a file: its first frame is no part of the flow.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    InstantBackend backend;
    NoAuthorMemory authors;
    ChatController controller(backend, authors);
    PathPicker picker;
    picker.path = file.path;

    double worstDuringRead = 0;
    double worstOverall = 0;
    double totalMs = 0;
    qint64 messages = 0;
    for (auto _ : state) {
        bool done = false;
        bool loaded = false;
        bool reading = false;
        double stallRead = 0;
        double stallAll = 0;
        QElapsedTimer since;
        QElapsedTimer clock;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double late = double(since.nsecsElapsed()) / 1e6 - kTickMs;
            since.restart();
            stallAll = std::max(stallAll, late);
            // The progress card is up exactly while the file is read.
            reading = !window.findChildren<ModalOverlay*>().isEmpty();
            if (reading && late > stallRead) {
                stallRead = late;
                if (std::getenv("BENCH_TRACE"))
                    std::fprintf(
                        stderr, "stall %.1f ms at %.0f ms\n", late, double(clock.nsecsElapsed()) / 1e6);
            }
            if (std::getenv("BENCH_TRACE") && late > 30)
                std::fprintf(stderr, "late %.1f ms at %.0f ms\n", late, double(clock.nsecsElapsed()) / 1e6);
        });
        ReplayImportFlow::Options options;
        options.picker = &picker;
        clock.start();
        since.start();
        tick.start();
        [](QWidget* context, ChatController& session, ReplayImportFlow::Options o, bool& out,
            bool& finished) -> QCoro::Task<void> {
            out = co_await ReplayImportFlow::pickAndLoad(context, session, o);
            finished = true;
        }(&window, controller, options, loaded, done);
        if (std::getenv("BENCH_TRACE"))
            std::fprintf(stderr, "flow started after %.1f ms\n", double(clock.nsecsElapsed()) / 1e6);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        tick.stop();
        // The flow ends inside an event (the reading's result handed back), after the last tick: what that
        // event took counts too, or a stall at the very end would never show.
        const double tail = double(since.nsecsElapsed()) / 1e6 - kTickMs;
        stallAll = std::max(stallAll, tail);
        if (std::getenv("BENCH_TRACE"))
            std::fprintf(stderr, "last %.1f ms after the last tick\n", tail);
        state.SetIterationTime(elapsed / 1000.0);
        if (!loaded) {
            state.SkipWithError("the replay did not load");
            return;
        }
        totalMs += elapsed;
        worstDuringRead = std::max(worstDuringRead, stallRead);
        worstOverall = std::max(worstOverall, stallAll);
        messages = controller.allMessages().size();
        controller.clearSession();
        while (notices.isShowing())
            notices.hideCurrent();
    }
    state.counters["file_MB"] = double(file.bytes) / (1024.0 * 1024.0);
    state.counters["import_ms"] = totalMs / double(state.iterations());
    state.counters["max_stall_reading_ms"] = worstDuringRead;
    state.counters["max_stall_flow_ms"] = worstOverall;
    state.counters["feed_kept"] = double(messages);
    std::printf(
        "file %.1f MB, %lld lines: import %.0f ms on average; longest UI stall %.1f ms while reading, "
        "%.1f ms over the whole flow\n",
        double(file.bytes) / (1024.0 * 1024.0), static_cast<long long>(file.lines),
        totalMs / double(state.iterations()), worstDuringRead, worstOverall);
    if (worstDuringRead >= 50)
        state.SkipWithError("the window stalled for 50 ms or more while the file was read");
}
// The same timer with nothing else to do for as long as an import takes: the stall the machine itself
// causes (other processes, the scheduler), against which the import's figure is read.
void BM_UiTimerAlone(benchmark::State& state)
{
    QWidget window;
    window.resize(1280, 720);
    window.show();
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer since;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(kTickMs);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            worst = std::max(worst, double(since.nsecsElapsed()) / 1e6 - kTickMs);
            since.restart();
        });
        QElapsedTimer clock;
        clock.start();
        since.start();
        tick.start();
        while (clock.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
    }
    state.counters["max_stall_ms"] = worst;
    std::printf("timer alone: longest stall %.1f ms\n", worst);
}
BENCHMARK(BM_UiTimerAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK(BM_ImportFlow150MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// With BENCH_TRACE, names each event the UI thread took long over: what a stall was spent on.
class TracingApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing_)
            return QApplication::notify(receiver, event);
        QElapsedTimer took;
        took.start();
        const int type = event->type();
        const bool handled = QApplication::notify(receiver, event);
        if (took.elapsed() >= 20)
            std::fprintf(stderr, "event %d to %s took %lld ms\n", type, receiver->metaObject()->className(),
                static_cast<long long>(took.elapsed()));
        return handled;
    }

private:
    bool tracing_ = std::getenv("BENCH_TRACE") != nullptr;
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
