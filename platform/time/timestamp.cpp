/*
 * Converts between ISO text, QDateTime and microseconds since the epoch. Parsing goes from
 * readIso(), which checks syntax and field ranges, through daysFromCivil() to wall-clock
 * microseconds, from which a named offset or the system zone's offset is subtracted. toIso() runs
 * the other way, adding the local offset first and then splitting the value into day, date and
 * time of day. Divisions that may meet instants before 1970 round down, so that the remainders
 * stay non-negative.
 */
#include "platform/time/timestamp.h"

#include <array>

namespace corvalis {

namespace {

constexpr qint64 microsPerSecond = 1'000'000;
constexpr qint64 microsPerDay = 86'400 * microsPerSecond;

// C++ division truncates towards zero, which would put -1 µs into millisecond 0; here floorDiv(-1,
// 1000) is -1, and floorMod(-1, 1000) is 999.
qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 floorMod(qint64 a, qint64 b) { return a - floorDiv(a, b) * b; }

// Proleptic Gregorian calendar with astronomical year numbering (year 0 exists), as ISO-8601 has it;
// QDate has no year 0, so the arithmetic is done here.
qint64 daysFromCivil(qint64 y, int m, int d)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no later month.
    y -= m <= 2;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    // The 153-based formula gives the days before each month counted from March: 0, 31, 61, 92 and
    // so on.
    const qint64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    // For 1970-01-01 itself, y is 1969, era 4, yoe 369, doy 306 and doe 135080, so the sum is
    // 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

struct Civil {
    qint64 year;
    int month;
    int day;
};

// The inverse of daysFromCivil(), with the same March-based years.
Civil civilFromDays(qint64 z)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460 is the 29 February that ends year
    // 3: (1460 - 1) / 365 gives 3, where a plain division would give 4.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 10 and 11 of the March-based year are January and February, which belong to the next
    // calendar year.
    return { yoe + era * 400 + (m <= 2), m, d };
}

bool isLeapYear(qint64 y) { return floorMod(y, 4) == 0 && (floorMod(y, 100) != 0 || floorMod(y, 400) == 0); }

// The month must be 1 to 12, since it indexes the table.
int daysInMonth(qint64 y, int m)
{
    static constexpr std::array<int, 12> days { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    return m == 2 && isLeapYear(y) ? 29 : days[m - 1];
}

// The system zone's offset from UTC, in seconds, at a UTC instant.
qint64 localOffsetSeconds(qint64 utcMicros)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(floorDiv(utcMicros, 1000), Qt::LocalTime);
    return local.isValid() ? local.offsetFromUtc() : 0;
}

// Gives nullopt instead of wrapping when the result leaves the 64-bit range.
std::optional<qint64> subtractSeconds(qint64 micros, qint64 seconds)
{
    qint64 result = 0;
    if (__builtin_sub_overflow(micros, seconds * microsPerSecond, &result))
        return std::nullopt;
    return result;
}

// Wall-clock microseconds (the local date and time read as if they were UTC) to a UTC instant.
std::optional<qint64> localWallToUtc(qint64 wall)
{
    // The offset depends on the UTC instant being sought, so the first guess takes it as if the
    // wall time were UTC, and the second takes it at that guess. Suppose a zone goes from +1 to +2
    // at 01:00 UTC: wall time 01:30 first gives 23:30 UTC the day before, then the correct 00:30.
    // The skipped 02:30 gives 00:30 and then 01:30, whose offset no longer agrees, so the later
    // one is returned and shows as 03:30.
    const auto first = subtractSeconds(wall, localOffsetSeconds(wall));
    if (!first)
        return std::nullopt;
    const qint64 offset = localOffsetSeconds(*first);
    const auto second = subtractSeconds(wall, offset);
    if (!second)
        return std::nullopt;
    if (localOffsetSeconds(*second) == offset)
        return second;
    // The wall time falls into a gap (clocks went forward): read it with the offset from before the change,
    // the smaller one, which gives the later of the two candidates.
    return std::max(*first, *second);
}

// A cursor over the text. A failed accept(), number() or fraction() leaves the position alone, so
// the caller can try another form.
class IsoReader {
public:
    explicit IsoReader(QStringView text)
        : text_(text)
    {
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    bool accept(QChar c)
    {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    qsizetype digitRun() const
    {
        qsizetype n = 0;
        while (pos_ + n < text_.size() && isDigit(text_[pos_ + n]))
            ++n;
        return n;
    }
    // Exactly `count` digits, or nothing consumed.
    std::optional<qint64> number(qsizetype count)
    {
        if (pos_ + count > text_.size())
            return std::nullopt;
        qint64 value = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const QChar c = text_[pos_ + i];
            if (!isDigit(c))
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        pos_ += count;
        return value;
    }
    // Any number of digits; the first `keep` are read as a fraction scaled to `keep` places.
    std::optional<qint64> fraction(int keep)
    {
        const qsizetype n = digitRun();
        if (n == 0)
            return std::nullopt;
        qint64 value = 0;
        // Short fractions are padded with zeros: with keep 6, "5" gives 500000 and "1234567" gives
        // 123456. The whole run is consumed, so a zone can follow.
        for (int i = 0; i < keep; ++i)
            value = value * 10 + (i < n ? text_[pos_ + i].unicode() - u'0' : 0);
        pos_ += n;
        return value;
    }

private:
    // ASCII digits only, because the values are computed by subtracting '0'.
    static bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

    QStringView text_;
    qsizetype pos_ = 0;
};

struct ParsedIso {
    qint64 year = 0;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    qint64 fractionMicros = 0;
    std::optional<int> offsetSeconds; // set when the text names a zone
};

std::optional<ParsedIso> readIso(QStringView text)
{
    IsoReader in(text);
    ParsedIso p;

    bool negativeYear = false;
    if (in.accept(u'-'))
        negativeYear = true;
    else
        in.accept(u'+');
    // In the basic form the year's digits run straight into month and day.
    const qsizetype run = in.digitRun();
    // A run of 8 digits, "20240301", leaves 4 for the year, and a run of 10 leaves 6. Up to 6
    // digits are a year alone, which a "-" must follow.
    const bool basicDate = run > 6;
    const qsizetype yearDigits = basicDate ? run - 4 : run;
    if (yearDigits < 4 || yearDigits > 6)
        return std::nullopt;
    const auto year = in.number(yearDigits);
    if (!basicDate && !in.accept(u'-'))
        return std::nullopt;
    const auto month = in.number(2);
    if (!month || (!basicDate && !in.accept(u'-')))
        return std::nullopt;
    const auto day = in.number(2);
    if (!year || !day)
        return std::nullopt;
    p.year = negativeYear ? -*year : *year;
    p.month = int(*month);
    p.day = int(*day);
    // The month is checked before daysInMonth() is called with it.
    if (p.month < 1 || p.month > 12 || p.day < 1 || p.day > daysInMonth(p.year, p.month))
        return std::nullopt;

    if (in.atEnd())
        return p;
    if (!in.accept(u'T') && !in.accept(u't') && !in.accept(u' '))
        return std::nullopt;

    const auto hour = in.number(2);
    if (!hour)
        return std::nullopt;
    p.hour = int(*hour);
    // Minutes and seconds are optional; "hh:mm" and "hhmm" both appear in the wild.
    const bool extendedTime = in.peek() == u':';
    // Returns true when the field was read, false when it is absent, and nullopt when it is
    // malformed: after the hour, "12Z" gives false and "12:3" gives nullopt. The first separator
    // settles the style for both fields, so "12:3045" is refused later, when "45" is met where a
    // zone belongs.
    auto optionalField = [&](int& out) -> std::optional<bool> {
        if (extendedTime ? !in.accept(u':') : in.digitRun() == 0)
            return false;
        const auto v = in.number(2);
        if (!v)
            return std::nullopt; // a separator or a lone digit with no field after it
        out = int(*v);
        return true;
    };
    const auto hasMinute = optionalField(p.minute);
    if (!hasMinute)
        return std::nullopt;
    if (*hasMinute) {
        const auto hasSecond = optionalField(p.second);
        if (!hasSecond)
            return std::nullopt;
        if (*hasSecond && (in.accept(u'.') || in.accept(u','))) {
            const auto fraction = in.fraction(6);
            if (!fraction)
                return std::nullopt;
            p.fractionMicros = *fraction;
        }
    }
    if (p.hour > 23 || p.minute > 59 || p.second > 59)
        return std::nullopt;

    if (in.atEnd())
        return p;
    in.accept(u' ');
    if (in.accept(u'Z') || in.accept(u'z')) {
        p.offsetSeconds = 0;
    } else {
        int sign = 0;
        if (in.accept(u'+'))
            sign = 1;
        else if (in.accept(u'-'))
            sign = -1;
        if (sign == 0)
            return std::nullopt;
        const auto offHours = in.number(2);
        if (!offHours || *offHours > 23)
            return std::nullopt;
        qint64 offMinutes = 0;
        if (!in.atEnd()) {
            in.accept(u':');
            const auto m = in.number(2);
            if (!m || *m > 59)
                return std::nullopt;
            offMinutes = *m;
        }
        // The sign covers hours and minutes together: "-0530" gives -(5 * 3600 + 30 * 60) =
        // -19800.
        p.offsetSeconds = int(sign * (*offHours * 3600 + offMinutes * 60));
    }
    if (!in.atEnd())
        return std::nullopt;
    return p;
}

// Expects a value of 0 or more, as a minus sign would end up behind the zeros. Longer values are
// not cut.
QString padded(qint64 value, int width) { return QString::number(value).rightJustified(width, u'0'); }

} // namespace

Timestamp Timestamp::fromMicros(qint64 microsSinceEpoch, bool utc)
{
    return Timestamp(microsSinceEpoch, utc);
}

Timestamp Timestamp::fromMillis(qint64 millisSinceEpoch, bool utc)
{
    return Timestamp(millisSinceEpoch * 1000, utc);
}

Timestamp Timestamp::fromQDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return Timestamp();
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000, dateTime.timeSpec() != Qt::LocalTime);
}

