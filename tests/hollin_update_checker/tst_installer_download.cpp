/*
 * Tests an updater's installer download: naming, clean-up of old files, address rules, and the run
 * from performUpdate() to opening the installer and exiting. The tests of whole updates build an
 * UpdateFixture, usually let offering() load a manifest into a service, start an update and
 * compare error, progress and what is left in the temporary folder. Time limits follow the
 * fixture's clock, which tests advance by hand, while bytes arrive through the real event loop.
 * Tests therefore wait for a network event with a QTRY macro before they move the clock.
 * StreamingServer and DripServer control how fast a body arrives.
 */
#include "hollin_update_checker/installer_download.h"
#include "hollin_update_checker/update_service.h"
#include "tests/hollin_update_checker/update_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace corvalis;
using namespace corvalis::update;
using namespace corvalis::update::testing;
using namespace std::chrono_literals;

namespace {

// Gives lower-case hex, since toHex() writes a to f in small letters. A test that wants an
// upper-case checksum converts the result itself.
QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The bytes reach the disk when the QFile is destroyed on return. A failed QVERIFY leaves just
// this helper, so the calling test runs on with a failure already recorded.
void touch(const QString& path, const QByteArray& bytes = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Everything left in the temporary folder, sub-folders as "name/" followed by their files.
QStringList tempContents(const QString& folder)
{
    // Looks one folder deep: a file in a sub-folder is listed as "name/file", but folders inside a
    // sub-folder are not. Hidden entries are left out as well, because the filter does not ask for
    // them.
    QStringList names;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            names.append(entry.fileName() + QLatin1Char('/'));
            for (const QString& inner : QDir(entry.absoluteFilePath()).entryList(QDir::Files))
                names.append(entry.fileName() + QLatin1Char('/') + inner);
        } else {
            names.append(entry.fileName());
        }
    }
    // Directory order differs between systems, so the names are sorted to let tests compare
    // against a fixed list.
    names.sort();
    return names;
}

// Answers the first request with `head` and then `bodyBytes` of filler, written only as fast as the client
// reads it, so a test sees where the client stopped reading.
class StreamingServer : public QObject {
public:
    StreamingServer(QByteArray head, qint64 bodyBytes)
        : head_(std::move(head))
        , bodyBytes_(bodyBytes)
    {
        // One newConnection signal may stand for several waiting sockets, so the loop takes them
        // until none is pending.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
    }
    // Port 0 lets the system pick a free port. Call this before url(), which reads the chosen port
    // from the server and would otherwise put 0 in the address.
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QByteArray url() const
    {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + "/corvalis-setup.exe";
    }

    // Counts the bytes handed to the socket, not those the client has read, so it runs ahead by
    // whatever the buffers on both sides hold.
    qint64 bodySent = 0;
    bool closedByClient = false;

private:
    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The server hangs up by itself only after the whole body has been sent, so a disconnect
        // with bodySent still below bodyBytes_ means that the client ended the transfer.
        connect(socket, &QTcpSocket::disconnected, this, [this] { closedByClient = bodySent < bodyBytes_; });
        // The end of the request head must arrive within one read, as earlier reads are not kept.
        // The "answering" property limits each socket to one answer, and later input is still
        // drained because readAll() is evaluated first.
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->readAll().contains("\r\n\r\n") || socket->property("answering").toBool())
                return;
            socket->setProperty("answering", true);
            socket->write(head_ + "\r\n\r\n");
            pump(socket);
        });
        // Closes the loop that paces the body: bytes leaving the socket's buffer trigger the next
        // pump(). Nothing is written before the request has been answered, so no body can go out
        // ahead of the head.
        connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket] { pump(socket); });
    }

    // Tops up the socket's buffer until at least 256 KiB is waiting. With 100 KiB queued, one more
    // piece makes 356 KiB and the loop stops, so the queue stays below 512 KiB. When the client
    // stops reading, the queue stops draining and bodySent stands still.
    void pump(QTcpSocket* socket)
    {
        constexpr qint64 piece = 256 * 1024;
        while (socket->state() == QAbstractSocket::ConnectedState && bodySent < bodyBytes_
            && socket->bytesToWrite() < piece) {
            // The minimum shortens the last piece so that bodySent ends exactly at bodyBytes_. It
            // also keeps the value at 256 KiB or less, which makes the cast to int lossless.
            const QByteArray chunk(int(std::min(piece, bodyBytes_ - bodySent)), 'i');
            socket->write(chunk);
            bodySent += chunk.size();
        }
        // Hangs up once the last byte has left the buffer. For a head without a Content-Length,
        // closing the connection is what tells the client that the body is complete.
        if (bodySent >= bodyBytes_ && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray head_;
    qint64 bodyBytes_;
};

// Answers the first request with a head announcing `length` bytes and then sends only what the test hands
// it, when it does.
class DripServer : public QObject {
public:
    explicit DripServer(qint64 length)
        : length_(length)
    {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // Keeps the latest connection only, which suits a test that makes a single request.
            // The QPointer turns null if the socket is destroyed.
            socket_ = server_.nextPendingConnection();
            connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
                if (!socket_->readAll().contains("\r\n\r\n") || requested)
                    return;
                requested = true;
                // Sends the head alone, so the client knows the full length and can work out a
                // fraction before any body byte has come.
                socket_->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                    + QByteArray::number(length_) + "\r\n\r\n");
            });
        });
    }
    bool listen() { return server_.listen(QHostAddress::LocalHost, 0); }
    QByteArray url() const
    {
        return "http://127.0.0.1:" + QByteArray::number(server_.serverPort()) + "/corvalis-setup.exe";
    }
    // A moment later: the network layer drops a progress report that comes within a tenth of a second of
    // the one before, and a test waits for this piece's report.
    void send(qint64 bytes)
    {
        // The socket is the timer's context object, so if it is destroyed within the 150 ms the
        // write is dropped instead of touching a dead socket.
        QTimer::singleShot(150ms, socket_, [this, bytes] { socket_->write(QByteArray(int(bytes), 'i')); });
    }

    // Set once the request has arrived. Wait for it before calling send(), because until a client
    // connects there is no socket to write to.
    bool requested = false;

