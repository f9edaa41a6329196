/*
 * Supplies the running build's version texts from the compiled-in settings and turns the build
 * number into an integer.
 */
#include "hollin_update_checker/program_version.h"

#include "corvalis/build_settings.h"

namespace corvalis::update {

ProgramVersion ProgramVersion::ofThisBuild()
{
    // Lengths are passed explicitly, so the conversion needs no terminating zero.
    return ProgramVersion {
        QString::fromUtf8(build::kVersion.data(), qsizetype(build::kVersion.size())),
        QString::fromUtf8(build::kBuildNumber.data(), qsizetype(build::kBuildNumber.size())),
    };
}

qint64 ProgramVersion::buildNumberValue() const
{
    bool ok = false;
    const qint64 value = buildNumber.trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

} // namespace corvalis::update
