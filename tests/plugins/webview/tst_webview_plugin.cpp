/*
 * Drives the web view plug-in against a real browser engine, checking both its signals and the
 * processes it leaves behind. The plug-in is registered once, then each test that needs a page has
 * the factory create a view in a window of its own, puts signal spies on it, loads an address and
 * waits for ready, error or stopped. Whether the engine is loaded or running is read from /proc
 * rather than asked of the plug-in, so these tests need Linux. The registry and the page server
 * are shared by the tests, and the check for an unloaded engine has to run before the first view
 * is created.
 */
#include "platform/time/clock.h"
#include "plugins/registry/plugin_registry.h"
#include "plugins/registry/web_view.h"
#include "plugins/webview/webview_plugin.h"
#include "tests/support/fake_http_server.h"
#include "tools/standin/standin.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using corvalis::testing::FakeHttpServer;
using corvalis::testing::ScriptedResponse;
using namespace corvalis::plugins;

namespace {

constexpr int kEngineWait = 60000; // the engine's first start under the sanitizers is slow

// Looks for the engine library's name among the files mapped into this process. An unreadable map
// counts as not mapped.
bool engineMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains("libQt6WebEngineCore");
}

QString parentOf(const QString& pid)
{
    // The process name stands in brackets and may itself hold spaces or brackets, so the split
    // starts after the last ")". From "42 (a b) S 7 1" that leaves "S 7 1", and field 1 is the
    // parent, 7.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

// The browser engine's page processes of this process. The engine starts its helpers (the zygotes) as
// children and forks every renderer from a zygote, so the renderers are this process's grandchildren.
QList<qint64> renderers()
{
    QList<qint64> found;
    const QString self = QString::number(QCoreApplication::applicationPid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        // A process may end between the listing and this read; its parent then comes back empty
        // and matches nothing.
        if (number && parentOf(parentOf(entry)) == self)
            found << pid;
    }
    return found;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first, so
// moving a test changes what the engine has already done when it starts.
class TestWebViewPlugin : public QObject {
    Q_OBJECT

private:
    PluginRegistry registry_;
    FakeHttpServer server_;

    WebViewFactory* factory() const { return registry_.find<WebViewFactory>(); }

private slots:
    void initTestCase()
    {
        QVERIFY(server_.listen());
        // The same page answers any path, so a test that cares about the address must look at the
        // recorded request.
        server_.setHandler([](const corvalis::testing::RecordedRequest&) {
            return ScriptedResponse::text(200,
                "<!doctype html><html><head><title>watch</title></head>"
                "<body style=\"background:#000\"><p>player</p></body></html>",
                "text/html; charset=utf-8");
        });
        corvalisRegisterWebView(&registry_);
    }

    // Start-up registers the plug-in; the engine is neither mapped nor started until a view is wanted.
    void registeringLoadsNoEngine()
    {
        QVERIFY(factory());
        QCOMPARE(registry_.names(), QStringList({ "webview" }));
        QVERIFY(!engineMapped());
        QVERIFY(renderers().isEmpty());
    }

    void loadsALocalPageAndReportsReady()
    {
        QWidget window;
        window.resize(640, 360);
        WebView* view = factory()->create(&window);
        QVERIFY(view);
        QVERIFY(engineMapped());
        view->resize(640, 360);
        window.show();
        // The spies go on before the load, and wait() counts just the signals that arrive while it
        // runs.
        QSignalSpy ready(view, &WebView::ready);
        QSignalSpy failed(view, &WebView::error);
        // The %26 has to reach the server still encoded; decoded, it would split the query into
        // "v=a" and a second item "b".
        view->load(server_.baseUrl().resolved(QUrl(QStringLiteral("/watch?v=a%26b"))));
        QVERIFY(ready.wait(kEngineWait));
        QCOMPARE(failed.size(), 0);
        QCOMPARE(server_.requests().first().target, QByteArray("/watch?v=a%26b"));

        // Released with the view: an idle screen keeps no renderer.
        QTRY_VERIFY_WITH_TIMEOUT(!renderers().isEmpty(), kEngineWait);
        delete view;
        QTRY_VERIFY_WITH_TIMEOUT(renderers().isEmpty(), kEngineWait);
    }

    // The local run points the player at the stand-in's watch page, which plays without the internet.
    void loadsTheStandInsWatchPage()
    {
        // Declared before the services, so the folder is removed after they are destroyed.
        QTemporaryDir run;
        corvalis::standin::StandInOptions options;
        options.runDir = run.path();
        corvalis::standin::StandIn services(options, corvalis::Clock::system());
        QString problem;
        QVERIFY2(services.start(&problem), qPrintable(problem));
        QWidget window;
        window.resize(640, 360);
        WebView* view = factory()->create(&window);
        QVERIFY(view);
        view->resize(640, 360);
        window.show();
        QSignalSpy ready(view, &WebView::ready);
        QSignalSpy failed(view, &WebView::error);
        view->load(QUrl::fromEncoded(services.mediaUrl().toEncoded() + "/watch?v=demo-live"));
        QVERIFY(ready.wait(kEngineWait));
        QCOMPARE(failed.size(), 0);
        delete view;
    }

    void unreachablePageReportsAnError()
    {
        // The server lives just for the inner block: its address stays well formed while the
        // server behind it is gone before the load.
        QUrl closedUrl;
        {
            FakeHttpServer closed;
            QVERIFY(closed.listen());
            closedUrl = closed.baseUrl();
        }
        QWidget window;
        WebView* view = factory()->create(&window);
        window.show();
        QSignalSpy ready(view, &WebView::ready);
        QSignalSpy failed(view, &WebView::error);
        view->load(closedUrl);
        QVERIFY(failed.wait(kEngineWait));
        QCOMPARE(ready.size(), 0);
    }

    void aDeadRendererIsReported()
    {
        QWidget window;
        WebView* view = factory()->create(&window);
        window.show();
        QSignalSpy ready(view, &WebView::ready);
        QSignalSpy stopped(view, &WebView::stopped);
        view->load(server_.baseUrl());
        QVERIFY(ready.wait(kEngineWait));
        QTRY_VERIFY_WITH_TIMEOUT(!renderers().isEmpty(), kEngineWait);
        // Nothing tells which renderer holds the page, so all of them are killed; SIGKILL cannot
        // be caught or delayed by the process.
        for (qint64 pid : renderers())
            ::kill(pid_t(pid), SIGKILL);
        QVERIFY(stopped.wait(kEngineWait));
        // The first argument of the signal is a text, and it must say something.
        QVERIFY(!stopped.first().first().toString().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // As the host does: the engine shares one GL context, which must be asked for before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebViewPlugin test;
    // The result is the number of failed tests, so the process exits with 0 when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webview_plugin.moc"
