#pragma once

#include "hollin_update_checker/program_version.h"
#include "hollin_update_checker/remote_version_info.h"
#include "hollin_update_checker/update_config.h"
#include "hollin_update_checker/update_status.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace corvalis {
class Clock;
class ClockTimer;
class KeyValueStore;
} // namespace corvalis

namespace corvalis::update {

class InstallerPlatform;

// Finds out whether a newer Windows build is published, whether it is mandatory and whether the running
// build is a test build, and runs the update. It reads the stable manifest (and, for users who opted in,
// the test manifest) once at start and then every four hours, and publishes the outcome as the observable
// values below. Nothing the checker does reaches the user as an error: an unreadable manifest counts as
// missing and the values stay as they were.
//
// Where no Windows installer can run (any other system), manifests are still read so that a test build is
// recognised, but no update is ever offered.
//
// Checks are not serialised: a timer tick or a change of the opt-in may start one while another waits for
// the network, and the one that finishes last decides.
class UpdateService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kCheckInterval { 14'400'000 }; // 4 hours
    static constexpr std::chrono::milliseconds kManifestTimeout { 10'000 };
    static constexpr qint64 kMaxManifestBytes = 1024 * 1024;
    static constexpr auto kTestBuildsKey = "hollin_receive_test_builds";

    struct Options {
        UpdateConfig config = UpdateConfig::fromBuildSettings();
        Clock* clock = nullptr; // the system clock when null
        std::function<ProgramVersion()> programVersion = &ProgramVersion::ofThisBuild;
        std::shared_ptr<InstallerPlatform> platform; // the system's when null
        QString tempFolder; // the system's temporary folder when empty
        // Accepts plain http installer addresses on this machine; for tests against a local server.
        bool allowLoopbackHttp = false;
        // Whom an installer must be signed by; the build setting's name when empty.
        QString publisher;
    };

    // The program's one service, made with the default options on first use and kept until the process
    // ends.
    static UpdateService& instance();

    // With the default options.
    explicit UpdateService(QObject* parent = nullptr);
    explicit UpdateService(Options options, QObject* parent = nullptr);
    ~UpdateService() override;

    // Starts the checker: loads the opt-in from `store` (the device's settings store, which must outlive
    // the service; none leaves it off), runs a check and starts the 4-hour timer. Only the first call does
    // anything. Never throws.
    QCoro::Task<void> init(KeyValueStore* store);
    // Changes and stores the opt-in, then checks again. Never throws.
    QCoro::Task<void> setTestBuildsEnabled(bool enabled);
    // Runs the available update: downloads, verifies and opens the installer, then ends the program one
    // second later. Failures end up in error(), never thrown.
    QCoro::Task<void> performUpdate();
    // Stops a download under way: progress() returns to none and no error is shown, so the update can be
    // started again. Does nothing when no download runs.
    void cancelUpdate();

    UpdateStatus status() const { return status_; }
    bool forced() const { return forced_; }
    // Download progress 0..1, none while no download runs.
    std::optional<double> progress() const { return progress_; }
    // The text of the last failed update attempt.
    std::optional<QString> error() const { return error_; }
    bool testBuildsEnabled() const { return testBuildsEnabled_; }
    bool runningTestBuild() const { return runningTestBuild_; }
    // Set by the first init().
    const std::optional<UpdateConfig>& config() const { return config_; }
    // The manifest chosen by the last check that read one.
    const std::optional<RemoteVersionInfo>& latest() const { return latest_; }

    ProgramVersion programVersion() const;

signals:
    void statusChanged();
    void forcedChanged();
    void progressChanged();
    void errorChanged();
    void testBuildsEnabledChanged();
    void runningTestBuildChanged();

private:
    QCoro::Task<void> check();
    void startCheck();

    void setStatus(UpdateStatus status);
    void setForced(bool forced);
    void setProgress(std::optional<double> progress);
    void setError(std::optional<QString> error);
    void setTestBuildsEnabledValue(bool enabled);
    void setRunningTestBuild(bool running);

    Options options_;
    Clock* clock_ = nullptr;
    KeyValueStore* store_ = nullptr;
    std::unique_ptr<ClockTimer> timer_;

    UpdateStatus status_ = UpdateStatus::upToDate;
    bool forced_ = false;
    std::optional<double> progress_;
    std::optional<QString> error_;
    bool testBuildsEnabled_ = false;
    bool runningTestBuild_ = false;
    std::optional<UpdateConfig> config_;
    std::optional<RemoteVersionInfo> latest_;
    // The running download's cancel flag; none while no download runs.
    std::shared_ptr<std::atomic_bool> cancel_;
};

} // namespace corvalis::update
