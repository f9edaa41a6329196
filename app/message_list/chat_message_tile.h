#pragma once

#include "app/chat/data/chat_message.h"
#include "app/message_list/chat_role.h"
#include "app/message_list/emoji_text.h"
#include "app/message_list/text_run.h"
#include "hollin_design/theme_colours.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTextLayout>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace corvalis {

// What a caller works out for each row and passes in; the tile looks nothing up itself.
struct TileRowState {
    bool isFlagged = false;
    bool isWatched = false; // the author is in some watch list
    std::optional<ChatRole> role; // none: derived from the message's flags
    bool operator==(const TileRowState&) const = default;
};

// The caller's actions. An empty function is an absent callback: without onAuthorTap the avatar and the
// name are not tappable and the name is not underlined; without onReply the reply button is drawn dimmed and
// does nothing; without onToggleFlag there is no flag button; without onModerate a long press does nothing.
struct TileCallbacks {
    std::function<void(const ChatMessage&)> onAuthorTap;
    std::function<void(const ChatMessage&)> onReply;
    std::function<void(const ChatMessage&)> onModerate;
    std::function<void(const ChatMessage&)> onToggleFlag;
};

// The fonts of a tile at one zoom.
struct TileFonts {
    explicit TileFonts(double zoom = 1.0, const QFont& base = QFont());

    double zoom = 1.0;
    QFont name; // bold 12.5 px
    QFont badge; // extra-bold 9 px, 0.5 letter spacing
    QFont like;
    QFont replyLine; // italic 11 px
    QFont paidAmount; // extra-bold 13 px
    QFont paidConverted; // semi-bold 12 px
    QFont text; // 14 px
    QFont avatarLetter;
    QFont icons14;
    QFont icons16;
    QFont icons12;
    QFont icons13;
    // Where the name's underline goes, from the name font's metrics.
    int nameHeight = 0;
    int nameAscent = 0;
    int nameUnderlinePos = 0;

    int px(double logical) const { return qRound(logical * zoom); }

    enum class Slot { badge, avatarLetter, icons12, icons13, icons14, icons16 };
    const QFont& font(Slot slot) const;
    // The texts every row draws alike (icons, badge labels, initials, counts), shaped once for all rows at
    // these fonts; a few hundred at most.
    TextRun& sharedRun(Slot slot, const QString& text, QSize box, int flags) const;

    // The advance of a text in one of the fonts of the row's short texts, and the text cut with an ellipsis
    // to fit a width, as QFontMetrics gives them (with emoji at the colour font's advance). Measured once:
    // names, labels and counts come back row after row, and each measure shapes the text. Bounded like the
    // shared runs.
    enum class Measure { name, badge, like, replyLine, paidAmount, paidConverted };
    int advance(Measure font, const QString& text) const;
    QString elided(Measure font, const QString& text, int width) const;

private:
    const QFont& font(Measure measure) const;
    struct MeasureKey {
        Measure font;
        QString text;
        bool operator==(const MeasureKey&) const = default;
    };
    friend size_t qHash(const MeasureKey& key, size_t seed) noexcept;
    mutable QHash<MeasureKey, int> advances_;
    struct ElideKey {
        Measure font;
        QString text;
        int width;
        bool operator==(const ElideKey&) const = default;
    };
    friend size_t qHash(const ElideKey& key, size_t seed) noexcept;
    mutable QHash<ElideKey, QString> elided_;

    struct RunKey {
        Slot slot;
        QString text;
        QSize box;
        int flags;
        bool operator==(const RunKey&) const = default;
    };
    friend size_t qHash(const RunKey& key, size_t seed) noexcept;
    mutable QHash<RunKey, TextRun> runs_;
};

// Everything a tile needs to be drawn and hit-tested at one width, made once and then only read. Rectangles
// are relative to the row's top-left corner.
struct TileLayout {
    enum class Frame { none, paid, replyRule };
    struct Glyph {
        QRect rect;
        QString glyph; // one icon of the icon font
    };
    struct Badge {
        QRect rect;
        QString label;
        QColor colour;
    };

    int width = 0;
    int height = 0;
    // What the layout was made for besides the key; a row whose inputs change is laid out again.
    quint32 variant = 0;

    Frame frame = Frame::none;
    QRect frameRect;
    std::optional<QColor> highlight;

    QRect avatar;
    QString avatarLetter;
    std::optional<QString> photoUrl;

    std::optional<Glyph> roleIcon;
    std::optional<QColor> roleColour;
    QRect name;
    QString elidedName;
    bool nameTappable = false;
    QList<Badge> badges; // the role label, then "Q"
    std::optional<Glyph> star;
    std::optional<Glyph> likeIcon;
    QRect likeCount;
    QString likeText;
    std::optional<Glyph> flagButton;
    Glyph replyButton;
    bool replyEnabled = false;

