#include "app/message_list/emoji_text.h"

#include "hollin_design/hollin_themes.h"

#include <QCache>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QHashFunctions>
#include <QPainter>
#include <QTextLine>
#include <QtMath>

#include <algorithm>
#include <iterator>
#include <memory>

namespace corvalis {

namespace {

struct CodePointRange {
    char32_t first;
    char32_t last;
};

// Unicode 15.0's emoji data (emoji-data.txt): Extended_Pictographic and Emoji_Presentation.
constexpr CodePointRange kExtendedPictographic[] = {
    { 0x00A9, 0x00A9 },
    { 0x00AE, 0x00AE },
    { 0x203C, 0x203C },
    { 0x2049, 0x2049 },
    { 0x2122, 0x2122 },
    { 0x2139, 0x2139 },
    { 0x2194, 0x2199 },
    { 0x21A9, 0x21AA },
    { 0x231A, 0x231B },
    { 0x2328, 0x2328 },
    { 0x2388, 0x2388 },
    { 0x23CF, 0x23CF },
    { 0x23E9, 0x23F3 },
    { 0x23F8, 0x23FA },
    { 0x24C2, 0x24C2 },
    { 0x25AA, 0x25AB },
    { 0x25B6, 0x25B6 },
    { 0x25C0, 0x25C0 },
    { 0x25FB, 0x25FE },
    { 0x2600, 0x2605 },
    { 0x2607, 0x2612 },
    { 0x2614, 0x2685 },
    { 0x2690, 0x2705 },
    { 0x2708, 0x2712 },
    { 0x2714, 0x2714 },
    { 0x2716, 0x2716 },
    { 0x271D, 0x271D },
    { 0x2721, 0x2721 },
    { 0x2728, 0x2728 },
    { 0x2733, 0x2734 },
    { 0x2744, 0x2744 },
    { 0x2747, 0x2747 },
    { 0x274C, 0x274C },
    { 0x274E, 0x274E },
    { 0x2753, 0x2755 },
    { 0x2757, 0x2757 },
    { 0x2763, 0x2767 },
    { 0x2795, 0x2797 },
    { 0x27A1, 0x27A1 },
    { 0x27B0, 0x27B0 },
    { 0x27BF, 0x27BF },
    { 0x2934, 0x2935 },
    { 0x2B05, 0x2B07 },
    { 0x2B1B, 0x2B1C },
    { 0x2B50, 0x2B50 },
    { 0x2B55, 0x2B55 },
    { 0x3030, 0x3030 },
    { 0x303D, 0x303D },
    { 0x3297, 0x3297 },
    { 0x3299, 0x3299 },
    { 0x1F000, 0x1F0FF },
    { 0x1F10D, 0x1F10F },
    { 0x1F12F, 0x1F12F },
    { 0x1F16C, 0x1F171 },
    { 0x1F17E, 0x1F17F },
    { 0x1F18E, 0x1F18E },
    { 0x1F191, 0x1F19A },
    { 0x1F1AD, 0x1F1E5 },
    { 0x1F201, 0x1F20F },
    { 0x1F21A, 0x1F21A },
    { 0x1F22F, 0x1F22F },
    { 0x1F232, 0x1F23A },
    { 0x1F23C, 0x1F23F },
    { 0x1F249, 0x1F3FA },
    { 0x1F400, 0x1F53D },
    { 0x1F546, 0x1F64F },
    { 0x1F680, 0x1F6FF },
    { 0x1F774, 0x1F77F },
    { 0x1F7D5, 0x1F7FF },
    { 0x1F80C, 0x1F80F },
    { 0x1F848, 0x1F84F },
    { 0x1F85A, 0x1F85F },
    { 0x1F888, 0x1F88F },
    { 0x1F8AE, 0x1F8FF },
    { 0x1F90C, 0x1F93A },
    { 0x1F93C, 0x1F945 },
    { 0x1F947, 0x1FAFF },
    { 0x1FC00, 0x1FFFD },
};
// These characters are emoji without a selector; a pictographic character missing here, such as
// U+00A9, needs one, or a skin tone or a join, to count as an emoji.
constexpr CodePointRange kEmojiPresentation[] = {
    { 0x231A, 0x231B },
    { 0x23E9, 0x23EC },
    { 0x23F0, 0x23F0 },
    { 0x23F3, 0x23F3 },
    { 0x25FD, 0x25FE },
    { 0x2614, 0x2615 },
    { 0x2648, 0x2653 },
    { 0x267F, 0x267F },
    { 0x2693, 0x2693 },
    { 0x26A1, 0x26A1 },
    { 0x26AA, 0x26AB },
    { 0x26BD, 0x26BE },
    { 0x26C4, 0x26C5 },
    { 0x26CE, 0x26CE },
    { 0x26D4, 0x26D4 },
    { 0x26EA, 0x26EA },
    { 0x26F2, 0x26F3 },
    { 0x26F5, 0x26F5 },
    { 0x26FA, 0x26FA },
    { 0x26FD, 0x26FD },
    { 0x2705, 0x2705 },
    { 0x270A, 0x270B },
    { 0x2728, 0x2728 },
    { 0x274C, 0x274C },
    { 0x274E, 0x274E },
    { 0x2753, 0x2755 },
    { 0x2757, 0x2757 },
    { 0x2795, 0x2797 },
    { 0x27B0, 0x27B0 },
    { 0x27BF, 0x27BF },
    { 0x2B1B, 0x2B1C },
    { 0x2B50, 0x2B50 },
    { 0x2B55, 0x2B55 },
    { 0x1F004, 0x1F004 },
    { 0x1F0CF, 0x1F0CF },
    { 0x1F18E, 0x1F18E },
    { 0x1F191, 0x1F19A },
    { 0x1F1E6, 0x1F1FF },
    { 0x1F201, 0x1F201 },
    { 0x1F21A, 0x1F21A },
    { 0x1F22F, 0x1F22F },
    { 0x1F232, 0x1F236 },
    { 0x1F238, 0x1F23A },
    { 0x1F250, 0x1F251 },
    { 0x1F300, 0x1F320 },
    { 0x1F32D, 0x1F335 },
    { 0x1F337, 0x1F37C },
    { 0x1F37E, 0x1F393 },
    { 0x1F3A0, 0x1F3CA },
    { 0x1F3CF, 0x1F3D3 },
    { 0x1F3E0, 0x1F3F0 },
    { 0x1F3F4, 0x1F3F4 },
    { 0x1F3F8, 0x1F43E },
    { 0x1F440, 0x1F440 },
    { 0x1F442, 0x1F4FC },
    { 0x1F4FF, 0x1F53D },
    { 0x1F54B, 0x1F54E },
    { 0x1F550, 0x1F567 },
    { 0x1F57A, 0x1F57A },
    { 0x1F595, 0x1F596 },
    { 0x1F5A4, 0x1F5A4 },
    { 0x1F5FB, 0x1F64F },
    { 0x1F680, 0x1F6C5 },
    { 0x1F6CC, 0x1F6CC },
    { 0x1F6D0, 0x1F6D2 },
    { 0x1F6D5, 0x1F6D7 },
    { 0x1F6DC, 0x1F6DF },
    { 0x1F6EB, 0x1F6EC },
    { 0x1F6F4, 0x1F6FC },
    { 0x1F7E0, 0x1F7EB },
    { 0x1F7F0, 0x1F7F0 },
    { 0x1F90C, 0x1F93A },
    { 0x1F93C, 0x1F945 },
    { 0x1F947, 0x1F9FF },
    { 0x1FA70, 0x1FA7C },
    { 0x1FA80, 0x1FA88 },
    { 0x1FA90, 0x1FABD },
    { 0x1FABF, 0x1FAC5 },
    { 0x1FACE, 0x1FADB },
    { 0x1FAE0, 0x1FAE8 },
    { 0x1FAF0, 0x1FAF8 },
};

// The binary search needs ranges that are sorted by first and do not overlap, so keep both tables
// that way when adding entries. It finds the first range that starts after c, and only the range
// before that one can hold c. In the pictographic table U+2197 stops at 0x21A9 and is inside
// 0x2194 to 0x2199, while U+219A stops at the same place and is not.
template <size_t N> bool inRanges(const CodePointRange (&ranges)[N], char32_t c)
{
    const CodePointRange* end = ranges + N;
    const CodePointRange* found = std::upper_bound(
        ranges, end, c, [](char32_t value, const CodePointRange& range) { return value < range.first; });
    // When c lies before the first range there is no previous one to look at, so this test must
    // come first.
    return found != ranges && c <= std::prev(found)->last;
}

constexpr char16_t kZwj = 0x200D;
constexpr char16_t kEmojiSelector = 0xFE0F;
constexpr char16_t kTextSelector = 0xFE0E;
constexpr char16_t kKeycap = 0x20E3;
// A mark of no width that joins the character before it: what an emoji's stand-in is made of after its
// first character, so that nothing can break or place a cursor inside it.
constexpr char16_t kJoiner = 0x034F;

// The bound is the table's first entry and spares lower characters the search; it has to follow
// the table if an earlier entry is added. The same holds for the next function.
bool isExtendedPictographic(char32_t c) { return c >= 0xA9 && inRanges(kExtendedPictographic, c); }
bool isEmojiPresentation(char32_t c) { return c >= 0x231A && inRanges(kEmojiPresentation, c); }
bool isModifier(char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; }
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }
bool isTag(char32_t c) { return c >= 0xE0020 && c <= 0xE007E; }
constexpr char32_t kCancelTag = 0xE007F;
bool isKeycapBase(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'#' || c == u'*'; }

// The code point at `i` and how many units it takes; a lone surrogate is itself.
char32_t codePointAt(QStringView text, qsizetype i, int* units)
{
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1].unicode());
    }
    *units = 1;
    return c;
}

