/*
 * Measures, paints and hit-tests one row of a chat list. layout() turns a message, its row state
 * and a width into a TileLayout holding tile-local rectangles and prepared texts; paint(),
 * hitTest() and shownTexts() then read that result and don't measure the message again. State that
 * may change without moving anything, such as the flag, the selection and the photo, is handed to
 * paint() each time. TileFonts remembers text widths, elisions and small glyph runs, while filled
 * shapes come from one image cache shared by the lists. Layout and painting need the same
 * TileFonts, because the rectangles are built from its metrics.
 */
#include "app/message_list/chat_message_tile.h"

#include "app/chat/filter/question_detector.h"
#include "app/chat/roster/avatar_letter.h"
#include "app/message_list/format_count.h"
#include "app/message_list/highlight_spans.h"
#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"
#include "platform/ui/bounded_text_layout.h"

#include <QCache>
#include <QFontMetrics>
#include <QHashFunctions>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>
#include <QtMath>

#include <algorithm>

namespace corvalis {

namespace {

// These two stay the same in light and dark, unlike the scheme's colours: amber for the watched
// star, orange for a flag that is set.
constexpr QRgb kAmber = 0xFFFFC107;
constexpr QRgb kOrange = 0xFFFF9800;

// fromRgba() keeps the alpha byte; the QColor constructor taking a QRgb would ignore it.
QColor colour(QRgb role) { return QColor::fromRgba(role); }

// Replaces the alpha instead of multiplying it, and works on a copy, so the colour passed in keeps
// its own.
QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}

// Sizes in the design's logical pixels; fonts take fractional sizes through points at 96 dots per inch.
QFont sized(const QFont& base, double px, int weight, bool italic = false)
{
    QFont font = base;
    // 72 points over 96 dots gives 0.75, so 12.5 px becomes 9.375 pt. Qt wants a point size above
    // zero, which means the zoom has to be positive.
    font.setPointSizeF(px * 0.75);
    font.setWeight(QFont::Weight(weight));
    font.setItalic(italic);
    return font;
}

QString glyph(const char* name) { return MaterialIcons::glyph(QString::fromLatin1(name)); }

struct Glyphs {
    QString star = glyph("star");
    QString build = glyph("build");
    QString card = glyph("card_membership");
    QString thumbUp = glyph("thumb_up");
    QString flag = glyph("flag");
    QString flagOutlined = glyph("outlined_flag");
    QString reply = glyph("reply");
    QString replyArrow = glyph("subdirectory_arrow_right");
    QString givingHand = glyph("volunteer_activism");
};

const Glyphs& glyphs()
{
    // Built on the first call and not at program start, so the icon lookups wait until a tile
    // needs them and then happen once.
    static const Glyphs g;
    return g;
}

// Maps a role style's icon name to its glyph. The three names tested here reuse the strings
// already looked up; another name is looked up again on each layout.
QString roleGlyph(const QString& iconName)
{
    if (iconName == QLatin1String("star"))
        return glyphs().star;
    if (iconName == QLatin1String("build"))
        return glyphs().build;
    if (iconName == QLatin1String("card_membership"))
        return glyphs().card;
    // The temporary byte array lives to the end of this full expression, so the pointer stays
    // valid during the call. Storing the pointer first would leave it dangling.
    return glyph(iconName.toLatin1().constData());
}

QFont iconFont(double px)
{
    // Icon fonts take whole pixels: 13 at a zoom of 1.25 is 16.25 and becomes 16. The lower bound
    // keeps a tiny zoom from asking for size zero.
    QFont font = MaterialIcons::font(std::max(1, qRound(px)));
    return font;
}

// Filled shapes of a tile as images. Filling an antialiased path rasterises it on every paint, and a tall one
// is handed to the raster engine's fill threads; an image of the shape, blended at a whole-pixel place, gives
// the same pixels, because blending the shape's premultiplied coverage over the row is what the fill does.
enum class Shape : quint8 { panel, panelBar, badge, circle };

// Holds what decides a shape's pixels, and leaves out its position so that equal shapes in
// different rows share one image. Anything new that drawShape() depends on must become a field
// here and go into qHash(), or two different shapes would share an entry.
struct ShapeKey {
    Shape shape;
    QSize size;
    quint64 colour; // QRgba64, the precision painting uses
    int radius;
    int bar; // the panel bar's width
    bool operator==(const ShapeKey&) const = default;
};

size_t qHash(const ShapeKey& key, size_t seed = 0) noexcept
{
    return qHashMulti(
        seed, int(key.shape), key.size.width(), key.size.height(), key.colour, key.radius, key.bar);
}

QImage drawShape(const ShapeKey& key)
{
    // The bar's image covers just the strip it occupies, while the path below still uses the full
    // panel size so the corner curve matches. For a 400 by 90 panel with a 4 px bar that is 4 by
    // 90 pixels, 1440 bytes where the full panel takes 144000.
    const QSize size = key.shape == Shape::panelBar ? QSize(key.bar, key.size.height()) : key.size;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the corners outside the shape are not painted
    // below, so they have to be cleared first.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QColor fill = QColor::fromRgba64(QRgba64::fromRgba64(key.colour));
    const QRectF whole(QPointF(0, 0), QSizeF(key.size));
    switch (key.shape) {
    case Shape::panel: {
        QPainterPath panel;
        panel.addRoundedRect(whole, key.radius, key.radius);
        p.fillPath(panel, fill);
        break;
    }
    case Shape::panelBar: {
        QPainterPath panel;
        panel.addRoundedRect(whole, key.radius, key.radius);
        // Clipping to the whole panel's outline gives the bar the panel's rounded left corners;
        // the plain rectangle would stick out of them.
        p.setClipPath(panel);
        p.fillRect(QRect(0, 0, key.bar, key.size.height()), fill);
        break;
    }
    case Shape::badge:
        p.setBrush(fill);
        p.drawRoundedRect(whole, key.radius, key.radius);
        break;
    case Shape::circle:
        p.setBrush(fill);
        p.drawEllipse(QRect(QPoint(0, 0), key.size));
        break;
    }
    return image;
}

// Shared by every list: the cells of a dashboard show the same paid messages. Bounded by bytes, the least
// recently drawn dropped first, and emptied when the look changes.
class ShapeImages {
public:
    // At four bytes a pixel, a 400 by 90 panel costs 144000 bytes, so about fourteen of that size
    // fit.
    static constexpr qsizetype kMaxBytes = 2 * 1024 * 1024;

