#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvalis {
class Clock;
}

namespace corvalis::update {

class InstallerPlatform;

// A failure of the download, the verification or the opening of an installer, with a text for the user.
class InstallerError : public std::runtime_error {
public:
    explicit InstallerError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

// The download was cancelled by the user; nothing went wrong and nothing is left behind.
class InstallerCancelled : public InstallerError {
public:
    InstallerCancelled();
};

// A file name split at its last "." after the first character; without one the stem is the whole name and
// the extension (which keeps its ".") is empty.
struct FileNameParts {
    QString stem;
    QString extension;

    static FileNameParts of(const QString& fileName);
};

// "<stem>_<milliseconds since 1970 UTC><extension>", e.g. corvalis-setup_1734220800000.exe.
QString uniqueDownloadName(const QString& fileName, qint64 nowMillis);

// The name prefix of the private folders downloads are made in: "<stem>-download-".
QString downloadFolderPrefix(const QString& fileName);

// Removes earlier downloads of `fileName` from `tempFolder` (not descending into other folders): files
// named exactly `fileName` or "<stem>_…<extension>", and the private download folders of earlier runs.
// `keepPath` (the new download) stays. Failures are ignored.
void deleteStaleDownloads(const QString& tempFolder, const QString& fileName, const QString& keepPath = {});

// Why the address may not be downloaded and run, or none: only https is accepted (plain http to this
// machine only when `allowLoopbackHttp`, which tests use).
std::optional<QString> installerUrlProblem(const QUrl& url, bool allowLoopbackHttp = false);

struct InstallerDownload {
    QUrl url;
    QString fileName;
    // Hex SHA-256 the file must have, when the release publishes one.
    std::optional<QString> expectedSha256;
    // The installer's size in bytes, when the release publishes one: the download may not be longer.
    std::optional<qint64> expectedSize;
};

// How long the installer's server may take to accept the connection, and how long it may then fall
// silent, before the download fails.
inline constexpr std::chrono::milliseconds kInstallerConnectTimeout { 15'000 };
inline constexpr std::chrono::milliseconds kInstallerIdleTimeout { 30'000 };
// A server that keeps sending just often enough to never fall silent must still end: every minute of the
// download, counted from its start, has to bring at least this much of the installer (16 KiB a second).
// A slow but steady line stays well above it.
inline constexpr std::chrono::milliseconds kInstallerRateWindow { 60'000 };
inline constexpr qint64 kInstallerMinBytesPerWindow = qint64(960) * 1024;
// The longest download when the release publishes no size: several times any installer of this program.
inline constexpr qint64 kInstallerMaxBytes = qint64(1024) * 1024 * 1024;

struct DownloadEnvironment {
    Clock* clock = nullptr; // also keeps the download's time-outs
    InstallerPlatform* platform = nullptr;
    QString tempFolder; // the operating system's temporary folder
    bool allowLoopbackHttp = false;
    // Setting it to true ends a download under way with InstallerCancelled.
    std::shared_ptr<std::atomic_bool> cancel;
    // Whom the installer must be signed by (the common name of its certificate's subject): a signature
    // that Windows trusts is not enough, as any publisher can have one.
    QString publisher;
};

// Downloads the installer into a new private folder under the temporary folder, verifies it (not empty,
// the published checksum when there is one, a valid code signature by the publisher) and opens it. `progress`
// gets the received fraction whenever the server sent a length. A file that fails is deleted with its folder.
// Throws InstallerError (InstallerCancelled when cancelled).
QCoro::Task<void> downloadAndOpen(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress = {});

// downloadAndOpen, then ends the program with exit code 0 one second later. Throws InstallerError.
QCoro::Task<void> launchInstallerAndExit(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress = {});

} // namespace corvalis::update
