#include "hollin_update_checker/remote_version_info.h"
#include "platform/json/json.h"

#include <array>
#include <string_view>

namespace corvalis::update {

namespace {

constexpr std::array kTextKeys { std::string_view("version"), std::string_view("androidVersion"),
    std::string_view("windowsInstallerUrl"), std::string_view("apkUrl"), std::string_view("iosAppStoreId"),
    std::string_view("releaseNotes"), std::string_view("windowsInstallerSha256") };
constexpr std::array kNumberKeys { std::string_view("windowsBuildNumber"),
    std::string_view("minWindowsBuild"), std::string_view("webBuildNumber"),
    std::string_view("androidBuildNumber"), std::string_view("minWebBuild"),
    std::string_view("minAndroidBuild"), std::string_view("windowsInstallerSize") };

} // namespace

RemoteVersionInfo RemoteVersionInfo::fromJson(const Json& json)
{
    json::expectObject(json, "version.json");
    // The readers throw on a present value of the wrong type; keys this program does not use are read only
    // for that test.
    for (std::string_view key : kTextKeys)
        (void)json::optString(json, key);
    for (std::string_view key : kNumberKeys)
        (void)json::optInt(json, key);

    RemoteVersionInfo info;
    info.version = json::stringOr(json, "version");
    if (info.version.isEmpty())
        info.version = json::stringOr(json, "androidVersion");
    info.windowsBuildNumber = json::intOr(json, "windowsBuildNumber");
    info.windowsInstallerUrl = json::stringOr(json, "windowsInstallerUrl");
    info.minWindowsBuild = json::intOr(json, "minWindowsBuild");
    info.apkUrl = json::stringOr(json, "apkUrl");
    const QString checksum = json::stringOr(json, "windowsInstallerSha256").trimmed();
    if (!checksum.isEmpty())
        info.windowsInstallerSha256 = checksum;
    const std::optional<qint64> size = json::optInt(json, "windowsInstallerSize");
    if (size && *size > 0)
        info.windowsInstallerSize = size;
    return info;
}

} // namespace corvalis::update