    static ShapeImages& instance()
    {
        // One instance for the process and no lock around it, so tiles have to be painted from a
        // single thread.
        static ShapeImages images;
        return images;
    }

    // Takes a hash of the theme colours and drops the images when it changes. The keys carry their
    // colours, so old entries could not be drawn by mistake; clearing just frees what the new look
    // won't ask for.
    void follow(size_t look)
    {
        if (look == look_)
            return;
        look_ = look;
        cache_.clear();
    }

    // Returns the cached image or draws it now. The reference holds only until the next get() or
    // follow(), which may evict or replace the image, so use it at once and don't keep it.
    const QImage& get(const ShapeKey& key)
    {
        // object() also marks the entry as recently used, which is what makes the eviction order
        // follow the drawing.
        if (const QImage* found = cache_.object(key))
            return *found;
        auto* image = new QImage(drawShape(key));
        const qsizetype bytes = image->sizeInBytes();
        // QCache deletes an object straight away when its cost exceeds the maximum, and the image
        // is still read after insert(). Testing the size first keeps that from being a read of
        // freed memory.
        if (bytes <= kMaxBytes) {
            // The cache owns the image from here on.
            cache_.insert(key, image, bytes);
            return *image;
        }
        // Larger than the whole budget: drawn for this paint only.
        oversized_.reset(image);
        return *oversized_;
    }

private:
    size_t look_ = 0;
    QCache<ShapeKey, QImage> cache_ { kMaxBytes };
    // Keeps the latest oversized image alive so that get() can return a reference to it; the next
    // oversized one replaces it.
    std::unique_ptr<QImage> oversized_;
};

// An image lands on whole device pixels, one to one, only under a whole-pixel translation of an unscaled
// device; anything else draws the shapes themselves.
bool blitsExactly(const QPainter& p)
{
    const QTransform t = p.deviceTransform();
    // A transform up to TxTranslate has no scale or rotation. A device pixel ratio such as 1.25 is
    // refused too, since one image pixel would then cover a fraction of a device pixel.
    if (t.type() > QTransform::TxTranslate || (p.device() && p.device()->devicePixelRatioF() != 1.0))
        return false;
    // An offset of 12.0 passes and 12.5 doesn't: half a pixel would blur the image's edges or
    // shift them.
    return t.dx() == std::floor(t.dx()) && t.dy() == std::floor(t.dy());
}

} // namespace

// Builds the fonts for one zoom from the base font, so family and other settings carry over. At a
// zoom of 1.5 the name is 18.75 px, or 14.0625 pt. shownTexts() repeats the text sizes as plain
// numbers, so a change here has to be made there as well.
TileFonts::TileFonts(double z, const QFont& base)
    : zoom(z)
    , name(sized(base, 12.5 * z, QFont::Bold))
    , badge(sized(base, 9 * z, QFont::ExtraBold))
    , like(sized(base, 11 * z, QFont::Normal))
    , replyLine(sized(base, 11 * z, QFont::Normal, true))
    , paidAmount(sized(base, 13 * z, QFont::ExtraBold))
    , paidConverted(sized(base, 12 * z, QFont::DemiBold))
    , text(sized(base, 14 * z, QFont::Normal))
    , avatarLetter(sized(base, 12 * z, QFont::DemiBold))
    , icons14(iconFont(14 * z))
    , icons16(iconFont(16 * z))
    , icons12(iconFont(12 * z))
    , icons13(iconFont(13 * z))
{
    // Has to be set before a badge is measured, because advance() remembers widths and would keep
    // the ones without spacing.
    badge.setLetterSpacing(QFont::AbsoluteSpacing, 0.5 * z);
    const QFontMetrics metrics(name);
    // Kept so that paint() can place the name's underline without building font metrics for each
    // tile.
    nameHeight = metrics.height();
    nameAscent = metrics.ascent();
    nameUnderlinePos = metrics.underlinePos();
}

const QFont& TileFonts::font(Slot slot) const
{
    switch (slot) {
    case Slot::badge:
        return badge;
    case Slot::avatarLetter:
        return avatarLetter;
    case Slot::icons12:
        return icons12;
    case Slot::icons13:
        return icons13;
    case Slot::icons14:
        return icons14;
    case Slot::icons16:
        break;
    }
    return icons16;
}

// The slot stands for the font, which is enough because a slot maps to one font and the table
// belongs to one TileFonts.
size_t qHash(const TileFonts::RunKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.slot), key.text, key.box.width(), key.box.height(), key.flags);
}

// Finds or creates the prepared run for a short text drawn in many tiles, such as an icon, a badge
// label or an avatar letter. The reference points into the table, and a later call may clear or
// grow it, so callers draw with it immediately.
TextRun& TileFonts::sharedRun(Slot slot, const QString& text, QSize box, int flags) const
{
    // Initials and counts vary without end; starting afresh now and then keeps the set small.
    constexpr qsizetype kMaxRuns = 512;
    // The box and flags belong to the key because they are given to the run when it is made: the
    // same glyph in a 14 px and a 24 px box needs two runs.
    RunKey key { slot, text, box, flags };
    if (auto found = runs_.find(key); found != runs_.end())
        return found.value();
    if (runs_.size() >= kMaxRuns)
        runs_.clear();
    return runs_.insert(key, TextRun(text, box, flags)).value();
}