private:
    QTcpServer server_;
    QPointer<QTcpSocket> socket_;
    qint64 length_;
};

// A failed update returns at once; one that got as far as opening would wait for the exit and never return
// here, which fails the test instead of hanging it.
void finishes(QCoro::Task<void> task) { QTRY_VERIFY_WITH_TIMEOUT(task.isReady(), 5000); }

} // namespace

// Qt Test runs the private slots as tests, once per row where a slot of the same name ending in
// _data exists. The first three tests call plain functions; the others drive a service. Since
// Q_OBJECT is used in a .cpp file, the .moc include at the end is needed for the class to link.
class TestInstallerDownload : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void staleDownloadsRemoved();
    void installerAddresses_data();
    void installerAddresses();

    void refusedBeforeAnyDownload_data();
    void refusedBeforeAnyDownload();
    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();
    void goodInstallerVerifiedOpenedThenExit();
    void retryClearsTheErrorAtOnce();
    void forcedUpdateStillVerifies();
    void silentInstallerServerTimesOut_data();
    void silentInstallerServerTimesOut();
    void cancelStopsTheDownload();
    void oversizedInstallerStopped_data();
    void oversizedInstallerStopped();
    void slowDownloadStoppedByTheRate_data();
    void slowDownloadStoppedByTheRate();
    void installerOfAnotherPublisherRefused_data();
    void installerOfAnotherPublisherRefused();

private:
    // A service whose last check offered `manifest` (the installer address is filled in when empty).
    std::unique_ptr<UpdateService> offering(
        UpdateFixture& fixture, QByteArray manifest, bool allowLoopbackHttp = true);
};

void TestInstallerDownload::names_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("unique");
    QTest::newRow("with extension") << "corvalis-setup.exe"
                                    << "corvalis-setup_1734220800000.exe";
    // Only the last dot starts the extension, so the number goes between "a.b" and ".exe" and not
    // after "a".
    QTest::newRow("last dot splits") << "a.b.exe"
                                     << "a.b_1734220800000.exe";
    QTest::newRow("no extension") << "installer"
                                  << "installer_1734220800000";
    // A dot at position 0 belongs to the name. Treated as an extension, it would give
    // "_1734220800000.setup" and lose the name at the front.
    QTest::newRow("leading dot is no extension") << ".setup"
                                                 << ".setup_1734220800000";
}

void TestInstallerDownload::names()
{
    QFETCH(QString, fileName);
    // The time is passed in as milliseconds, so the result is fixed and can be compared with the
    // row's "unique" column.
    QTEST(uniqueDownloadName(fileName, 1'734'220'800'000), "unique");
}

