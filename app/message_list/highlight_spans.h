#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvalis {

// One piece of a text to draw: `text` is the text as written from `start` for `length` UTF-16 units.
struct HighlightSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool highlighted = false;
    QString text;

    bool operator==(const HighlightSpan&) const = default;
};

// The pieces that draw `text` with every occurrence of a term highlighted.
//
// Terms are trimmed and lower-cased; blank ones are dropped. Matching compares lower-cased forms, but the
// pieces are always cut from the text as written, at positions of the text as written: a capital that
// lower-cases to two characters ("İ") never shifts a cut, and a match that would end or start inside such a
// character, or inside a user-perceived character (an emoji sequence, a letter with its accents), is no
// match. Occurrences that overlap or touch make one highlighted piece, so the longest term always wins.
// Without terms, or for an empty text, the result is one plain piece holding the whole text.
QList<HighlightSpan> highlightSpans(const QString& text, const QStringList& terms);

} // namespace corvalis
