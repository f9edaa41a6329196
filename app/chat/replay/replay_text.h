#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>
#include <string_view>

namespace corvalis::replay {

// Text rules shared by both replay forms. "White space" is the Unicode White_Space set plus the byte-order
// mark, which a file saved on Windows often starts with; a line that differs only by such marks reads the
// same.
class ReplayText {
public:
    static bool isSpace(char16_t unit);
    static QString trimmed(const QString& text);
    static bool isBlank(QStringView text);

    // The same trimming on UTF-8 bytes, so a line can be trimmed before it is decoded.
    static std::string_view trimmedUtf8(std::string_view utf8);
    static std::string_view trimmedLeftUtf8(std::string_view utf8);

    // The first run of ASCII digits as an integer; none when there is none or it does not fit.
    static std::optional<qint64> firstInt(QStringView text);
    // The trimmed text inside the first pair of parentheses with something between them; none otherwise.
    static std::optional<QString> levelName(QStringView text);
    // An optional sign and ASCII digits that fit 64 bits, nothing else.
    static std::optional<qint64> decimalInteger(QStringView text);
    static std::optional<qint64> decimalInteger(std::string_view text);

    // 64-bit FNV-1a over the UTF-16 code units, each fed low byte first: the same number for the same text
    // on every run and every machine, unlike a seeded hash.
    static quint64 hash(QStringView text);
    // "replay:" + hash(author) + ":" + hash(text) + ":" + offset, for an entry that carries no id.
    static QString syntheticId(QStringView authorName, QStringView text, QStringView offset);
};

} // namespace corvalis::replay
