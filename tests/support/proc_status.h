#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// What Linux says of a process in /proc/<pid>/status, for the benchmarks and memory tests that report it.
namespace corvalis::testing {

// The number on a status line: kibibytes for "VmRSS:", "VmHWM:", "RssAnon:", a count for "Threads:". -1
// where the process or the line is not there.
inline qint64 procStatus(const char* key, const QString& pid = QStringLiteral("self"))
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray wanted(key);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return line.mid(wanted.size()).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The resident set in MiB, 0 where it cannot be read.
inline double residentMiB(const QString& pid = QStringLiteral("self"))
{
    return double(std::max<qint64>(0, procStatus("VmRSS:", pid))) / 1024.0;
}

} // namespace corvalis::testing
