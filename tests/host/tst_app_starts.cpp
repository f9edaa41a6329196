#include <QProcess>
#include <QTest>

// The whole program as a user starts it: host, plug-ins and the app library with every module linked in.
// A missing symbol, a crash in start-up or an early exit shows here and nowhere else.
class TestAppStarts : public QObject {
    Q_OBJECT
private slots:
    void startsAndKeepsRunning()
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.start(QStringLiteral(CORVALIS_HOST_EXE), QStringList {});
        QVERIFY(app.waitForStarted(10000));
        const bool exited = app.waitForFinished(4000);
        const QString output = QString::fromUtf8(app.readAll());
        QVERIFY2(!exited,
            qPrintable(QStringLiteral("the app ended with %1:\n%2").arg(app.exitCode()).arg(output)));
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        QVERIFY2(!output.contains(QStringLiteral("ERROR: AddressSanitizer")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("runtime error:")), qPrintable(output));
    }
};

QTEST_GUILESS_MAIN(TestAppStarts)
#include "tst_app_starts.moc"
