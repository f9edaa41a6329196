#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace corvalis {

// Reads the amount and currency out of a paid message's display text ("£5.00", "1.234,56 €", "¥1,500").
// Text that cannot be read gives nullopt, never an error.
class AmountParse {
public:
    // The amount as a number. Both "." and "," occur as decimal and as grouping marks, so the role of each
    // is decided from where it stands:
    //  - a separator character that occurs more than once, or that is followed by exactly three digits, is
    //    a grouping mark ("1,500" is 1500 and "1.234.567" is 1234567: yen, won and rupee amounts have no
    //    decimals, and reading their grouping comma as a decimal mark would undervalue them a
    //    thousandfold);
    //  - otherwise the final separator is the decimal mark ("1,50" is 1.5, "1.234,56" is 1234.56);
    //  - a grouping mark must be followed by two or three digits (the two covers the Indian "1,23,456"),
    //    so text like "1.2.3" is not read at all.
    static std::optional<double> number(QStringView text);
    static std::optional<double> number(const QString& text) { return number(QStringView(text)); }
    static std::optional<double> number(const std::optional<QString>& text);

    // The ISO 4217 code: the first three-letter word when it is a known code, else the first known
    // currency symbol. A bare "$" says nothing about which dollar and gives nullopt.
    static std::optional<QString> currency(QStringView text);
};

} // namespace corvalis
