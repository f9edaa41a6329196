/*
 * Turns icon names into glyphs of an embedded icon font and wraps them in QIcons that are painted
 * as text at the size asked for. A name is found by binary search in a table compiled into the
 * program, and its code point goes into an icon engine, which fetches the font and settles the
 * colour when it paints. For a button, a small child object remembers the name and sets a fresh
 * icon when the button's palette or style changes. The font family is loaded once and kept, and a
 * failed load is kept as well.
 */
#include "platform/icons/material_icons.h"

#include <QAbstractButton>
#include <QEvent>

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace corvalis {

namespace {

struct CodePointEntry {
    const char* name;
    char32_t codePoint;
};

// Generated at configure time from the font package's list of icon names.
constexpr CodePointEntry kCodePoints[] = {
#include "material_icon_codepoints.inc"
};

// Looked up where it lies, so that the first icon of a start builds no table of two thousand names.
static_assert(std::is_sorted(std::begin(kCodePoints), std::end(kCodePoints),
                  [](const CodePointEntry& a, const CodePointEntry& b) {
                      // Wrapped in string_view because comparing the bare pointers would order
                      // addresses, not text. codePoint() relies on this order for its binary
                      // search.
                      return std::string_view(a.name) < std::string_view(b.name);
                  }),
    "the icon names are listed in order");

// Registers the font and returns its first family name, or an empty string when that fails.
// family() keeps the result, so the warning appears once.
QString loadFamily()
{
    const int id
        = QFontDatabase::addApplicationFont(QStringLiteral(":/corvalis/fonts/MaterialIcons-Regular.ttf"));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty()) {
        qWarning().noquote() << "[icons] the Material icon font did not load";
        return QString();
    }
    return families.first();
}

// Holds a code point and a colour instead of a picture, so each paint draws the glyph afresh at
// the size of its rectangle. An invalid colour means "take it from the application palette".
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(char32_t codePoint, QColor colour)
        : codePoint_(codePoint)
        , colour_(colour)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor colour = colour_;
        if (!colour.isValid()) {
            const QPalette palette = QGuiApplication::palette();
            colour = palette.color(
                mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active, QPalette::ButtonText);
        } else if (mode == QIcon::Disabled) {
            // Scales the colour's own alpha instead of replacing it: a colour at 0.5 is drawn at
            // 0.19 when disabled.
            colour.setAlphaF(colour.alphaF() * 0.38);
        }
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        // The shorter side sets the glyph size, so a 24 by 16 rectangle gets a 16 pixel glyph,
        // centred by drawText.
        painter->setFont(MaterialIcons::font(std::min(rect.width(), rect.height())));
        painter->setPen(colour);
        painter->drawText(rect, Qt::AlignCenter, QString::fromUcs4(&codePoint_, 1));
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new QPixmap has undefined content; without the fill, rubbish would show around the
        // glyph.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(codePoint_, colour_); }
    QString key() const override { return QStringLiteral("corvalis.material"); }

private:
    char32_t codePoint_;
    QColor colour_;
};

QIcon makeIcon(const QString& name, const QColor& colour)
{
    // No name is how a caller takes an icon away (a button while it shows progress, say), not a mistake.
    if (name.isEmpty())
        return QIcon();
    const std::optional<char32_t> codePoint = MaterialIcons::codePoint(name);
    if (!codePoint) {
        // Each unknown name is logged once per process, as a button's refresh can ask for the same
        // name many times.
        static QSet<QString> reported;
        if (!reported.contains(name)) {
            reported.insert(name);
            qDebug().noquote() << "[icons] unknown Material icon name:" << name;
        }
        return QIcon();
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(*codePoint, colour));
}

} // namespace

QIcon MaterialIcons::icon(const QString& name) { return makeIcon(name, QColor()); }

QIcon MaterialIcons::icon(const QString& name, const QColor& colour) { return makeIcon(name, colour); }

namespace {

// Keeps one button's icon in the button's text colour.
class ButtonIcon : public QObject {
public:
    // As a child of the button this object is deleted with it, so the plain button_ pointer stays
    // valid while events can arrive.
    explicit ButtonIcon(QAbstractButton* button)
        : QObject(button)
        , button_(button)
    {
        // setButtonIcon() finds this object by its name. The class has no Q_OBJECT, so to
        // findChild's type test it is a plain QObject.
        setObjectName(QStringLiteral("corvalisButtonIcon"));
        button->installEventFilter(this);
    }

    void setName(const QString& name)
    {
        name_ = name;
        refresh();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
            refresh();
        // False lets the button handle the change itself too.
        return false;
    }

private:
    void refresh()
    {
        // The colour is fixed in the icon when it is built, which is why a palette change needs a
        // new icon.
        button_->setIcon(name_.isEmpty()
                ? QIcon()
                : MaterialIcons::icon(name_, button_->palette().color(QPalette::ButtonText)));
    }

    QAbstractButton* button_;
    QString name_;
};

} // namespace

void MaterialIcons::setButtonIcon(QAbstractButton* button, const QString& name)
{
    // A second call for the same button renames the existing follower; another one would install a
    // second filter and the two would overwrite each other's icon.
    auto* follower
        = button->findChild<ButtonIcon*>(QStringLiteral("corvalisButtonIcon"), Qt::FindDirectChildrenOnly);
    if (!follower)
        follower = new ButtonIcon(button);
    follower->setName(name);
}

std::optional<char32_t> MaterialIcons::codePoint(const QString& name)
{
    // The names are ASCII, so UTF-16 code units compare as their bytes do.
    const auto before = [](const CodePointEntry& entry, QStringView wanted) {
        return QLatin1StringView(entry.name).compare(wanted) < 0;
    };
    const auto found
        = std::lower_bound(std::begin(kCodePoints), std::end(kCodePoints), QStringView(name), before);
    // lower_bound gives the first name not less than the wanted one, which may be another name:
    // with only "a" and "c" listed, "b" lands on "c".
    if (found == std::end(kCodePoints) || QLatin1StringView(found->name) != name)
        return std::nullopt;
    return found->codePoint;
}

QString MaterialIcons::glyph(const QString& name)
{
    const std::optional<char32_t> code = codePoint(name);
    return code ? QString::fromUcs4(&*code, 1) : QString();
}

QFont MaterialIcons::font(int pixelSize)
{
    QFont font(family());
    // QFont needs a size above zero, and an empty rectangle would give 0.
    font.setPixelSize(std::max(1, pixelSize));
    // Without merging, a character this font lacks is not taken from some other font.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString MaterialIcons::family()
{
    static const QString loaded = loadFamily();
    return loaded;
}

} // namespace corvalis
