#pragma once

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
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
};

struct DownloadEnvironment {
    Clock* clock = nullptr;
    InstallerPlatform* platform = nullptr;
    QString tempFolder; // the operating system's temporary folder
    bool allowLoopbackHttp = false;
};

// Downloads the installer into a new private folder under the temporary folder, verifies it (not empty,
// the published checksum when there is one, a valid code signature) and opens it. `progress` gets the
// received fraction whenever the server sent a length. A file that fails is deleted with its folder.
// Throws InstallerError.
QCoro::Task<void> downloadAndOpen(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress = {});

// downloadAndOpen, then ends the program with exit code 0 one second later. Throws InstallerError.
QCoro::Task<void> launchInstallerAndExit(
    DownloadEnvironment environment, InstallerDownload download, std::function<void(double)> progress = {});

} // namespace corvalis::update
