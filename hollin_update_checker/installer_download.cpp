/*
 * Fetches an installer, checks it and opens it, all within the coroutine downloadAndOpen. The
 * address is tested first and leftovers of earlier runs are cleared; the file is then received
 * into a fresh folder under a size limit, an idle time-out and a minimum rate. Emptiness, checksum
 * and signer are checked in that order before the file is opened. A failed step throws an
 * InstallerError, and FolderGuard deletes the folder on the way out. launchInstallerAndExit adds
 * the delayed end of the program.
 */
#include "hollin_update_checker/installer_download.h"

#include "hollin_update_checker/installer_platform.h"
#include "platform/http/http_client.h"
#include "platform/time/clock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTemporaryDir>

#include <algorithm>

namespace corvalis::update {

// The base class keeps the text as UTF-8 for what(); message_ keeps the QString, so message()
// needs no conversion back.
InstallerError::InstallerError(const QString& message)
    : std::runtime_error(message.toStdString())
    , message_(message)
{
}

// A handler for InstallerError catches this too, so a caller that treats a cancel differently must
// catch this type first.
InstallerCancelled::InstallerCancelled()
    : InstallerError(QStringLiteral("The download was cancelled."))
{
}

FileNameParts FileNameParts::of(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // -1 means no dot and 0 a leading one: "setup" and ".setup" both stay whole, while "setup.exe"
    // gives "setup" and ".exe".
    if (dot <= 0)
        return { fileName, QString() };
    return { fileName.left(dot), fileName.mid(dot) };
}

QString uniqueDownloadName(const QString& fileName, qint64 nowMillis)
{
    const FileNameParts parts = FileNameParts::of(fileName);
    return parts.stem + QLatin1Char('_') + QString::number(nowMillis) + parts.extension;
}

QString downloadFolderPrefix(const QString& fileName)
{
    // downloadAndOpen names its folder with this prefix and deleteStaleDownloads finds old folders
    // by it, so the two must keep sharing it.
    return FileNameParts::of(fileName).stem + QStringLiteral("-download-");
}

void deleteStaleDownloads(const QString& tempFolder, const QString& fileName, const QString& keepPath)
{
    const FileNameParts parts = FileNameParts::of(fileName);
    const QString folderPrefix = downloadFolderPrefix(fileName);
    // With no keepPath both texts stay empty. An entry's absolute path is never empty, so then
    // nothing is spared.
    const QString keep = keepPath.isEmpty() ? QString() : QFileInfo(keepPath).absoluteFilePath();
    const QString keepFolder = keepPath.isEmpty() ? QString() : QFileInfo(keepPath).absolutePath();

    const QFileInfoList entries
        = QDir(tempFolder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        // A link may point anywhere; only what this program wrote itself is removed.
        if (entry.isSymLink())
            continue;
        const QString name = entry.fileName();
        const QString path = entry.absoluteFilePath();
        if (entry.isFile()) {
            if (path == keep)
                continue;
            // For "setup.exe" this takes "setup.exe" itself and names such as
            // "setup_1734220800000.exe".
            const bool earlier = name == fileName
                || (name.startsWith(parts.stem + QLatin1Char('_')) && name.endsWith(parts.extension));
            if (earlier)
                QFile::remove(path);
        } else if (entry.isDir() && name.startsWith(folderPrefix) && path != keepFolder) {
            QDir(path).removeRecursively();
        }
    }
}

std::optional<QString> installerUrlProblem(const QUrl& url, bool allowLoopbackHttp)
{
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("The installer address is not valid.");
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return std::nullopt;
    if (allowLoopbackHttp && scheme == QLatin1String("http") && QHostAddress(url.host()).isLoopback())
        return std::nullopt;
    return QStringLiteral("The installer address is not a secure (https) address.");
}

namespace {

// Removes the download's private folder when the download does not get as far as a started installer.
class FolderGuard {
public:
    explicit FolderGuard(QString path)
        : path_(std::move(path))
    {
    }
    ~FolderGuard()
    {
        if (!path_.isEmpty())
            QDir(path_).removeRecursively();
    }
    // A copy would delete the folder when it went out of scope, while the original still needed
    // it.
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    void release() { path_.clear(); }

private:
    QString path_;
};

// The order matters: an answer over the size limit gets its own text before the status and the
// general description are looked at.
QString describeFailure(const http::HttpError& error)
{
    // Which phase ran out means nothing to the user: the server stopped answering either way.
    if (error.kind == http::HttpError::Kind::Timeout)
        return QStringLiteral("The download timed out — please try again.");
    if (error.answerTooLarge)
        return QStringLiteral("The download was larger than the installer — please try again.");
    if (error.kind == http::HttpError::Kind::Status)
        return QStringLiteral("The download failed (HTTP %1).").arg(error.status);
    if (error.description.isEmpty())
        return QStringLiteral("The download failed.");
    return QStringLiteral("The download failed: %1").arg(error.description);
}

std::optional<QString> checksumProblem(const QString& filePath, const QString& expected)
{
    // toHex() gives lower-case digits, so the published value is trimmed and lowered to make the
    // byte comparison below independent of its case.
    const QByteArray wanted = expected.trimmed().toLatin1().toLower();
    static const QByteArray hexDigits = QByteArrayLiteral("0123456789abcdef");
    // SHA-256 has 32 bytes, which makes 64 hex digits; anything else is reported as a bad checksum
    // in the release, not as a bad download.
    const bool wellFormed = wanted.size() == 64
        && std::all_of(wanted.begin(), wanted.end(), [](char c) { return hexDigits.contains(c); });
    if (!wellFormed)
        return QStringLiteral("The release’s published checksum is not a SHA-256 value.");
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("The downloaded file could not be read: %1").arg(file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QStringLiteral("The downloaded file could not be read: %1").arg(file.errorString());
    if (hash.result().toHex() != wanted)
        return QStringLiteral("The downloaded file does not match the release’s checksum.");
    return std::nullopt;
}

} // namespace

// The parameters are taken by value so that they live in the coroutine's frame across its
// suspensions. The clock and the platform are plain pointers and must outlive the task.
QCoro::Task<void> downloadAndOpen(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress)
{
    if (const auto problem = installerUrlProblem(download.url, environment.allowLoopbackHttp))
        throw InstallerError(*problem);

    const QString name = uniqueDownloadName(download.fileName, environment.clock->now().millis());
    // This runs before the new folder exists, so no keepPath is needed to protect it.
    deleteStaleDownloads(environment.tempFolder, download.fileName);

    // A folder of its own that only this user may enter, so that nobody else can swap the file between its
    // check and its start.
    QTemporaryDir folder(QDir(environment.tempFolder)
                             .filePath(downloadFolderPrefix(download.fileName) + QStringLiteral("XXXXXX")));
    if (!folder.isValid())
        throw InstallerError(
            QStringLiteral("Could not make a folder for the download: %1").arg(folder.errorString()));
    // The folder must outlive this function once the installer has started, so QTemporaryDir's own
    // removal is switched off and the guard takes over, as it can be released.
    folder.setAutoRemove(false);
    FolderGuard guard(folder.path());
    const QString path = QDir(folder.path()).filePath(name);

    http::HttpRequest request;
    request.absoluteUrl = download.url;
    // A release that publishes its size is held to it, and never to more than any installer of this program
    // could be: an endless answer never fills the disk, whatever the manifest says.
    request.maxAnswerBytes = download.expectedSize && *download.expectedSize > 0
        ? std::min(*download.expectedSize, kInstallerMaxBytes)
        : kInstallerMaxBytes;
    // Shared with the client's callback, which is not tied to this frame's lifetime.
    const auto received = std::make_shared<qint64>(0);
    const http::HttpClient::ProgressCallback onProgress = [progress, received](qint64 got, qint64 total) {
        *received = got;
        // Without a known length there is no fraction to report, and the test also prevents a
        // division by zero; the byte count above is still kept for the rate check.
        if (progress && total > 0)
            progress(double(got) / double(total));
    };
    http::HttpClientOptions options;
    options.connectTimeout = kInstallerConnectTimeout;
    options.receiveTimeout = kInstallerIdleTimeout;
    options.clock = environment.clock;
    auto client = std::make_unique<http::HttpClient>(options);

    // Dropping the client aborts the download; the flag tells that apart from the person's cancel.
    bool tooSlow = false;
    qint64 receivedAtWindowStart = 0;
    const std::unique_ptr<ClockTimer> rate = environment.clock->createTimer();
    // The references are to locals of the coroutine's frame. The timer is declared after the
    // client and the counters, so it is destroyed before them and cannot fire into dead variables.
    QObject::connect(rate.get(), &ClockTimer::timeout, rate.get(), [&] {
        // The limit is 960 * 1024 = 983040 bytes a window: going from 5000000 to 5500000 brings
        // 500000 and ends the download, going to 6000000 brings 1000000 and passes.
        if (*received - receivedAtWindowStart < kInstallerMinBytesPerWindow) {
            tooSlow = true;
            rate->stop();
            client.reset();
            return;
        }
        receivedAtWindowStart = *received;
    });
    rate->start(kInstallerRateWindow, /*repeating=*/true);

    const http::HttpResult result
        = co_await client->download(std::move(request), path, onProgress, environment.cancel);
    rate->stop();
    // Tested before the result, because a transfer ended by dropping the client must be reported
    // as too slow, whatever its result says.
    if (tooSlow)
        throw InstallerError(QStringLiteral("The download was too slow — please try again."));
    if (!result.ok() && result.error->kind == http::HttpError::Kind::Cancelled)
        throw InstallerCancelled();
    if (!result.ok())
        throw InstallerError(describeFailure(*result.error));

    // QFileInfo gives size 0 for a file that does not exist, so a missing file ends here too.
    if (QFileInfo(path).size() < 1)
        throw InstallerError(QStringLiteral("The downloaded file was empty — please try again."));
    if (download.expectedSha256) {
        if (const auto problem = checksumProblem(path, *download.expectedSha256))
            throw InstallerError(*problem);
    }
    const InstallerSignature signature = environment.platform->verifySignature(path);
    if (signature.problem)
        throw InstallerError(
            QStringLiteral("The installer’s signature is not valid: %1.").arg(*signature.problem));
    if (signature.signer.isEmpty())
        throw InstallerError(
            QStringLiteral("The installer’s signature is not valid: its certificate names no "
                           "publisher."));
    // The comparison is exact, including case, so the configured publisher must be spelled as in
    // the certificate.
    if (signature.signer != environment.publisher)
        throw InstallerError(
            QStringLiteral("The installer’s signature is not valid: it is signed by “%1”, not by “%2”.")
                .arg(signature.signer, environment.publisher));

    const OpenResult opened = environment.platform->open(path);
    if (!opened.opened)
        throw InstallerError(
            QStringLiteral("Could not open the installer (%1): %2.").arg(opened.kind, opened.message));
    // Only now is the folder kept; a throw at any earlier check deletes it. It stays on disk until
    // a later download clears it through deleteStaleDownloads.
    guard.release();
}

QCoro::Task<void> launchInstallerAndExit(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress)
{
    // The environment is copied, not moved, because it is used again below. If this throws, the
    // program is not ended.
    co_await downloadAndOpen(environment, std::move(download), std::move(progress));
    constexpr std::chrono::milliseconds exitDelay { 1000 };
    // Awaiting the delay leaves the event loop running, so the window stays responsive meanwhile.
    co_await sleepFor(*environment.clock, exitDelay);
    environment.platform->exit(0);
}

} // namespace corvalis::update
