#include "app/features/analytics/analytics_format.h"

#include <QDateTime>

#include <cmath>
#include <limits>

namespace corvalis::analytics_format {

namespace {

QDate localDate(Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis(), Qt::LocalTime).date(); }

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

} // namespace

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
    constexpr double limit = 9223372036854775807.0;
    if (value >= limit)
        return std::numeric_limits<qint64>::max();
    if (value <= -limit)
        return std::numeric_limits<qint64>::min();
    return std::llround(value);
}

QString fixed(double value, int decimals) { return QString::number(value, 'f', decimals); }

QString isoDate(Timestamp t)
{
    const QDate date = localDate(t);
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day());
}

QString listDate(Timestamp t)
{
    const QDate date = localDate(t);
    return twoDigits(date.day()) + u'/' + twoDigits(date.month()) + u'/' + QString::number(date.year());
}

} // namespace corvalis::analytics_format