    std::optional<Glyph> replyIcon;
    QRect replyLine;
    QString replyText;

    std::optional<Glyph> paidIcon;
    QRect paidAmount;
    QString paidAmountText;
    QRect paidConverted;
    QString paidConvertedText;

    QPoint textOrigin;
    QRect textRect;
    // The message text the row shows: all of it, or its beginning (ChatMessageTile::kMaxShownText and
    // kMaxShownLines), laid out with its emoji's stand-ins; none for a message without text.
    std::unique_ptr<QTextLayout> text;
    QString shownText; // the text as written, as far as it is laid out
    qsizetype textLength = 0; // of the whole message text
    qsizetype shownEnd = 0; // where the lines shown end
    // Where a text shown in part ends with an ellipsis: the left end of its baseline, relative to textOrigin.
    std::optional<QPointF> ellipsis;
    EmojiRuns textEmoji;

    // The row's own short texts shaped for painting, made when the row is first painted. Whoever keeps the
    // layout may drop them (dropPainted) once the row has long been out of sight; the next paint makes them
    // again.
    struct Painted {
        TextRun name;
        TextRun like;
        TextRun reply;
        TextRun paidAmount;
        TextRun paidConverted;
    };
    mutable std::unique_ptr<Painted> painted;
    void dropPainted() const { painted.reset(); }

    // The whole row as last drawn over an opaque background, for lists that draw it again (every cell of a
    // dashboard that shows it, every repaint while it stays on screen). Valid only for the per-paint inputs
    // it records; whoever keeps the layout bounds how many it holds (dropPicture).
    struct Picture {
        QImage image; // at the device's pixel ratio
        TileRowState state;
        bool photo = false; // the avatar's picture was there
        QRgb background = 0;
    };
    mutable std::unique_ptr<Picture> picture;
    void dropPicture() const { picture.reset(); }

    // An estimate of the heap memory the layout holds.
    qsizetype approximateBytes() const;
};

enum class TilePart { none, avatar, name, flagButton, replyButton, text, tile };

struct TileHit {
    TilePart part = TilePart::none;
    // For TilePart::text: the position in the message text under the point.
    int textOffset = -1;
};

// The message row every message list draws: the dashboard and comments cells, the flagged sheets, the
// display page. It owns no state: lay a message out once per width, then paint and hit-test from the layout.
class ChatMessageTile {
public:
    struct Inputs {
        const TileFonts* fonts = nullptr;
        bool dark = false;
        hollin::GeneratedScheme colours {};
        QStringList highlightTerms;
        bool hasAuthorTap = false;
        bool hasReply = false;
        bool hasToggleFlag = false;
    };

    // The characters of a name that stay in sight however little room the row leaves.
    static constexpr qsizetype kNameKeeps = 8;
    // What a row lays out of a message text at most: more than a screen of lines. Laying out a run without
    // break opportunities costs Qt about the square of its length, so a longer text shows its beginning and
    // an ellipsis; the record, selection and copy keep all of it.
    static constexpr qsizetype kMaxShownText = 4000;
    static constexpr int kMaxShownLines = 80;

    // The role shown: the given one, else the one the message's flags give.
    static ChatRole roleFor(const ChatMessage& message, const TileRowState& state);
    // "Reply to <name>", or "Reply available when the chat is live" without a reply action.
    static QString replyTooltip(const ChatMessage& message, bool canReply);
    // "Super Chat" when the event has no amount.
    static QString paidAmountText(const ChatMessage& message);
    static quint32 variantOf(const TileRowState& state, const Inputs& inputs);

    static std::unique_ptr<TileLayout> layout(
        const ChatMessage& message, const TileRowState& state, int width, const Inputs& inputs);

    struct Paint {
        const QPixmap* photo = nullptr; // the avatar, already round and sized
        // Selected characters of the message text, [start, end).
        std::optional<std::pair<int, int>> selection;
        QColor selectionBackground;
        QColor selectionText;
    };
    static void paint(QPainter& painter, QPoint topLeft, const TileLayout& layout, const TileRowState& state,
        const Inputs& inputs, const Paint& extras);

    static TileHit hitTest(const TileLayout& layout, QPoint local);

    // Every text a row shows and where it is drawn (relative to the row's top-left corner), for checks of
    // what a person can read: the name, the badges, the like count, the reply and paid lines and each line
    // of the message text.
    struct ShownText {
        QRect rect;
        QString text;
        double pixelSize = 0;
    };
    static QList<ShownText> shownTexts(const TileLayout& layout, const TileFonts& fonts);
};

} // namespace corvalis
