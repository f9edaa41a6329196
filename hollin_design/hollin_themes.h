#pragma once

#include "hollin_design/hollin_theme_mode.h"
#include "hollin_design/theme_colours.h"

#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace hollin {

// A complete look: the colour roles every custom-drawn part reads, the page and title-bar colours, and
// what the whole application gets from it (a palette and one style sheet).
struct HollinTheme {
    HollinThemeMode mode = HollinThemeMode::light;
    bool dark = false;
    GeneratedScheme colours {};
    QColor pageBackground;
    QColor titleBarBackground;
    QColor titleBarForeground;
    int titleBarElevation = 0;
    QPalette palette;
    QString styleSheet;

    static QColor colour(QRgb role) { return QColor::fromRgba(role); }
};

class HollinThemes {
public:
    // Each theme is built once, on first use.
    static const HollinTheme& forMode(HollinThemeMode mode);

    // Makes `theme` the application's look: the Fusion style (which follows palettes on every platform),
    // the palette and the style sheet. Widgets that paint themselves read current() when they repaint.
    static void apply(const HollinTheme& theme);
    // The theme last applied; the light one before any.
    static const HollinTheme& current();

    // The fixed black-and-white scheme of the high-contrast look.
    static GeneratedScheme highContrastScheme();
    // The previous design generation's light scheme around the navy primary colour.
    static GeneratedScheme classicScheme();
};

// Gives a text widget its own text colour. A widget palette does not survive the application style sheet
// being replaced (the sheet restores the palette it first saw), a widget's own sheet does.
void setTextColour(QWidget* widget, const QColor& colour);

} // namespace hollin