// Fills a folder with names that match and names that nearly match. The plain name, the one with a
// number and the "-download-" folder must go; "-old", another extension and unrelated names must
// stay.
void TestInstallerDownload::staleDownloadsRemoved()
{
    QTemporaryDir temp;
    const QDir dir(temp.path());
    for (const char* name : { "corvalis-setup.exe", "corvalis-setup_1700000000000.exe",
             "corvalis-setup-old.exe", "notes.exe", "corvalis-setup_1700000000000.msi" })
        touch(dir.filePath(QString::fromLatin1(name)));
    QVERIFY(dir.mkpath(QStringLiteral("corvalis-setup-download-abc123")));
    touch(dir.filePath(QStringLiteral("corvalis-setup-download-abc123/corvalis-setup_1.exe")));
    // Puts names that look like downloads one level down, inside "other", to show that the
    // clean-up does not search unrelated folders.
    QVERIFY(dir.mkpath(QStringLiteral("other/corvalis-setup.exe.d")));
    touch(dir.filePath(QStringLiteral("other/corvalis-setup.exe")));
    // A link is never followed, whatever its name.
    QTemporaryDir outside;
    touch(QDir(outside.path()).filePath(QStringLiteral("keep.txt")));
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("corvalis-setup-download-link"))));
    // This name fits the pattern for removal. It survives because its path is the third argument
    // of deleteStaleDownloads(), the file to keep.
    touch(dir.filePath(QStringLiteral("corvalis-setup_2.exe")));

    deleteStaleDownloads(temp.path(), QStringLiteral("corvalis-setup.exe"),
        dir.filePath(QStringLiteral("corvalis-setup_2.exe")));

    // QDir::System makes the listing include links whose target is missing, so the link would show
    // up even if its target had been deleted. In the sorted list '-' comes before '_', which is
    // why the "-old" name precedes the numbered ones.
    QStringList left = dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    QCOMPARE(left,
        QStringList({ "corvalis-setup-download-link", "corvalis-setup-old.exe",
            "corvalis-setup_1700000000000.msi", "corvalis-setup_2.exe", "notes.exe", "other" }));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("other/corvalis-setup.exe"))));
    // Checks the far side of the link: leaving the link in place is not enough if the files behind
    // it had been emptied out through it.
    QVERIFY(QFile::exists(QDir(outside.path()).filePath(QStringLiteral("keep.txt"))));
}

void TestInstallerDownload::installerAddresses_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowLoopbackHttp");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("https") << "https://example.com/setup.exe" << false << true;
    // QUrl turns the scheme into lower case when it parses the text, so this address counts as
    // https.
    QTest::newRow("https upper-case scheme") << "HTTPS://example.com/setup.exe" << false << true;
    QTest::newRow("http") << "http://example.com/setup.exe" << false << false;
    QTest::newRow("http loopback, not allowed") << "http://127.0.0.1:80/setup.exe" << false << false;
    QTest::newRow("http loopback, allowed") << "http://127.0.0.1:80/setup.exe" << true << true;
    // The loopback permission loosens the rule for loopback hosts alone. Together with the two
    // rows above, this shows that both the flag and the host must fit before http is accepted.
    QTest::newRow("http elsewhere, loopback allowed") << "http://example.com/setup.exe" << true << false;
    QTest::newRow("file") << "file:///C:/setup.exe" << true << false;
    QTest::newRow("no host") << "https:///setup.exe" << false << false;
    // Parses as a relative address with neither scheme nor host.
    QTest::newRow("garbage") << "not an address" << false << false;
}

void TestInstallerDownload::installerAddresses()
{
    QFETCH(QString, url);
    QFETCH(bool, allowLoopbackHttp);
    // installerUrlProblem() returns a problem or nothing, so "accepted" is the absence of a value.
    // The wording is checked through performUpdate() in a later test.
    QTEST(!installerUrlProblem(QUrl(url), allowLoopbackHttp).has_value(), "accepted");
}

// Returns a service of version 1.0.0, build 1, that has already loaded the manifest. Only the text
// "@URL@" is replaced, so a manifest without it is served as written, which the row with no
// installer address relies on. The service receives the fixture's store as a raw pointer, so
// callers declare the fixture first and it is destroyed last.
std::unique_ptr<UpdateService> TestInstallerDownload::offering(
    UpdateFixture& fixture, QByteArray manifest, bool allowLoopbackHttp)
{
    manifest.replace("@URL@", fixture.installerUrl().toUtf8());
    fixture.stable = manifest;
    auto service = fixture.makeService({ "1.0.0", "1" }, allowLoopbackHttp);
    run(service->init(fixture.store.get()));
    // Forgets the requests made while loading the manifest, so that later request counts cover the
    // installer download alone.
    fixture.server.clearRequests();
    return service;
}

void TestInstallerDownload::refusedBeforeAnyDownload_data()
{
    QTest::addColumn<bool>("initialised");
    QTest::addColumn<QByteArray>("manifest");
    QTest::addColumn<bool>("allowLoopbackHttp");
    QTest::addColumn<QString>("error");
    // The service is created but init() is not called, so there is no release to install. The
    // manifest and loopback columns are not used for this row.
    QTest::newRow("nothing loaded") << false << QByteArray() << true
                                    << "No release information is loaded yet — please try again in a moment.";
    QTest::newRow("no installer address") << true << QByteArray(R"({"version":"2.0"})") << true
                                          << "This release has no Windows installer URL set.";
    // The fixture's own address is refused here simply because the loopback exception is switched
    // off. The same manifest downloads normally in tests that leave it on.
    QTest::newRow("plain http")
        << true << QByteArray(R"({"version":"2.0","windowsInstallerUrl":"@URL@"})") << false
        << "Update failed: Exception: The installer address is not a secure (https) address.";
}

