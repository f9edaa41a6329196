// Start-up as a user meets it, one fresh process per iteration, against a bare Qt window in the same run:
// - from starting the process to its window being shown: the host with its plug-ins and the app library
//   (shown with the app's first screen, the sign-in screen on a device with no one signed in), and a
//   1280 x 720 QMainWindow in a program that links nothing but Qt. A first start gets an empty home of its
//   own each time; a second start reuses a home that one earlier start filled, as on every later day;
// - the host's resident memory once it has been idle for two seconds on its first screen: signed out on a
//   first start, and signed in, on the screen a signed-in user sees first.
// Run with QT_QPA_PLATFORM=offscreen. The signed-in figure needs what the local run uses: the emulators
// (FIREBASE_AUTH_EMULATOR_HOST, FIRESTORE_EMULATOR_HOST) and a session bus with an unlocked keyring
// (DBUS_SESSION_BUS_ADDRESS), where the session is kept; bench/startup/run-signed-in sets them up. Without
// them it is skipped. The signed-out children never see the session bus, so nobody's keyring is touched.
#include "host/main_window.h"
#include "host/plugin_list.h"
#include "plugins/cloud_api/cloud_auth.h"
#include "plugins/cloud_api/cloud_core.h"
#include "plugins/cloud_api/cloud_error.h"
#include "plugins/registry/plugin_registry.h"
#include "tests/support/proc_status.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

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
                std::printf("rss %lld\n",
                    static_cast<long long>(std::max<qint64>(0, corvalis::testing::procStatus("VmRSS:"))));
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

// Signs a made-up Google account in through the host's own cloud plug-ins, as the app's sign-in does, so
// that the session is kept in the credential storage for the children after it. The authentication
// emulator takes an unsigned token.
int runSignIn(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvalis"));
    corvalis::plugins::PluginRegistry registry;
    corvalis::host::RegisterAllPlugins(registry, corvalis::host::platformPlugins());
    auto* core = registry.find<corvalis::cloud::CloudCore>();
    auto* auth = registry.find<corvalis::cloud::CloudAuth>();
    if (!core || !auth)
        return 1;
    const QByteArray header = QByteArrayLiteral(R"({"alg":"none","typ":"JWT"})")
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QByteArray claims
        = QByteArrayLiteral(R"({"iss":"https://accounts.google.com","sub":"bench-viewer",)"
                            R"("email":"bench.viewer@example.com","name":"Bench Viewer"})")
              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString token = QString::fromLatin1(header + '.' + claims + '.');
    int code = 1;
    auto signIn = [&]() -> QCoro::Task<void> {
        try {
            const corvalis::cloud::CloudOptions options = corvalis::cloud::CloudOptions::fromBuildSettings();
            co_await core->initializeApp(options);
            const std::optional<QString> idToken = token;
            co_await auth->signInWithGoogleCredential(idToken, std::nullopt);
            code = 0;
        } catch (const corvalis::cloud::CloudError& error) {
            std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(error.toString()));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "sign-in failed: %s\n", error.what());
        }
        QCoreApplication::exit(code);
    };
    QTimer::singleShot(0, &application, [&] { signIn(); });
    application.exec();
    return code;
}

struct ChildRun {
    double shownMs = -1;
    qint64 residentKiB = 0;
    int exitCode = -1;
};

// Where a child runs: its own home, and whether it may reach the session bus (and with it the keyring).
struct ChildHome {
    QString path;
    bool sessionBus = false;
};

ChildRun startChild(const char* mode, int idleMs, const ChildHome* kept = nullptr)
{
    QTemporaryDir fresh;
    const ChildHome home = kept ? *kept : ChildHome { fresh.path(), false };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path);
    for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME" })
        env.insert(QString::fromLatin1(name), QDir(home.path).filePath(QString::fromLatin1(name)));
    if (!home.sessionBus)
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
    if (child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    const qsizetype at = output.indexOf("rss ");
    if (at >= 0)
        run.residentKiB = output.mid(at + 4).trimmed().split('\n').first().toLongLong();
    return run;
}

// Times each start of `mode` to its first frame, in `home` when given (a fresh one each time otherwise).
void timeStarts(benchmark::State& state, const char* mode, const ChildHome* home)
{
    for (auto _ : state) {
        const ChildRun run = startChild(mode, 0, home);
        if (run.shownMs < 0) {
            state.SkipWithError("the child never showed its window");
            return;
        }
        state.SetIterationTime(run.shownMs / 1000.0);
    }
}

// The resident set of `mode` once it has been idle for two seconds, in `home` when given.
void residentWhenIdle(benchmark::State& state, const char* mode, const ChildHome* home)
{
    qint64 kib = 0;
    for (auto _ : state) {
        const ChildRun run = startChild(mode, 2000, home);
        if (run.residentKiB <= 0) {
            state.SkipWithError("the child reported no resident set");
            return;
        }
        kib = run.residentKiB;
    }
    state.counters["resident_MiB"] = double(kib) / 1024.0;
}

// Every start after the first: the settings database and the caches are there.
void secondStartToFirstFrame(benchmark::State& state)
{
    QTemporaryDir kept;
    const ChildHome home { kept.path(), false };
    if (startChild("--child-host", 0, &home).shownMs < 0) {
        state.SkipWithError("the first start never showed its window");
        return;
    }
    timeStarts(state, "--child-host", &home);
}

// A person who signed in on an earlier day starts the app again.
void idleResidentSignedIn(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("FIREBASE_AUTH_EMULATOR_HOST")
        || qEnvironmentVariableIsEmpty("FIRESTORE_EMULATOR_HOST")
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError(
            "needs the emulators and a session bus with a keyring (bench/startup/run-signed-in)");
        return;
    }
    QTemporaryDir kept;
    const ChildHome home { kept.path(), true };
    if (startChild("--child-sign-in", 0, &home).exitCode != 0) {
        state.SkipWithError("the sign-in failed");
        return;
    }
    if (startChild("--child-host", 0, &home).shownMs < 0) {
        state.SkipWithError("the first signed-in start never showed its window");
        return;
    }
    residentWhenIdle(state, "--child-host", &home);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && (std::strcmp(argv[1], "--child-host") == 0 || std::strcmp(argv[1], "--child-bare") == 0))
        return runChild(1, argv, std::strcmp(argv[1], "--child-host") == 0, std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--child-sign-in") == 0)
        return runSignIn(1, argv);
    QCoreApplication application(argc, argv);
    // A fresh home for every start.
    const ChildHome* const noHome = nullptr;
    // Alternated, so a change in the machine's load falls on both.
    for (int round = 0; round < 3; ++round) {
        benchmark::RegisterBenchmark("start_to_first_frame/bare_window", timeStarts, "--child-bare", noHome)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("start_to_first_frame/host_and_app", timeStarts, "--child-host", noHome)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark(
            "start_to_first_frame/host_and_app_second_start", secondStartToFirstFrame)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
    }
    benchmark::RegisterBenchmark("idle_resident/bare_window", residentWhenIdle, "--child-bare", noHome)
        ->Iterations(1);
    benchmark::RegisterBenchmark("idle_resident/host_and_app", residentWhenIdle, "--child-host", noHome)
        ->Iterations(1);
    benchmark::RegisterBenchmark("idle_resident/host_and_app_signed_in", idleResidentSignedIn)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