const QFont& TileFonts::font(Measure measure) const
{
    switch (measure) {
    case Measure::name:
        return name;
    case Measure::badge:
        return badge;
    case Measure::like:
        return like;
    case Measure::replyLine:
        return replyLine;
    case Measure::paidAmount:
        return paidAmount;
    case Measure::paidConverted:
        break;
    }
    return paidConverted;
}

size_t qHash(const TileFonts::MeasureKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.font), key.text);
}

size_t qHash(const TileFonts::ElideKey& key, size_t seed) noexcept
{
    return qHashMulti(seed, int(key.font), key.text, key.width);
}

// Width of a text in one of the measured fonts, remembered per font and text. It goes through the
// emoji-aware measure, as elided() does, so the two agree about whether a text fits. At 2048
// entries the table starts over, which costs only measuring again.
int TileFonts::advance(Measure measure, const QString& text) const
{
    constexpr qsizetype kMaxAdvances = 2048;
    MeasureKey key { measure, text };
    if (const auto found = advances_.constFind(key); found != advances_.constEnd())
        return found.value();
    if (advances_.size() >= kMaxAdvances)
        advances_.clear();
    const QFont& f = font(measure);
    const int advance = emojiTextAdvance(QFontMetrics(f), f, text);
    advances_.insert(std::move(key), advance);
    return advance;
}

// Returns the text itself when it fits, otherwise a shortened one remembered for that exact width.
// The comparison is strict: with an advance of 80, a width of 81 returns the text as it is, while
// a width of 80 goes on to the elider, which works with the font metrics itself.
QString TileFonts::elided(Measure measure, const QString& text, int width) const
{
    // Less than the width in whole pixels fits in it however the fractions fall.
    if (advance(measure, text) < width)
        return text;
    ElideKey key { measure, text, width };
    if (const auto found = elided_.constFind(key); found != elided_.constEnd())
        return found.value();
    if (elided_.size() >= 1024)
        elided_.clear();
    const QFont& f = font(measure);
    return elided_.insert(std::move(key), emojiElidedText(QFontMetrics(f), f, text, width)).value();
}

// An estimate of the memory one layout holds, not an exact count. Strings count two bytes per
// UTF-16 unit. For a text of 100 characters on three lines the shaping part comes to 100 * 40 + 3
// * 64 + 512 = 4704 bytes.
qsizetype TileLayout::approximateBytes() const
{
    qsizetype bytes = qsizetype(sizeof(TileLayout));
    for (const QString* s :
        { &avatarLetter, &elidedName, &likeText, &replyText, &paidAmountText, &paidConvertedText })
        bytes += s->capacity() * 2;
    bytes += badges.capacity() * qsizetype(sizeof(Badge));
    if (text) {
        bytes += qsizetype(sizeof(QTextLayout)) + text->text().size() * 2 + textEmoji.approximateBytes();
        // When both strings share one buffer it has been counted already.
        if (!shownText.isSharedWith(text->text()))
            bytes += shownText.capacity() * 2;
        // The shaped glyphs of every character (indices, advances, offsets, attributes, clusters) and one
        // line record per line.
        bytes += text->text().size() * 40 + text->lineCount() * 64 + 512;
    }
    // These runs appear at the first paint, so a layout measured before it reports less than the
    // same layout afterwards.
    if (painted) {
        for (const TextRun* run : { &painted->name, &painted->like, &painted->reply, &painted->paidAmount,
                 &painted->paidConverted })
            bytes += run->approximateBytes();
    }
    if (picture)
        bytes += qsizetype(sizeof(Picture)) + picture->image.sizeInBytes();
    return bytes;
}

ChatRole ChatMessageTile::roleFor(const ChatMessage& message, const TileRowState& state)
{
    // A role given by the row's state wins over the one read from the message.
    return state.role ? *state.role : chatRoleOf(message);
}

QString ChatMessageTile::replyTooltip(const ChatMessage& message, bool canReply)
{
    return canReply ? QStringLiteral("Reply to ") + message.authorName
                    : QStringLiteral("Reply available when the chat is live");
}

// An amount that is present but empty is treated like a missing one, so the paid line still has a
// label.
QString ChatMessageTile::paidAmountText(const ChatMessage& message)
{
    if (message.paidAmount && !message.paidAmount->isEmpty())
        return *message.paidAmount;
    return QStringLiteral("Super Chat");
}

// Packs the state and inputs that change a layout into one number, for telling whether an existing
// layout still fits. Flags take bits 0 to 4 and the role starts at bit 5. Whether the message is
// flagged is left out because paint() picks that glyph itself. Width, fonts, colours and highlight
// terms aren't included either, so whoever keeps layouts has to watch those separately.
quint32 ChatMessageTile::variantOf(const TileRowState& state, const Inputs& inputs)
{
    quint32 v = 0;
    v |= state.isWatched ? 1u : 0u;
    v |= inputs.hasAuthorTap ? 2u : 0u;
    v |= inputs.hasReply ? 4u : 0u;
    v |= inputs.hasToggleFlag ? 8u : 0u;
    v |= inputs.dark ? 16u : 0u;
    // Adding one keeps "no role given" apart from the role whose value is 0. A watched row with
    // reply, dark and role value 2 gives 1 + 4 + 16 + (3 << 5) = 117.
    v |= (state.role ? quint32(*state.role) + 1 : 0u) << 5;
    return v;
}