void TestInstallerDownload::refusedBeforeAnyDownload()
{
    QFETCH(bool, initialised);
    QFETCH(QByteArray, manifest);
    QFETCH(bool, allowLoopbackHttp);
    UpdateFixture fixture;
    std::unique_ptr<UpdateService> service = initialised ? offering(fixture, manifest, allowLoopbackHttp)
                                                         : fixture.makeService({ "1.0.0", "1" });
    finishes(service->performUpdate());
    if (QTest::currentTestFailed())
        return;
    QTEST(service->error().value_or(QString()), "error");
    QCOMPARE(service->progress(), std::nullopt);
    // The refusal has to come before any network or disk work: no request sent, nothing opened and
    // no folder left behind.
    QVERIFY(fixture.server.requests().isEmpty());
    QVERIFY(fixture.platform->opened.isEmpty());
    QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());
}

void TestInstallerDownload::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("checksum"); // empty: none published
    QTest::addColumn<QString>("signatureFailure");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("opened");

    // The checksum of the body that the passing rows serve. Rows that use it with other bytes are
    // meant to mismatch.
    const QString good = QString::fromLatin1(sha256Hex("MZ installer bytes"));
    // The error page does not match the checksum either, yet the expected message names the HTTP
    // status, so the status has to be judged first.
    QTest::newRow("404") << 404 << QByteArray("<html>not found</html>") << good << "" << true
                         << "Update failed: Exception: The download failed (HTTP 404)." << false;
    QTest::newRow("500") << 500 << QByteArray("oops") << ""
                         << "" << true << "Update failed: Exception: The download failed (HTTP 500)."
                         << false;
    // No checksum is published here, so it is the emptiness of the file itself that must be
    // noticed.
    QTest::newRow("empty file")
        << 200 << QByteArray() << ""
        << "" << true << "Update failed: Exception: The downloaded file was empty — please try again."
        << false;
    // Both bodies are 18 bytes long, so a comparison of lengths could not tell them apart; the
    // hash has to.
    QTest::newRow("checksum mismatch")
        << 200 << QByteArray("MZ tampered bytes!") << good << "" << true
        << "Update failed: Exception: The downloaded file does not match the release’s checksum." << false;
    QTest::newRow("checksum not SHA-256")
        << 200 << QByteArray("MZ installer bytes") << "abc123"
        << "" << true << "Update failed: Exception: The release’s published checksum is not a SHA-256 value."
        << false;
    // The checksum matches, which takes the run past that check and shows that a right checksum
    // does not make up for a bad signature.
    QTest::newRow("unsigned")
        << 200 << QByteArray("MZ installer bytes") << good << "the file is not signed" << true
        << "Update failed: Exception: The installer’s signature is not valid: the file is not "
           "signed."
        << false;
    // The one row with "opened" true: the platform records the attempt even though it reports
    // failure. The file must still be removed, since no installer is running that needs it.
    QTest::newRow("opener fails")
        << 200 << QByteArray("MZ installer bytes") << ""
        << "" << false
        << "Update failed: Exception: Could not open the installer (noAppToOpen): No "
           "application is associated with the file."
        << true;
}

void TestInstallerDownload::failedDownloadLeavesNothing()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, checksum);
    QFETCH(QString, signatureFailure);
    QFETCH(bool, opens);
    QFETCH(QString, error);

    UpdateFixture fixture;
    fixture.installer = corvalis::testing::ScriptedResponse::text(status, body, "application/octet-stream");
    // An empty column leaves the fixture's own setting in place, so the signature check then
    // succeeds.
    if (!signatureFailure.isEmpty())
        fixture.platform->signatureFailure = signatureFailure;
    if (!opens)
        fixture.platform->openResult = { false, QStringLiteral("noAppToOpen"),
            QStringLiteral("No application is associated with the file") };
    // The object is left open so the checksum can be added before the closing brace. An empty
    // column omits the key altogether, which is how "none published" differs from an empty value.
    QByteArray manifest = R"({"version":"2.0","windowsInstallerUrl":"@URL@")";
    if (!checksum.isEmpty())
        manifest += R"(,"windowsInstallerSha256":")" + checksum.toLatin1() + '"';
    manifest += '}';
    auto service = offering(fixture, manifest);

    finishes(service->performUpdate());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(service->error().value_or(QString()), error);
    QCOMPARE(service->progress(), std::nullopt);
    // Exactly one request, also for the 500 answer: a failed download is not repeated on its own.
    QCOMPARE(fixture.server.requests().size(), 1);
    QTEST(!fixture.platform->opened.isEmpty(), "opened");
    QVERIFY2(tempContents(fixture.tempDir.path()).isEmpty(),
        qPrintable(tempContents(fixture.tempDir.path()).join(' ')));
    // The program may quit only after the installer has opened. Exiting after a failed opening
    // would leave the user with neither.
    QVERIFY(fixture.platform->exits.isEmpty());
}

