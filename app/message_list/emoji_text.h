#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringView>
#include <QTextLayout>

#include <memory>

class QPainter;

namespace corvalis {

// An emoji of a text: its UTF-16 units [start, start + length).
struct EmojiSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const EmojiSpan&) const = default;
};

// Every emoji a text shows as a picture, in order, each sequence whole: a character of emoji presentation
// (by default, or asked for with U+FE0F) with its skin tone and tags, characters joined by U+200D, flags
// (pairs of regional indicators) and keycaps. A character of text presentation by default (© ™ ❤ without
// U+FE0F), or asked to look like text (U+FE0E), stays text.
QList<EmojiSpan> emojiSpans(QStringView text);

// A text's emoji, drawn from the colour emoji font over a layout of the text's other characters.
//
// Qt 6.4 draws an emoji the text font has itself (DejaVu's 😀 ❤) as that font's black outline, and decodes
// a colour emoji's picture again each time shaping asks its advance. Here every emoji sequence is laid out
// as a stand-in of the same length in UTF-16 units (its first character in the text font alone, drawn
// unseen, then grapheme joiners), widened to the emoji's advance in the colour font: cursor positions, line
// breaks and hit tests fall where they fall in the text itself, and the emoji are drawn on top in colour
// from EmojiPictures. A layout of a text without emoji is the text itself.
class EmojiRuns {
public:
    struct Emoji {
        qsizetype start = 0;
        qsizetype length = 0;
        QString sequence;
        qreal advance = 0;
        // The left end of its baseline in the layout, once placed; not placed when not laid out.
        QPointF baseline;
        bool placed = false;
    };

    EmojiRuns() = default;
    // The emoji of `text` as the layout of `font` shows them.
    EmojiRuns(const QString& text, const QFont& font);

    bool isEmpty() const { return emoji_.isEmpty(); }
    const QList<Emoji>& emoji() const { return emoji_; }
    const QFont& font() const { return font_; }

    // What the layout is made of: `text` with every emoji's stand-in, and the ranges that draw the stand-ins
    // unseen at the emoji's advance (to add after any ranges of the caller's own).
    QString layoutText(const QString& text) const;
    QList<QTextLayout::FormatRange> formats() const;
    // Finds where each emoji landed once the layout's lines are made; emoji at or after `shownEnd` are not
    // shown.
    void place(const QTextLayout& layout, qsizetype shownEnd);
    // Draws the placed emoji over a layout drawn at `origin`.
    void draw(QPainter& painter, QPointF origin) const;
    // A selection's format ranges, cut around the emoji so that the selection's text colour never shows
    // their stand-ins (the emoji are drawn over it).
    QList<QTextLayout::FormatRange> selection(int start, int length, const QTextCharFormat& format) const;

    qsizetype approximateBytes() const;

private:
    QFont font_;
    QList<Emoji> emoji_;
    QList<QTextLayout::FormatRange> formats_;
};

// A one-line text's advance, and the text cut with an ellipsis at its end to fit `width`, measured as a
// layout with EmojiRuns draws it; a text without emoji is measured by `metrics` as before. (QFontMetrics
// would measure an emoji in the text font when that has it, and decode the colour font's picture otherwise.)
int emojiTextAdvance(const QFontMetrics& metrics, const QFont& font, const QString& text);
QString emojiElidedText(const QFontMetrics& metrics, const QFont& font, const QString& text, int width);

// The session's emoji pictures, shared by every list: each sequence is shaped from the colour emoji font
// once per size (its advance and glyphs), and drawn once per size and device pixel ratio. Bounded by bytes,
// the least recently used dropped first.
class EmojiPictures {
public:
    static constexpr qsizetype kDefaultBudget = 4 * 1024 * 1024;
    // Sequences shaped (each one decodes its picture) kept at most.
    static constexpr qsizetype kMaxShaped = 4096;

    static EmojiPictures& instance();
    // Whether the colour emoji font is there at all; without it texts are laid out and drawn as they are.
    static bool available();

    // The advance of `sequence` drawn at the size of `textFont`.
    qreal advance(const QString& sequence, const QFont& textFont);
    // Draws `sequence` with the left end of its baseline at `baseline`.
    void draw(QPainter& painter, QPointF baseline, const QString& sequence, const QFont& textFont);

    qsizetype pictureCount() const;
    qsizetype pictureBytes() const;
    qsizetype budget() const;
    void setBudget(qsizetype bytes);
    // How often a sequence was shaped from the colour font, and a picture drawn: what decodes pictures.
    quint64 shapings() const { return shapings_; }
    quint64 drawings() const { return drawings_; }
    void clear();

private:
    EmojiPictures();
    ~EmojiPictures();
    struct Private;
    std::unique_ptr<Private> d;
    quint64 shapings_ = 0;
    quint64 drawings_ = 0;
};

} // namespace corvalis
