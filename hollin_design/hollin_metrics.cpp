/*
 * Scales sizes by the zoom and lets them be scaled again later. Each setter hands its 100 % value
 * to remember(), which files it under the object and the kind of size and applies it at once;
 * reapplyZoomedSizes() runs apply() over the whole registry with the zoom of that moment. Because
 * the unscaled values are kept, changing the zoom many times adds up no rounding errors.
 */
#include "hollin_design/hollin_metrics.h"

#include "hollin_design/hollin_themes.h"

#include <QBoxLayout>
#include <QHash>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace hollin {

namespace {

// What was asked for at 100 %, per object and per kind of size.
enum class Kind { margins, spacing, fixedSize, fixedWidth, fixedHeight, minWidth, minHeight, maxWidth };

// `object` turns null when its target is destroyed, which matters while a copy of the registry is
// walked. `sizes` maps int(Kind) to the unscaled value, so a newer value of the same kind replaces
// the older.
struct Entry {
    QPointer<QObject> object;
    QHash<int, QVariant> sizes;
};

QHash<const QObject*, Entry>& registry()
{
    static QHash<const QObject*, Entry> entries;
    return entries;
}

// Scales and sets one value. A layout takes margins and spacing, a widget the other kinds; a kind
// that does not fit the object is ignored.
void apply(QObject* object, Kind kind, const QVariant& value)
{
    if (auto* layout = qobject_cast<QLayout*>(object)) {
        if (kind == Kind::margins)
            layout->setContentsMargins(dp(value.value<QMargins>()));
        else if (kind == Kind::spacing)
            layout->setSpacing(dp(value.toInt()));
        return;
    }
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return;
    switch (kind) {
    case Kind::fixedSize:
        widget->setFixedSize(dp(value.toSize()));
        break;
    case Kind::fixedWidth:
        widget->setFixedWidth(dp(value.toInt()));
        break;
    case Kind::fixedHeight:
        widget->setFixedHeight(dp(value.toInt()));
        break;
    case Kind::minWidth:
        widget->setMinimumWidth(dp(value.toInt()));
        break;
    case Kind::minHeight:
        widget->setMinimumHeight(dp(value.toInt()));
        break;
    case Kind::maxWidth:
        widget->setMaximumWidth(dp(value.toInt()));
        break;
    default:
        break;
    }
}

void remember(QObject* object, Kind kind, const QVariant& value)
{
    if (!object)
        return;
    auto& entries = registry();
    auto it = entries.find(object);
    if (it == entries.end()) {
        it = entries.insert(object, Entry { object, {} });
        // Connected once, when the entry is made. Without it a new object at the same address
        // would inherit the old one's sizes.
        QObject::connect(object, &QObject::destroyed, [object] { registry().remove(object); });
    }
    it->sizes.insert(int(kind), value);
    apply(object, kind, value);
}

} // namespace

// Rounds to the nearest pixel, halves away from zero: at 125 % zoom 5 gives 6 (from 6.25) and 10
// gives 13 (from 12.5).
int dp(qreal size) { return int(std::lround(size * HollinThemes::zoom())); }

qreal dpF(qreal size) { return size * HollinThemes::zoom(); }

QSize dp(QSize size) { return QSize(dp(size.width()), dp(size.height())); }

QMargins dp(QMargins m) { return QMargins(dp(m.left()), dp(m.top()), dp(m.right()), dp(m.bottom())); }

void setMargins(QLayout* layout, int left, int top, int right, int bottom)
{
    remember(layout, Kind::margins, QVariant::fromValue(QMargins(left, top, right, bottom)));
}

void setMargins(QLayout* layout, int all) { setMargins(layout, all, all, all, all); }

void setSpacing(QLayout* layout, int spacing) { remember(layout, Kind::spacing, spacing); }

// The gap is a widget because a spacer item is no QObject and so could not be in the registry. It
// is fixed along the layout's direction only, and has no parent until the layout gives it one.
QWidget* addGap(QBoxLayout* layout, int size)
{
    auto* gap = new QWidget;
    gap->setObjectName(QStringLiteral("hollinGap"));
    gap->setAttribute(Qt::WA_TransparentForMouseEvents);
    const bool across
        = layout->direction() == QBoxLayout::LeftToRight || layout->direction() == QBoxLayout::RightToLeft;
    if (across)
        setFixedWidth(gap, size);
    else
        setFixedHeight(gap, size);
    layout->addWidget(gap);
    return gap;
}

void setFixedSize(QWidget* widget, int width, int height)
{
    remember(widget, Kind::fixedSize, QSize(width, height));
}

void setFixedWidth(QWidget* widget, int width) { remember(widget, Kind::fixedWidth, width); }

void setFixedHeight(QWidget* widget, int height) { remember(widget, Kind::fixedHeight, height); }

void setMinimumWidth(QWidget* widget, int width) { remember(widget, Kind::minWidth, width); }

void setMinimumHeight(QWidget* widget, int height) { remember(widget, Kind::minHeight, height); }

void setMaximumWidth(QWidget* widget, int width) { remember(widget, Kind::maxWidth, width); }

void reapplyZoomedSizes()
{
    // A copy: applying a size can delete nothing, but a destroyed object leaves the registry meanwhile.
    const auto entries = registry();
    for (const Entry& entry : entries) {
        if (!entry.object)
            continue;
        for (auto it = entry.sizes.cbegin(); it != entry.sizes.cend(); ++it)
            apply(entry.object, Kind(it.key()), it.value());
    }
}

QFont scaledFont(QFont font, qreal factor)
{
    // A font sized in points has a pixelSize() of -1, and the other way round, so one branch at
    // most applies. With pixels, 14 at a factor of 1.1 gives 15, and 1 at 0.3 stays 1, as 0 is no
    // valid size. The factor works on the font as given, so scaling a result again compounds.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace hollin