void TestInstallerDownload::goodInstallerVerifiedOpenedThenExit()
{
    UpdateFixture fixture;
    // 262,146 bytes, two more than 256 KiB, with different bytes at the start, so lost or
    // reordered data would show in the comparison of openedBytes.
    const QByteArray bytes = QByteArray("MZ") + QByteArray(256 * 1024, 'i');
    fixture.installer = corvalis::testing::ScriptedResponse::text(200, bytes, "application/octet-stream");
    const QDir temp(fixture.tempDir.path());
    touch(temp.filePath(QStringLiteral("corvalis-setup.exe")));
    touch(temp.filePath(QStringLiteral("corvalis-setup_1600000000000.exe")));
    touch(temp.filePath(QStringLiteral("notes.exe")));
    QVERIFY(temp.mkpath(QStringLiteral("corvalis-setup-download-old")));
    touch(temp.filePath(QStringLiteral("corvalis-setup-download-old/corvalis-setup_1.exe")));
    // The checksum is published in upper case while sha256Hex() yields lower case, so the
    // comparison must ignore case. The published size equals the body's length exactly, which has
    // to be accepted.
    auto service = offering(fixture,
        R"({"version":"2.0","windowsInstallerUrl":"@URL@","windowsInstallerSha256":")"
            + sha256Hex(bytes).toUpper() + R"(","windowsInstallerSize":)" + QByteArray::number(bytes.size())
            + "}");

    QList<double> fractions;
    // Records each progress value but skips the empty state, so the list can be checked to start
    // at 0, never fall and end at 1.
    connect(service.get(), &UpdateService::progressChanged, this, [&] {
        if (service->progress())
            fractions.append(*service->progress());
    });
    // A successful update does not return before the program ends.
    QCoro::Task<void> update = service->performUpdate();
    QTRY_COMPARE(fixture.platform->opened.size(), 1);

    QCOMPARE(service->error(), std::nullopt);
    QCOMPARE(fixture.server.requests().size(), 1);
    QCOMPARE(fixture.server.requests()[0].path, QStringLiteral("/installer/corvalis-setup.exe"));
    QVERIFY(!fractions.isEmpty());
    QCOMPARE(fractions.first(), 0.0);
    QCOMPARE(fractions.last(), 1.0);
    QVERIFY(std::is_sorted(fractions.begin(), fractions.end()));

    QCOMPARE(fixture.platform->verified.size(), 1);
    // The path that was opened must be the very path that was verified, so no other file can take
    // its place between the two steps.
    QCOMPARE(fixture.platform->opened, fixture.platform->verified);
    QCOMPARE(fixture.platform->openedBytes, bytes);
    const QFileInfo opened(fixture.platform->opened.first());
    QCOMPARE(opened.fileName(), QStringLiteral("corvalis-setup_%1.exe").arg(fixture.clock.now().millis()));
    // Goes up two levels: the installer lies in a folder of its own, and that folder lies directly
    // in the temporary folder.
    QCOMPARE(QFileInfo(opened.absolutePath()).absolutePath(),
        QFileInfo(fixture.tempDir.path()).absoluteFilePath());
    QVERIFY(
        QFileInfo(opened.absolutePath()).fileName().startsWith(QStringLiteral("corvalis-setup-download-")));
#ifdef Q_OS_UNIX
    // Masks out the group and other bits and expects none to remain. A file with mode 0600 gives
    // an empty set, while 0644 would leave both read bits.
    QCOMPARE(QFileInfo(opened.absolutePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
        QFile::Permissions());
    QCOMPARE(
        opened.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
        QFile::Permissions());
#endif
    // Earlier downloads are gone; the new one stays for the installer.
    QCOMPARE(tempContents(fixture.tempDir.path()),
        QStringList({ QFileInfo(opened.absolutePath()).fileName() + '/',
            QFileInfo(opened.absolutePath()).fileName() + '/' + opened.fileName(), "notes.exe" }));

    QVERIFY(fixture.platform->exits.isEmpty());
    // The exit comes one second after the opening, by the fixture's clock. At 999 ms the event
    // loop runs once to give a timer that is too early its chance to fire; one more millisecond
    // must then produce exit code 0.
    fixture.clock.advance(999ms);
    QCoreApplication::processEvents();
    QVERIFY(fixture.platform->exits.isEmpty());
    fixture.clock.advance(1ms);
    QTRY_COMPARE(fixture.platform->exits, QList<int>({ 0 }));
    // The fixture's platform merely records the exit, so the coroutine goes on and can finish
    // here.
    QTRY_VERIFY(update.isReady());
    QCOMPARE(service->error(), std::nullopt);
}

