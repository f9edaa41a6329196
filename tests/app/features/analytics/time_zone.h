#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace corvalis::testing {

// Runs the enclosing scope in the named time zone and restores the zone the test started with.
class PinnedTimeZone {
public:
    explicit PinnedTimeZone(const char* zone)
        : had_(qEnvironmentVariableIsSet("TZ"))
        , old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~PinnedTimeZone()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }
    PinnedTimeZone(const PinnedTimeZone&) = delete;
    PinnedTimeZone& operator=(const PinnedTimeZone&) = delete;

private:
    bool had_;
    QByteArray old_;
};

} // namespace corvalis::testing
