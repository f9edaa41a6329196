#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <optional>

namespace corvalis {

inline constexpr qint64 kMicrosPerDay = 86'400LL * 1'000'000;

// An instant in microseconds since the epoch, plus whether it is shown as UTC or local time
// (QDateTime keeps milliseconds only). Equality compares instant and zone; ordering compares instants.
// Local time always means the system time zone as it is when a conversion runs.
class Timestamp {
public:
    Timestamp() = default; // the epoch, UTC

    static Timestamp fromMicros(qint64 microsSinceEpoch, bool utc = true);
    static Timestamp fromMillis(qint64 millisSinceEpoch, bool utc = true);
    // Keeps a local QDateTime local; any other kind (UTC, a fixed offset, a named zone) becomes UTC at the
    // same instant. An invalid QDateTime gives the epoch in UTC.
    static Timestamp fromQDateTime(const QDateTime&);

    // ISO-8601: "2024-03-01T12:00:00Z", "...T12:00:00.123456Z", "+01:00"/"-0530"/"+01" offsets (-> UTC),
    // no zone (-> local wall-clock time, converted with the system time zone), date only "2024-03-01"
    // (local midnight); fractions of 1-6 (more: truncated) digits; "T" or space; the basic forms without
    // "-" and ":" too. Out-of-range fields (month 13, 25:00) make it unparseable; returns nullopt then.
    // A local wall-clock time that a daylight-saving change skips is read with the offset before the change.
    static std::optional<Timestamp> parseIso(QStringView text);

    // Three decimals, six when the microseconds are not zero; "Z" for UTC, no suffix for local.
    // Years outside 0000-9999 are written with a sign and six digits.
    QString toIso() const;

    qint64 micros() const { return micros_; }
    qint64 millis() const; // floor division
    bool isUtc() const { return utc_; }

    Timestamp toUtc() const { return Timestamp(micros_, true); }
    Timestamp toLocal() const { return Timestamp(micros_, false); }
    QDateTime toQDateTime() const; // milliseconds precision (floored)

    Timestamp addMicros(qint64 micros) const { return Timestamp(micros_ + micros, utc_); }
    Timestamp addMillis(qint64 millis) const { return Timestamp(micros_ + millis * 1000, utc_); }

    friend bool operator==(const Timestamp& a, const Timestamp& b)
    {
        return a.micros_ == b.micros_ && a.utc_ == b.utc_;
    }
    friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b)
    {
        return a.micros_ <=> b.micros_;
    }

private:
    Timestamp(qint64 micros, bool utc)
        : micros_(micros)
        , utc_(utc)
    {
    }

    qint64 micros_ = 0;
    bool utc_ = true;
};

} // namespace corvalis