void TestInstallerDownload::retryClearsTheErrorAtOnce()
{
    UpdateFixture fixture;
    fixture.installer = corvalis::testing::ScriptedResponse::text(404, "", "text/plain");
    auto service = offering(fixture, R"({"version":"2.0","windowsInstallerUrl":"@URL@"})");
    finishes(service->performUpdate());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(service->error().has_value());

    fixture.installer = corvalis::testing::ScriptedResponse::text(200, "MZ ok", "application/octet-stream");
    fixture.installer.delay = 100ms;
    // The call runs as far as its first wait and then returns. The two checks below it see that
    // state because no event has been processed yet.
    QCoro::Task<void> retry = service->performUpdate();
    // Before the first wait: no red text, and the button has given way to the percentage.
    QCOMPARE(service->error(), std::nullopt);
    QCOMPARE(service->progress(), std::optional<double>(0.0));
    QTRY_COMPARE(fixture.platform->opened.size(), 1);
    QCOMPARE(service->error(), std::nullopt);
    // Lets the one-second wait before the exit pass, so the task ends while the fixture still
    // exists.
    fixture.clock.advance(1000ms);
    QTRY_VERIFY(retry.isReady());
}

void TestInstallerDownload::forcedUpdateStillVerifies()
{
    UpdateFixture fixture;
    fixture.platform->signatureFailure = QStringLiteral("the signing certificate was revoked");
    // The service runs as build 1 and the manifest demands at least 5, which makes the update
    // forced. No checksum is published, so the signature alone must stop it.
    auto service
        = offering(fixture, R"({"version":"2.0","minWindowsBuild":5,"windowsInstallerUrl":"@URL@"})");
    QVERIFY(service->forced());
    finishes(service->performUpdate());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(service->error().value_or(QString()),
        QStringLiteral(
            "Update failed: Exception: The installer’s signature is not valid: the signing certificate was "
            "revoked."));
    QVERIFY(fixture.platform->opened.isEmpty());
}

void TestInstallerDownload::silentInstallerServerTimesOut_data()
{
    QTest::addColumn<bool>("sendsHead");
    // Silent from the start, or silent after the answer's head.
    QTest::newRow("never answers") << false;
    QTest::newRow("stalls after the head") << true;
}

void TestInstallerDownload::silentInstallerServerTimesOut()
{
    QFETCH(bool, sendsHead);
    UpdateFixture fixture;
    // A listener that takes the request and then says nothing more (or nothing after the head).
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> sockets;
    bool requested = false;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* socket = silent.nextPendingConnection();
        sockets.append(socket);
        // The socket pointer is captured by value because the local variable ends with the outer
        // lambda. The flags are captured by reference and live until the test ends.
        connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
            if (!socket->readAll().contains("\r\n\r\n") || requested)
                return;
            requested = true;
            // A moment later, as the network layer reports progress at most every tenth of a second.
            if (sendsHead)
                QTimer::singleShot(150ms, socket,
                    [socket] { socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nMZ"); });
        });
    });
    auto service = offering(fixture,
        R"({"version":"2.0","windowsInstallerUrl":"http://127.0.0.1:)"
            + QByteArray::number(silent.serverPort()) + R"(/corvalis-setup.exe"})");

    QCoro::Task<void> update = service->performUpdate();
    QTRY_VERIFY(requested);
    // Two bytes of 1,000,000 give a progress of 0.000002, enough to prove that the body has begun.
    // Without this wait the clock could move before the bytes arrive, and the row would repeat the
    // "never answers" case.
    if (sendsHead)
        QTRY_VERIFY(service->progress().value_or(0) > 0);
    // Tests the limit from both sides: one millisecond short the download must still be running
    // and showing progress, and the next millisecond must end it.
    fixture.clock.advance(kInstallerIdleTimeout - 1ms);
    QCoreApplication::processEvents();
    QVERIFY(!update.isReady());
    QCOMPARE(service->progress().has_value(), true);
    fixture.clock.advance(1ms);
    QTRY_VERIFY(update.isReady());
    QCOMPARE(service->error().value_or(QString()),
        QStringLiteral("Update failed: Exception: The download timed out — please try again."));
    QCOMPARE(service->progress(), std::nullopt);
    QVERIFY(fixture.platform->opened.isEmpty());
    QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());
}

void TestInstallerDownload::cancelStopsTheDownload()
{
    UpdateFixture fixture;
    corvalis::testing::ScriptedResponse silent;
    silent.neverAnswer = true;
    fixture.installer = silent;
    auto service = offering(fixture, R"({"version":"2.0","windowsInstallerUrl":"@URL@"})");
    // Nothing to cancel yet.
    service->cancelUpdate();

    QCoro::Task<void> update = service->performUpdate();
    // Waits until the server holds the request, so that the cancel hits a download in flight and
    // not one that has yet to start.
    QTRY_COMPARE(fixture.server.requests().size(), 1);
    service->cancelUpdate();
    QTRY_VERIFY(update.isReady());
    // A cancel is no failure: the announcement and its button come back.
    QCOMPARE(service->error(), std::nullopt);
    QCOMPARE(service->progress(), std::nullopt);
    QVERIFY(fixture.platform->opened.isEmpty());
    QVERIFY(fixture.platform->exits.isEmpty());
    QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());

    // The next attempt is a fresh one that is not cancelled.
    fixture.installer = corvalis::testing::ScriptedResponse::text(200, "MZ ok", "application/octet-stream");
    QCoro::Task<void> again = service->performUpdate();
    QTRY_COMPARE(fixture.platform->opened.size(), 1);
    fixture.clock.advance(1000ms);
    QTRY_VERIFY(again.isReady());
}

