#include "platform/http/network_access.h"
#include "platform/time/clock.h"

#include <QLibrary>
#include <QProcess>
#include <QTest>

// The app library as the host sees it: one entry and nothing else, and the process-wide services (the
// network manager with its connection pool, the system clock) in one copy that the host's plug-ins and the
// app share. This test links those services the way the host's plug-ins do.
class TestAppLibrary : public QObject {
    Q_OBJECT

    static constexpr auto kNetworkManager = "_ZN8corvalis4http26sharedNetworkAccessManagerEv";
    static constexpr auto kSystemClock = "_ZN8corvalis5Clock6systemEv";

    // The symbols FILE exports (DYNAMIC), or all those its code defines.
    static QStringList definedSymbols(const QString& file, bool dynamic)
    {
        QProcess nm;
        QStringList arguments { QStringLiteral("--defined-only"), QStringLiteral("--format=just-symbols") };
        // Only what other objects can bind to: the linker keeps a few local entries in the dynamic table.
        if (dynamic)
            arguments << QStringLiteral("-D") << QStringLiteral("--extern-only");
        nm.start(QStringLiteral("nm"), arguments << file);
        if (!nm.waitForFinished(60000) || nm.exitCode() != 0)
            return { QStringLiteral("nm failed: ") + QString::fromUtf8(nm.readAllStandardError()) };
        return QString::fromUtf8(nm.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

private slots:
    void exportsOnlyItsEntry()
    {
        QCOMPARE(definedSymbols(QStringLiteral(CORVALIS_APP_LIBRARY), true),
            QStringList { QStringLiteral("corvalisAppEntry") });
    }

    void neitherHostNorAppHoldsItsOwnCopy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("host") << QStringLiteral(CORVALIS_HOST_EXE);
        QTest::newRow("app library") << QStringLiteral(CORVALIS_APP_LIBRARY);
    }

    void neitherHostNorAppHoldsItsOwnCopy()
    {
        QFETCH(QString, file);
        const QStringList defined = definedSymbols(file, false);
        QVERIFY(!defined.isEmpty());
        for (const char* symbol : { kNetworkManager, kSystemClock })
            QVERIFY2(!defined.contains(QLatin1String(symbol)), symbol);
    }

    // gRPC and its protocol library (and the fifty libraries under them) take tens of milliseconds to load:
    // only the listeners' wire library, loaded when a listener starts, may need them.
    void startingLoadsNoGrpc_data() { neitherHostNorAppHoldsItsOwnCopy_data(); }

    void startingLoadsNoGrpc()
    {
        QFETCH(QString, file);
        QProcess ldd;
        ldd.start(QStringLiteral("ldd"), { file });
        QVERIFY(ldd.waitForFinished(60000));
        QCOMPARE(ldd.exitCode(), 0);
        const QString libraries = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY(libraries.contains(QLatin1String("libQt6Core")));
        for (const char* name : { "libgrpc", "libprotobuf", "libabsl" })
            QVERIFY2(!libraries.contains(QLatin1String(name)), name);
    }

    void theLoadedAppReachesTheSameInstances()
    {
        QLibrary app(QStringLiteral(CORVALIS_APP_LIBRARY));
        QVERIFY2(app.load(), qPrintable(app.errorString()));
        QVERIFY(app.resolve("corvalisAppEntry"));
        // Looked up through the app library, a symbol is found in the app itself first, then in what it
        // links: a copy of its own would be a second instance.
        using ManagerFunction = QNetworkAccessManager& (*)();
        using ClockFunction = corvalis::Clock& (*)();
        auto manager = reinterpret_cast<ManagerFunction>(app.resolve(kNetworkManager));
        auto clock = reinterpret_cast<ClockFunction>(app.resolve(kSystemClock));
        QVERIFY(manager);
        QVERIFY(clock);
        QCOMPARE(&manager(), &corvalis::http::sharedNetworkAccessManager());
        QCOMPARE(&clock(), &corvalis::Clock::system());
    }
};

QTEST_GUILESS_MAIN(TestAppLibrary)
#include "tst_app_library.moc"