// Places everything from the top down in coordinates relative to the tile's corner: avatar, name
// row, reply line, paid line, text. y holds the next free row, and the height is settled last.
// in.fonts is dereferenced without a test, so it must be set. The caller owns the result.
std::unique_ptr<TileLayout> ChatMessageTile::layout(
    const ChatMessage& m, const TileRowState& state, int width, const Inputs& in)
{
    using Measure = TileFonts::Measure;
    const TileFonts& f = *in.fonts;
    auto L = std::make_unique<TileLayout>();
    L->width = width;
    L->variant = variantOf(state, in);

    const bool isReply = m.parentAuthorName.has_value();
    L->highlight = EventColours::highlightColour(m);
    const int outerTop = f.px(4);
    const int indent = f.px(isReply ? 28 : 12);
    const int right = width - f.px(8);
    int contentLeft = indent;
    int contentTop = outerTop;
    int contentRight = right;
    // The highlight is tested before the reply, so a paid reply gets the panel, at the deeper
    // reply indent, and no rule.
    if (L->highlight) {
        L->frame = TileLayout::Frame::paid;
        contentLeft = indent + f.px(4) + f.px(8);
        contentTop = outerTop + f.px(6);
        contentRight = right - f.px(8);
    } else if (isReply) {
        L->frame = TileLayout::Frame::replyRule;
        contentLeft = indent + f.px(2) + f.px(8);
    }

    // Avatar.
    const int avatarSize = f.px(28);
    L->avatar = QRect(contentLeft, contentTop, avatarSize, avatarSize);
    L->avatarLetter = avatarLetter(m.authorName);
    // An empty address counts as no photo, leaving the letter avatar.
    if (m.authorPhotoUrl && !m.authorPhotoUrl->isEmpty())
        L->photoUrl = m.authorPhotoUrl;

    // QRect::right() is the last pixel inside, hence the + 1. If px() leaves sizes as they are, a
    // plain reply 400 wide has its avatar at 28 + 2 + 8 = 38, its column at 38 + 28 + 8 = 74, and
    // 392 - 74 = 318 px for text.
    const int columnLeft = L->avatar.right() + 1 + f.px(8);
    // The lower bound keeps line widths positive in a very narrow list, at the price of a column
    // that may run past the tile's right edge.
    const int columnWidth = std::max(f.px(40), contentRight - columnLeft);
    const int gap = f.px(4);

    // Name row.
    const ChatRole role = roleFor(m, state);
    const ChatRoleStyle style = ChatRoleStyle::of(role, in.dark);
    L->roleColour = style.colour;
    const int rowHeight = f.px(24);
    const int rowTop = contentTop;
    // Arguments are width, height, then x. A 14 px icon in the 24 px row starts 5 px down; a piece
    // taller than the row sticks out above and below it.
    auto centred = [&](int w, int h, int x) { return QRect(x, rowTop + (rowHeight - h) / 2, w, h); };

    const int button = f.px(24);
    // Buttons are taken off the right end of the column, reply first, so it stays outermost
    // whether or not there is a flag button. With a column from 74 to 392 the reply button starts
    // at 368 and the flag button at 344.
    int buttonsLeft = columnLeft + columnWidth;
    buttonsLeft -= button;
    L->replyButton = { centred(button, button, buttonsLeft), glyphs().reply };
    // Without a reply action the button keeps its place and is drawn dimmed, and hitTest() still
    // reports it, so the receiver of the hit has to check.
    L->replyEnabled = in.hasReply;
    if (in.hasToggleFlag) {
        buttonsLeft -= button;
        L->flagButton = TileLayout::Glyph { centred(button, button, buttonsLeft),
            state.isFlagged ? glyphs().flag : glyphs().flagOutlined };
    }

    // The fixed pieces after the name, measured first so the name takes what is left.
    const QFontMetrics badgeMetrics(f.badge);
    const int badgeHeight = badgeMetrics.height() + f.px(2);
    auto badgeWidth = [&](const QString& label) { return f.advance(Measure::badge, label) + f.px(10); };
    // Collected without rectangles, because which badges stay is known only after the width check
    // below. The role's badge comes before the question mark's, so the latter is dropped first.
    QList<TileLayout::Badge> badges;
    if (style.label && style.colour)
        badges.append({ QRect(), *style.label, *style.colour });
    if (!m.text.isEmpty() && QuestionDetector::isQuestion(m.text))
        badges.append({ QRect(), QStringLiteral("Q"), colour(in.colours.secondary) });
    const int icon14 = f.px(14);
    const QFontMetrics likeMetrics(f.like);
    if (m.likeCount)
        L->likeText = formatCount(*m.likeCount);

    int x = columnLeft;
    if (style.icon && style.colour) {
        L->roleIcon = TileLayout::Glyph { centred(icon14, icon14, x), roleGlyph(*style.icon) };
        x += icon14 + gap;
    }
    const QFontMetrics nameMetrics(f.name);
    const int naturalName = f.advance(Measure::name, m.authorName);
    // The name comes first: it keeps its first characters, and what follows it on the row (the badges,
    // the star, the likes) gives way from the end when a narrow column or a large zoom leaves too little.
    const int nameKept = [&] {
        qsizetype keep = std::min<qsizetype>(kNameKeeps, m.authorName.size());
        // If the cut falls inside a surrogate pair, one more unit is kept, since half a pair
        // doesn't show as a character.
        if (keep > 0 && keep < m.authorName.size() && m.authorName.at(keep - 1).isHighSurrogate())
            ++keep;
        // A name this short is kept whole, so no room is set aside for an ellipsis.
        if (keep >= m.authorName.size())
            return naturalName;
        return f.advance(Measure::name, m.authorName.left(keep))
            + f.advance(Measure::name, QStringLiteral("…"));
    }();
    const int likeWidth = m.likeCount ? f.px(13) + f.px(2) + f.advance(Measure::like, L->likeText) : 0;
    bool showStar = state.isWatched;
    bool showLike = m.likeCount.has_value();
    // Width of what currently follows the name, each piece with its leading gap. It is worked out
    // afresh after each removal, and its sums must match the placing code further down. The local
    // width hides the tile's width.
    auto afterName = [&] {
        int width = 0;
        for (const auto& b : badges)
            width += gap + badgeWidth(b.label);
        if (showStar)
            width += gap + icon14;
        if (showLike)
            width += gap + likeWidth;
        return width;
    };
    // From the end of the role icon to one gap before the leftmost button; it can be negative in a
    // narrow tile.
    const int room = buttonsLeft - gap - x;
    // Removes likes, then the star, then badges from the last, until the kept part of the name
    // fits. With room 100, a kept name of 60, one badge of 34, a star of 18 and likes of 44, the
    // 96 px after the name exceed 40; dropping likes leaves 52, dropping the star leaves 34, and
    // the name gets 66. The second condition ends the loop when nothing is left to remove.
    while (afterName() > room - nameKept && (showLike || showStar || !badges.isEmpty())) {
        if (showLike)
            showLike = false;
        else if (showStar)
            showStar = false;
        else
            badges.removeLast();
    }
    // Even with no room left the name gets a small width, so its rectangle stays usable for
    // drawing and tapping.
    const int nameRoom = std::max(f.px(24), room - afterName());
    const int nameWidth = std::min(naturalName, nameRoom);
    L->elidedName = nameWidth < naturalName ? f.elided(Measure::name, m.authorName, nameWidth) : m.authorName;
    L->name = centred(nameWidth, nameMetrics.height(), x);
    L->nameTappable = in.hasAuthorTap;
    x += nameWidth;
    // Places the surviving badges with the same gaps that afterName() counted; different ones
    // would push the last piece under the buttons.
    for (auto& b : badges) {
        x += gap;
        b.rect = centred(badgeWidth(b.label), badgeHeight, x);
        x += b.rect.width();
    }
    L->badges = std::move(badges);
    if (showStar) {
        x += gap;
        L->star = TileLayout::Glyph { centred(icon14, icon14, x), glyphs().star };
        x += icon14;
    }
    // When likes gave way, likeText stays filled but likeCount remains an empty rectangle. paint()
    // looks at likeIcon and shownTexts() skips empty rectangles, so neither shows it.
    if (showLike) {
        x += gap;
        L->likeIcon = TileLayout::Glyph { centred(f.px(13), f.px(13), x), glyphs().thumbUp };
        x += f.px(13) + f.px(2);
        L->likeCount = centred(f.advance(Measure::like, L->likeText), likeMetrics.height(), x);
    }
    int y = rowTop + rowHeight;

    // "replying to …".
    if (isReply) {
        const QFontMetrics metrics(f.replyLine);
        const int h = std::max(metrics.height(), f.px(12));
        const int icon = f.px(12);
        L->replyIcon
            = TileLayout::Glyph { QRect(columnLeft, y + (h - icon) / 2, icon, icon), glyphs().replyArrow };
        const int textLeft = columnLeft + icon + gap;
        const QString full = QStringLiteral("replying to ") + *m.parentAuthorName;
        L->replyText = f.elided(Measure::replyLine, full, std::max(0, columnLeft + columnWidth - textLeft));
        // Measured after shortening, so the rectangle hugs what is actually drawn.
        L->replyLine = QRect(textLeft, y, f.advance(Measure::replyLine, L->replyText), h);
        y += h + f.px(2);
    }

    // The paid or membership line.
    if (L->highlight) {
        const QFontMetrics amount(f.paidAmount);
        const int h = std::max(amount.height(), f.px(16));
        const int icon = f.px(16);
        const bool membership = m.eventKind == ChatEventKind::membership;
        L->paidIcon = TileLayout::Glyph { QRect(columnLeft, y + (h - icon) / 2, icon, icon),
            membership ? glyphs().card : glyphs().givingHand };
        int px = columnLeft + icon + gap;
        L->paidAmountText = membership ? QStringLiteral("Membership") : paidAmountText(m);
        const int room = std::max(0, columnLeft + columnWidth - px);
        // The amount is fitted first and the converted sum gets what remains, so in a narrow
        // column the converted sum is the one to shrink.
        L->paidAmountText = f.elided(Measure::paidAmount, L->paidAmountText, room);
        L->paidAmount = QRect(px, y + (h - amount.height()) / 2,
            f.advance(Measure::paidAmount, L->paidAmountText), amount.height());
        px += L->paidAmount.width();
        if (!membership && m.paidAmountGbp) {
            const QFontMetrics converted(f.paidConverted);
            L->paidConvertedText = f.elided(Measure::paidConverted,
                QStringLiteral(" (≈") + *m.paidAmountGbp + QStringLiteral(")"),
                std::max(0, columnLeft + columnWidth - px));
            // On the amount's baseline.
            const int baseline = L->paidAmount.top() + amount.ascent();
            L->paidConverted = QRect(px, baseline - converted.ascent(),
                f.advance(Measure::paidConverted, L->paidConvertedText), converted.height());
        }
        y += h + f.px(2);
    }

    // The message text.
    if (!m.text.isEmpty()) {
        y += f.px(1);
        // The length of the whole message, not of the part shown; hitTest() returns it for a point
        // past the ellipsis.
        L->textLength = m.text.size();
        L->shownText = m.text.size() > kMaxShownText ? shownPart(m.text, kMaxShownText).toString() : m.text;
        const QString& shown = L->shownText;
        L->textEmoji = EmojiRuns(shown, f.text);
        auto text = std::make_unique<QTextLayout>(L->textEmoji.layoutText(shown), f.text);
        QTextOption option;
        // Breaks between words where possible and inside a word otherwise, so a long address
        // without spaces can't run out of the column.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        text->setTextOption(option);
        // Keeps the shaping result after layout, so repeated paints don't shape the text again.
        text->setCacheEnabled(true);
        QList<QTextLayout::FormatRange> formats;
        if (!in.highlightTerms.isEmpty()) {
            for (const HighlightSpan& span : highlightSpans(shown, in.highlightTerms)) {
                if (!span.highlighted)
                    continue;
                QTextLayout::FormatRange range;
                range.start = int(span.start);
                range.length = int(span.length);
                range.format.setFontWeight(QFont::Bold);
                range.format.setForeground(colour(in.colours.onSecondaryContainer));
                range.format.setBackground(colour(in.colours.secondaryContainer));
                formats.append(range);
            }
        }
        // After the highlights: an emoji's stand-in keeps its own font and stays unseen inside a highlight.
        formats.append(L->textEmoji.formats());
        if (!formats.isEmpty())
            text->setFormats(formats);
        text->beginLayout();
        qreal height = 0;
        QTextLine last;
        // A line needs its width before its height is known, and its position is the sum of the
        // heights above it. Stopping at kMaxShownLines leaves the rest of the text without lines,
        // so it is neither drawn nor hit.
        for (QTextLine line = text->createLine(); line.isValid(); line = text->createLine()) {
            line.setLineWidth(columnWidth);
            line.setPosition(QPointF(0, height));
            height += line.height();
            last = line;
            if (text->lineCount() >= kMaxShownLines)
                break;
        }
        L->shownEnd = last.isValid() ? last.textStart() + last.textLength() : 0;
        // Compared with the full message, so both ways of cutting lead here: the limit on
        // characters and the limit on lines.
        if (last.isValid() && L->shownEnd < m.text.size()) {
            // Shown in part: the last line makes room for the ellipsis.
            const qreal ellipsis = QFontMetricsF(f.text).horizontalAdvance(QChar(0x2026));
            // Setting a smaller width breaks the last line again, with fewer characters, so
            // shownEnd is read anew afterwards. This has to happen before endLayout(). With a
            // column of 318 and an ellipsis of 14 the line gets 304.
            last.setLineWidth(std::max<qreal>(1, columnWidth - ellipsis));
            L->shownEnd = last.textStart() + last.textLength();
            const qreal end = last.cursorToX(int(L->shownEnd));
            // In a right-to-left line the end lies left of the start. With the end at 290 of a
            // left-to-right line the ellipsis starts there; with the end at 20 of a right-to-left
            // one it starts at 20 - 14 = 6, left of the text.
            const bool rightToLeft = last.cursorToX(last.textStart()) > end;
            L->ellipsis = QPointF(rightToLeft ? end - ellipsis : end, last.y() + last.ascent());
        }
        text->endLayout();
        // Emoji take their places from the finished lines, so this comes after endLayout(), and it
        // is told where the shown text ends.
        L->textEmoji.place(*text, L->shownEnd);
        L->textOrigin = QPoint(columnLeft, y);
        L->textRect = QRect(columnLeft, y, columnWidth, qCeil(height));
        L->text = std::move(text);
        y += L->textRect.height();
    }

    // A short message is still as tall as its avatar. Without text, frame or reply line, and with
    // px() leaving sizes as they are, the name row ends at 28 and the avatar at 32, so the tile is
    // 32 + 4 = 36 high.
    int contentBottom = std::max(y, L->avatar.bottom() + 1);
    if (L->frame == TileLayout::Frame::paid) {
        contentBottom += f.px(6);
        L->frameRect = QRect(indent, outerTop, right - indent, contentBottom - outerTop);
    } else if (L->frame == TileLayout::Frame::replyRule) {
        L->frameRect = QRect(indent, outerTop, f.px(2), contentBottom - outerTop);
    }
    L->height = contentBottom + f.px(4);
    return L;
}

