#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The host as a process: a copy of the executable and its libraries, with a stand-in app in data/.
class TestHostProcess : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    QString exe() const { return dir_.filePath(QStringLiteral(CORVALIS_HOST_EXE_NAME)); }

    // Returns without waiting, so each caller must wait before it reads the exit code or the
    // output. The process belongs to the test object and is freed with it.
    QProcess* start(const QStringList& arguments)
    {
        auto* process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process->setProcessEnvironment(env);
        process->start(exe(), arguments);
        return process;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QDir bin(QStringLiteral(CORVALIS_HOST_BIN_DIR));
        // QDir::Files leaves out subfolders, so data/ is not copied here and the tests decide what
        // lies in it.
        for (const QString& name : bin.entryList(QDir::Files))
            QVERIFY(QFile::copy(bin.filePath(name), dir_.filePath(name)));
        QFile::setPermissions(exe(), QFile::permissions(exe()) | QFileDevice::ExeOwner);
    }

    void showsTheWindowAfterTheFirstFrameAndExitsZero_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("entryLine");
        QTest::newRow("ready in its entry")
            << QStringList { QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("\u00e9\U0001F600") }
            << QStringLiteral("entry visible=0 args=a|b c|\u00e9\U0001F600");
        // The window must wait for the app's first screen, however long start-up takes.
        QTest::newRow("ready later") << QStringList { QStringLiteral("--late") }
                                     << QStringLiteral("entry visible=0 args=--late");
    }

    void showsTheWindowAfterTheFirstFrameAndExitsZero()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, entryLine);
        QDir(dir_.path()).mkpath(QStringLiteral("data"));
        // QFile::copy refuses to overwrite, so the second data row would fail on the file the
        // first one left.
        QFile::remove(dir_.filePath(QStringLiteral("data/app.so")));
        QVERIFY(QFile::copy(QStringLiteral(CORVALIS_FAKE_APP), dir_.filePath(QStringLiteral("data/app.so"))));

        QProcess* host = start(arguments);
        QVERIFY(host->waitForFinished(60000));
        const QString out = QString::fromUtf8(host->readAllStandardOutput());
        const QString err = QString::fromUtf8(host->readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QVERIFY2(host->exitStatus() == QProcess::NormalExit, qPrintable(err));
        QCOMPARE(host->exitCode(), 0);
        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // value() gives an empty string past the end, so output that stops early fails the
        // comparison instead of reading out of range.
        QCOMPARE(lines.value(0), entryLine);
        QCOMPARE(lines.value(1), QStringLiteral("ready"));
        QCOMPARE(lines.value(2), QStringLiteral("first-frame visible=0"));
        // The first frame shown is the app's, not a blank window.
        QCOMPARE(lines.value(3), QStringLiteral("shown 10 10 1280 720 title=Corvalis colours=many"));
        // The window carries the product icon, from the title bar's size to the launchers' largest.
        QVERIFY2(lines.value(4).startsWith(QStringLiteral("icon null=0 sizes=")), qPrintable(lines.value(4)));
        // Split at the equals signs, "icon null=0 sizes=16,256" has the parts "icon null", "0
        // sizes" and "16,256"; part 2 is the list.
        const QStringList sizes = lines.value(4).section(QLatin1Char('='), 2).split(QLatin1Char(','));
        QVERIFY2(sizes.contains(QStringLiteral("16")) && sizes.contains(QStringLiteral("256")),
            qPrintable(lines.value(4)));
    }

    void exitsOneWhenTheEntryFails()
    {
        // With this argument the entry returns false before it sets up anything that closes a
        // window, so the host has to end on its own.
        QProcess* host = start({ QStringLiteral("--fail") });
        QVERIFY(host->waitForFinished(60000));
        QCOMPARE(host->exitCode(), 1);
    }

    void exitsOneWithoutTheAppLibrary()
    {
        QFile::remove(dir_.filePath(QStringLiteral("data/app.so")));
        QProcess* host = start({});
        QVERIFY(host->waitForFinished(60000));
        QCOMPARE(host->exitCode(), 1);
        QVERIFY(QString::fromUtf8(host->readAllStandardError())
                    .contains(QStringLiteral("Could not load the app library")));
    }
};

QTEST_GUILESS_MAIN(TestHostProcess)
#include "tst_host_process.moc"
