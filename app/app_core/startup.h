#pragma once

#include "app/app_core/corvalis_app.h"
#include "app/app_core/startup_error_screen.h"
#include "plugins/cloud_api/cloud_core.h"

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace hollin {
class HollinThemeService;
}

namespace corvalis {

class ApiClient;
class ChatRepository;
class Clock;
class DonationRepository;
class DonationStore;
class KeyValueStore;
class PresenceRepository;
class SavedPrefsStore;
class SecureStore;
class SharedCommentsRepository;
class SocialRepository;
class UserDataSyncRepository;
struct ApiClientOptions;

namespace auth {
class GoogleAuth;
}
namespace cloud {
class CloudAuth;
class CloudFirestore;
struct CloudUser;
} // namespace cloud
namespace plugins {
class PluginRegistry;
}

// What start-up needs from outside. The registry, the device store, the credential store and the clock
// must outlive the app.
struct StartupEnvironment {
    plugins::PluginRegistry* registry = nullptr;
    KeyValueStore* deviceStore = nullptr;
    // Or, when deviceStore is null, the device store still being opened elsewhere: start-up takes it once the
    // cloud has been tried, before anything reads it, and the root keeps it.
    QFuture<std::shared_ptr<KeyValueStore>> deviceStoreOpening;
    SecureStore* secureStore = nullptr;
    Clock* clock = nullptr; // the system clock when null
    hollin::HollinThemeService* theme = nullptr; // the process's one when null
    QString
        appSupportFolder; // where the saved chats live; the platform's application-support folder when empty
    cloud::CloudOptions cloudOptions = cloud::CloudOptions::fromBuildSettings();
    // The backend client's options; the build's, with the cloud user's ID token, when empty.
    std::function<ApiClientOptions(cloud::CloudAuth*)> apiOptions;
    // The Google sign-in; the build's, opening pages with the URL launcher, when empty.
    std::function<std::unique_ptr<auth::GoogleAuth>()> googleAuth;
    // Starts the update checker, which start-up does not wait for. Throwing reports a failure to start.
    std::function<void()> startUpdateChecker;
    // Told once the cloud has been tried when a kept sign-in was found: that start reaches the network
    // before its first screen (the user's settings are merged from the cloud), a signed-out one only after.
    std::function<void()> networkNeededSoon;
    // The root application's pages and first location.
    CorvalisApp::Options app;
    // Told the name of each long-lived service as it is built.
    std::function<void(const QString& service)> onServiceBuilt;
};

// The app's whole root inside the host's content area: the services once built, and either the root
// application or the start-up error screen. The services live as long as it does, which is the process.
class AppRoot : public QWidget {
    Q_OBJECT
public:
    explicit AppRoot(QWidget* parent = nullptr);
    ~AppRoot() override;

    CorvalisApp* app() const { return app_; }
    StartupErrorScreen* startupError() const { return error_; }
    // Whether firstScreenShown has been emitted.
    bool hasShownFirstScreen() const { return firstScreenShown_; }

    ApiClient* api() const { return api_.get(); }
    ChatRepository* chatRepository() const { return chatRepository_.get(); }
    SocialRepository* social() const { return social_.get(); }
    PresenceRepository* presence() const { return presence_.get(); }
    SharedCommentsRepository* sharedComments() const { return sharedComments_.get(); }
    DonationRepository* donationRepository() const { return donationRepository_.get(); }
    DonationStore* donations() const { return donations_.get(); }
    UserDataSyncRepository* userDataSync() const { return userDataSync_.get(); }
    SavedPrefsStore* prefs() const { return prefs_.get(); }
    auth::GoogleAuth* googleAuth() const { return googleAuth_.get(); }

    // Things the app must keep as long as its services: the device's stores, made by the entry.
    void keep(std::shared_ptr<void> thing) { kept_.push_back(std::move(thing)); }

signals:
    // The root application or the error screen is in place.
    void started();
    // Once per process: the first real screen is in place and laid out (the error screen, or the root
    // application past its splash, showing the login or the shell).
    void firstScreenShown();

private:
    friend QCoro::Task<void> runStartup(QPointer<AppRoot> root, StartupEnvironment env);
    void show(QWidget* root);
    void markFirstScreen();

    std::vector<std::shared_ptr<void>> kept_;
    std::unique_ptr<ApiClient> api_;
    std::unique_ptr<ChatRepository> chatRepository_;
    std::unique_ptr<SocialRepository> social_;
    std::unique_ptr<PresenceRepository> presence_;
    std::unique_ptr<SharedCommentsRepository> sharedComments_;
    std::unique_ptr<DonationRepository> donationRepository_;
    std::unique_ptr<DonationStore> donations_;
    std::unique_ptr<UserDataSyncRepository> userDataSync_;
    std::unique_ptr<SavedPrefsStore> prefs_;
    std::unique_ptr<auth::GoogleAuth> googleAuth_;
    QPointer<CorvalisApp> app_;
    QPointer<StartupErrorScreen> error_;
    bool firstScreenShown_ = false;
};

// The app's start-up, run once per process: the cloud, the update checker, the look, the services, the
// per-user stores with the listeners that keep them on the signed-in account, and finally the root
// application. A cloud that cannot be brought up shows the start-up error screen instead, and nothing else
// runs until the person asks to retry (start-up then tries the cloud again) or quits; every later step
// that fails only reaches the debug log. Completes when `root` shows the root application.
// Never throws.
QCoro::Task<void> runStartup(QPointer<AppRoot> root, StartupEnvironment env);

// Makes sure the account's social profile exists, without waiting; a failure goes to the debug log.
void ensureSocialProfile(SocialRepository& social, const cloud::CloudUser& user);

} // namespace corvalis
