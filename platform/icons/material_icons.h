#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

#include <optional>

class QAbstractButton;

namespace corvalis {

// Icons of the Material icon font, by the font's own icon names ("favorite", "push_pin"). The font is
// built into the program and registered on first use (a QGuiApplication must exist by then).
class MaterialIcons {
public:
    // Drawn in the application palette's button-text colour at paint time (the disabled one for a disabled
    // icon), so it follows theme changes. An empty name gives a null icon; an unknown one gives a null icon
    // and a debug log line.
    static QIcon icon(const QString& name);
    // Drawn in `colour`; a disabled icon at 38 % of it.
    static QIcon icon(const QString& name, const QColor& colour);
    // Gives `button` the icon in the button's own text colour, drawn again whenever its palette or style
    // changes: a push button's colours come from the look's style sheet, and on a filled button they are not
    // the window's button-text colour that icon(name) draws in. An empty name takes the icon away.
    static void setButtonIcon(QAbstractButton* button, const QString& name);

    static std::optional<char32_t> codePoint(const QString& name);
    // The icon's character, for drawing with font(); empty for a name the font does not have.
    static QString glyph(const QString& name);
    // The icon font at a pixel size, for painting glyphs directly; empty family when it failed to load.
    static QFont font(int pixelSize);
    static QString family();
};

} // namespace corvalis
