/*
 * Splits both versions at the dots and compares the numbers from left to right; the first pair
 * that differs decides.
 */
#include "hollin_update_checker/version_compare.h"

#include <QList>

#include <algorithm>

namespace corvalis::update {

namespace {

QList<qint64> partsOf(QStringView version)
{
    QList<qint64> parts;
    for (QStringView part : version.split(u'.')) {
        bool ok = false;
        // A number too large for 64 bits fails to convert as well and so counts 0.
        const qint64 value = part.trimmed().toLongLong(&ok);
        parts.append(ok ? value : 0);
    }
    return parts;
}

} // namespace

int compareVersions(QStringView a, QStringView b)
{
    const QList<qint64> left = partsOf(a);
    const QList<qint64> right = partsOf(b);
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        // For "1.10" and "1.9.3" the second pair, 10 and 9, already gives 1; the 3 is never looked
        // at.
        const qint64 x = i < left.size() ? left[i] : 0;
        const qint64 y = i < right.size() ? right[i] : 0;
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

} // namespace corvalis::update
