#include "hollin_update_checker/remote_version_info.h"
#include "platform/json/json.h"

#include <array>
#include <cmath>
#include <cstdint>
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

// A size the download can be held to: a whole number of bytes, at least one, that a count can hold. Any
// other (a fraction, 0, 1e30 read as "no limit") is a damaged manifest.
std::optional<qint64> installerSize(const Json& json)
{
    const Json* size = json::find(json, "windowsInstallerSize");
    if (!size)
        return std::nullopt;
    if (size->is_number_integer() || size->is_number_unsigned()) {
        const qint64 bytes = json::toInt(*size);
        if (bytes >= 1 && !(size->is_number_unsigned() && size->get<std::uint64_t>() > std::uint64_t(bytes)))
            return bytes;
    } else if (size->is_number_float()) {
        const double bytes = size->get<double>();
        if (bytes >= 1 && bytes < 9223372036854775808.0 && std::trunc(bytes) == bytes)
            return qint64(bytes);
    }
    throw json::FormatError(
        "windowsInstallerSize: expected a whole number of bytes, got " + json::dump(*size));
}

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
    info.windowsInstallerSize = installerSize(json);
    return info;
}

} // namespace corvalis::update
