#pragma once

#include "platform/time/timestamp.h"

#include <QString>

#include <optional>

namespace corvalis::analytics_format {

// Digits in groups of three joined by "," ("1,000,000", "-1,500"); "—" when absent.
QString groupedInt(std::optional<qint64> value);
// The nearest whole number, halves away from zero.
qint64 roundHalfAway(double value);
// Exactly `decimals` digits after the point.
QString fixed(double value, int decimals);
// The local date as year-month-day ("2024-03-05"; the year without leading zeros), for the CSV.
QString isoDate(Timestamp t);
// The local date as day/month/year ("05/03/2024"), as lists show dates.
QString listDate(Timestamp t);

} // namespace corvalis::analytics_format
