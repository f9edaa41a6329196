/*
 * A plain text editor that limits its content and sets its own height. Each edit arrives through
 * textChanged, which first cuts the text and then measures the wrapped lines to choose a height. A
 * resize runs the measuring again, because wrapping depends on the width. Both size hints use the
 * same line-to-pixel formula, so layouts agree with the height set here.
 */
#include "app/features/watch/actions/chat_text_field.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>

namespace corvalis {

ChatTextField::ChatTextField(int minLines, int maxLines, int maxCharacters, QWidget* parent)
    : QPlainTextEdit(parent)
    , minLines_(minLines)
    , maxLines_(std::max(minLines, maxLines))
    , maxCharacters_(maxCharacters)
{
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The limit comes first so that the height is measured on the text that remains.
        enforceLimit();
        fitHeight();
    });
    fitHeight();
}

int ChatTextField::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Walks grapheme boundaries so that an emoji or accented letter made of several code units is
// never split. With limit 3, "abcd" gives boundaries 1, 2, 3 and returns "abc"; text that runs out
// earlier comes back whole.
QString ChatTextField::cut(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype end = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        end = next;
        ++count;
    }
    return text.left(end);
}

void ChatTextField::setText(const QString& text)
{
    setPlainText(cut(text, maxCharacters_));
    moveCursor(QTextCursor::End);
}

void ChatTextField::enforceLimit()
{
    if (enforcing_)
        return;
    const QString text = toPlainText();
    if (characterCount(text) <= maxCharacters_)
        return;
    // setPlainText emits textChanged and so calls this method again; the flag makes that inner
    // call return at once.
    enforcing_ = true;
    // What went past the limit is dropped where it was typed or pasted; the cursor stays there.
    QTextCursor cursor = textCursor();
    // Read before setPlainText, which moves the cursor to the start. The cut takes the end of the
    // text: with limit 5, typing X into "hello" after "he" leaves "heXll" and the cursor at 3.
    const int position = cursor.position();
    const QString kept = cut(text, maxCharacters_);
    setPlainText(kept);
    cursor = textCursor();
    cursor.setPosition(std::min<int>(position, kept.size()));
    setTextCursor(cursor);
    enforcing_ = false;
}

// Counts wrapped lines, not paragraphs: one paragraph on three lines plus a short one make 4. A
// block not laid out yet counts as one.
int ChatTextField::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

// For example, 3 lines at a spacing of 16, a document margin of 4 and frame margins of 1 give 48 +
// 8 + 2 = 58.
int ChatTextField::heightForLines(int lines) const
{
    const QMargins frame = contentsMargins();
    const int margin = int(document()->documentMargin() * 2);
    return fontMetrics().lineSpacing() * lines + margin + frame.top() + frame.bottom();
}

void ChatTextField::fitHeight()
{
    const int lines = std::clamp(lineCount(), minLines_, maxLines_);
    const int height = heightForLines(lines);
    // Setting the height causes a resize event, which calls this again; the comparison ends that
    // loop.
    if (height != this->height())
        setFixedHeight(height);
    setVerticalScrollBarPolicy(lineCount() > maxLines_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    updateGeometry();
}

QSize ChatTextField::sizeHint() const
{
    return { QPlainTextEdit::sizeHint().width(),
        heightForLines(std::clamp(lineCount(), minLines_, maxLines_)) };
}

QSize ChatTextField::minimumSizeHint() const { return { 80, heightForLines(minLines_) }; }

void ChatTextField::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Shift is tested, so Ctrl+Enter submits too. The base class never sees the key, so no
    // line break is inserted, and the signal is sent for an empty field as well.
    if (enter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit submitted();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatTextField::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // Wrapping follows the width, so the number of lines may have changed.
    fitHeight();
}

} // namespace corvalis

#include "moc_chat_text_field.cpp"
