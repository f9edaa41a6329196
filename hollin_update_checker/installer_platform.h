#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace corvalis::update {

struct OpenResult {
    bool opened = false;
    QString kind; // the opener's name for what went wrong
    QString message; // the opener's own description
};

struct InstallerSignature {
    std::optional<QString> problem; // why the code signature is not valid; none when it is
    QString signer; // the common name of the signing certificate's subject, when it is valid
};

// What the update path needs from the operating system to run a downloaded installer. The real one works
// on Windows only; tests give a fake.
class InstallerPlatform {
public:
    virtual ~InstallerPlatform();

    // False where no Windows installer can run: the checker then never offers an update.
    virtual bool canRunInstallers() const = 0;
    // Checks the file's code signature and names who signed it.
    virtual InstallerSignature verifySignature(const QString& filePath) = 0;
    // Opens the file with the operating system's default handler.
    virtual OpenResult open(const QString& filePath) = 0;
    // Ends the program with the exit code.
    virtual void exit(int code) = 0;

    // The implementation for the system this build runs on.
    static std::shared_ptr<InstallerPlatform> forThisSystem();
};

} // namespace corvalis::update
