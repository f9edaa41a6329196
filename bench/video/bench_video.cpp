// The in-app player with the real browser engine, offscreen, against a page served on 127.0.0.1:
// - from "show" (the mode set on a window with a video) to the player reporting ready: the first show of
//   the run (which loads and starts the engine) and later shows (engine running, a new view each time);
// - resident memory of this process and of the engine's helper processes before the first player, with the
//   player shown, and after it is hidden (its view and renderer released).
// Run with QT_QPA_PLATFORM=offscreen and, as root, QTWEBENGINE_DISABLE_SANDBOX=1.
#include "app/features/watch/video/video_window.h"
#include "app/features/watch/video/windows_video_embed.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/registry/web_view.h"
#include "plugins/webview/webview_plugin.h"
#include "tests/support/proc_status.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using corvalis::VideoMode;
using corvalis::VideoWindow;
using corvalis::WindowsVideoEmbed;

// Answers every request with one small page, as the watch host would.
class PageServer : public QObject {
public:
    PageServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = "<!doctype html><html><body style=\"background:#000\">"
                                            "<p>player</p></body></html>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n"
                                  "Content-Length: "
                        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl host() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

QString parentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

struct Memory {
    qint64 selfKiB = 0;
    qint64 helpersKiB = 0; // every descendant process (the engine's zygote, GPU and renderer processes)
    int renderers = 0; // the engine's page processes
};

Memory measure()
{
    Memory memory;
    const QString self = QString::number(QCoreApplication::applicationPid());
    memory.selfKiB = std::max<qint64>(0, corvalis::testing::procStatus("VmRSS:", self));
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        entry.toLongLong(&number);
        if (!number || entry == self)
            continue;
        QString up = entry;
        for (int depth = 0; depth < 5 && !up.isEmpty() && up != self && up != QLatin1String("1"); ++depth)
            up = parentOf(up);
        if (up != self)
            continue;
        memory.helpersKiB += std::max<qint64>(0, corvalis::testing::procStatus("VmRSS:", entry));
        // The engine forks every renderer from one of its zygotes, which are this process's children.
        if (parentOf(parentOf(entry)) == self)
            ++memory.renderers;
    }
    return memory;
}

// Spins the event loop until `done` or about 60 s.
template <typename Done> bool spinUntil(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

struct Bench {
    Bench()
    {
        corvalisRegisterWebView(&registry);
        page.resize(1280, 720);
        page.show();
    }
    std::unique_ptr<VideoWindow> player()
    {
        VideoWindow::Options options;
        options.webViews = registry.find<corvalis::plugins::WebViewFactory>();
        options.openUrl = [](const QUrl&) {};
        options.watchHost = server.host();
        auto window = std::make_unique<VideoWindow>(&page, options);
        window->setVideo(QStringLiteral("bench-video"));
        return window;
    }
    // Shows the player and waits for its page; the seconds it took, or a negative number on failure.
    double showToReady(VideoWindow& window)
    {
        QElapsedTimer clock;
        clock.start();
        window.setMode(VideoMode::quarter);
        const bool ready = spinUntil(
            [&] { return window.embed() && window.embed()->state() != WindowsVideoEmbed::State::starting; });
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        return ready && window.embed()->state() == WindowsVideoEmbed::State::ready ? seconds : -1;
    }

    corvalis::plugins::PluginRegistry registry;
    PageServer server;
    QWidget page;
};

Bench* bench = nullptr;

void BM_FirstShowToReady(benchmark::State& state)
{
    const Memory before = measure();
    for (auto _ : state) {
        auto window = bench->player();
        const double seconds = bench->showToReady(*window);
        if (seconds < 0) {
            state.SkipWithError("the player did not become ready");
            return;
        }
        state.SetIterationTime(seconds);
        spinUntil([] { return measure().renderers > 0; });
        const Memory shown = measure();
        window->setMode(VideoMode::hidden);
        spinUntil([] { return measure().renderers == 0; });
        const Memory hidden = measure();
        state.counters["rss_before_MiB"] = double(before.selfKiB) / 1024;
        state.counters["helpers_before_MiB"] = double(before.helpersKiB) / 1024;
        state.counters["rss_shown_MiB"] = double(shown.selfKiB) / 1024;
        state.counters["helpers_shown_MiB"] = double(shown.helpersKiB) / 1024;
        state.counters["renderers_shown"] = shown.renderers;
        state.counters["rss_hidden_MiB"] = double(hidden.selfKiB) / 1024;
        state.counters["helpers_hidden_MiB"] = double(hidden.helpersKiB) / 1024;
        state.counters["renderers_hidden"] = hidden.renderers;
    }
}
BENCHMARK(BM_FirstShowToReady)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ShowToReady(benchmark::State& state)
{
    auto window = bench->player();
    for (auto _ : state) {
        const double seconds = bench->showToReady(*window);
        if (seconds < 0) {
            state.SkipWithError("the player did not become ready");
            return;
        }
        state.SetIterationTime(seconds);
        window->setMode(VideoMode::hidden);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_ShowToReady)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Bench shared;
    bench = &shared;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
