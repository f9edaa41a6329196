#pragma once

#include <QString>

namespace corvalis::update {

// The running program's version and build number as texts, e.g. "1.4.2" and "57".
struct ProgramVersion {
    QString version;
    QString buildNumber;

    // The values compiled into this build (the application object's version may not be set).
    static ProgramVersion ofThisBuild();

    // The build number as a whole number; 0 when it does not parse.
    qint64 buildNumberValue() const;
};

} // namespace corvalis::update
