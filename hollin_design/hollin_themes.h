#pragma once

#include "hollin_design/hollin_theme_mode.h"
#include "hollin_design/theme_colours.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

#include <initializer_list>

class QWidget;

namespace hollin {

// The colour roles of a scheme, by name. Widgets name the role they need; the colour comes from the look
// that is current when they paint, so a change of look reaches them without any code of theirs.
enum class ColourRole {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    inversePrimary,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    background,
    onBackground,
    surface,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    inverseSurface,
    inverseOnSurface,
    outline,
    outlineVariant,
    shadow,
    scrim,
    surfaceTint,
    // Not a scheme role: the look's page background and its title bar's colours.
    page,
    titleBar,
    onTitleBar,
};

QString roleName(ColourRole role);

// The type scale. Sizes are at 100 % zoom; HollinThemes::font() gives them at the current zoom.
enum class TypeRole {
    displayLarge,
    headlineMedium,
    headlineSmall,
    titleLarge,
    titleMedium,
    titleSmall,
    bodyLarge,
    bodyMedium,
    bodySmall,
    labelLarge,
    labelMedium,
    labelSmall,
};

struct TypeStyle {
    int pixelSize;
    int lineHeight;
    QFont::Weight weight;
};

TypeStyle typeStyle(TypeRole role);
QString typeName(TypeRole role);

// A complete look: the colour roles, the page and title-bar colours, the shapes that set the older and the
// high-contrast looks apart, and the palette the application gets from it.
struct HollinTheme {
    HollinThemeMode mode = HollinThemeMode::light;
    bool dark = false;
    GeneratedScheme colours {};
    QColor pageBackground;
    QColor titleBarBackground;
    QColor titleBarForeground;
    int titleBarElevation = 0;
    // Buttons: a radius of -1 is the pill; a border in the button's own colour; a label size (at 100 %)
    // and weight.
    int buttonRadius = -1;
    int buttonBorder = 0;
    int buttonLabelSize = 14;
    QFont::Weight buttonLabelWeight = QFont::Medium;
    // Text fields: outline width, focused outline width.
    int fieldBorder = 1;
    int fieldFocusBorder = 2;
    bool boldFieldLabel = false;
    QPalette palette;

    static QColor colour(QRgb role) { return QColor::fromRgba(role); }
    QColor role(ColourRole role) const;
};

// Says when the look or the zoom changed, for code that keeps something made from them (a pixmap, a
// cached layout). Widgets that read the roles and the metrics when they paint and lay out need nothing:
// every widget is repolished, relaid out and repainted on either change.
class HollinLook : public QObject {
    Q_OBJECT
public:
    static HollinLook& instance();

signals:
    void themeChanged();
    void zoomChanged(double zoom);

private:
    HollinLook() = default;
};

class HollinThemes {
public:
    // The colour emoji font every text falls back to (Debian's fonts-noto-color-emoji).
    static constexpr const char* kEmojiFont = "Noto Color Emoji";

    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 2.0;

    // Each theme is built once, on first use.
    static const HollinTheme& forMode(HollinThemeMode mode);

    // Makes `theme` the application's look: the kit's style (Fusion, which follows palettes on every
    // platform, with indicators drawn from the roles), the palette, the application font and the one style
    // sheet made from the roles at the current zoom.
    static void apply(const HollinTheme& theme);
    // The theme last applied; the light one before any.
    static const HollinTheme& current();

    // The app-wide zoom: every font, padding, icon and painter's metric is its size at 100 % times the
    // zoom. Clamped to 0.5 .. 2; a change restyles, relays and repaints every widget.
    static double zoom();
    static void setZoom(double zoom);

    // The one application style sheet for `theme` at `zoom`.
    static QString styleSheet(const HollinTheme& theme, double zoom);

    // The type role's font at the current zoom, on the application's font family.
    static QFont font(TypeRole role);

    // The fixed black-and-white scheme of the high-contrast look.
    static GeneratedScheme highContrastScheme();
    // The previous design generation's light scheme around the navy primary colour.
    static GeneratedScheme classicScheme();
};

// A colour role's value as painters and style sheets take it.
inline QColor role(QRgb value) { return HollinTheme::colour(value); }
// The current look's colour roles.
inline const GeneratedScheme& scheme() { return HollinThemes::current().colours; }

// The role's colour in the current look.
QColor role(ColourRole role);

// Gives a text widget (a label, a button, a field) a type role and a text colour role. Both come from the
// application style sheet, so they follow every change of look and zoom; a widget never carries a style
// sheet or a palette of its own for them.
void setType(QWidget* widget, TypeRole role);
void setTextRole(QWidget* widget, ColourRole role);

// For a colour the caller works out from the roles itself (a meter that turns red near its limit): the
// widget's text takes `colour` and keeps it across restyling, without a style sheet of its own. The caller
// sets it again when the look changes.
void setTextColour(QWidget* widget, const QColor& colour);

// WCAG contrast ratio of two opaque colours (1 .. 21).
double contrastRatio(const QColor& a, const QColor& b);

// `top`, with its opacity, laid over the opaque `below`.
QColor over(const QColor& top, const QColor& below);

// The colour for a text that should be `wanted` (a mark's colour: a tier's, a role's, a status's): `wanted`
// itself where it reads at 4.5:1 on each of `backgrounds`, else `wanted` moved towards `ink` (the look's
// text role on those backgrounds) just far enough to read. Bright marks made for a frame or an icon are often
// unreadable as text on their own tint (a yellow on cream, a red on dark red).
QColor readableOn(const QColor& wanted, std::initializer_list<QColor> backgrounds, const QColor& ink);

} // namespace hollin
