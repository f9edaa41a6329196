#pragma once

#include "plugins/cloud_api/cloud_export.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

namespace corvalis::cloud {

inline constexpr auto kCloudCorePluginName = "firebase_core";

// The cloud project's options. The web API key is a secret of the build: never show or log it.
struct CORVALIS_CLOUD_API CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;

    // The options compiled into this build.
    static CloudOptions fromBuildSettings();

    bool operator==(const CloudOptions&) const = default;
};

// The default cloud app. Authentication and the document database work only once it is initialised.
class CORVALIS_CLOUD_API CloudCore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Validates the options, checks that configured local emulators answer, and brings up the other
    // cloud plug-ins; the signed-in user kept from the last run is the current user when this completes.
    // Throws CloudError with a text fit for the start-up error screen. A second call with the same
    // options does nothing; with other options it fails.
    virtual QCoro::Task<void> initializeApp(CloudOptions options) = 0;

    virtual bool isInitialized() const = 0;

    // The options of the initialised app; empty before.
    virtual CloudOptions options() const = 0;
};

} // namespace corvalis::cloud
