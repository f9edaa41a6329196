/*
 * Implements the fake installer platform and the fixture that connects an UpdateService to it, to
 * a local server and to a manual clock. The server's handler looks at the fixture's fields on each
 * request, so a test can change a manifest after the service exists and the next check sees it.
 * The request counters go through the server's own record of what arrived. The service holds a
 * pointer to the fixture's clock, so the fixture has to outlive every service it makes.
 */
#include "tests/hollin_update_checker/update_test_support.h"

#include <QCoroTask>
#include <QFile>
#include <QTest>

namespace corvalis::update::testing {

InstallerSignature FakeInstallerPlatform::verifySignature(const QString& filePath)
{
    verified.append(filePath);
    // A configured failure is returned without a signer; otherwise the configured signer is
    // reported with no failure.
    if (signatureFailure)
        return { signatureFailure, {} };
    return { std::nullopt, signer };
}

OpenResult FakeInstallerPlatform::open(const QString& filePath)
{
    opened.append(filePath);
    QFile file(filePath);
    // Reads the content at this moment, because the file may be gone or changed by the time a test
    // looks.
    if (file.open(QIODevice::ReadOnly))
        openedBytes = file.readAll();
    return openResult;
}

UpdateFixture::UpdateFixture()
{
    // The tests depend on this server, so the run is aborted here instead of failing later with
    // misleading results.
    if (!server.listen())
        qFatal("the manifest server could not listen");
    store = std::make_unique<KeyValueStore>(dataDir.path());
    installer
        = corvalis::testing::ScriptedResponse::text(200, "MZ installer bytes", "application/octet-stream");
    serve();
}

void UpdateFixture::serve()
{
    // The handler captures this, so the fixture must stay at the same address while the server is
    // in use.
    server.setHandler([this](const corvalis::testing::RecordedRequest& request) {
        using corvalis::testing::ScriptedResponse;
        // Has to be tested first, since a path ending in "/test/version.json" also ends in
        // "/version.json" and would otherwise get the stable body.
        if (request.path.endsWith(QLatin1String("/test/version.json")))
            return test.isEmpty() ? ScriptedResponse::json(404, "{}") : ScriptedResponse::json(200, test);
        if (request.path.endsWith(QLatin1String("/version.json"))) {
            if (stableNeverAnswers) {
                ScriptedResponse silent;
                // The request is accepted and recorded but left open, which lets a test run into
                // the manifest timeout.
                silent.neverAnswer = true;
                return silent;
            }
            return stable.isEmpty() ? ScriptedResponse::json(404, "{}") : ScriptedResponse::json(200, stable);
        }
        if (request.path == QLatin1String("/installer/corvalis-setup.exe"))
            return installer;
        return ScriptedResponse::json(404, "{}");
    });
}

std::unique_ptr<UpdateService> UpdateFixture::makeService(ProgramVersion local, bool allowLoopbackHttp)
{
    UpdateService::Options options;
    options.config.appId = QStringLiteral("corvalis");
    options.config.storageBucket = QStringLiteral("demo-bucket");
    // The address is known once the constructor has made the server listen.
    options.config.storageDownloadBaseUrl = server.baseUrl().toString();
    options.clock = &clock;
    options.programVersion = [local] { return local; };
    // The platform is shared, so a test can read its records or change its answers while the
    // service runs.
    options.platform = platform;
    options.tempFolder = tempDir.path();
    options.allowLoopbackHttp = allowLoopbackHttp;
    options.publisher = publisher;
    return std::make_unique<UpdateService>(std::move(options));
}

QString UpdateFixture::installerUrl() const
{
    return server.baseUrl().toString() + QStringLiteral("/installer/corvalis-setup.exe");
}

int UpdateFixture::testManifestRequests() const
{
    int count = 0;
    for (const auto& request : server.requests())
        count += request.path.endsWith(QLatin1String("/test/version.json")) ? 1 : 0;
    return count;
}

int UpdateFixture::stableManifestRequests() const
{
    int count = 0;
    for (const auto& request : server.requests()) {
        const bool manifest = request.path.endsWith(QLatin1String("/version.json"));
        // The suffix for stable also matches test manifests, so those are excluded explicitly.
        count += manifest && !request.path.endsWith(QLatin1String("/test/version.json")) ? 1 : 0;
    }
    return count;
}

// Runs the event loop until the task ends; a plain blocking wait would also hold up the replies
// that the task needs.
void run(QCoro::Task<void> task) { QCoro::waitFor(std::move(task)); }

} // namespace corvalis::update::testing