// Draws a laid-out tile from back to front: frame, avatar, name row, reply line, paid line, text.
// Painter changes are undone at the end. The layout is const, but the first paint fills in its
// prepared runs.
void ChatMessageTile::paint(QPainter& p, QPoint topLeft, const TileLayout& L, const TileRowState& state,
    const Inputs& in, const Paint& extras)
{
    using Slot = TileFonts::Slot;
    const TileFonts& f = *in.fonts;
    const hollin::GeneratedScheme& c = in.colours;
    const QColor muted = colour(c.onSurfaceVariant);
    p.save();
    p.translate(topLeft);

    // Made on the first paint, so tiles that are laid out but not shown don't pay for it. These
    // texts belong to one message, which is why they live in the layout and not in the shared
    // runs.
    if (!L.painted) {
        constexpr int kLeftCentred = Qt::AlignLeft | Qt::AlignVCenter;
        L.painted = std::make_unique<TileLayout::Painted>(
            TileLayout::Painted { TextRun(L.elidedName, L.name.size(), kLeftCentred),
                TextRun(L.likeText, L.likeCount.size(), kLeftCentred),
                TextRun(L.replyText, L.replyLine.size(), kLeftCentred),
                TextRun(L.paidAmountText, L.paidAmount.size(), kLeftCentred),
                TextRun(L.paidConvertedText, L.paidConverted.size(), Qt::AlignLeft | Qt::AlignTop) });
    }
    TileLayout::Painted& own = *L.painted;
    // Asked after the translation, because the tile's own position decides whether images land on
    // whole pixels.
    const bool images = blitsExactly(p);
    ShapeImages& shapes = ShapeImages::instance();
    if (images)
        shapes.follow(qHashMulti(0, in.dark, c.secondaryContainer, c.secondary, c.onSurface));
    // Draws a cached shape at the rectangle's corner. The image reference stays valid because
    // nothing else asks the cache for an image before the loop ends.
    auto shape = [&](Shape kind, QRect rect, const QColor& colour, int radius, int bar = 0) {
        const QImage& image = shapes.get({ kind, rect.size(), colour.rgba64(), radius, bar });
        // The raster engine hands a large image to its worker threads and waits for them, which costs more
        // than blending a panel; bands of a few thousand pixels stay on this thread.
        constexpr int kBandPixels = 8192;
        // A panel 400 wide goes in bands of 20 rows, so one 90 high takes five draws. A 4 px bar
        // allows 2048 rows and usually needs one. The inner maximum guards the division against an
        // empty image.
        const int rows = std::max(1, kBandPixels / std::max(1, image.width()));
        for (int y = 0; y < image.height(); y += rows) {
            p.drawImage(QPoint(rect.left(), rect.top() + y), image,
                QRect(0, y, image.width(), std::min(rows, image.height() - y)));
        }
    };
    auto drawGlyph = [&](const TileLayout::Glyph& g, Slot slot, const QColor& colour) {
        p.setPen(colour);
        f.sharedRun(slot, g.glyph, g.rect.size(), Qt::AlignCenter).draw(p, f.font(slot), g.rect.topLeft());
    };

    // What the texts stand on: a list's surface or a card's low container, under a paid tile's tint.
    const QColor ink = colour(c.onSurface);
    QColor onSurface = colour(c.surface);
    QColor onLow = colour(c.surfaceContainerLow);
    if (L.frame == TileLayout::Frame::paid && L.highlight) {
        // Uses the same alpha as the panel's fill further down. If the two drift apart, contrast
        // is judged against a background that isn't on screen.
        const QColor tint = withAlpha(*L.highlight, in.dark ? 0.22 : 0.14);
        onSurface = hollin::over(tint, onSurface);
        onLow = hollin::over(tint, onLow);
    }
    // Tests against both backgrounds, since the tile may stand on either one.
    auto readable = [&](const QColor& wanted) {
        return hollin::readableOn(wanted, { onSurface, onLow }, ink);
    };
    const QColor mutedText = readable(muted);

    if (L.frame == TileLayout::Frame::paid && L.highlight) {
        const QColor fill = withAlpha(*L.highlight, in.dark ? 0.22 : 0.14);
        const int radius = f.px(10);
        const int bar = f.px(4);
        if (images) {
            // The translucent panel goes first and the bar over it; the other way round the tint
            // would lie on the bar.
            shape(Shape::panel, L.frameRect, fill, radius);
            shape(Shape::panelBar, L.frameRect, *L.highlight, radius, bar);
        } else {
            p.setRenderHint(QPainter::Antialiasing, true);
            QPainterPath panel;
            panel.addRoundedRect(QRectF(L.frameRect), radius, radius);
            p.fillPath(panel, fill);
            // Limits the clip to the bar. Without the restore, everything drawn after it would be
            // cut to the panel.
            p.save();
            p.setClipPath(panel);
            p.fillRect(QRect(L.frameRect.left(), L.frameRect.top(), bar, L.frameRect.height()), *L.highlight);
            p.restore();
        }
    } else if (L.frame == TileLayout::Frame::replyRule) {
        p.fillRect(L.frameRect, colour(c.outlineVariant));
    }

    // Avatar: the letter's circle, the photo over it.
    if (images) {
        shape(Shape::circle, L.avatar, colour(c.secondaryContainer), 0);
    } else {
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(colour(c.secondaryContainer));
        p.drawEllipse(L.avatar);
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    if (extras.photo && !extras.photo->isNull()) {
        // Scaled into the avatar's square and not clipped here, so a round photo depends on the
        // pixmap's own transparency; the circle shows through where the pixmap is transparent.
        p.drawPixmap(L.avatar, *extras.photo);
    } else {
        p.setPen(colour(c.onSecondaryContainer));
        f.sharedRun(Slot::avatarLetter, L.avatarLetter, L.avatar.size(), Qt::AlignCenter)
            .draw(p, f.avatarLetter, L.avatar.topLeft());
    }
    // Switched off again so the name row starts from the same setting on both drawing paths.
    p.setRenderHint(QPainter::Antialiasing, false);

    // Name row.
    if (L.roleIcon && L.roleColour)
        drawGlyph(*L.roleIcon, Slot::icons14, *L.roleColour);
    const QColor nameColour = L.roleColour ? readable(*L.roleColour) : mutedText;
    p.setPen(nameColour);
    own.name.draw(p, f.name, L.name.topLeft());
    if (L.nameTappable) {
        // Follows the name's vertical centring inside its rectangle. With a 20 px rectangle and
        // font height, an ascent of 15 and an underline position of 0, the line sits at top + 15 +
        // 1, since at least one pixel is kept below the baseline.
        const int baseline = L.name.top() + (L.name.height() - f.nameHeight) / 2 + f.nameAscent;
        const int underline = baseline + std::max(1, f.nameUnderlinePos);
        p.fillRect(QRect(L.name.left(), underline, L.name.width(), std::max(1, f.px(1))),
            withAlpha(nameColour, 0.4));
    }
    for (const auto& b : L.badges) {
        const QColor fill = withAlpha(b.colour, 0.15);
        if (images) {
            shape(Shape::badge, b.rect, fill, f.px(6));
        } else {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(b.rect), f.px(6), f.px(6));
            p.setRenderHint(QPainter::Antialiasing, false);
        }
        // The label stands on the badge's translucent fill, so its contrast is judged against that
        // fill blended over each background, not against the bare ones.
        p.setPen(
            hollin::readableOn(b.colour, { hollin::over(fill, onSurface), hollin::over(fill, onLow) }, ink));
        // Drawn antialiased like the badge behind it.
        p.setRenderHint(QPainter::Antialiasing, true);
        f.sharedRun(Slot::badge, b.label, b.rect.size(), Qt::AlignCenter).draw(p, f.badge, b.rect.topLeft());
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (L.star)
        drawGlyph(*L.star, Slot::icons14, colour(kAmber));
    if (L.likeIcon) {
        drawGlyph(*L.likeIcon, Slot::icons13, muted);
        p.setPen(mutedText);
        own.like.draw(p, f.like, L.likeCount.topLeft());
    }
    if (L.flagButton) {
        // A copy with the glyph chosen from the current state, so toggling the flag needs a
        // repaint and not a new layout.
        TileLayout::Glyph g = *L.flagButton;
        g.glyph = state.isFlagged ? glyphs().flag : glyphs().flagOutlined;
        drawGlyph(g, Slot::icons16, state.isFlagged ? colour(kOrange) : muted);
    }
    drawGlyph(L.replyButton, Slot::icons16, L.replyEnabled ? muted : withAlpha(muted, 0.4));

    if (L.replyIcon) {
        drawGlyph(*L.replyIcon, Slot::icons12, muted);
        p.setPen(mutedText);
        own.reply.draw(p, f.replyLine, L.replyLine.topLeft());
    }

    if (L.paidIcon && L.highlight) {
        drawGlyph(*L.paidIcon, Slot::icons16, *L.highlight);
        const QColor amount = readable(*L.highlight);
        p.setPen(amount);
        own.paidAmount.draw(p, f.paidAmount, L.paidAmount.topLeft());
        // Empty for memberships and for messages without a converted sum. The faded colour is
        // blended to an opaque one first, so the contrast check sees the colour that will appear.
        if (!L.paidConvertedText.isEmpty()) {
            // At 70 % of the amount's strength, but never below a readable contrast.
            p.setPen(readable(hollin::over(withAlpha(amount, 0.7), onSurface)));
            own.paidConverted.draw(p, f.paidConverted, L.paidConverted.topLeft());
        }
    }

    if (L.text) {
        p.setPen(colour(c.onSurface));
        QList<QTextLayout::FormatRange> selections;
        if (extras.selection) {
            // Selection offsets may lie in the part that isn't shown. With shownEnd at 320, a
            // selection from 10 to 500 is painted from 10 to 320, and one from 400 to 500 comes
            // out empty and is skipped.
            const int start = std::min(extras.selection->first, int(L.shownEnd));
            const int end = std::min(extras.selection->second, int(L.shownEnd));
            if (end > start) {
                QTextCharFormat format;
                format.setBackground(extras.selectionBackground);
                format.setForeground(extras.selectionText);
                selections = L.textEmoji.isEmpty()
                    ? QList<QTextLayout::FormatRange> { { start, end - start, format } }
                    : L.textEmoji.selection(start, end - start, format);
            }
        }
        L.text->draw(&p, L.textOrigin, selections);
        L.textEmoji.draw(p, L.textOrigin);
        if (L.ellipsis) {
            // The ellipsis isn't part of the laid-out text, so it is drawn by hand on the last
            // line's baseline, with the font it was measured in.
            p.setFont(f.text);
            p.drawText(QPointF(L.textOrigin) + *L.ellipsis, QString(QChar(0x2026)));
        }
    }
    p.restore();
}

// Lists the texts a tile shows, each with its tile-local rectangle and its font size in pixels.
// Icons and the avatar letter are not reported.
QList<ChatMessageTile::ShownText> ChatMessageTile::shownTexts(const TileLayout& L, const TileFonts& f)
{
    QList<ShownText> out;
    // Drops blank texts and empty rectangles, which is how pieces a message lacks, or that found
    // no room, disappear. Sizes follow the zoom: message text at 1.25 is reported as 17.5.
    auto add = [&](const QRect& rect, const QString& text, double px) {
        if (!text.trimmed().isEmpty() && !rect.isEmpty())
            out.append({ rect, text, px * f.zoom });
    };
    add(L.name, L.elidedName, 12.5);
    for (const auto& b : L.badges)
        add(b.rect, b.label, 9);
    add(L.likeCount, L.likeText, 11);
    add(L.replyLine, L.replyText, 11);
    add(L.paidAmount, L.paidAmountText, 13);
    add(L.paidConverted, L.paidConvertedText, 12);
    if (L.text) {
        for (int i = 0; i < L.text->lineCount(); ++i) {
            const QTextLine line = L.text->lineAt(i);
            // The natural width covers the characters themselves; the line's own width would be
            // that of the whole column.
            QRectF box(line.x(), line.y(), line.naturalTextWidth(), line.height());
            QString shown = L.shownText.mid(line.textStart(), line.textLength());
            if (L.ellipsis && i + 1 == L.text->lineCount()) {
                box.setRight(std::max(
                    box.right(), L.ellipsis->x() + QFontMetricsF(f.text).horizontalAdvance(QChar(0x2026))));
                shown += QChar(0x2026);
            }
            // toAlignedRect() rounds outwards to whole pixels, so fractions of a line aren't cut
            // off.
            add(box.toAlignedRect().translated(L.textOrigin), shown, 14);
        }
    }
    return out;
}

// Finds what lies under a point given relative to the tile's corner. The first match wins:
// buttons, then avatar and name, then text, then the tile itself. A point outside gives a default
// result, and the bounds exclude the right and bottom edges.
TileHit ChatMessageTile::hitTest(const TileLayout& L, QPoint at)
{
    if (at.y() < 0 || at.y() >= L.height || at.x() < 0 || at.x() >= L.width)
        return {};
    if (L.flagButton && L.flagButton->rect.contains(at))
        return { TilePart::flagButton };
    if (L.replyButton.rect.contains(at))
        return { TilePart::replyButton };
    // Without an author action these two areas count as plain tile.
    if (L.nameTappable) {
        if (L.avatar.contains(at))
            return { TilePart::avatar };
        if (L.name.contains(at))
            return { TilePart::name };
    }
    // Takes in one more row of pixels below the text.
    if (L.text && L.textRect.adjusted(0, 0, 0, 1).contains(at)) {
        const QPointF local = QPointF(at - L.textOrigin);
        for (int i = 0; i < L.text->lineCount(); ++i) {
            const QTextLine line = L.text->lineAt(i);
            // Picks the first line whose bottom lies below the point; the last line also takes
            // what is beneath it. If a message of 5000 characters is shown up to 1800, a point
            // past the ellipsis gives 5000, and paint() later limits the visible selection to
            // 1800.
            if (local.y() < line.y() + line.height() || i + 1 == L.text->lineCount()) {
                // Past the ellipsis of a text shown in part: the end of the whole text, so a selection
                // that reaches it takes the rest too.
                if (L.ellipsis && i + 1 == L.text->lineCount() && local.x() >= L.ellipsis->x())
                    return { TilePart::text, int(L.textLength) };
                return { TilePart::text, line.xToCursor(local.x()) };
            }
        }
    }
    return { TilePart::tile };
}

} // namespace corvalis