// Past an emoji element's selector, skin tone and tags, from `j`; whether they ask for emoji presentation.
qsizetype elementTail(QStringView text, qsizetype j, bool* emoji, bool* textStyle)
{
    // A text selector ends the element at once. Otherwise the parts are taken in a fixed order,
    // each optional: the emoji selector, one skin tone, then tags up to and including the cancel
    // tag. For a thumbs-up with a skin tone, j enters just past the thumb and leaves two units
    // further on, with emoji set.
    const qsizetype n = text.size();
    if (j < n && text[j].unicode() == kTextSelector) {
        *textStyle = true;
        return j + 1;
    }
    if (j < n && text[j].unicode() == kEmojiSelector) {
        *emoji = true;
        ++j;
    }
    int units = 0;
    if (j < n && isModifier(codePointAt(text, j, &units))) {
        *emoji = true;
        j += units;
    }
    while (j < n) {
        const char32_t c = codePointAt(text, j, &units);
        if (!isTag(c) && c != kCancelTag)
            break;
        j += units;
        if (c == kCancelTag)
            break;
    }
    return j;
}

// Whether a text can hold an emoji at all: most chat text is plain letters, read here without lookups.
bool mayHoldEmoji(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xA9 || ((isKeycapBase(c)) && i + 1 < text.size() && text[i + 1].unicode() >= 0x20E3))
            return true;
    }
    return false;
}

} // namespace

