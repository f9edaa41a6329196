/*
 * Shapes a short text once into a QTextLayout and replays it wherever a paint asks for it. draw()
 * is the way in: it sets the font, hands two special cases to drawText, and calls shape() when the
 * painter's font or direction is not the one last shaped for. shape() leaves lines, emoji,
 * alignment and measured size in the members; draw() turns them into offsets, a clip and draw
 * calls.
 */
#include "app/message_list/text_run.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLine>
#include <QtMath>

namespace corvalis {

namespace {

// The characters drawText does not draw as they are on one line of a box.
QString placedText(QString text)
{
    // One unit replaces one unit, so positions stay those of the original text: "a\tb\nc" becomes
    // the lines "a b" and "c".
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\t')
            c = u' ';
        else if (c == u'\n')
            c = QChar::LineSeparator;
    }
    return text;
}

} // namespace

TextRun::TextRun(const QString& text, QSize box, int flags)
    : text_(text)
    , box_(box)
    , flags_(flags)
{
}

void TextRun::shape(const QFont& deviceFont, Qt::LayoutDirection direction)
{
    font_ = deviceFont;
    direction_ = direction;
    shaped_ = true;
    alignment_ = int(QStyle::visualAlignment(direction, Qt::Alignment(flags_)));
    const QString placed = placedText(text_);
    emoji_.reset();
    if (auto emoji = std::make_shared<EmojiRuns>(placed, deviceFont); !emoji->isEmpty())
        emoji_ = std::move(emoji);
    layout_ = std::make_shared<QTextLayout>(emoji_ ? emoji_->layoutText(placed) : placed, deviceFont);
    if (emoji_)
        layout_->setFormats(emoji_->formats());
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    layout_->setTextOption(option);
    // Without the cache QTextLayout drops most of its shaping at endLayout(), and drawing would
    // have to redo it.
    layout_->setCacheEnabled(true);

    // Line by line as drawText places them: whole-pixel line tops, the leading between lines, and no line
    // after the one that fills the box.
    const qreal leading = QFontMetricsF(deviceFont).leading();
    qreal height = -leading;
    qreal width = 0;
    layout_->beginLayout();
    for (QTextLine line = layout_->createLine(); line.isValid(); line = layout_->createLine()) {
        line.setLineWidth(0x01000000);
        height += leading;
        height = qCeil(height);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        width = std::max(width, line.naturalTextWidth());
        if (height >= box_.height())
            break;
    }
    layout_->endLayout();
    if (emoji_)
        emoji_->place(*layout_, placed.size());
    width_ = width;
    height_ = height;
}

void TextRun::draw(QPainter& painter, const QFont& font, QPoint topLeft)
{
    painter.setFont(font);
    if (text_.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    // A length variant separator asks drawText to choose among variants, and a right-to-left painter places
    // leading spaces its own way: leave both to drawText.
    if (text_.contains(QChar(0x9c)) || painter.layoutDirection() == Qt::RightToLeft) {
        painter.drawText(QRect(topLeft, box_), flags_, text_);
        return;
    }
    const QFont& deviceFont = painter.font();
    // Compares the font as setFont() resolved it for this painter, not the caller's. Passing this
    // point also means layout_ is set.
    if (!shaped_ || direction_ != painter.layoutDirection() || !(font_ == deviceFont))
        shape(deviceFont, painter.layoutDirection());

    const QRectF box(QRect(topLeft, box_));
    qreal yoff = 0;
    if (alignment_ & Qt::AlignBottom)
        yoff = box.height() - height_;
    else if (alignment_ & Qt::AlignVCenter)
        yoff = (box.height() - height_) / 2;
    qreal xoff = 0;
    if (alignment_ & Qt::AlignRight)
        xoff = box.width() - width_;
    else if (alignment_ & Qt::AlignHCenter)
        xoff = (box.width() - width_) / 2;
    const QRectF bounds(box.x() + xoff, box.y() + yoff, width_, height_);

    // Centred text larger than the box gets a negative offset: 20 high in 16 starts at -2 and
    // sticks out on both sides. Text that fits is spared the save and restore.
    const bool clip = !box.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    // Aligns by the line's own advance, not the widest line's: centred in a box 100 wide, a line
    // of 40 starts at 30.
    auto lineLeft = [&](const QTextLine& line) {
        const qreal advance = line.horizontalAdvance();
        if (alignment_ & Qt::AlignRight)
            return box.width() - advance;
        if (alignment_ & Qt::AlignHCenter)
            return (box.width() - advance) / 2;
        return qreal(0);
    };
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        line.draw(&painter, QPointF(box.x() + lineLeft(line), box.y() + yoff));
    }
    if (emoji_) {
        EmojiPictures& pictures = EmojiPictures::instance();
        for (const EmojiRuns::Emoji& e : emoji_->emoji()) {
            if (!e.placed)
                continue;
            const QTextLine line = layout_->lineForTextPosition(int(e.start));
            pictures.draw(painter, QPointF(box.x() + lineLeft(line), box.y() + yoff) + e.baseline, e.sequence,
                emoji_->font());
        }
    }
    // The font was set before save(), so restoring drops the clip but keeps the font.
    if (clip)
        painter.restore();
}

qsizetype TextRun::approximateBytes() const
{
    // Counts the layout only once a draw has shaped it, and in full for every copy that shares it.
    qsizetype bytes = qsizetype(sizeof(TextRun)) + text_.capacity() * 2;
    if (layout_)
        bytes += qsizetype(sizeof(QTextLayout)) + 512 + text_.size() * 48;
    if (emoji_)
        bytes += qsizetype(sizeof(EmojiRuns)) + emoji_->approximateBytes();
    return bytes;
}

} // namespace corvalis
