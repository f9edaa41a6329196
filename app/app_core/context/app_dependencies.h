#pragma once

#include <QObject>

class QWidget;

namespace corvalis {

class ApiClient;
class ChatRepository;
class Clock;
class DonationStore;
class KeyValueStore;
class PresenceRepository;
class SavedPrefsStore;
class SharedCommentsRepository;
class SocialRepository;

namespace cloud {
class CloudAuth;
class CloudFirestore;
} // namespace cloud
namespace auth {
class GoogleAuth;
}
namespace plugins {
class UrlLauncher;
class WebViewFactory;
} // namespace plugins

// The seven long-lived services start-up builds, in their order. They belong to the process; the holder
// owns none of them. A service whose feature is not part of this build is null.
struct AppServices {
    ApiClient* api = nullptr;
    ChatRepository* chatRepository = nullptr;
    SavedPrefsStore* prefs = nullptr;
    DonationStore* donations = nullptr;
    SocialRepository* social = nullptr;
    PresenceRepository* presence = nullptr;
    SharedCommentsRepository* sharedComments = nullptr;
};

// The platform's own services that screens use directly: the signed-in cloud identity, the document
// database (for the screens that make their own repository on it), the device-wide settings, the clock,
// the Google sign-in, the URL launcher and the embedded browser views.
struct AppPlatform {
    cloud::CloudAuth* cloudAuth = nullptr;
    cloud::CloudFirestore* firestore = nullptr;
    KeyValueStore* deviceStore = nullptr;
    Clock* clock = nullptr;
    auth::GoogleAuth* googleAuth = nullptr;
    plugins::UrlLauncher* urlLauncher = nullptr;
    plugins::WebViewFactory* webViews = nullptr;
};

// The services as seen from any point below the root application. It never changes, so nothing below it
// ever needs to rebuild because of it; screens follow the services' own change signals instead.
class AppDependencies : public QObject {
    Q_OBJECT
public:
    // Placed on `holder`, which owns it; every widget below the holder (and the
    // sheets and dialogs over the holder's window) finds it.
    AppDependencies(AppServices services, AppPlatform platform, QWidget* holder);

    // The nearest holder above `widget`. Asking where none exists is a programming error: it throws
    // std::logic_error.
    static AppDependencies& of(const QWidget* widget);
    // The same, or null.
    static AppDependencies* find(const QWidget* widget);

    ApiClient* api() const { return services_.api; }
    ChatRepository* chatRepository() const { return services_.chatRepository; }
    SavedPrefsStore* prefs() const { return services_.prefs; }
    DonationStore* donations() const { return services_.donations; }
    SocialRepository* social() const { return services_.social; }
    PresenceRepository* presence() const { return services_.presence; }
    SharedCommentsRepository* sharedComments() const { return services_.sharedComments; }
    const AppServices& services() const { return services_; }
    const AppPlatform& platform() const { return platform_; }

private:
    AppServices services_;
    AppPlatform platform_;
};

} // namespace corvalis
