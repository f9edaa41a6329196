// Start-up as a user meets it, one fresh process per iteration, against a bare Qt window in the same run:
// - from starting the process to its window being shown: the host with its plug-ins and the app library
//   (shown with the app's first screen, the sign-in screen on a device with no one signed in), and a
//   1280 x 720 QMainWindow in a program that links nothing but Qt;
// - the host's resident memory once it has been idle for two seconds on that first screen.
// Each child gets an empty home of its own, so nobody is signed in and nothing is kept between runs.
// Run with QT_QPA_PLATFORM=offscreen.
#include "host/main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// Reports on standard output the first time its window is shown, then (after `idleMs`) its resident set,
// and ends the program.
class ShowReporter : public QObject {
public:
    ShowReporter(QWidget* window, int idleMs)
        : idleMs_(idleMs)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !shown_) {
            shown_ = true;
            std::printf("shown\n");
            std::fflush(stdout);
            QTimer::singleShot(idleMs_, watched, [] {
                std::printf("rss %lld\n", static_cast<long long>(residentKiB()));
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int idleMs_;
    bool shown_ = false;
};

int runChild(int argc, char** argv, bool host, int idleMs)
{
    // As the host's own main does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    if (!host) {
        QMainWindow window;
        window.setWindowTitle(QStringLiteral("Corvalis"));
        window.setGeometry(10, 10, 1280, 720);
        ShowReporter reporter(&window, idleMs);
        window.show();
        return application.exec();
    }
    QApplication::setApplicationName(QStringLiteral("Corvalis"));
    corvalis::host::MainWindow window(
        corvalis::host::projectFromFolder(QApplication::applicationDirPath(), {}));
    ShowReporter reporter(&window, idleMs);
    if (!window.openWindow(QStringLiteral("Corvalis"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    return application.exec();
}

struct ChildRun {
    double shownMs = -1;
    qint64 residentKiB = 0;
};

ChildRun startChild(const char* mode, int idleMs)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.insert(QString::fromLatin1(name), home.filePath(QString::fromLatin1(name)));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildRun run;
    QElapsedTimer clock;
    clock.start();
    child.start(
        QCoreApplication::applicationFilePath(), { QString::fromLatin1(mode), QString::number(idleMs) });
    QByteArray output;
    while (child.waitForReadyRead(30000)) {
        output += child.readAllStandardOutput();
        if (run.shownMs < 0 && output.contains("shown\n"))
            run.shownMs = clock.nsecsElapsed() / 1e6;
        if (output.contains("rss "))
            break;
    }
    child.waitForFinished(30000);
    output += child.readAllStandardOutput();
    const qsizetype at = output.indexOf("rss ");
    if (at >= 0)
        run.residentKiB = output.mid(at + 4).trimmed().split('\n').first().toLongLong();
    return run;
}

void startToFirstFrame(benchmark::State& state, const char* mode)
{
    for (auto _ : state) {
        const ChildRun run = startChild(mode, 0);
        if (run.shownMs < 0) {
            state.SkipWithError("the child never showed its window");
            return;
        }
        state.SetIterationTime(run.shownMs / 1000.0);
    }
}

void idleResident(benchmark::State& state, const char* mode)
{
    qint64 kib = 0;
    for (auto _ : state) {
        const ChildRun run = startChild(mode, 2000);
        if (run.residentKiB <= 0) {
            state.SkipWithError("the child reported no resident set");
            return;
        }
        kib = run.residentKiB;
    }
    state.counters["resident_MiB"] = double(kib) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--child-host") == 0 || std::strcmp(argv[1], "--child-bare") == 0))
        return runChild(1, argv, std::strcmp(argv[1], "--child-host") == 0, std::atoi(argv[2]));
    QCoreApplication application(argc, argv);
    // Alternated, so a change in the machine's load falls on both.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("start_to_first_frame/bare_window", startToFirstFrame, "--child-bare")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("start_to_first_frame/host_and_app", startToFirstFrame, "--child-host")
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::RegisterBenchmark("idle_resident/bare_window", idleResident, "--child-bare")->Iterations(1);
    benchmark::RegisterBenchmark("idle_resident/host_and_app", idleResident, "--child-host")->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
