#pragma once

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include <optional>
#include <utility>

namespace corvalis {

// An optional text in the room of one pointer (std::optional<QString> takes four times that): absent is no
// text at all, a present one (empty included) is held once in a shared block, so absent and empty stay
// apart exactly as they do in std::optional, and copies of the value share one block. A long session keeps
// every donation record, each with a dozen of these and most of them absent or the same few values, so
// their size is the session's memory.
//
// It reads like std::optional<QString> and converts to and from it. The text cannot be changed in place;
// assigning a new one gives the value a block of its own. Copies may cross threads, as QString's do.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) { }
    OptionalText(const QString& text)
        : d_(new Data(text))
    {
    }
    OptionalText(QString&& text)
        : d_(new Data(std::move(text)))
    {
    }
    OptionalText(const std::optional<QString>& text)
        : d_(text ? new Data(*text) : nullptr)
    {
    }
    OptionalText(std::optional<QString>&& text)
        : d_(text ? new Data(std::move(*text)) : nullptr)
    {
    }

    operator std::optional<QString>() const
    {
        return has_value() ? std::optional<QString>(d_->text) : std::nullopt;
    }

    bool has_value() const { return bool(d_); }
    explicit operator bool() const { return has_value(); }
    // An absent text reads as the null string (std::optional leaves that undefined).
    const QString& operator*() const { return d_ ? d_->text : none(); }
    const QString* operator->() const { return &**this; }
    const QString& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return d_->text;
    }
    QString value_or(const QString& fallback) const { return has_value() ? d_->text : fallback; }
    void reset() { d_.reset(); }
    // The same block, not merely an equal text: a copy of this value.
    bool shares(const OptionalText& other) const { return d_ == other.d_; }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.d_ == b.d_ || (a.d_ && b.d_ && a.d_->text == b.d_->text);
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const QString& b)
    {
        return a.has_value() && a.d_->text == b;
    }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b)
    {
        return b ? a == *b : !a.has_value();
    }

private:
    struct Data : QSharedData {
        explicit Data(QString text)
            : text(std::move(text))
        {
        }
        const QString text;
    };

    static const QString& none()
    {
        static const QString empty;
        return empty;
    }

    QExplicitlySharedDataPointer<Data> d_;
};

} // namespace corvalis

// One shared pointer: moved by memmove when a list makes room, as QString is.
Q_DECLARE_TYPEINFO(corvalis::OptionalText, Q_RELOCATABLE_TYPE);
