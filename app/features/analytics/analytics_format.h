#pragma once

#include "platform/time/timestamp.h"

#include <QDate>
#include <QFont>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace corvalis::analytics_format {

// The screen's text at a pixel size and weight (the analytics screen sizes its texts in pixels).
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal);

// The system's time zone as it is when made, for converting many times at once: the C library's local-time
// conversion looks at the zone's file again on every call, which dominates a pass over thousands of videos.
class LocalZone {
public:
    LocalZone();

    QDate dateOf(Timestamp t) const;
    // The first instant of the local day (a day whose midnight a clock change skips starts later), local.
    Timestamp startOf(const QDate& day) const;
    // As isoDate() and listDate() below.
    QString isoDate(Timestamp t) const;
    QString listDate(Timestamp t) const;

private:
    QTimeZone zone_;
    bool valid_ = false; // else the C library's local time serves
};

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
