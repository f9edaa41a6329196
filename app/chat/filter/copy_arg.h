#pragma once

#include <concepts>
#include <optional>
#include <utility>

namespace corvalis {

// An argument of a copyWith that tells "not given" (keep the old value) from "given", where given may be
// none (clear the old value). Default-constructed it is not given; std::nullopt clears.
template <typename T> class CopyArg {
public:
    CopyArg() = default;
    CopyArg(std::nullopt_t)
        : given_(true)
    {
    }
    CopyArg(std::optional<T> value)
        : given_(true)
        , value_(std::move(value))
    {
    }
    template <typename U>
    requires std::constructible_from<T, U&&> &&(!std::same_as<std::remove_cvref_t<U>, std::nullopt_t>)&&(
        !std::same_as<std::remove_cvref_t<U>, std::optional<T>>)&&(!std::same_as<std::remove_cvref_t<U>,
                                                                   CopyArg>)CopyArg(U&& value)
        : given_(true)
        , value_(T(std::forward<U>(value)))
    {
    }

    bool given() const { return given_; }
    std::optional<T> applyTo(const std::optional<T>& old) const { return given_ ? value_ : old; }

private:
    bool given_ = false;
    std::optional<T> value_;
};

} // namespace corvalis
