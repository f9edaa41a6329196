/*
 * Reads the published manifests, compares them with the running build and runs the installer
 * download when a newer build is offered. init() loads the opt-in, runs a first check and then
 * starts a repeating timer; the timer and setTestBuildsEnabled() both lead back to check(). A
 * successful check() fills latest_, status_ and forced_, and performUpdate() relies on the first
 * two. The service may be destroyed while a coroutine waits, so code that goes on to use its
 * members after a wait first looks at a QPointer to it.
 */
#include "hollin_update_checker/update_service.h"

#include "corvalis/build_settings.h"
#include "hollin_update_checker/installer_download.h"
#include "hollin_update_checker/installer_platform.h"
#include "hollin_update_checker/version_compare.h"
#include "platform/http/http_client.h"
#include "platform/json/json.h"
#include "platform/kvstore/key_value_store.h"
#include "platform/time/clock.h"

#include <QDebug>
#include <QDir>
#include <QPointer>

#include <stdexcept>

namespace corvalis::update {

namespace {

// A manifest that could not be read, and why.
class ManifestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The manifest at `url`; throws for any failure (network, time-out, status, JSON, types). The whole request
// gets kManifestTimeout by the clock: when it runs out the client is dropped, which aborts the request.
QCoro::Task<RemoteVersionInfo> fetchRemote(Clock& clock, QUrl url)
{
    auto client = std::make_unique<http::HttpClient>();
    // Declared after the client and so destroyed before it: the time-out handler refers to the
    // client variable and must not run once that is gone.
    const std::unique_ptr<ClockTimer> timer = clock.createTimer();
    QObject::connect(timer.get(), &ClockTimer::timeout, timer.get(), [&client] { client.reset(); });
    timer->start(UpdateService::kManifestTimeout);

    http::HttpRequest request;
    request.absoluteUrl = url;
    // A manifest is a few hundred bytes; a larger answer is refused before it is read, let alone parsed.
    request.maxAnswerBytes = UpdateService::kMaxManifestBytes;
    const http::HttpResult result = co_await client->send(std::move(request));
    // An error of kind Status is let through, so that the test below can report the number.
    if (result.error && result.error->kind != http::HttpError::Kind::Status)
        throw ManifestError(QStringLiteral("version.json could not be fetched: %1")
                                .arg(result.error->description)
                                .toStdString());
    if (result.response.status != 200)
        throw ManifestError(
            QStringLiteral("version.json returned %1").arg(result.response.status).toStdString());
    co_return RemoteVersionInfo::fromJson(json::parse(result.response.body));
}

// The manifest, or none for any failure: an unreadable manifest counts as a missing one. The reason goes
// to the debug log only.
QCoro::Task<std::optional<RemoteVersionInfo>> fetchRemoteOrNull(Clock& clock, QUrl url)
{
    try {
        // Awaited inside the try block, so that whatever fetchRemote throws, even after a wait, is
        // rethrown here and caught.
        RemoteVersionInfo manifest = co_await fetchRemote(clock, url);
        co_return manifest;
    } catch (const std::exception& e) {
        qDebug().noquote() << QStringLiteral("[update] %1").arg(QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
}

// The build number decides only between equal versions. Local 1.4.0 build 12 is outdated against
// 1.4.0 build 15, but local 1.5.0 build 3 is not.
bool isOutdated(const RemoteVersionInfo& published, const ProgramVersion& local)
{
    const int byVersion = compareVersions(published.version, local.version);
    return byVersion > 0 || (byVersion == 0 && local.buildNumberValue() < published.windowsBuildNumber);
}

// The test manifest only when it is strictly newer than the stable one; ties go to the stable release.
const RemoteVersionInfo& pickNewest(const RemoteVersionInfo& stable, const RemoteVersionInfo& test)
{
    // The result refers to one of the two arguments, so the caller must keep both alive or copy
    // it, as check() does.
    const int byVersion = compareVersions(test.version, stable.version);
    if (byVersion > 0 || (byVersion == 0 && test.windowsBuildNumber > stable.windowsBuildNumber))
        return test;
    return stable;
}

} // namespace

UpdateService& UpdateService::instance()
{
    // Lives until the process ends, like the timer it owns.
    static UpdateService* const service = new UpdateService();
    return *service;
}

UpdateService::UpdateService(QObject* parent)
    : UpdateService(Options(), parent)
{
}

// clock_ is taken from options_, not from the moved-from parameter. This works because the class
// declares options_ before clock_, and members are initialised in that order.
UpdateService::UpdateService(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , clock_(options_.clock ? options_.clock : &Clock::system())
{
    // Gaps are filled once here, because check() and performUpdate() use these options without
    // testing them again.
    if (!options_.platform)
        options_.platform = InstallerPlatform::forThisSystem();
    if (options_.tempFolder.isEmpty())
        options_.tempFolder = QDir::tempPath();
    if (options_.publisher.isEmpty())
        options_.publisher = QString::fromUtf8(
            build::kInstallerPublisher.data(), qsizetype(build::kInstallerPublisher.size()));
}

// Defined here because the header only forward-declares ClockTimer, and destroying timer_ needs
// the complete type.
UpdateService::~UpdateService() = default;

ProgramVersion UpdateService::programVersion() const
{
    return options_.programVersion ? options_.programVersion() : ProgramVersion::ofThisBuild();
}

QCoro::Task<void> UpdateService::init(KeyValueStore* store)
{
    // config_ doubles as the mark of a started service. It is set before the first wait, so a
    // second call made during the first check returns at once.
    if (config_)
        co_return;
    config_ = options_.config;
    store_ = store;

    bool enabled = false;
    if (store_) {
        try {
            // A key that was never stored reads as off, and a failed read leaves the value off
            // too.
            enabled = store_->getBool(QString::fromLatin1(kTestBuildsKey)).value_or(false);
        } catch (const std::exception& e) {
            qDebug().noquote() << "[update] could not read the test-build opt-in:" << e.what();
        }
    }
    // Must come before the check, which reads this flag to decide whether to fetch the test
    // manifest.
    setTestBuildsEnabledValue(enabled);

    QPointer<UpdateService> self(this);
    co_await check();
    if (!self)
        co_return;
    // Created only after the first check has ended, so the four hours count from then and not from
    // the call of init().
    timer_ = clock_->createTimer();
    connect(timer_.get(), &ClockTimer::timeout, this, &UpdateService::startCheck);
    timer_->start(kCheckInterval, /*repeating=*/true);
}

QCoro::Task<void> UpdateService::setTestBuildsEnabled(bool enabled)
{
    // Changed before storing, so listeners and the check below see the new value, and the choice
    // holds for this run even if storing it fails.
    setTestBuildsEnabledValue(enabled);
    if (store_) {
        try {
            store_->set(QString::fromLatin1(kTestBuildsKey), enabled);
        } catch (const std::exception& e) {
            qDebug().noquote() << "[update] could not store the test-build opt-in:" << e.what();
        }
    }
    co_await check();
}

// The lambda takes the pointer as a parameter, not as a capture: parameters are copied into the
// coroutine's frame, while captures would die with the temporary lambda at the first wait.
void UpdateService::startCheck()
{
    // check() catches everything itself, so nothing is lost by not awaiting it.
    [](QPointer<UpdateService> self) -> QCoro::Task<void> {
        if (self)
            co_await self->check();
    }(this);
}

QCoro::Task<void> UpdateService::check()
{
    QPointer<UpdateService> self(this);
    if (!config_)
        co_return;
    // The copy lives in the coroutine's frame, so the fetches do not depend on a member of a
    // service that may be destroyed meanwhile. The clock is only referred to and must outlive the
    // check.
    const UpdateConfig config = *config_;
    Clock& clock = *clock_;
    try {
        // Addresses as named locals: g++ 12 mishandles temporaries inside a co_await expression.
        const QUrl stableUrl = config.versionJsonUrl();
        const QUrl testUrl = config.testVersionJsonUrl();
        const std::optional<RemoteVersionInfo> stable = co_await fetchRemoteOrNull(clock, stableUrl);
        if (!self)
            co_return;
        std::optional<RemoteVersionInfo> test;
        // Read after the first wait, so an opt-in changed while the stable manifest was loading
        // already counts here.
        if (testBuildsEnabled_) {
            test = co_await fetchRemoteOrNull(clock, testUrl);
            if (!self)
                co_return;
        }
        // With neither manifest read, the results of the last successful check stay in place.
        if (!stable && !test)
            co_return;

        const ProgramVersion local = programVersion();
        if (stable) {
            // Local 1.4.0 build 21 against stable 1.4.0 build 20 counts as a test build; with
            // differing versions the flag is false.
            setRunningTestBuild(compareVersions(local.version, stable->version) == 0
                && local.buildNumberValue() > stable->windowsBuildNumber);
        } else {
            // Without a stable manifest there is nothing to compare with, so a readable test
            // manifest for an opted-in user decides.
            setRunningTestBuild(testBuildsEnabled_ && test.has_value());
        }

        const RemoteVersionInfo pick
            = stable && test ? pickNewest(*stable, *test) : (stable ? *stable : *test);
        // Stored before the status changes, so a listener to statusChanged already finds the
        // matching release in latest().
        latest_ = pick;

        // Only a Windows installer is ever published for the desktop, so elsewhere nothing is offered.
        const bool outdated = options_.platform->canRunInstallers() && isOutdated(pick, local);
        setStatus(outdated ? UpdateStatus::windowsUpdate : UpdateStatus::upToDate);
        // Tied to outdated, so an update is never forced where none is offered. With a minimum
        // build of 15, an outdated build 12 is forced and an outdated build 15 is not.
        setForced(outdated && local.buildNumberValue() < pick.minWindowsBuild);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[update] check failed:" << e.what();
    }
}

QCoro::Task<void> UpdateService::performUpdate()
{
    QPointer<UpdateService> self(this);
    // Clearing the old error first also means that the same failure is signalled again, since
    // setError ignores an equal text.
    setError(std::nullopt);
    if (!config_ || !latest_) {
        setError(QStringLiteral("No release information is loaded yet — please try again in a moment."));
        co_return;
    }
    if (status_ == UpdateStatus::upToDate)
        co_return;
    // A copy, because a check that runs during the download may replace latest_.
    const RemoteVersionInfo release = *latest_;
    if (release.windowsInstallerUrl.isEmpty()) {
        setError(QStringLiteral("This release has no Windows installer URL set."));
        co_return;
    }

    // Each attempt has its own flag, shared with the download; cancel_ only lets cancelUpdate()
    // reach the latest one.
    const auto cancel = std::make_shared<std::atomic_bool>(false);
    cancel_ = cancel;
    DownloadEnvironment environment { clock_, options_.platform.get(), options_.tempFolder,
        options_.allowLoopbackHttp, cancel, options_.publisher };
    // The platform is shared so that it outlives a service destroyed while the download runs.
    const std::shared_ptr<InstallerPlatform> platform = options_.platform;
    InstallerDownload download { QUrl(release.windowsInstallerUrl.trimmed()), config_->installerFileName(),
        release.windowsInstallerSha256, release.windowsInstallerSize };

    // The download may still report progress after the service is gone, hence the test of the
    // pointer on each call.
    const std::function<void(double)> onProgress = [self](double fraction) {
        if (self)
            self->setProgress(fraction);
    };

    // The outcome is kept in locals until the service is known to be alive; the handlers must not
    // touch members.
    std::optional<QString> failure;
    bool cancelled = false;
    setProgress(0.0);
    try {
        co_await launchInstallerAndExit(environment, std::move(download), onProgress);
    } catch (const InstallerCancelled&) {
        cancelled = true;
    } catch (const InstallerError& e) {
        failure = QStringLiteral("Exception: ") + e.message();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    // If another attempt has started meanwhile, cancel_ holds that attempt's flag and must be left
    // to it.
    if (cancel_ == cancel)
        cancel_.reset();
    if (cancelled) {
        setProgress(std::nullopt);
        co_return;
    }
    // After a successful start the program is ending; the last percentage stays on screen until then.
    if (failure) {
        setProgress(std::nullopt);
        // An InstallerError with the message "x" is shown as "Update failed: Exception: x".
        setError(QStringLiteral("Update failed: ") + *failure);
    }
}

// Only raises the flag. The progress is cleared by performUpdate() once the download has stopped
// with InstallerCancelled.
void UpdateService::cancelUpdate()
{
    if (cancel_)
        cancel_->store(true);
}

// Like the setters below, it emits only on a real change and stores the value first, so a listener
// that calls the getter reads the new one.
void UpdateService::setStatus(UpdateStatus status)
{
    if (status_ == status)
        return;
    status_ = status;
    emit statusChanged();
}

void UpdateService::setForced(bool forced)
{
    if (forced_ == forced)
        return;
    forced_ = forced;
    emit forcedChanged();
}

void UpdateService::setProgress(std::optional<double> progress)
{
    // None and 0.0 are different values here, so the start of a download is signalled even before
    // any bytes arrive.
    if (progress_ == progress)
        return;
    progress_ = progress;
    emit progressChanged();
}

void UpdateService::setError(std::optional<QString> error)
{
    if (error_ == error)
        return;
    error_ = std::move(error);
    emit errorChanged();
}

void UpdateService::setTestBuildsEnabledValue(bool enabled)
{
    if (testBuildsEnabled_ == enabled)
        return;
    testBuildsEnabled_ = enabled;
    emit testBuildsEnabledChanged();
}

void UpdateService::setRunningTestBuild(bool running)
{
    if (runningTestBuild_ == running)
        return;
    runningTestBuild_ = running;
    emit runningTestBuildChanged();
}

} // namespace corvalis::update

#include "moc_update_service.cpp"