// Spans come out in text order and never overlap, which EmojiRuns::selection relies on. Positions
// and lengths are in UTF-16 units, not code points.
QList<EmojiSpan> emojiSpans(QStringView text)
{
    QList<EmojiSpan> spans;
    if (!mayHoldEmoji(text))
        return spans;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        int units = 0;
        const char32_t c = codePointAt(text, i, &units);
        if (c < 0x80) {
            if (isKeycapBase(char16_t(c))) {
                // The selector between the base and the keycap mark is optional: "1", U+FE0F,
                // U+20E3 is a span of 3 units, and "1", U+20E3 one of 2. A digit without the mark
                // stays plain text.
                qsizetype j = i + 1;
                if (j < n && text[j].unicode() == kEmojiSelector)
                    ++j;
                if (j < n && text[j].unicode() == kKeycap) {
                    spans.append({ i, j + 1 - i });
                    i = j + 1;
                    continue;
                }
            }
            ++i;
            continue;
        }
        // Regional indicators are not in the pictographic table, so they need their own branch.
        // They are paired from the left: three in a row give one span of 4 units and one of 2.
        if (isRegionalIndicator(c)) {
            int next = 0;
            const bool pair = i + units < n && isRegionalIndicator(codePointAt(text, i + units, &next));
            const qsizetype length = units + (pair ? next : 0);
            spans.append({ i, length });
            i += length;
            continue;
        }
        // Skin tones are missing from the pictographic table too; naming them here lets a tone
        // that stands alone become an emoji.
        if (isExtendedPictographic(c) || isModifier(c)) {
            bool emoji = isEmojiPresentation(c);
            bool textStyle = false;
            qsizetype j = elementTail(text, i + units, &emoji, &textStyle);
            // Characters joined by U+200D make one emoji.
            while (!textStyle && j + 1 < n && text[j].unicode() == kZwj) {
                int joinedUnits = 0;
                const char32_t joined = codePointAt(text, j + 1, &joinedUnits);
                // A joiner with no emoji after it stays outside the span, since j still points at
                // it; the outer loop then steps over it as ordinary text.
                if (!isExtendedPictographic(joined) && !isModifier(joined))
                    break;
                // A join makes the whole sequence an emoji even when its first part is not one by
                // default: U+2764, U+200D, U+1F525 has no selector and still gives a span of 4
                // units.
                emoji = true;
                // A text selector after a joined part is stepped over but does not turn the
                // sequence back into text; only one after the first part does that.
                bool joinedText = false;
                j = elementTail(text, j + 1 + joinedUnits, &emoji, &joinedText);
            }
            if (emoji && !textStyle)
                spans.append({ i, j - i });
            // The whole sequence is skipped even when it was judged to be text, so its later parts
            // are not examined again as separate emoji.
            i = j;
            continue;
        }
        i += units;
    }
    return spans;
}

