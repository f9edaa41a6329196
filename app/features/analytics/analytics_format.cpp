/*
 * Turns times and numbers into display text and rounds doubles to whole numbers. LocalZone looks
 * up the system's time zone once and reuses it, while the free date functions make a new one for
 * each call, so a loop over many dates is cheaper with one LocalZone kept.
 */
#include "app/features/analytics/analytics_format.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace corvalis::analytics_format {

namespace {

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

LocalZone::LocalZone()
    : zone_(QTimeZone::systemTimeZone())
    , valid_(zone_.isValid())
{
}

QDate LocalZone::dateOf(Timestamp t) const
{
    // If the system zone is not valid, Qt's local time is used instead, here and in startOf, so
    // both agree on where a day begins.
    return (valid_ ? QDateTime::fromMSecsSinceEpoch(t.millis(), zone_)
                   : QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime))
        .date();
}

Timestamp LocalZone::startOf(const QDate& day) const
{
    // Where a clock change skips midnight, this is the first moment of the day that exists, such
    // as 01:00.
    const QDateTime start = valid_ ? day.startOfDay(zone_) : day.startOfDay(Qt::LocalTime);
    return Timestamp::fromMillis(start.toMSecsSinceEpoch(), false);
}

QString LocalZone::isoDate(Timestamp t) const
{
    const QDate date = dateOf(t);
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day());
}

QString LocalZone::listDate(Timestamp t) const
{
    const QDate date = dateOf(t);
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + QString::number(date.year());
}

QString groupedInt(std::optional<qint64> value)
{
    if (!value)
        return QStringLiteral("—");
    const bool negative = *value < 0;
    // Through the unsigned magnitude, so the most negative value has one too.
    quint64 magnitude = negative ? quint64(0) - quint64(*value) : quint64(*value);
    const QString digits = QString::number(magnitude);
    QString out;
    out.reserve(digits.size() + digits.size() / 3 + 1);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the count of digits left is a multiple of three: for
        // 1234567 at i = 1 and i = 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += u',';
        out += digits[i];
    }
    return negative ? u'-' + out : out;
}

qint64 roundHalfAway(double value)
{
    if (std::isnan(value))
        return 0;
    // As a double this literal is 2^63, one more than qint64 holds, so the checks include equality
    // and llround only gets values that fit. It takes 2.5 to 3 and -2.5 to -3.
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return std::llround(value);
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString isoDate(Timestamp t) { return LocalZone().isoDate(t); }

QString listDate(Timestamp t) { return LocalZone().listDate(t); }

QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace corvalis::analytics_format
