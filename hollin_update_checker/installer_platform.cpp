/*
 * Connects the update code to the operating system: on Windows the signature check and the opening
 * go to the win32 helpers, and their results are turned into the Qt-typed structs. On other
 * systems both answer with a failure text, so a caller gets an ordinary refusal instead of needing
 * its own platform test.
 */
#include "hollin_update_checker/installer_platform.h"

#include <QCoreApplication>
#include <QDir>

#ifdef Q_OS_WIN
#include "hollin_update_checker/win32_installer.h"
#endif

namespace corvalis::update {

InstallerPlatform::~InstallerPlatform() = default;

namespace {

class SystemInstallerPlatform final : public InstallerPlatform {
public:
    bool canRunInstallers() const override
    {
#ifdef Q_OS_WIN
        return true;
#else
        return false;
#endif
    }

    InstallerSignature verifySignature(const QString& filePath) override
    {
#ifdef Q_OS_WIN
        // The helper gets the path as UTF-16 with backslashes, the native Windows form.
        const win32::SignatureCheck check
            = win32::VerifyAuthenticode(QDir::toNativeSeparators(filePath).toStdU16String());
        // An unset problem is what marks a valid signature, so the signer is filled in only on
        // this branch.
        if (check.valid)
            return InstallerSignature { std::nullopt, QString::fromStdString(check.signer) };
        return InstallerSignature { QString::fromStdString(check.problem), {} };
#else
        Q_UNUSED(filePath);
        // A set problem makes downloadAndOpen stop before it reaches open().
        return InstallerSignature { QStringLiteral("installer signatures can only be checked on Windows"),
            {} };
#endif
    }

    OpenResult open(const QString& filePath) override
    {
#ifdef Q_OS_WIN
        const win32::OpenOutcome outcome
            = win32::OpenWithDefaultHandler(QDir::toNativeSeparators(filePath).toStdU16String());
        return OpenResult { outcome.opened, QString::fromStdString(outcome.kind),
            QString::fromStdString(outcome.message) };
#else
        Q_UNUSED(filePath);
        return OpenResult { false, QStringLiteral("unsupported"),
            QStringLiteral("Windows installers cannot run on this system") };
#endif
    }

    // Leaving the event loop lets the host close its window and end normally; the installer keeps running
    // on its own.
    void exit(int code) override { QCoreApplication::exit(code); }
};

} // namespace

std::shared_ptr<InstallerPlatform> InstallerPlatform::forThisSystem()
{
    return std::make_shared<SystemInstallerPlatform>();
}

} // namespace corvalis::update
