/*
 * Copies the settings fixed at build time into the options, field by field, without checking any
 * of them.
 */
#include "plugins/cloud_api/cloud_core.h"

#include "corvalis/build_settings.h"

namespace corvalis::cloud {

namespace {
// The length is passed explicitly because a string view need not end in a null character.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), qsizetype(value.size())); }
} // namespace

CloudOptions CloudOptions::fromBuildSettings()
{
    CloudOptions options;
    options.apiKey = text(build::kFirebaseApiKey);
    options.appId = text(build::kFirebaseAppId);
    options.messagingSenderId = text(build::kFirebaseMessagingSenderId);
    options.projectId = text(build::kFirebaseProjectId);
    options.authDomain = text(build::kFirebaseAuthDomain);
    options.storageBucket = text(build::kFirebaseStorageBucket);
    return options;
}

} // namespace corvalis::cloud

#include "moc_cloud_core.cpp"