namespace {

// Pixel sizes are negative and point sizes positive, so the two cannot collide in a cache key: 14
// px gives -14, and 10.5 pt gives 672.
int sizeKeyOf(const QFont& font)
{
    return font.pixelSize() > 0 ? -font.pixelSize() : qRound(font.pointSizeF() * 64);
}

// What a text font needs for its emoji, worked out once per font.
struct FontFacts {
    // The text font's own family alone, without fallbacks: a stand-in never reaches another font.
    QFont standIn;
    // The colour font at the text font's size, with the text's weight, slant, spacing and
    // underline taken off, so text fonts of one size can share shapes and pictures.
    QFont emoji;
    int sizeKey = 0;
    // Each emoji's stand-in: its format, widened to the emoji's advance.
    struct StandIn {
        QTextCharFormat format;
        qreal advance = 0;
    };
    QHash<QString, StandIn> standIns;

    // The reference holds only until the next call, which may insert or clear; callers copy what
    // they need from it before that.
    const StandIn& standInFor(const QString& sequence, char32_t first, const QFont& textFont)
    {
        if (const auto found = standIns.constFind(sequence); found != standIns.constEnd())
            return found.value();
        // The table is emptied whole when full, and before the new entry goes in, so the entry
        // returned is not among those dropped.
        if (standIns.size() >= 1024)
            standIns.clear();
        StandIn made;
        // This goes back into factsOf with the same text font, which is answered from its last
        // font, so the facts being filled here are not dropped during the call.
        made.advance = EmojiPictures::instance().advance(sequence, textFont);
        QFont font = standIn;
        font.setLetterSpacing(QFont::AbsoluteSpacing,
            made.advance - QFontMetricsF(standIn).horizontalAdvance(QString::fromUcs4(&first, 1)));
        made.format.setFont(font);
        // Painting the layout leaves a gap here, which EmojiRuns::draw fills with the picture.
        made.format.setForeground(Qt::transparent);
        return standIns.insert(sequence, std::move(made)).value();
    }
};

FontFacts& factsOf(const QFont& font)
{
    static QHash<QString, std::shared_ptr<FontFacts>> facts;
    // Rows ask again and again for the same font: compared, not keyed.
    static QFont lastFont;
    // Shared ownership keeps these facts alive when the table is cleared, so the shortcut below
    // never returns a dangling reference.
    static std::shared_ptr<FontFacts> last;
    if (last && font == lastFont)
        return *last;
    const QString key = font.key();
    auto found = facts.constFind(key);
    if (found == facts.constEnd()) {
        if (facts.size() >= 64)
            facts.clear();
        auto f = std::make_shared<FontFacts>();
        f->standIn = font;
        f->standIn.setFamilies({ QFontInfo(font).family() });
        f->standIn.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoFontMerging));
        // The spacing of the text font is removed so that standInFor's own spacing is the only one
        // in effect.
        f->standIn.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        f->emoji = font;
        f->emoji.setFamilies({ QString::fromLatin1(hollin::HollinThemes::kEmojiFont) });
        f->emoji.setStyleStrategy(QFont::NoFontMerging);
        f->emoji.setWeight(QFont::Normal);
        f->emoji.setItalic(false);
        f->emoji.setLetterSpacing(QFont::AbsoluteSpacing, 0);
        f->emoji.setUnderline(false);
        f->sizeKey = sizeKeyOf(font);
        found = facts.insert(key, std::move(f));
    }
    // Must be set together with lastFont, because the shortcut above trusts the pair.
    last = found.value();
    lastFont = font;
    return *last;
}

} // namespace

