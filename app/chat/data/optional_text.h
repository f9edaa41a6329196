#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace corvalis {

// An optional text in the room of one QString (std::optional<QString> takes a third more): absent is the
// null string. A present text is never null, an empty one is held as the empty non-null string, so absent
// and empty stay apart exactly as they do in std::optional. A long session keeps every donation record,
// each with a dozen of these, so their size is the session's memory.
//
// It reads like std::optional<QString> and converts to and from it; the text itself is only read through
// it, since a QString changed in place (clear()) could become null and so absent.
class OptionalText {
public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) { }
    OptionalText(const QString& text)
        : text_(present(text))
    {
    }
    OptionalText(QString&& text)
        : text_(present(std::move(text)))
    {
    }
    OptionalText(const std::optional<QString>& text)
        : text_(text ? present(*text) : QString())
    {
    }
    OptionalText(std::optional<QString>&& text)
        : text_(text ? present(std::move(*text)) : QString())
    {
    }

    operator std::optional<QString>() const
    {
        return has_value() ? std::optional<QString>(text_) : std::nullopt;
    }

    bool has_value() const { return !text_.isNull(); }
    explicit operator bool() const { return has_value(); }
    const QString& operator*() const { return text_; }
    const QString* operator->() const { return &text_; }
    const QString& value() const
    {
        if (!has_value())
            throw std::bad_optional_access();
        return text_;
    }
    QString value_or(const QString& fallback) const { return has_value() ? text_ : fallback; }
    void reset() { text_ = QString(); }

    friend bool operator==(const OptionalText& a, const OptionalText& b)
    {
        return a.has_value() == b.has_value() && a.text_ == b.text_;
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(const OptionalText& a, const QString& b) { return a.has_value() && a.text_ == b; }
    friend bool operator==(const OptionalText& a, const std::optional<QString>& b)
    {
        return b ? a == *b : !a.has_value();
    }

private:
    static QString present(QString text)
    {
        if (text.isNull())
            return QString::fromLatin1("", 0);
        return text;
    }

    QString text_;
};

} // namespace corvalis

// One QString: moved by memmove when a list makes room, as QString is.
Q_DECLARE_TYPEINFO(corvalis::OptionalText, Q_RELOCATABLE_TYPE);
