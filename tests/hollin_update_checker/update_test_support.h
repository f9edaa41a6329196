#pragma once

#include "hollin_update_checker/installer_platform.h"
#include "hollin_update_checker/update_service.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/manual_clock.h"
#include "tests/support/fake_http_server.h"

#include <QCoroTask>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace corvalis::update::testing {

// Records what the update path asked of the operating system.
class FakeInstallerPlatform : public InstallerPlatform {
public:
    bool runsInstallers = true;
    std::optional<QString> signatureFailure;
    QString signer = QStringLiteral("Hollin App Development");
    OpenResult openResult { true, {}, {} };

    QStringList verified;
    QStringList opened;
    QList<int> exits;
    // The file's bytes at the moment it was opened.
    QByteArray openedBytes;

    bool canRunInstallers() const override { return runsInstallers; }
    InstallerSignature verifySignature(const QString& filePath) override;
    OpenResult open(const QString& filePath) override;
    void exit(int code) override { exits.append(code); }
};

// A service wired to a local manifest server, a manual clock, a fake platform and a private store.
struct UpdateFixture {
    UpdateFixture();

    // Serves `stable` and `test` manifest bodies at their addresses (an empty body answers 404) and
    // `installer` at "/installer/corvalis-setup.exe".
    void serve();
    std::unique_ptr<UpdateService> makeService(ProgramVersion local, bool allowLoopbackHttp = true);
    QString installerUrl() const;
    // Requests whose path names the test manifest.
    int testManifestRequests() const;
    int stableManifestRequests() const;

    corvalis::testing::FakeHttpServer server;
    ManualClock clock;
    std::shared_ptr<FakeInstallerPlatform> platform = std::make_shared<FakeInstallerPlatform>();
    QTemporaryDir dataDir;
    QTemporaryDir tempDir;
    std::unique_ptr<KeyValueStore> store;

    QByteArray stable;
    QByteArray test;
    corvalis::testing::ScriptedResponse installer;
    bool stableNeverAnswers = false;
    QString publisher; // the build setting's when empty
};

// performUpdate and init never throw, so waiting on them is safe.
void run(QCoro::Task<void> task);

} // namespace corvalis::update::testing