// Without emoji, or without the colour font, the object stays empty: layoutText then returns the
// text unchanged, formats() is empty, and any emoji are left to the text font.
EmojiRuns::EmojiRuns(const QString& text, const QFont& font)
{
    const QList<EmojiSpan> spans = emojiSpans(text);
    if (spans.isEmpty() || !EmojiPictures::available())
        return;
    font_ = font;
    FontFacts& facts = factsOf(font);
    emoji_.reserve(spans.size());
    formats_.reserve(spans.size());
    for (const EmojiSpan& span : spans) {
        Emoji e;
        e.start = span.start;
        e.length = span.length;
        e.sequence = text.sliced(span.start, span.length);
        int units = 0;
        const FontFacts::StandIn& standIn
            = facts.standInFor(e.sequence, codePointAt(text, span.start, &units), font);
        e.advance = standIn.advance;
        formats_.append({ int(span.start), int(span.length), standIn.format });
        emoji_.append(std::move(e));
    }
}

// Expects the same text the object was constructed with, because the spans index into it. The
// first code point of each emoji stays and every later unit becomes the joiner: a 4-unit thumb
// with skin tone keeps 2 units and gets 2 joiners. The length does not change, so cursor and
// selection positions need no mapping.
QString EmojiRuns::layoutText(const QString& text) const
{
    if (emoji_.isEmpty())
        return text;
    QString out = text;
    QChar* units = out.data();
    for (const Emoji& e : emoji_) {
        int first = 0;
        // Read from the original text, as a surrogate pair must be kept whole; only the copy is
        // written to.
        codePointAt(text, e.start, &first);
        for (qsizetype i = e.start + first; i < e.start + e.length; ++i)
            units[i] = QChar(kJoiner);
    }
    return out;
}

QList<QTextLayout::FormatRange> EmojiRuns::formats() const { return formats_; }

