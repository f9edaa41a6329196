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
    layout_ = std::make_shared<QTextLayout>(placedText(text_), deviceFont);
    QTextOption option;
    option.setTextDirection(direction);
    option.setAlignment(Qt::AlignLeft);
    layout_->setTextOption(option);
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

    const bool clip = !box.contains(bounds);
    if (clip) {
        painter.save();
        painter.setClipRect(box, Qt::IntersectClip);
    }
    for (int i = 0; i < layout_->lineCount(); ++i) {
        const QTextLine line = layout_->lineAt(i);
        const qreal advance = line.horizontalAdvance();
        qreal x = 0;
        if (alignment_ & Qt::AlignRight)
            x = box.width() - advance;
        else if (alignment_ & Qt::AlignHCenter)
            x = (box.width() - advance) / 2;
        line.draw(&painter, QPointF(box.x() + x, box.y() + yoff));
    }
    if (clip)
        painter.restore();
}

qsizetype TextRun::approximateBytes() const
{
    qsizetype bytes = qsizetype(sizeof(TextRun)) + text_.capacity() * 2;
    if (layout_)
        bytes += qsizetype(sizeof(QTextLayout)) + 512 + text_.size() * 48;
    return bytes;
}

} // namespace corvalis
