#pragma once

#include <QPointF>
#include <QStringView>

class QPainter;
class QTextLayout;

namespace corvalis {

// A row that shows a text of any length lays out only its beginning. Qt's line breaking looks ahead over
// the whole rest of a run without a break opportunity for every line it makes, so the time grows with the
// square of such a run: a row is never handed more text than it can show, nor laid out in more lines.

// The beginning of `text` a row lays out: at most `maxChars` code units, cut between two characters as a
// reader sees them (never inside a surrogate pair or before a combining mark); the whole text when it is
// that short.
QStringView shownPart(QStringView text, qsizetype maxChars);

struct BoundedLines {
    qreal height = 0;
    // Whether the text goes on beyond the lines made: the caller draws an ellipsis at `ellipsisAt` (its
    // baseline, from the layout's origin), in room the last line left for it.
    bool elided = false;
    QPointF ellipsisAt;
};

// Lays out the layout's text in lines of `width`, at most `maxLines` of them, breaking a run without a
// break opportunity anywhere. `cut`: the layout holds only the beginning of the text (shownPart()), so its
// end is no end of the text either.
BoundedLines layOutBounded(QTextLayout& layout, qreal width, int maxLines, bool cut);

// The ellipsis of an elided layout drawn at `origin`, with the painter's pen, in the layout's font.
void drawEllipsis(QPainter& painter, const QTextLayout& layout, const BoundedLines& lines, QPointF origin);

} // namespace corvalis
