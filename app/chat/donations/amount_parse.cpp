/*
 * Turns the display text of a paid message into a number and a currency code, each read from the
 * text alone. The number takes three steps: everything but digits and separators is dropped, the
 * last separator is judged to be a decimal mark or not, and the rest is rebuilt in plain form for
 * std::from_chars. The currency comes from a known three-letter code first and from the table of
 * symbols after that.
 */
#include "app/chat/donations/amount_parse.h"

#include <QRegularExpression>
#include <QSet>

#include <charconv>
#include <utility>

namespace corvalis {

namespace {

bool isSeparator(char c) { return c == '.' || c == ','; }

// Digits up to the next separator or the end.
qsizetype digitsAfter(const std::string& s, qsizetype separator)
{
    qsizetype n = 0;
    for (qsizetype i = separator + 1; i < qsizetype(s.size()) && !isSeparator(s[size_t(i)]); ++i)
        ++n;
    return n;
}

const QSet<QString>& knownCodes()
{
    static const QSet<QString> codes { "GBP", "USD", "EUR", "JPY", "AUD", "BRL", "CAD", "CHF", "CNY", "CZK",
        "DKK", "HKD", "HUF", "IDR", "ILS", "INR", "ISK", "KRW", "MXN", "MYR", "NOK", "NZD", "PHP", "PLN",
        "RON", "SEK", "SGD", "THB", "TRY", "ZAR", "AED", "RUB", "UAH" };
    return codes;
}

// Tried in this order; the longer dollar prefixes come before the ones they contain ("CA$" before "A$").
const std::pair<QString, QString> symbols[] = {
    { QStringLiteral("£"), QStringLiteral("GBP") },
    { QStringLiteral("€"), QStringLiteral("EUR") },
    { QStringLiteral("¥"), QStringLiteral("JPY") },
    { QStringLiteral("₹"), QStringLiteral("INR") },
    { QStringLiteral("₩"), QStringLiteral("KRW") },
    { QStringLiteral("₽"), QStringLiteral("RUB") },
    { QStringLiteral("₺"), QStringLiteral("TRY") },
    { QStringLiteral("₪"), QStringLiteral("ILS") },
    { QStringLiteral("₱"), QStringLiteral("PHP") },
    { QStringLiteral("R$"), QStringLiteral("BRL") },
    { QStringLiteral("US$"), QStringLiteral("USD") },
    { QStringLiteral("CA$"), QStringLiteral("CAD") },
    { QStringLiteral("A$"), QStringLiteral("AUD") },
    { QStringLiteral("HK$"), QStringLiteral("HKD") },
    { QStringLiteral("NZ$"), QStringLiteral("NZD") },
    { QStringLiteral("zł"), QStringLiteral("PLN") },
    { QStringLiteral("kr"), QStringLiteral("SEK") },
};

} // namespace

std::optional<double> AmountParse::number(const std::optional<QString>& text)
{
    if (!text)
        return std::nullopt;
    return number(QStringView(*text));
}

std::optional<double> AmountParse::number(QStringView text)
{
    // Symbols, letters and spaces fall away here, so "¥1,500" goes on as "1,500".
    std::string s;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || u == '.' || u == ',')
            s.push_back(char(u));
    }
    if (s.empty())
        return std::nullopt;

    const auto last = s.find_last_of(".,");
    // -1 matches no index, so without a decimal mark every separator below is checked as a
    // grouping mark.
    qsizetype decimalMark = -1;
    if (last != std::string::npos) {
        const char mark = s[last];
        const bool occursOnce = s.find(mark) == last;
        if (occursOnce && digitsAfter(s, qsizetype(last)) != 3)
            decimalMark = qsizetype(last);
    }

    // For "1.234,56" the point is dropped as a grouping mark with 3 digits behind it and the comma
    // becomes the decimal point, which leaves "1234.56".
    std::string plain;
    plain.reserve(s.size());
    for (qsizetype i = 0; i < qsizetype(s.size()); ++i) {
        const char c = s[size_t(i)];
        if (!isSeparator(c)) {
            plain.push_back(c);
        } else if (i == decimalMark) {
            plain.push_back('.');
        } else {
            const qsizetype group = digitsAfter(s, i);
            if (group != 2 && group != 3)
                return std::nullopt;
        }
    }

    double value = 0;
    const char* end = plain.data() + plain.size();
    const auto [ptr, ec] = std::from_chars(plain.data(), end, value, std::chars_format::fixed);
    // A lone separator gives no digits to read and a value out of range sets ec, so both end as
    // nullopt. The check of ptr refuses a number that was read only in part.
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<QString> AmountParse::currency(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;

    static const QRegularExpression threeLetterWord(QStringLiteral("\\b([A-Z]{3})\\b"));
    // Upper case lets "5 usd" match as well. The symbols further down are looked up in the text as
    // written, because "zł" and "kr" stand in the table in lower case.
    const QString upper = trimmed.toString().toUpper();
    const QRegularExpressionMatch match = threeLetterWord.match(upper);
    if (match.hasMatch()) {
        const QString code = match.captured(1);
        if (knownCodes().contains(code))
            return code;
    }

    for (const auto& [symbol, code] : symbols) {
        if (trimmed.contains(symbol))
            return code;
    }
    return std::nullopt;
}

} // namespace corvalis