std::optional<Timestamp> Timestamp::parseIso(QStringView text)
{
    const auto p = readIso(text);
    if (!p)
        return std::nullopt;
    // Keeps the arithmetic inside 64-bit microseconds (about 292,000 years either side of 1970).
    const qint64 days = daysFromCivil(p->year, p->month, p->day);
    // Must come before the multiplication: 106,000,000 days are about 9.16e18 µs, against a limit
    // of about 9.22e18, which leaves room for the time of day.
    if (days > 106'000'000 || days < -106'000'000)
        return std::nullopt;
    const qint64 wall = days * microsPerDay + (p->hour * 3600 + p->minute * 60 + p->second) * microsPerSecond
        + p->fractionMicros;
    if (p->offsetSeconds) {
        const auto utc = subtractSeconds(wall, *p->offsetSeconds);
        if (!utc)
            return std::nullopt;
        return Timestamp(*utc, true);
    }
    const auto utc = localWallToUtc(wall);
    if (!utc)
        return std::nullopt;
    return Timestamp(*utc, false);
}

QString Timestamp::toIso() const
{
    qint64 wall = micros_;
    if (!utc_) {
        qint64 shifted = 0;
        // If adding the offset would overflow, the unshifted value is written.
        if (!__builtin_add_overflow(micros_, localOffsetSeconds(micros_) * microsPerSecond, &shifted))
            wall = shifted;
    }
    // Rounding down puts -1 µs into day -1 with 86,399,999,999 µs of that day gone, which reads
    // 1969-12-31T23:59:59.999999.
    const qint64 days = floorDiv(wall, microsPerDay);
    const qint64 inDay = wall - days * microsPerDay;
    const Civil date = civilFromDays(days);
    const qint64 secondsInDay = inDay / microsPerSecond;
    const qint64 subSecond = inDay % microsPerSecond;

    QString out;
    out.reserve(32);
    if (date.year >= 0 && date.year <= 9999)
        out += padded(date.year, 4);
    else
        out += (date.year < 0 ? u'-' : u'+') + padded(date.year < 0 ? -date.year : date.year, 6);
    out += u'-' + padded(date.month, 2) + u'-' + padded(date.day, 2) + u'T' + padded(secondsInDay / 3600, 2)
        + u':' + padded(secondsInDay / 60 % 60, 2) + u':' + padded(secondsInDay % 60, 2) + u'.'
        + padded(subSecond / 1000, 3);
    // The lower three digits need their own padding: 7 µs is written as ".000" followed by "007".
    if (subSecond % 1000 != 0)
        out += padded(subSecond % 1000, 3);
    if (utc_)
        out += u'Z';
    return out;
}

qint64 Timestamp::millis() const { return floorDiv(micros_, 1000); }

QDateTime Timestamp::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millis(), utc_ ? Qt::UTC : Qt::LocalTime);
}

} // namespace corvalis
