/*
 * Installs the build into a temporary prefix once, then examines the result without changing it.
 * The checks go from the files' places, through the libraries the binaries link and the desktop
 * entry's references, to a real start of the installed command. Programs that must find installed
 * libraries run in a cleaned environment, so that the tester's own settings cannot hide a missing
 * search path.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The program as `cmake --install` lays it out, run from its prefix: nothing of the build folder may be
// needed any more, neither a library nor a file beside the executable.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir prefix_;
    // An empty working directory for the started program, so a file it looks up by relative path
    // cannot be found by luck.
    QTemporaryDir scratch_;

    QString installed(const QString& relative) const { return QDir(prefix_.path()).filePath(relative); }
    QString privateFolder() const { return installed(QStringLiteral(CORVALIS_INSTALL_DIR)); }

    static QProcessEnvironment cleanEnvironment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Only what the installed files say may find the libraries.
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(prefix_.isValid() && scratch_.isValid());
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        // The --prefix option overrides the one the build was configured with, so the install goes
        // to the temporary folder and not into the system.
        install.start(QStringLiteral(CORVALIS_CMAKE),
            { QStringLiteral("--install"), QStringLiteral(CORVALIS_BUILD_DIR), QStringLiteral("--prefix"),
                prefix_.path() });
        QVERIFY(install.waitForFinished(240000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    }

    void layout_data()
    {
        QTest::addColumn<QString>("path");
        // The slash is joined to the macro at compile time, which works only while the macro is a
        // string literal.
        const QString dir = QStringLiteral(CORVALIS_INSTALL_DIR "/");
        QTest::newRow("command") << QStringLiteral("bin/corvalis");
        QTest::newRow("executable") << dir + QStringLiteral("corvalis");
        QTest::newRow("app library") << dir + QStringLiteral("data/app.so");
        QTest::newRow("browser engine") << dir + QStringLiteral("corvalis_webview_engine.so");
        QTest::newRow("database wire") << dir + QStringLiteral("corvalis_listen_wire.so");
        QTest::newRow("desktop entry") << QStringLiteral("share/applications/corvalis.desktop");
        QTest::newRow("icon 16") << QStringLiteral("share/icons/hicolor/16x16/apps/corvalis.png");
        QTest::newRow("icon 48") << QStringLiteral("share/icons/hicolor/48x48/apps/corvalis.png");
        QTest::newRow("icon 256") << QStringLiteral("share/icons/hicolor/256x256/apps/corvalis.png");
        QTest::newRow("icon scalable") << QStringLiteral("share/icons/hicolor/scalable/apps/corvalis.svg");
    }

    void layout()
    {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo::exists(installed(path)), qPrintable(path));
    }

    // Every binary in the private folder, the lazily loaded engines too, finds all it links in the prefix or
    // the system, never in the build folder.
    void librariesResolveInThePrefix()
    {
        // These two are named by hand because the listing below misses them: the executable has no
        // .so in its name, and entryInfoList does not go down into data/.
        QStringList binaries { privateFolder() + QStringLiteral("/corvalis"),
            privateFolder() + QStringLiteral("/data/app.so") };
        for (const QFileInfo& library :
            QDir(privateFolder()).entryInfoList({ QStringLiteral("*.so*") }, QDir::Files))
            binaries << library.filePath();
        // Two entries are there from the start, so this asks for at least three libraries from the
        // listing. Without it, a wrong folder would leave the loop little to check and the test
        // would still pass.
        QVERIFY(binaries.size() > 4);
        // Symbolic links are resolved to get the real path. If the folder does not exist the
        // result is empty, and as any text contains the empty string, the check below then fails
        // rather than passes.
        const QString buildDir = QDir(QStringLiteral(CORVALIS_BUILD_DIR)).canonicalPath();
        for (const QString& binary : binaries) {
            QProcess ldd;
            ldd.setProcessEnvironment(cleanEnvironment());
            ldd.start(QStringLiteral("ldd"), { binary });
            QVERIFY(ldd.waitForFinished(30000));
            const QString out = QString::fromUtf8(ldd.readAllStandardOutput());
            // ldd prints "not found" beside a library the loader cannot locate.
            QVERIFY2(
                !out.contains(QStringLiteral("not found")), qPrintable(binary + QLatin1Char('\n') + out));
            QVERIFY2(!out.contains(buildDir), qPrintable(binary + QLatin1Char('\n') + out));
        }
    }

    void desktopEntry()
    {
        const QString entry = installed(QStringLiteral("share/applications/corvalis.desktop"));
        QVERIFY2(!QStringLiteral(CORVALIS_DESKTOP_FILE_VALIDATE).isEmpty(),
            "desktop-file-validate is missing (Debian's desktop-file-utils): run scripts/setup --test");
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(QStringLiteral(CORVALIS_DESKTOP_FILE_VALIDATE), { entry });
        QVERIFY(validate.waitForFinished(30000));
        const QByteArray out = validate.readAll();
        // Silence is required as well as exit code 0, since the validator can print warnings and
        // still succeed.
        QVERIFY2(validate.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());

        // The launcher starts the command the prefix installs and shows the icon installed with it.
        QSettings desktop(entry, QSettings::IniFormat);
        // The keys of a desktop file stand under its [Desktop Entry] header, so the group must be
        // open before they are read.
        desktop.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(desktop.value(QStringLiteral("Name")).toString(), QStringLiteral("Corvalis"));
        // The whole Exec value is taken as a file name: "corvalis" gives bin/corvalis, while
        // "corvalis %U" would look for a file of that full name and fail.
        QVERIFY(QFileInfo::exists(
            installed(QStringLiteral("bin/") + desktop.value(QStringLiteral("Exec")).toString())));
        // Icon has to be a bare name, as the folder and the extension are added here: "corvalis"
        // leads to scalable/apps/corvalis.svg.
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("share/icons/hicolor/scalable/apps/")
            + desktop.value(QStringLiteral("Icon")).toString() + QStringLiteral(".svg"))));
    }

    // The installed command, started as a launcher starts it, reaches the app's first frame.
    void startsToItsFirstFrame()
    {
        QProcess app;
        app.setProcessEnvironment(cleanEnvironment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setWorkingDirectory(scratch_.path());
        app.start(installed(QStringLiteral("bin/corvalis")), QStringList {});
        QVERIFY(app.waitForStarted(10000));
        QByteArray output;
        QElapsedTimer waited;
        waited.start();
        // Ends at the marker, at the program's exit or after 90 seconds. Each wait lasts at most
        // 500 ms so that a silent program is still checked against the other two.
        while (!output.contains("[startup] first frame after") && app.state() == QProcess::Running
            && waited.elapsed() < 90000) {
            app.waitForReadyRead(500);
            // Collected in one buffer because the marker may arrive split over two reads.
            output += app.readAll();
        }
        // Must be taken before terminate(), after which a stopped program no longer tells whether
        // it had ended by itself.
        const bool running = app.state() == QProcess::Running;
        app.terminate();
        if (!app.waitForFinished(10000))
            app.kill();
        // Picks up what was written while the program was ending, so that the sanitizer checks
        // below cover its shutdown too.
        output += app.readAll();
        // The marker alone is not enough: a program that drew its first frame and then ended fails
        // here, with its output as the message.
        QVERIFY2(running, output.constData());
        QVERIFY2(output.contains("[startup] first frame after"), output.constData());
        QVERIFY2(!output.contains("ERROR: AddressSanitizer"), output.constData());
        QVERIFY2(!output.contains("runtime error:"), output.constData());
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
