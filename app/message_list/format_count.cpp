#include "app/message_list/format_count.h"

#include <cmath>

namespace corvalis {

QString formatCount(qint64 count)
{
    if (count < 1000)
        return QString::number(count);
    const bool millions = count >= 1'000'000;
    const double value = double(count) / (millions ? 1'000'000.0 : 1000.0);
    const QString suffix = millions ? QStringLiteral("M") : QStringLiteral("K");
    if (value >= 100 || value == std::floor(value))
        return QString::number(std::round(value), 'f', 0) + suffix; // 999,999 gives 1000K
    // Rounded half away from zero to one decimal; the decimal stays even when it is 0 (99,999 is 100.0K).
    const double tenths = std::round(value * 10) / 10;
    return QString::number(tenths, 'f', 1) + suffix;
}

} // namespace corvalis
