#pragma once

#include "app/message_list/emoji_text.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace corvalis {

// A short text drawn into a box, shaped once. QPainter::drawText(rect, flags, text) shapes its text anew on
// every call, which is most of what painting a row of names, badges and icons costs; a run keeps the shaped
// line and draws exactly the pixels that call draws, at any place, except that its emoji are drawn in colour
// at the colour font's advance (EmojiRuns).
//
// Only single-line placement is supported: the flags are an alignment (no wrapping, mnemonics or tab
// expansion). A run is shaped for the painter's font and layout direction; draw() shapes it again when the
// painter it meets differs.
class TextRun {
public:
    TextRun() = default;
    TextRun(const QString& text, QSize box, int flags);

    const QString& text() const { return text_; }
    QSize box() const { return box_; }
    int flags() const { return flags_; }

    // Draws the text with the painter's pen as drawText(QRect(topLeft, box), flags, text) would after
    // painter.setFont(font). Leaves the painter's font set to `font`.
    void draw(QPainter& painter, const QFont& font, QPoint topLeft);

    // An estimate of the heap memory the shaped text holds.
    qsizetype approximateBytes() const;

private:
    void shape(const QFont& deviceFont, Qt::LayoutDirection direction);

    QString text_;
    QSize box_;
    int flags_ = 0;
    // What the text was shaped for.
    QFont font_;
    Qt::LayoutDirection direction_ = Qt::LeftToRight;
    bool shaped_ = false;
    // Shared between copies; shaping again replaces it.
    std::shared_ptr<QTextLayout> layout_;
    std::shared_ptr<EmojiRuns> emoji_; // none without emoji
    int alignment_ = 0; // the flags' alignment for the direction
    qreal width_ = 0;
    qreal height_ = 0;
};

} // namespace corvalis
