#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace corvalis {

// The text field of the composer and the reply sheet: an outlined field that grows with its text between a
// smallest and a largest number of lines (scrolling beyond), holds at most a number of characters (typing
// or pasting beyond them is cut off) and sends on Enter; Shift+Enter starts a new line.
class ChatTextField : public QPlainTextEdit {
    Q_OBJECT
public:
    ChatTextField(int minLines, int maxLines, int maxCharacters, QWidget* parent = nullptr);

    // Puts the text (cut to the limit) in the field with the cursor after its last character.
    void setText(const QString& text);
    QString text() const { return toPlainText(); }
    int maxCharacters() const { return maxCharacters_; }
    int lineCount() const;

    // The characters a person sees (grapheme clusters) of `text`, at most `limit`.
    static QString cut(const QString& text, int limit);
    static int characterCount(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void enforceLimit();
    void fitHeight();
    int heightForLines(int lines) const;

    int minLines_;
    int maxLines_;
    int maxCharacters_;
    bool enforcing_ = false;
};

} // namespace corvalis
