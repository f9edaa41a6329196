#pragma once

namespace corvalis::update {

// What the last successful check found. A desktop build only ever produces these two.
enum class UpdateStatus {
    upToDate, // nothing newer is published (also before the first successful check)
    windowsUpdate, // a newer Windows build is published and its installer can be downloaded
};

} // namespace corvalis::update
