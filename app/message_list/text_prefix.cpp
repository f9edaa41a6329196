#include "app/message_list/text_prefix.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace corvalis {

qsizetype wholeCharacterPrefix(const QString& text, qsizetype limit)
{
    if (limit >= text.size())
        return text.size();
    if (limit <= 0)
        return 0;
    // Longer than any character a text holds but a joined emoji with many parts.
    constexpr qsizetype kWindow = 64;
    const qsizetype from = std::max<qsizetype>(0, limit - kWindow);
    const QString window = text.mid(from, std::min(text.size(), limit + kWindow) - from);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, window);
    graphemes.setPosition(limit - from);
    if (graphemes.isAtBoundary())
        return limit;
    const qsizetype before = graphemes.toPreviousBoundary();
    return before > 0 ? from + before : limit;
}

} // namespace corvalis
