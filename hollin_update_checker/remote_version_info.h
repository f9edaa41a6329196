#pragma once

#include "platform/json/json_fwd.h"

#include <QString>

#include <optional>

namespace corvalis::update {

// One published release manifest (version.json).
//
// Every key the format knows is type-tested, also those this program does not use: a key present with
// another JSON type makes the whole manifest unreadable (FormatError), and the caller then treats it as
// missing. Unknown keys are ignored. Numbers are taken as integers, truncated towards zero.
struct RemoteVersionInfo {
    QString version; // "version", else "androidVersion" when that is missing or empty; may be empty
    qint64 windowsBuildNumber = 0;
    QString windowsInstallerUrl; // may be empty
    qint64 minWindowsBuild = 0;
    QString apkUrl; // read for completeness; the desktop program does not use it
    // The installer's SHA-256 as hex text, when the release publishes one. Other readers of the format
    // ignore this key.
    std::optional<QString> windowsInstallerSha256;
    // The installer's size in bytes, when the release publishes one (a whole number above 0); other readers
    // of the format ignore this key too.
    std::optional<qint64> windowsInstallerSize;

    // Throws FormatError for a body that is not an object, a key of the wrong type, or an installer size
    // that is not a whole number of bytes.
    static RemoteVersionInfo fromJson(const Json& json);
};

} // namespace corvalis::update