// To be called after the lines are laid out and again whenever they change, since draw() uses the
// stored positions. Emoji at or past shownEnd are left unplaced and so are not drawn.
void EmojiRuns::place(const QTextLayout& layout, qsizetype shownEnd)
{
    for (Emoji& e : emoji_) {
        e.placed = false;
        if (e.start >= shownEnd)
            continue;
        const QTextLine line = layout.lineForTextPosition(int(e.start));
        if (!line.isValid())
            continue;
        const qreal from = line.cursorToX(int(e.start));
        const qreal to = line.cursorToX(int(e.start + e.length));
        // In right-to-left text the end of the emoji lies left of its start, so the smaller x is
        // the left edge.
        e.baseline = QPointF(std::min(from, to), line.y() + line.ascent());
        e.placed = true;
    }
}

// The origin must be the point the text layout is drawn at, because the baselines are relative to
// the layout.
void EmojiRuns::draw(QPainter& painter, QPointF origin) const
{
    EmojiPictures& pictures = EmojiPictures::instance();
    for (const Emoji& e : emoji_) {
        if (e.placed)
            pictures.draw(painter, origin + e.baseline, e.sequence, font_);
    }
}

QList<QTextLayout::FormatRange> EmojiRuns::selection(
    int start, int length, const QTextCharFormat& format) const
{
    QList<QTextLayout::FormatRange> out;
    QTextCharFormat unseen = format;
    unseen.setForeground(Qt::transparent);
    int at = start;
    const int end = start + length;
    for (const Emoji& e : emoji_) {
        // An emoji reaching past either end of the selection is clipped to it, and one wholly
        // outside is skipped below.
        const int from = std::max(at, int(e.start));
        const int to = std::min(end, int(e.start + e.length));
        if (to <= from)
            continue;
        if (from > at)
            out.append({ at, from - at, format });
        out.append({ from, to - from, unseen });
        at = to;
    }
    if (end > at)
        out.append({ at, end - at, format });
    return out;
}

qsizetype EmojiRuns::approximateBytes() const
{
    // Counts capacity rather than size, as reserved room takes memory too; the result is an
    // estimate.
    qsizetype bytes = emoji_.capacity() * qsizetype(sizeof(Emoji)) + formats_.capacity() * 96;
    for (const Emoji& e : emoji_)
        bytes += e.sequence.capacity() * 2 + 32;
    return bytes;
}

namespace {

// One line of `text` as EmojiRuns lays it out.
struct OneLine {
    QTextLayout layout;
    // A handle into the layout above, so it is usable only as long as this object lives.
    QTextLine line;

    OneLine(const EmojiRuns& runs, const QString& text, const QFont& font)
        : layout(runs.layoutText(text), font)
    {
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        // The formats have to be set before the line is made, because they carry the emoji's
        // widths.
        layout.setFormats(runs.formats());
        layout.beginLayout();
        line = layout.createLine();
        // A width far beyond any row, together with NoWrap, keeps the text on this one line so it
        // can be measured whole.
        if (line.isValid())
            line.setLineWidth(0x100000);
        layout.endLayout();
    }
};

} // namespace

int emojiTextAdvance(const QFontMetrics& metrics, const QFont& font, const QString& text)
{
    const EmojiRuns runs(text, font);
    if (runs.isEmpty())
        return metrics.horizontalAdvance(text);
    const OneLine one(runs, text, font);
    return one.line.isValid() ? qRound(one.line.horizontalAdvance()) : 0;
}