void TestInstallerDownload::oversizedInstallerStopped_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<qint64>("publishedSize"); // 0: none published
    QTest::addColumn<QString>("error");

    constexpr qint64 MiB = 1024 * 1024;
    // 64 GiB. The first factor is cast to qint64 so the product is worked out in 64 bits.
    const qint64 endless = qint64(64) * 1024 * MiB;
    // Has no blank line at the end, because StreamingServer adds it. That lets rows append a
    // Content-Length to the same text.
    const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close";
    const QString tooLarge = QStringLiteral(
        "Update failed: Exception: The download was larger than the installer — please try again.");
    // No length is announced, so the excess can be found only by counting the bytes as they come
    // in.
    QTest::newRow("endless, longer than the published size") << ok << endless << 2 * MiB << tooLarge;
    // Announces 2,097,153 bytes where 2,097,152 are published, so a single byte too many is enough
    // to refuse.
    QTest::newRow("announced longer than the published size")
        << QByteArray(ok + "\r\nContent-Length: " + QByteArray::number(2 * MiB + 1)) << endless << 2 * MiB
        << tooLarge;
    QTest::newRow("announced longer than any installer")
        << QByteArray(ok + "\r\nContent-Length: " + QByteArray::number(kInstallerMaxBytes + 1)) << endless
        << qint64(0) << tooLarge;
    // A manifest may not lift the client's own ceiling.
    QTest::newRow("announced longer than any installer, a larger size published")
        << QByteArray(ok + "\r\nContent-Length: " + QByteArray::number(kInstallerMaxBytes + 1)) << endless
        << 4 * 1024 * MiB << tooLarge;
    // An error's body is kept in memory, so it is held to far less than a file.
    QTest::newRow("endless error page")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nConnection: close") << endless << qint64(0)
        << tooLarge;
}

void TestInstallerDownload::oversizedInstallerStopped()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, bodyBytes);
    QFETCH(qint64, publishedSize);
    QFETCH(QString, error);
    UpdateFixture fixture;
    StreamingServer server(head, bodyBytes);
    QVERIFY(server.listen());
    QByteArray manifest = R"({"version":"2.0","windowsInstallerUrl":")" + server.url() + '"';
    // Zero leaves the key out, so the service has only its own ceiling to go by.
    if (publishedSize > 0)
        manifest += R"(,"windowsInstallerSize":)" + QByteArray::number(publishedSize);
    auto service = offering(fixture, manifest + '}');

    QCoro::Task<void> update = service->performUpdate();
    // Allows 20 real seconds, since megabytes may have to pass through the socket before a limit
    // is reached.
    QTRY_VERIFY_WITH_TIMEOUT(update.isReady(), 20000);
    QCOMPARE(service->error().value_or(QString()), error);
    QCOMPARE(service->progress(), std::nullopt);
    QVERIFY(fixture.platform->opened.isEmpty());
    QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());
    // The client stopped reading near the limit, not at the end of what the server would send.
    QTRY_VERIFY(server.closedByClient);
    // The bound is loose because bodySent includes data still in buffers. It is 64 MiB against the
    // 64 GiB on offer, a 1024th, so a client that read on without a limit would overshoot it.
    QVERIFY2(server.bodySent < 64 * 1024 * 1024, qPrintable(QString::number(server.bodySent)));
}

void TestInstallerDownload::slowDownloadStoppedByTheRate_data()
{
    QTest::addColumn<qint64>("perTwentySeconds");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("a byte a second") << qint64(20) << true;
    // Three pieces have arrived when the minute ends, so a third less one byte gives at least
    // three bytes under the floor in total.
    QTest::newRow("just under the floor") << kInstallerMinBytesPerWindow / 3 - 1 << true;
    // Three pieces of two thirds add up to about twice the floor, give or take the rounding of the
    // integer division.
    QTest::newRow("twice the floor") << kInstallerMinBytesPerWindow * 2 / 3 << false;
    // Each piece is 1,024,000 bytes, or 3,072,000 in the first minute.
    QTest::newRow("a slow line, 50 KiB a second") << qint64(50 * 1024 * 20) << false;
}

