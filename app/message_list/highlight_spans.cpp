/*
 * Cuts a text into plain and highlighted pieces by searching a lower-cased copy for the prepared
 * terms and carrying each hit back to positions of the text as written. Hits that begin or end
 * inside a character are discarded on the way. The surviving ranges are then sorted and merged,
 * and one sweep emits the pieces in order, so that together they cover the text without gaps or
 * overlaps.
 */
#include "app/message_list/highlight_spans.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <optional>
#include <utility>

namespace corvalis {

namespace {

QStringList preparedTerms(const QStringList& terms)
{
    QStringList prepared;
    for (const QString& term : terms) {
        QString t = term.trimmed().toLower();
        // Compared after trimming and lower-casing, so "Foo" and " foo " count as one term.
        if (!t.isEmpty() && !prepared.contains(t))
            prepared.append(std::move(t));
    }
    std::stable_sort(prepared.begin(), prepared.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return prepared;
}

// The lower-cased text, and for each of its positions where it came from in the text as written.
struct LowerCased {
    QString text;
    // Empty when every character keeps its length, so positions are the same in both texts.
    QList<qsizetype> origin; // size text.size() + 1
    QList<bool> startsCharacter; // size text.size() + 1

    qsizetype originOf(qsizetype position) const { return origin.isEmpty() ? position : origin[position]; }
    bool isCut(qsizetype position) const { return startsCharacter.isEmpty() || startsCharacter[position]; }
};

LowerCased lowerCase(const QString& text)
{
    LowerCased lower { text.toLower(), {}, {} };
    if (lower.text.size() == text.size())
        return lower;
    // Lengths differ, so the copy is rebuilt character by character with its map: "aİb" becomes
    // four units with origins 0, 1, 1, 2 and a closing 3, and the second unit of the "İ" is marked
    // as no place to cut.
    lower.text.clear();
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype width
            = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QString folded = QStringView(text).sliced(i, width).toString().toLower();
        for (qsizetype k = 0; k < folded.size(); ++k) {
            lower.origin.append(i);
            lower.startsCharacter.append(k == 0);
        }
        lower.text += folded;
        i += width;
    }
    // A match's end is exclusive and may lie one past the last unit, so that position needs an
    // entry too.
    lower.origin.append(text.size());
    lower.startsCharacter.append(true);
    return lower;
}

} // namespace

QList<HighlightSpan> highlightSpans(const QString& text, const QStringList& terms)
{
    const QStringList prepared = preparedTerms(terms);
    if (prepared.isEmpty() || text.isEmpty())
        return { HighlightSpan { 0, text.size(), false, text } };

    const LowerCased lower = lowerCase(text);
    std::optional<QTextBoundaryFinder> graphemes;
    auto atGraphemeBoundary = [&](qsizetype position) {
        if (position == 0 || position == text.size())
            return true;
        if (!graphemes)
            graphemes.emplace(QTextBoundaryFinder::Grapheme, text);
        graphemes->setPosition(position);
        return graphemes->isAtBoundary();
    };

    QList<std::pair<qsizetype, qsizetype>> matches; // [start, end) in the text as written
    for (const QString& term : prepared) {
        // Steps on by one unit, not by the term's length, to find overlapping hits: "aa" in "aaa"
        // gives [0, 2) and [1, 3), merged below into [0, 3).
        for (qsizetype at = lower.text.indexOf(term); at >= 0; at = lower.text.indexOf(term, at + 1)) {
            const qsizetype end = at + term.size();
            // The term "i" stops here on "İ": its end falls between the two units that the capital
            // became.
            if (!lower.isCut(at) || !lower.isCut(end))
                continue;
            const qsizetype start = lower.originOf(at);
            const qsizetype stop = lower.originOf(end);
            if (atGraphemeBoundary(start) && atGraphemeBoundary(stop))
                matches.append({ start, stop });
        }
    }
    if (matches.isEmpty())
        return { HighlightSpan { 0, text.size(), false, text } };

    std::sort(matches.begin(), matches.end());
    QList<HighlightSpan> spans;
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < matches.size();) {
        const qsizetype start = matches[i].first;
        qsizetype end = matches[i].second;
        // Sorted by start, a range joins the current one if it starts no later than its end: [0,
        // 2) and [2, 4) become [0, 4).
        for (++i; i < matches.size() && matches[i].first <= end; ++i)
            end = std::max(end, matches[i].second);
        if (start > plainFrom)
            spans.append({ plainFrom, start - plainFrom, false, text.sliced(plainFrom, start - plainFrom) });
        spans.append({ start, end - start, true, text.sliced(start, end - start) });
        plainFrom = end;
    }
    if (plainFrom < text.size())
        spans.append({ plainFrom, text.size() - plainFrom, false, text.sliced(plainFrom) });
    return spans;
}

} // namespace corvalis