QString emojiElidedText(const QFontMetrics& metrics, const QFont& font, const QString& text, int width)
{
    const EmojiRuns runs(text, font);
    if (runs.isEmpty())
        return metrics.elidedText(text, Qt::ElideRight, width);
    const OneLine one(runs, text, font);
    if (!one.line.isValid() || one.line.horizontalAdvance() <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // The ellipsis takes its share first: with a width of 100 and an ellipsis of 10, the last
    // cursor position at or before 90 is kept.
    const qreal room = width - metrics.horizontalAdvance(ellipsis);
    int kept = 0;
    // Cursor positions step over an emoji as a whole, so the cut cannot fall inside one. The test
    // against kept ends the loop once the position stops advancing at the end of the text.
    for (int at = one.layout.nextCursorPosition(0); at <= text.size() && at > kept;
         at = one.layout.nextCursorPosition(at)) {
        if (one.line.cursorToX(at) > room)
            break;
        kept = at;
    }
    // When not even the first character fits, the ellipsis stands alone, or nothing at all if it
    // is itself wider than the width.
    return kept > 0 ? text.left(kept) + ellipsis : (room >= 0 ? ellipsis : QString());
}

namespace {

// Shapes are in logical units and do not depend on the screen, so unlike the picture key this one
// has no pixel ratio.
struct EmojiShapeKey {
    QString sequence;
    int size;
    bool operator==(const EmojiShapeKey&) const = default;
};

size_t qHash(const EmojiShapeKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.sequence, key.size);
}

struct EmojiPictureKey {
    QString sequence;
    int size;
    int ratio; // the device pixel ratio, in hundredths
    bool operator==(const EmojiPictureKey&) const = default;
};

size_t qHash(const EmojiPictureKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(seed, key.sequence, key.size, key.ratio);
}

// A sequence shaped from the colour font: its advance and its glyphs, placed on a baseline at y = 0.
struct ShapedEmoji {
    qreal advance = 0;
    QList<QGlyphRun> runs;
    qreal ascent = 0;
    QRectF bounds; // relative to the left end of the baseline
};

struct EmojiPicture {
    QImage image;
    QPoint offset; // of the image's top-left corner from the left end of the baseline, in logical pixels
};

} // namespace

struct EmojiPictures::Private {
    // Shapes go in at QCache's default cost of 1, so this limit is a number of entries, whereas
    // the pictures' limit is in bytes.
    QCache<EmojiShapeKey, ShapedEmoji> shaped { kMaxShaped };
    QCache<EmojiPictureKey, EmojiPicture> pictures { kDefaultBudget };
    qsizetype budget = kDefaultBudget;
};

EmojiPictures::EmojiPictures()
    : d(std::make_unique<Private>())
{
}

EmojiPictures::~EmojiPictures() = default;

EmojiPictures& EmojiPictures::instance()
{
    static EmojiPictures pictures;
    return pictures;
}

// The answer is kept from the first call, so the colour font must be registered before any text is
// examined.
bool EmojiPictures::available()
{
    static const bool there = QFontDatabase::hasFamily(QString::fromLatin1(hollin::HollinThemes::kEmojiFont));
    return there;
}

namespace {

ShapedEmoji shapeEmoji(const QString& sequence, const QFont& emojiFont)
{
    // The colour font joins a keycap only without the selector between its two characters.
    QString text = sequence;
    text.remove(QChar(kEmojiSelector));
    QTextLayout layout(text, emojiFont);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(0x100000);
    layout.endLayout();
    ShapedEmoji s;
    // A sequence that gives no line has zero advance and no glyphs.
    if (!line.isValid())
        return s;
    s.advance = line.horizontalAdvance();
    s.ascent = line.ascent();
    s.runs = layout.glyphRuns();
    // The layout measures down from the top of the line, so everything is moved up by the ascent
    // to put the baseline at 0. The glyphs' own rectangles are added because a picture may reach
    // beyond the line's box and would be cut off.
    QRectF bounds(0, -line.ascent(), s.advance, line.ascent() + line.descent());
    for (const QGlyphRun& run : s.runs)
        bounds = bounds.united(run.boundingRect().translated(0, -line.ascent()));
    s.bounds = bounds;
    return s;
}

} // namespace

qreal EmojiPictures::advance(const QString& sequence, const QFont& textFont)
{
    const FontFacts& facts = factsOf(textFont);
    EmojiShapeKey key { sequence, facts.sizeKey };
    if (const ShapedEmoji* found = d->shaped.object(key))
        return found->advance;
    ++shapings_;
    auto* shaped = new ShapedEmoji(shapeEmoji(sequence, facts.emoji));
    // Read before the insert, which hands the object to the cache; QCache may delete it at once if
    // it does not fit.
    const qreal advance = shaped->advance;
    d->shaped.insert(std::move(key), shaped);
    return advance;
}

