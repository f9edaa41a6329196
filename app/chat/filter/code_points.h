#pragma once

#include <QChar>
#include <QStringView>

namespace corvalis {

// The code point at `i`, moving `i` past it; a lone surrogate stands for itself. Letter and number tests
// must see whole code points, or a letter outside the Basic Multilingual Plane would count as two
// non-letters.
inline char32_t nextCodePoint(QStringView text, qsizetype& i)
{
    const QChar c = text[i++];
    if (c.isHighSurrogate() && i < text.size() && text[i].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[i++]);
    return c.unicode();
}

} // namespace corvalis
