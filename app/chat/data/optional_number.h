#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>
#include <optional>

namespace corvalis {

// An optional count or amount in the room of the number alone (std::optional takes twice that): absent is
// one value no count, tier, month or amount ever is, the least 64-bit integer or a NaN. That value given as
// present reads as absent; JSON cannot write a NaN, and a count that low is no count. A long session keeps
// every donation record, each with five of these, so their size is the session's memory.
//
// It reads like std::optional and converts to and from it.
template <typename T> class OptionalNumber {
    static_assert(std::is_same_v<T, qint64> || std::is_same_v<T, double>);

public:
    OptionalNumber() = default;
    OptionalNumber(std::nullopt_t) { }
    OptionalNumber(T value)
        : value_(value)
    {
    }
    OptionalNumber(const std::optional<T>& value)
        : value_(value ? *value : absent())
    {
    }

    operator std::optional<T>() const { return has_value() ? std::optional<T>(value_) : std::nullopt; }

    bool has_value() const
    {
        if constexpr (std::is_same_v<T, double>)
            return !std::isnan(value_);
        else
            return value_ != absent();
    }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return value_; }
    const T& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return value_;
    }
    T value_or(T fallback) const { return has_value() ? value_ : fallback; }
    void reset() { value_ = absent(); }

    friend bool operator==(const OptionalNumber& a, const OptionalNumber& b)
    {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend bool operator==(const OptionalNumber& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalNumber& a, T b) { return a.has_value() && a.value_ == b; }
    friend bool operator==(const OptionalNumber& a, const std::optional<T>& b)
    {
        return a == OptionalNumber(b);
    }

private:
    static constexpr T absent()
    {
        if constexpr (std::is_same_v<T, double>)
            return std::numeric_limits<double>::quiet_NaN();
        else
            return std::numeric_limits<qint64>::min();
    }

    T value_ = absent();
};

} // namespace corvalis