void EmojiPictures::draw(QPainter& painter, QPointF baseline, const QString& sequence, const QFont& textFont)
{
    const FontFacts& facts = factsOf(textFont);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The ratio is rounded to hundredths to make a whole-number key, so 1.25 becomes 125. A window
    // moved to a screen of another ratio gets its own pictures.
    EmojiPictureKey key { sequence, facts.sizeKey, qRound(ratio * 100) };
    const EmojiPicture* picture = d->pictures.object(key);
    if (!picture) {
        // Usually the shape is already there from measuring the text, but it may have been evicted
        // or cleared since.
        EmojiShapeKey shapeKey { sequence, facts.sizeKey };
        const ShapedEmoji* shaped = d->shaped.object(shapeKey);
        if (!shaped) {
            ++shapings_;
            shaped = new ShapedEmoji(shapeEmoji(sequence, facts.emoji));
            d->shaped.insert(shapeKey, const_cast<ShapedEmoji*>(shaped));
        }
        ++drawings_;
        // Rounded outwards to whole logical pixels: bounds from (-0.5, -13.2) to (18.3, 4.1)
        // become 20 by 19 with the offset (-1, -14), and at a ratio of 2 the image has 40 by 38
        // pixels.
        const QRect logical = shaped->bounds.toAlignedRect();
        auto made = std::make_unique<EmojiPicture>();
        made->offset = logical.topLeft();
        made->image = QImage(logical.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        // Set before the painter is opened, so that the glyphs are drawn in logical coordinates at
        // the device's full resolution.
        made->image.setDevicePixelRatio(ratio);
        made->image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is drawn or handed to the cache.
            QPainter p(&made->image);
            // The runs are placed on a baseline at the line's ascent.
            const QPointF at(-logical.left(), -logical.top() - shaped->ascent);
            for (const QGlyphRun& run : shaped->runs)
                p.drawGlyphRun(at, run);
        }
        // At least 1, so that with a budget of zero even an empty picture takes the uncached path
        // below.
        const qsizetype bytes = std::max<qsizetype>(1, made->image.sizeInBytes());
        // QCache deletes an object that costs more than its maximum as it is inserted, so such a
        // picture has to be drawn before it is lost.
        if (bytes > d->pictures.maxCost()) {
            // Larger than the whole budget: drawn, and made again next time.
            painter.drawImage(
                QPointF(qRound(baseline.x()) + made->offset.x(), qRound(baseline.y()) + made->offset.y()),
                made->image);
            return;
        }
        // The cache owns the picture from here on, so it is looked up again rather than used
        // through the old pointer.
        d->pictures.insert(key, made.release(), bytes);
        picture = d->pictures.object(key);
        if (!picture)
            return;
    }
    // The baseline is rounded to whole logical pixels, so one cached image serves every position
    // without being resampled at a fractional offset: x = 10.4 with an offset of -1 draws at 9.
    const QPointF at(qRound(baseline.x()) + picture->offset.x(), qRound(baseline.y()) + picture->offset.y());
    painter.drawImage(at, picture->image);
}

qsizetype EmojiPictures::pictureCount() const { return d->pictures.count(); }

qsizetype EmojiPictures::pictureBytes() const { return d->pictures.totalCost(); }

qsizetype EmojiPictures::budget() const { return d->budget; }

// A negative budget counts as zero. Lowering it evicts pictures at once, and at zero each draw
// renders its picture anew.
void EmojiPictures::setBudget(qsizetype bytes)
{
    d->budget = std::max<qsizetype>(0, bytes);
    d->pictures.setMaxCost(d->budget);
}

void EmojiPictures::clear()
{
    d->shaped.clear();
    d->pictures.clear();
}

} // namespace corvalis
