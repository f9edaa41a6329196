#include "platform/ui/bounded_text_layout.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <QTextLayout>
#include <algorithm>

namespace corvalis {

namespace {

const QChar kEllipsis(0x2026);

} // namespace

QStringView shownPart(QStringView text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    if (maxChars <= 0)
        return text.left(0);
    // A character as a reader sees it is rarely longer than a few code units (a joined emoji of many parts
    // the longest): the finder sees only a window around the cut, never the whole text before it.
    constexpr qsizetype kWindow = 64;
    const qsizetype from = std::max<qsizetype>(0, maxChars - kWindow);
    const QStringView around = text.sliced(from, std::min(text.size(), maxChars + kWindow) - from);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, around.data(), int(around.size()));
    finder.setPosition(int(maxChars - from));
    const qsizetype before = finder.isAtBoundary() ? maxChars - from : finder.toPreviousBoundary();
    qsizetype cut = before > 0 ? from + before : 0;
    if (cut <= 0) {
        // One character longer than the whole allowance: cut at the code unit, but not inside a pair.
        cut = maxChars;
        if (text[cut - 1].isHighSurrogate())
            --cut;
    }
    return text.left(cut);
}

BoundedLines layOutBounded(QTextLayout& layout, qreal width, int maxLines, bool cut)
{
    BoundedLines out;
    const qsizetype length = layout.text().size();
    QTextOption option = layout.textOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine last;
    int made = 0;
    while (made < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, out.height));
        out.height += line.height();
        last = line;
        ++made;
    }
    if (last.isValid() && (cut || last.textStart() + last.textLength() < length)) {
        // The last line again, narrower by the ellipsis, which stands after it.
        const qreal room = QFontMetricsF(layout.font()).horizontalAdvance(kEllipsis);
        last.setLineWidth(std::max<qreal>(1, width - room));
        out.elided = true;
        out.ellipsisAt = QPointF(last.x() + last.naturalTextWidth(), last.y() + last.ascent());
    }
    layout.endLayout();
    return out;
}

void drawEllipsis(QPainter& painter, const QTextLayout& layout, const BoundedLines& lines, QPointF origin)
{
    if (!lines.elided)
        return;
    painter.save();
    painter.setFont(layout.font());
    painter.drawText(origin + lines.ellipsisAt, QString(kEllipsis));
    painter.restore();
}

} // namespace corvalis