void TestInstallerDownload::slowDownloadStoppedByTheRate()
{
    QFETCH(qint64, perTwentySeconds);
    QFETCH(bool, stopped);
    UpdateFixture fixture;
    // Four pieces; each comes before the connection has been silent long enough to time out.
    DripServer server(4 * perTwentySeconds);
    QVERIFY(server.listen());
    auto service = offering(fixture, R"({"version":"2.0","windowsInstallerUrl":")" + server.url() + R"("})");

    QCoro::Task<void> update = service->performUpdate();
    QTRY_VERIFY(server.requested);
    for (int piece = 0; piece < 3; ++piece) {
        // The wait after each piece keeps bytes and clock in step: progress must pass 0, then
        // 0.25, then 0.5 before time moves on. The steps of 20 s, 20 s and 19.999 s add up to
        // 59.999 s.
        server.send(perTwentySeconds);
        // Reports count all bytes so far, but one may lag behind a piece that arrives in several reads.
        QTRY_VERIFY(service->progress().value_or(0) > piece / 4.0);
        fixture.clock.advance(piece < 2 ? 20s : 19'999ms);
    }
    QCoreApplication::processEvents();
    // One millisecond before the minute is over even the slowest row must still be running, as the
    // rate is judged over the full window.
    QVERIFY(!update.isReady());
    fixture.clock.advance(1ms); // a minute since the download started
    if (stopped) {
        QTRY_VERIFY(update.isReady());
        QCOMPARE(service->error().value_or(QString()),
            QStringLiteral("Update failed: Exception: The download was too slow — please try again."));
        QCOMPARE(service->progress(), std::nullopt);
        QVERIFY(fixture.platform->opened.isEmpty());
        QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());
        return;
    }
    // The fourth piece completes the announced length, so a download that passed the rate check
    // goes on to open a file of four whole pieces.
    server.send(perTwentySeconds);
    QTRY_COMPARE(fixture.platform->opened.size(), 1);
    QCOMPARE(QFileInfo(fixture.platform->opened.first()).size(), 4 * perTwentySeconds);
    QCOMPARE(service->error(), std::nullopt);
    fixture.clock.advance(1000ms);
    QTRY_VERIFY(update.isReady());
}

// The publisher's name must match exactly. The rows try a different name, a change of case, a name
// that merely begins with the right one, and a certificate without a name.
void TestInstallerDownload::installerOfAnotherPublisherRefused_data()
{
    QTest::addColumn<QString>("signer");
    QTest::addColumn<QString>("publisher"); // the build's setting; empty: the default
    QTest::addColumn<QString>("error");
    const QString prefix
        = QStringLiteral("Update failed: Exception: The installer’s signature is not valid: ");
    QTest::newRow("another publisher")
        << "Someone Else Ltd"
        << "" << prefix + "it is signed by “Someone Else Ltd”, not by “Hollin App Development”.";
    QTest::newRow("the name in another case")
        << "hollin app development"
        << "" << prefix + "it is signed by “hollin app development”, not by “Hollin App Development”.";
    QTest::newRow("a longer name") << "Hollin App Development Evil"
                                   << ""
                                   << prefix
            + "it is signed by “Hollin App Development Evil”, not by “Hollin App Development”.";
    QTest::newRow("no name in the certificate") << ""
                                                << "" << prefix + "its certificate names no publisher.";
    // A publisher set by the build replaces the default instead of adding to it, so the default
    // name is refused here.
    QTest::newRow("the default publisher where the build names another")
        << "Hollin App Development"
        << "Another Maker" << prefix + "it is signed by “Hollin App Development”, not by “Another Maker”.";
}

void TestInstallerDownload::installerOfAnotherPublisherRefused()
{
    QFETCH(QString, signer);
    QFETCH(QString, publisher);
    QFETCH(QString, error);
    UpdateFixture fixture;
    // Only the signer's name differs; no signature failure is set, so the refusal has to come from
    // the comparison of names. Set the publisher before offering(), which creates the service.
    fixture.platform->signer = signer;
    fixture.publisher = publisher;
    // The published checksum matches: a file the release really names, signed by someone else, still fails.
    const QByteArray bytes = "MZ installer bytes";
    fixture.installer = corvalis::testing::ScriptedResponse::text(200, bytes, "application/octet-stream");
    auto service = offering(fixture,
        R"({"version":"2.0","windowsInstallerUrl":"@URL@","windowsInstallerSha256":")" + sha256Hex(bytes)
            + R"("})");

    finishes(service->performUpdate());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(service->error().value_or(QString()), error);
    // The file was put through verification once and then refused, so the name check takes effect
    // after the download and before the opening.
    QCOMPARE(fixture.platform->verified.size(), 1);
    QVERIFY(fixture.platform->opened.isEmpty());
    QVERIFY(fixture.platform->exits.isEmpty());
    QVERIFY(tempContents(fixture.tempDir.path()).isEmpty());
}

int runInstallerDownloadTests(int argc, char** argv)
{
    TestInstallerDownload tests;
    // qExec() returns the number of failed tests, which the caller adds up. The arguments are
    // passed on, so Qt Test options given on the command line apply here too.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_installer_download.moc"
