/*
 * Turns a theme mode into the colours, fonts and style sheet of the interface. build() picks a
 * colour scheme and shape values and derives a palette; apply() and setZoom() push the result to
 * the application, then signal HollinLook's listeners. Widgets take part by carrying a property
 * such as hollinType or hollinText that a sheet rule selects on, while painters ask role() at
 * paint time. The current theme and the zoom are shared state in g_current and g_zoom; before the
 * first apply() the light theme is reported and nothing is installed.
 */
#include "hollin_design/hollin_themes.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_style.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QHash>
#include <QStringList>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace hollin {

namespace {

constexpr QRgb kNavy = 0xFF001A4D;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// The short hex form has no place for alpha, so it is used for opaque colours alone; anything else
// is written with alpha as a number from 0 to 255, about 128 for half transparent.
QString css(const QColor& colour)
{
    if (colour.alpha() == 255)
        return colour.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// `content` laid over `base` at `alpha`: a state layer, made opaque so that the sheet needs no blending.
QColor layered(const QColor& base, const QColor& content, qreal alpha)
{
    // Each channel moves from the base towards the content by alpha: black laid over white at 0.08
    // gives 0.92, about 235 of 255, a light grey.
    return QColor::fromRgbF(base.redF() + (content.redF() - base.redF()) * alpha,
        base.greenF() + (content.greenF() - base.greenF()) * alpha,
        base.blueF() + (content.blueF() - base.blueF()) * alpha);
}

QPalette paletteFor(const GeneratedScheme& s, const QColor& page)
{
    const QColor onSurface = QColor::fromRgba(s.onSurface);
    QColor disabledText = onSurface;
    disabledText.setAlphaF(0.38);

    QPalette p;
    // All three groups get the same colours first, so an inactive window looks like the active
    // one; the disabled text colours are set after the loop, which would otherwise overwrite them.
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        p.setColor(group, QPalette::Window, page);
        p.setColor(group, QPalette::WindowText, onSurface);
        p.setColor(group, QPalette::Base, QColor::fromRgba(s.surface));
        p.setColor(group, QPalette::AlternateBase, QColor::fromRgba(s.surfaceContainerLow));
        p.setColor(group, QPalette::Text, onSurface);
        p.setColor(group, QPalette::PlaceholderText, QColor::fromRgba(s.onSurfaceVariant));
        p.setColor(group, QPalette::Button, QColor::fromRgba(s.surfaceContainerHigh));
        p.setColor(group, QPalette::ButtonText, onSurface);
        p.setColor(group, QPalette::BrightText, QColor::fromRgba(s.error));
        p.setColor(group, QPalette::Highlight, QColor::fromRgba(s.primary));
        p.setColor(group, QPalette::HighlightedText, QColor::fromRgba(s.onPrimary));
        p.setColor(group, QPalette::Link, QColor::fromRgba(s.primary));
        p.setColor(group, QPalette::LinkVisited, QColor::fromRgba(s.tertiary));
        p.setColor(group, QPalette::ToolTipBase, QColor::fromRgba(s.inverseSurface));
        p.setColor(group, QPalette::ToolTipText, QColor::fromRgba(s.inverseOnSurface));
        p.setColor(group, QPalette::Light, QColor::fromRgba(s.surfaceBright));
        p.setColor(group, QPalette::Midlight, QColor::fromRgba(s.surfaceContainerHigh));
        p.setColor(group, QPalette::Mid, QColor::fromRgba(s.outlineVariant));
        p.setColor(group, QPalette::Dark, QColor::fromRgba(s.outline));
        p.setColor(group, QPalette::Shadow, QColor::fromRgba(s.shadow));
    }
    for (QPalette::ColorRole role : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

// sheetFor() writes one hollinText rule for each entry here. A role left out would still be
// accepted by setTextRole(), but no rule would carry its name and the text would not take its
// colour, so a new ColourRole has to be added here as well as in role() and roleName().
constexpr ColourRole kAllRoles[] = { ColourRole::primary, ColourRole::onPrimary, ColourRole::primaryContainer,
    ColourRole::onPrimaryContainer, ColourRole::inversePrimary, ColourRole::secondary,
    ColourRole::onSecondary, ColourRole::secondaryContainer, ColourRole::onSecondaryContainer,
    ColourRole::tertiary, ColourRole::onTertiary, ColourRole::tertiaryContainer,
    ColourRole::onTertiaryContainer, ColourRole::error, ColourRole::onError, ColourRole::errorContainer,
    ColourRole::onErrorContainer, ColourRole::background, ColourRole::onBackground, ColourRole::surface,
    ColourRole::onSurface, ColourRole::surfaceVariant, ColourRole::onSurfaceVariant, ColourRole::surfaceDim,
    ColourRole::surfaceBright, ColourRole::surfaceContainerLowest, ColourRole::surfaceContainerLow,
    ColourRole::surfaceContainer, ColourRole::surfaceContainerHigh, ColourRole::surfaceContainerHighest,
    ColourRole::inverseSurface, ColourRole::inverseOnSurface, ColourRole::outline, ColourRole::outlineVariant,
    ColourRole::shadow, ColourRole::scrim, ColourRole::surfaceTint, ColourRole::page, ColourRole::titleBar,
    ColourRole::onTitleBar };

// As with the roles, a type missing here gets no hollinType rule, and setType() would not change
// size or weight once a sheet is installed.
constexpr TypeRole kAllTypes[]
    = { TypeRole::displayLarge, TypeRole::headlineMedium, TypeRole::headlineSmall, TypeRole::titleLarge,
          TypeRole::titleMedium, TypeRole::titleSmall, TypeRole::bodyLarge, TypeRole::bodyMedium,
          TypeRole::bodySmall, TypeRole::labelLarge, TypeRole::labelMedium, TypeRole::labelSmall };

int cssWeight(QFont::Weight weight) { return int(weight); }

// The buttons and text fields that no kit class draws, the one scrollbar, the tooltips, and the type and
// text roles that labels name.
QString sheetFor(const HollinTheme& t, double zoom)
{
    // Scales a size and rounds it to whole pixels: 14 at a zoom of 1.25 is 17.5 and so 18px. A
    // positive size does not fall under 1px, so that thin borders survive a small zoom, while 0
    // stays 0 for paddings that are meant to vanish.
    const auto px = [zoom](qreal size) {
        const long scaled = std::lround(size * zoom);
        return QStringLiteral("%1px").arg(size > 0 ? std::max(1L, scaled) : scaled);
    };
    const auto c = [&t](ColourRole r) { return css(t.role(r)); };
    const QColor onSurface = t.role(ColourRole::onSurface);
    QString s;

    s += QStringLiteral(
        "QToolTip { color: %1; background-color: %2; border: none; padding: %3 %4; font-size: %5; }\n")
             .arg(c(ColourRole::inverseOnSurface), c(ColourRole::inverseSurface), px(4), px(8), px(12));
    s += QStringLiteral("QWidget#corvalisPage { background-color: %1; }\n").arg(c(ColourRole::page));
    s += QStringLiteral("QFrame#titleBar { background-color: %1; }\n").arg(c(ColourRole::titleBar));
    // The third place takes a whole declaration or nothing, so the rule stays valid in the looks
    // without a bold title.
    s += QStringLiteral("QFrame#titleBar QLabel#titleBarTitle { color: %1; font-size: %2; %3}\n")
             .arg(c(ColourRole::onTitleBar), px(22),
                 t.mode == HollinThemeMode::highContrast ? QStringLiteral("font-weight: bold; ") : QString());
    s += QStringLiteral("QLabel#placeholderText { color: %1; font-size: %2; }\n")
             .arg(c(ColourRole::onSurfaceVariant), px(14));
    s += QStringLiteral("QFrame#hollinDivider { background-color: %1; border: none; }\n")
             .arg(t.mode == HollinThemeMode::highContrast ? c(ColourRole::outline)
                                                          : c(ColourRole::outlineVariant));
    s += QStringLiteral("QScrollArea#navScroll, QScrollArea#navScroll > QWidget > QWidget { background: "
                        "transparent; border: none; }\n");

    // One thin scrollbar everywhere, wider under the pointer.
    const QString thumb = css(withAlpha(onSurface, 0.32));
    const QString thumbHover = css(withAlpha(onSurface, 0.5));
    // At rest the 8 wide bar leaves a margin of 2 on both sides, so the thumb is 4 thick with a
    // radius of 2; under the pointer or while pressed the margin goes and it fills all 8 with a
    // radius of 4. The zero-sized add-line and sub-line parts take the arrow buttons away.
    s += QStringLiteral(
        "QScrollBar:vertical { width: %1; background: transparent; margin: 0; border: none; }\n"
        "QScrollBar:horizontal { height: %1; background: transparent; margin: 0; border: none; }\n"
        "QScrollBar::handle:vertical { background-color: %2; border-radius: %3; min-height: %4; margin: %5 "
        "%5 %5 %5; }\n"
        "QScrollBar::handle:horizontal { background-color: %2; border-radius: %3; min-width: %4; margin: %5 "
        "%5 %5 %5; }\n"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed, "
        "QScrollBar::handle:horizontal:hover, QScrollBar::handle:horizontal:pressed { background-color: %6; "
        "margin: 0; border-radius: %7; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; "
        "}\n"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(px(8), thumb, px(2), px(24), px(2), thumbHover, px(4));

    // Menus as Material menus, on their own container: a popup is a window of its own, and without a rule
    // it took the page's colours, which the look may not give it, and left the text over what lay below.
    // No shadow reaches a popup drawn by the style, so an outline marks its edge instead.
    {
        // Hover and disabled colours are mixed with this container in advance, at 8 % and 38 % of
        // the text colour, so they come out opaque.
        const QColor container = t.role(ColourRole::surfaceContainer);
        s += QStringLiteral(
            "QMenu { background-color: %1; color: %2; border: %3 solid %4; border-radius: 0; padding: %5 0; "
            "font-size: %6; font-weight: 500; }\n"
            "QMenu::item { background-color: transparent; color: %2; padding: 0 %7 0 %7; min-height: %8; "
            "}\n"
            "QMenu::item:selected { background-color: %9; }\n")
                 .arg(css(container), c(ColourRole::onSurface), px(1),
                     t.mode == HollinThemeMode::highContrast ? c(ColourRole::outline)
                                                             : c(ColourRole::outlineVariant),
                     px(8), px(14), px(12), px(48), css(layered(container, onSurface, 0.08)));
        // Written after the hover rule, which is equally specific, so a checked item keeps its own
        // fill while the pointer is on it. The indicator can shrink to nothing because that fill
        // marks the checked item.
        s += QStringLiteral("QMenu::item:checked { background-color: %1; color: %2; }\n"
                            "QMenu::item:disabled { color: %3; }\n"
                            "QMenu::separator { height: %4; background-color: %5; margin: %6 0; }\n"
                            "QMenu::indicator { width: 0; height: 0; }\n")
                 .arg(c(ColourRole::secondaryContainer), c(ColourRole::onSecondaryContainer),
                     css(layered(container, onSurface, 0.38)), px(1), c(ColourRole::outlineVariant), px(8));
    }
    // An icon button that opens a menu shows only its icon: the style's arrow would sit under it.
    s += QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; height: 0; }\n");

    // Buttons no kit class draws: raised ones in the look's own shape, flat ones as text buttons.
    const QString radius = t.buttonRadius < 0 ? px(20) : px(t.buttonRadius);
    const QString weight = QString::number(cssWeight(t.buttonLabelWeight));
    QColor container;
    QColor content;
    if (t.mode == HollinThemeMode::light || t.mode == HollinThemeMode::dark) {
        container = t.role(ColourRole::secondaryContainer);
        content = t.role(ColourRole::onSecondaryContainer);
    } else {
        container = t.role(ColourRole::primary);
        content = t.role(ColourRole::onPrimary);
    }
    // The border has the container's colour, so it thickens the button without drawing an edge;
    // the high-contrast look asks for 2, and a theme with 0 gets none.
    const QString border = t.buttonBorder > 0
        ? QStringLiteral("%1 solid %2").arg(px(t.buttonBorder), css(container))
        : QStringLiteral("none");
    // With no border a button is 40 high, so the radius of 20 that stands in for a negative
    // buttonRadius rounds its ends fully, while the classic and high-contrast looks keep 4.
    s += QStringLiteral("QPushButton { background-color: %1; color: %2; border: %3; border-radius: %4; "
                        "min-height: %5; padding: 0 %6; font-size: %7; font-weight: %8; }\n"
                        "QPushButton:hover { background-color: %9; }\n")
             .arg(css(container), css(content), border, radius, px(40), px(24), px(t.buttonLabelSize), weight,
                 css(layered(container, content, 0.08)));
    // Pressed follows hover and disabled comes last: the selectors are equally specific, so when
    // two states hold at once the later rule wins. A button held under the pointer thus shows the
    // 10 % layer, not the 8 % one.
    s += QStringLiteral(
        "QPushButton:pressed { background-color: %1; }\n"
        "QPushButton:disabled { background-color: %2; color: %3; border-color: transparent; }\n")
             .arg(css(layered(container, content, 0.10)),
                 css(layered(t.role(ColourRole::surface), onSurface, 0.12)),
                 css(layered(t.role(ColourRole::surface), onSurface, 0.38)));
    const QColor flatText = t.role(ColourRole::primary);
    // The flat attribute weighs as much as a state such as :hover, so these rules must come after
    // the plain button's, or a flat button would take the filled hover background. Their state
    // colours stay see-through, to tint whatever lies behind the button.
    s += QStringLiteral("QPushButton[flat=\"true\"] { background-color: transparent; color: %1; border: "
                        "none; padding: 0 %2; }\n"
                        "QPushButton[flat=\"true\"]:hover { background-color: %3; }\n"
                        "QPushButton[flat=\"true\"]:pressed { background-color: %4; }\n"
                        "QPushButton[flat=\"true\"]:disabled { background-color: transparent; color: %5; }\n")
             .arg(css(flatText), px(12), css(withAlpha(flatText, 0.08)), css(withAlpha(flatText, 0.10)),
                 css(withAlpha(onSurface, 0.38)));

    // A plain line of text that can be tapped, left-aligned, with its text role's colour.
    s += QStringLiteral("QPushButton[hollinPlain=\"true\"], QPushButton[hollinPlain=\"true\"]:hover, "
                        "QPushButton[hollinPlain=\"true\"]:pressed { background: transparent; border: none; "
                        "text-align: left; padding: %1 %2; min-height: 0; }\n")
             .arg(px(8), px(20));

    // The kit's buttons draw themselves.
    s += QStringLiteral("QPushButton[hollinKit=\"true\"], QPushButton[hollinKit=\"true\"]:hover, "
                        "QPushButton[hollinKit=\"true\"]:pressed, QPushButton[hollinKit=\"true\"]:disabled { "
                        "background: transparent; border: none; padding: 0; min-height: 0; }\n");

    // Outlined text fields. The text and placeholder colours stay the palette's (on-surface and
    // on-surface-variant): a colour in the sheet would also turn the placeholder into a faint copy of it.
    s += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { border: %1 solid %2; border-radius: %3; "
                        "padding: %4 %5; selection-background-color: %6; selection-color: %7; }\n"
                        "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: %8 solid %9; }\n")
             .arg(px(t.fieldBorder), c(ColourRole::outline), px(4), px(6), px(12), c(ColourRole::primary),
                 c(ColourRole::onPrimary), px(t.fieldFocusBorder),
                 t.mode == HollinThemeMode::highContrast ? c(ColourRole::outline) : c(ColourRole::primary));
    // min-height counts the text area alone: in the high-contrast look 24, twice 6 of padding and
    // twice 2 of border make an unfocused field 40 high at 100 % zoom.
    s += QStringLiteral("QLineEdit { font-size: %1; min-height: %2; }\n").arg(px(14), px(24));

    // Tabs as primary tabs on the page: the chosen one in the primary colour over a bar of it, the others
    // in the variant text colour; 48 high with the bar.
    s += QStringLiteral("QTabBar { qproperty-drawBase: 0; }\n"
                        "QTabBar::tab { background: transparent; color: %1; border: none; border-bottom: %2 "
                        "solid transparent; "
                        "min-height: %3; padding: 0 %4; font-size: %5; font-weight: 500; }\n"
                        "QTabBar::tab:selected { color: %6; border-bottom-color: %6; }\n"
                        "QTabBar::tab:hover { background-color: %7; }\n")
             .arg(c(ColourRole::onSurfaceVariant), px(3), px(45), px(16), px(14), c(ColourRole::primary),
                 css(withAlpha(onSurface, 0.08)));

    // The kit's outlined field: 56 high whatever its outline, which thickens when focused.
    {
        const int b = t.fieldBorder;
        const int f = std::max(t.fieldBorder, t.fieldFocusBorder);
        // Padding gives way as the outline thickens. With the high-contrast outlines of 2 and 3,
        // content of 50, twice 1 of padding and twice 2 of border make 56 at rest; focused, 50 and
        // twice 3 make 56 again. Sideways the text stays 16 in, as 14 and 2 or 13 and 3. The error
        // rule is as specific as the general :focus rule and comes later, so the error colour
        // stays while the field has the focus. The double dash is how a sheet writes the
        // namespace's double colon.
        s += QStringLiteral("hollin--HollinTextField { font-size: %1; min-height: %2; max-height: %2; "
                            "padding: %3 %4; border-radius: %5; }\n"
                            "hollin--HollinTextField:focus { padding: 0 %6; }\n"
                            "hollin--HollinTextField[hollinError=\"true\"] { border-color: %7; }\n")
                 .arg(px(16), px(56 - 2 * f), px(f - b), px(16 - b), px(4), px(16 - f), c(ColourRole::error));
    }

    for (TypeRole type : kAllTypes) {
        const TypeStyle style = typeStyle(type);
        int size = style.pixelSize;
        int weightValue = cssWeight(style.weight);
        if (t.mode == HollinThemeMode::highContrast) {
            // The high-contrast look's titles are black and bold, its body text 16 and 14.
            if (type == TypeRole::titleLarge || type == TypeRole::headlineSmall
                || type == TypeRole::headlineMedium)
                weightValue = QFont::Bold;
            else if (type == TypeRole::titleMedium)
                weightValue = QFont::DemiBold;
        }
        // The weight is a number, so it takes an arg() of its own, which fills the lowest place
        // still left, %3.
        s += QStringLiteral("*[hollinType=\"%1\"] { font-size: %2; font-weight: %3; }\n")
                 .arg(typeName(type), px(size))
                 .arg(weightValue);
    }
    // After every other rule, and as specific as a plain button's, so that a text's role wins.
    for (ColourRole r : kAllRoles)
        s += QStringLiteral("*[hollinText=\"%1\"], QPushButton[hollinText=\"%1\"] { color: %2; }\n")
                 .arg(roleName(r), c(r));
    return s;
}

// Makes one complete theme. Fields a look does not set keep HollinTheme's own defaults, so the
// light look changes no shape value. The order matters: the scheme is chosen first, the page and
// title bar colours are then read from it or fixed, and the palette is derived last from both.
HollinTheme build(HollinThemeMode mode)
{
    HollinTheme t;
    t.mode = mode;
    switch (mode) {
    case HollinThemeMode::light:
        t.colours = kGeneratedLightScheme;
        break;
    case HollinThemeMode::dark:
        t.colours = kGeneratedDarkScheme;
        t.dark = true;
        break;
    case HollinThemeMode::classic:
        t.colours = HollinThemes::classicScheme();
        t.buttonRadius = 4;
        break;
    case HollinThemeMode::highContrast:
        t.colours = HollinThemes::highContrastScheme();
        t.buttonRadius = 4;
        t.buttonBorder = 2;
        t.buttonLabelSize = 15;
        t.buttonLabelWeight = QFont::Bold;
        t.fieldBorder = 2;
        t.fieldFocusBorder = 3;
        t.boldFieldLabel = true;
        break;
    }
    switch (mode) {
    case HollinThemeMode::light:
    case HollinThemeMode::dark:
        t.pageBackground = QColor::fromRgba(t.colours.surface);
        t.titleBarBackground = QColor::fromRgba(t.colours.surface);
        t.titleBarForeground = QColor::fromRgba(t.colours.onSurface);
        break;
    case HollinThemeMode::classic:
        t.pageBackground = QColor::fromRgba(0xFFF5F5F5);
        t.titleBarBackground = QColor::fromRgba(kNavy);
        t.titleBarForeground = QColor::fromRgba(kWhite);
        t.titleBarElevation = 4;
        break;
    case HollinThemeMode::highContrast:
        t.pageBackground = QColor::fromRgba(kWhite);
        t.titleBarBackground = QColor::fromRgba(kBlack);
        t.titleBarForeground = QColor::fromRgba(kWhite);
        break;
    }
    // The palette's Window colour is the page background and not a role of the scheme: in the
    // classic look the page is F5F5F5 while the surface is white.
    t.palette = paletteFor(t.colours, t.pageBackground);
    return t;
}

// Null until the first apply(). It points at one of forMode()'s static themes, so it needs no
// owner and does not dangle when the caller's theme goes.
const HollinTheme* g_current = nullptr;
double g_zoom = 1.0;

// Hands a theme to the application in the order style, palette, font, sheet, so that the sheet is
// laid over a base that is already the new look's. Runs for each apply() and, once a theme is
// applied, for each zoom change.
void install(const HollinTheme& theme)
{
    // Without a QApplication, as in a console tool, there is no style or sheet to set; the current
    // theme and zoom are still tracked.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    // Once: with the kit's style sheet on, the application's style is the sheet's wrapper, whose name is not
    // the base style's, and setting a style again under a live sheet re-polished every widget through a
    // style being replaced (a crash in a long session of theme changes).
    static bool styled = false;
    if (!styled) {
        QApplication::setStyle(new HollinStyle);
        styled = true;
    }
    QApplication::setPalette(theme.palette);
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, dp(14)));
    // Live chats are full of emoji, which the text fonts lack; left to itself the font system's choice of a
    // fallback differs from machine to machine, and on many it finds none and draws empty boxes.
    // The family the text is drawn in comes first by its real name: a list passes over a name that is only
    // an alias of the font system ("Sans Serif"), and the emoji font would then draw every text.
    QStringList families { QFontInfo(font).family() };
    const QString emoji = QString::fromLatin1(HollinThemes::kEmojiFont);
    if (!families.contains(emoji))
        families.append(emoji);
    // Replaces the whole list, so installing again and again does not make it grow.
    font.setFamilies(families);
    QApplication::setFont(font);
    qApp->setStyleSheet(HollinThemes::styleSheet(theme, g_zoom));
}

} // namespace

// Maps a role to this theme's own colour. Page, titleBar and onTitleBar come from the fields
// build() filled, because some looks set them apart from the scheme; the others are read from the
// scheme. The return after the switch serves a value outside the enum.
QColor HollinTheme::role(ColourRole r) const
{
    const GeneratedScheme& s = colours;
    switch (r) {
    case ColourRole::primary:
        return colour(s.primary);
    case ColourRole::onPrimary:
        return colour(s.onPrimary);
    case ColourRole::primaryContainer:
        return colour(s.primaryContainer);
    case ColourRole::onPrimaryContainer:
        return colour(s.onPrimaryContainer);
    case ColourRole::inversePrimary:
        return colour(s.inversePrimary);
    case ColourRole::secondary:
        return colour(s.secondary);
    case ColourRole::onSecondary:
        return colour(s.onSecondary);
    case ColourRole::secondaryContainer:
        return colour(s.secondaryContainer);
    case ColourRole::onSecondaryContainer:
        return colour(s.onSecondaryContainer);
    case ColourRole::tertiary:
        return colour(s.tertiary);
    case ColourRole::onTertiary:
        return colour(s.onTertiary);
    case ColourRole::tertiaryContainer:
        return colour(s.tertiaryContainer);
    case ColourRole::onTertiaryContainer:
        return colour(s.onTertiaryContainer);
    case ColourRole::error:
        return colour(s.error);
    case ColourRole::onError:
        return colour(s.onError);
    case ColourRole::errorContainer:
        return colour(s.errorContainer);
    case ColourRole::onErrorContainer:
        return colour(s.onErrorContainer);
    case ColourRole::background:
        return colour(s.background);
    case ColourRole::onBackground:
        return colour(s.onBackground);
    case ColourRole::surface:
        return colour(s.surface);
    case ColourRole::onSurface:
        return colour(s.onSurface);
    case ColourRole::surfaceVariant:
        return colour(s.surfaceVariant);
    case ColourRole::onSurfaceVariant:
        return colour(s.onSurfaceVariant);
    case ColourRole::surfaceDim:
        return colour(s.surfaceDim);
    case ColourRole::surfaceBright:
        return colour(s.surfaceBright);
    case ColourRole::surfaceContainerLowest:
        return colour(s.surfaceContainerLowest);
    case ColourRole::surfaceContainerLow:
        return colour(s.surfaceContainerLow);
    case ColourRole::surfaceContainer:
        return colour(s.surfaceContainer);
    case ColourRole::surfaceContainerHigh:
        return colour(s.surfaceContainerHigh);
    case ColourRole::surfaceContainerHighest:
        return colour(s.surfaceContainerHighest);
    case ColourRole::inverseSurface:
        return colour(s.inverseSurface);
    case ColourRole::inverseOnSurface:
        return colour(s.inverseOnSurface);
    case ColourRole::outline:
        return colour(s.outline);
    case ColourRole::outlineVariant:
        return colour(s.outlineVariant);
    case ColourRole::shadow:
        return colour(s.shadow);
    case ColourRole::scrim:
        return colour(s.scrim);
    case ColourRole::surfaceTint:
        return colour(s.surfaceTint);
    case ColourRole::page:
        return pageBackground;
    case ColourRole::titleBar:
        return titleBarBackground;
    case ColourRole::onTitleBar:
        return titleBarForeground;
    }
    return colour(s.onSurface);
}

// Gives the text that ties a widget to its colour: setTextRole() stores it in the hollinText
// property and sheetFor() writes it into the selector, so both sides change together.
QString roleName(ColourRole r)
{
    switch (r) {
    case ColourRole::primary:
        return QStringLiteral("primary");
    case ColourRole::onPrimary:
        return QStringLiteral("onPrimary");
    case ColourRole::primaryContainer:
        return QStringLiteral("primaryContainer");
    case ColourRole::onPrimaryContainer:
        return QStringLiteral("onPrimaryContainer");
    case ColourRole::inversePrimary:
        return QStringLiteral("inversePrimary");
    case ColourRole::secondary:
        return QStringLiteral("secondary");
    case ColourRole::onSecondary:
        return QStringLiteral("onSecondary");
    case ColourRole::secondaryContainer:
        return QStringLiteral("secondaryContainer");
    case ColourRole::onSecondaryContainer:
        return QStringLiteral("onSecondaryContainer");
    case ColourRole::tertiary:
        return QStringLiteral("tertiary");
    case ColourRole::onTertiary:
        return QStringLiteral("onTertiary");
    case ColourRole::tertiaryContainer:
        return QStringLiteral("tertiaryContainer");
    case ColourRole::onTertiaryContainer:
        return QStringLiteral("onTertiaryContainer");
    case ColourRole::error:
        return QStringLiteral("error");
    case ColourRole::onError:
        return QStringLiteral("onError");
    case ColourRole::errorContainer:
        return QStringLiteral("errorContainer");
    case ColourRole::onErrorContainer:
        return QStringLiteral("onErrorContainer");
    case ColourRole::background:
        return QStringLiteral("background");
    case ColourRole::onBackground:
        return QStringLiteral("onBackground");
    case ColourRole::surface:
        return QStringLiteral("surface");
    case ColourRole::onSurface:
        return QStringLiteral("onSurface");
    case ColourRole::surfaceVariant:
        return QStringLiteral("surfaceVariant");
    case ColourRole::onSurfaceVariant:
        return QStringLiteral("onSurfaceVariant");
    case ColourRole::surfaceDim:
        return QStringLiteral("surfaceDim");
    case ColourRole::surfaceBright:
        return QStringLiteral("surfaceBright");
    case ColourRole::surfaceContainerLowest:
        return QStringLiteral("surfaceContainerLowest");
    case ColourRole::surfaceContainerLow:
        return QStringLiteral("surfaceContainerLow");
    case ColourRole::surfaceContainer:
        return QStringLiteral("surfaceContainer");
    case ColourRole::surfaceContainerHigh:
        return QStringLiteral("surfaceContainerHigh");
    case ColourRole::surfaceContainerHighest:
        return QStringLiteral("surfaceContainerHighest");
    case ColourRole::inverseSurface:
        return QStringLiteral("inverseSurface");
    case ColourRole::inverseOnSurface:
        return QStringLiteral("inverseOnSurface");
    case ColourRole::outline:
        return QStringLiteral("outline");
    case ColourRole::outlineVariant:
        return QStringLiteral("outlineVariant");
    case ColourRole::shadow:
        return QStringLiteral("shadow");
    case ColourRole::scrim:
        return QStringLiteral("scrim");
    case ColourRole::surfaceTint:
        return QStringLiteral("surfaceTint");
    case ColourRole::page:
        return QStringLiteral("page");
    case ColourRole::titleBar:
        return QStringLiteral("titleBar");
    case ColourRole::onTitleBar:
        return QStringLiteral("onTitleBar");
    }
    return QString();
}

// The first number is the size in pixels at 100 % zoom; the sheet and HollinThemes::font() scale
// it, so nothing here depends on the zoom.
TypeStyle typeStyle(TypeRole role)
{
    switch (role) {
    case TypeRole::displayLarge:
        return { 57, 64, QFont::Normal };
    case TypeRole::headlineMedium:
        return { 28, 36, QFont::Normal };
    case TypeRole::headlineSmall:
        return { 24, 32, QFont::Normal };
    case TypeRole::titleLarge:
        return { 22, 28, QFont::Normal };
    case TypeRole::titleMedium:
        return { 16, 24, QFont::Medium };
    case TypeRole::titleSmall:
        return { 14, 20, QFont::Medium };
    case TypeRole::bodyLarge:
        return { 16, 24, QFont::Normal };
    case TypeRole::bodyMedium:
        return { 14, 20, QFont::Normal };
    case TypeRole::bodySmall:
        return { 12, 16, QFont::Normal };
    case TypeRole::labelLarge:
        return { 14, 20, QFont::Medium };
    case TypeRole::labelMedium:
        return { 12, 16, QFont::Medium };
    case TypeRole::labelSmall:
        return { 11, 16, QFont::Medium };
    }
    return { 14, 20, QFont::Normal };
}

QString typeName(TypeRole role)
{
    switch (role) {
    case TypeRole::displayLarge:
        return QStringLiteral("displayLarge");
    case TypeRole::headlineMedium:
        return QStringLiteral("headlineMedium");
    case TypeRole::headlineSmall:
        return QStringLiteral("headlineSmall");
    case TypeRole::titleLarge:
        return QStringLiteral("titleLarge");
    case TypeRole::titleMedium:
        return QStringLiteral("titleMedium");
    case TypeRole::titleSmall:
        return QStringLiteral("titleSmall");
    case TypeRole::bodyLarge:
        return QStringLiteral("bodyLarge");
    case TypeRole::bodyMedium:
        return QStringLiteral("bodyMedium");
    case TypeRole::bodySmall:
        return QStringLiteral("bodySmall");
    case TypeRole::labelLarge:
        return QStringLiteral("labelLarge");
    case TypeRole::labelMedium:
        return QStringLiteral("labelMedium");
    case TypeRole::labelSmall:
        return QStringLiteral("labelSmall");
    }
    return QString();
}

HollinLook& HollinLook::instance()
{
    static HollinLook look;
    return look;
}

// Written out in full rather than taken from the generated light scheme, so no tint slips in: the
// colours are black, white, two greys and one red. A field added to GeneratedScheme needs a line
// here too, since it would otherwise hold no chosen colour.
GeneratedScheme HollinThemes::highContrastScheme()
{
    GeneratedScheme s {};
    s.primary = kBlack;
    s.onPrimary = kWhite;
    s.primaryContainer = kBlack;
    s.onPrimaryContainer = kWhite;
    s.inversePrimary = kWhite;
    s.secondary = kBlack;
    s.onSecondary = kWhite;
    s.secondaryContainer = 0xFFE0E0E0;
    s.onSecondaryContainer = kBlack;
    s.tertiary = kBlack;
    s.onTertiary = kWhite;
    s.tertiaryContainer = 0xFFE0E0E0;
    s.onTertiaryContainer = kBlack;
    s.error = 0xFFB71C1C;
    s.onError = kWhite;
    // A fixed scheme names no containers of its own: they fall back to the role they decorate.
    s.errorContainer = s.error;
    s.onErrorContainer = s.onError;
    s.background = kWhite;
    s.onBackground = kBlack;
    s.surface = kWhite;
    s.onSurface = kBlack;
    s.surfaceVariant = kWhite;
    s.onSurfaceVariant = kBlack;
    s.surfaceDim = kWhite;
    s.surfaceBright = kWhite;
    s.surfaceContainerLowest = kWhite;
    s.surfaceContainerLow = kWhite;
    s.surfaceContainer = kWhite;
    s.surfaceContainerHigh = kWhite;
    s.surfaceContainerHighest = kWhite;
    s.inverseSurface = kBlack;
    s.inverseOnSurface = kWhite;
    s.outline = kBlack;
    s.outlineVariant = 0xFF424242;
    s.shadow = kBlack;
    s.scrim = kBlack;
    s.surfaceTint = kBlack;
    return s;
}

// Starts as a copy of the generated light scheme and replaces what the look fixes itself;
// secondary, tertiary and surfaceContainer, for example, keep the generated colours.
GeneratedScheme HollinThemes::classicScheme()
{
    GeneratedScheme s = kGeneratedLightScheme;
    s.primary = kNavy;
    s.onPrimary = kWhite;
    s.primaryContainer = 0xFFD5DDEE;
    s.onPrimaryContainer = kNavy;
    s.secondaryContainer = 0xFFDCE3F2;
    s.onSecondaryContainer = kNavy;
    s.error = 0xFFB00020;
    s.onError = kWhite;
    // The same grey that build() sets as this look's pageBackground; the two are separate values,
    // so a change to one needs the other.
    s.background = 0xFFF5F5F5;
    s.onBackground = 0xFF212121;
    s.surface = kWhite;
    s.onSurface = 0xFF212121;
    s.onSurfaceVariant = 0xFF616161;
    s.surfaceContainerHighest = 0xFFE0E0E0;
    s.outline = 0xFF9E9E9E;
    s.outlineVariant = 0xFFE0E0E0;
    s.inverseSurface = 0xFF323232;
    s.inverseOnSurface = kWhite;
    s.surfaceTint = kNavy;
    return s;
}

// All four themes are built on the first call, whichever is asked for, and live until the process
// ends, so the references returned and the g_current pointer stay valid.
const HollinTheme& HollinThemes::forMode(HollinThemeMode mode)
{
    static const HollinTheme light = build(HollinThemeMode::light);
    static const HollinTheme dark = build(HollinThemeMode::dark);
    static const HollinTheme classic = build(HollinThemeMode::classic);
    static const HollinTheme highContrast = build(HollinThemeMode::highContrast);
    switch (mode) {
    case HollinThemeMode::light:
        return light;
    case HollinThemeMode::dark:
        return dark;
    case HollinThemeMode::classic:
        return classic;
    case HollinThemeMode::highContrast:
        return highContrast;
    }
    return light;
}

// Takes the mode alone from its argument and uses the shared theme for it, so a caller's copy may
// go out of scope, and edits made to such a copy have no effect. Listeners are told after the
// install, so that role() and the palette already answer for the new look; the signal goes out
// even when the same look is applied again.
void HollinThemes::apply(const HollinTheme& theme)
{
    g_current = &forMode(theme.mode);
    install(*g_current);
    emit HollinLook::instance().themeChanged();
}

const HollinTheme& HollinThemes::current()
{
    return g_current ? *g_current : forMode(HollinThemeMode::light);
}

double HollinThemes::zoom() { return g_zoom; }

// Stores the new zoom first because dp() and the recorded sizes are scaled by it, then sets those
// sizes again, rebuilds the font and sheet, and tells listeners last, when all of that is done.
void HollinThemes::setZoom(double zoom)
{
    // clamp() would pass a NaN through, and it would then spread to the sizes; infinities are also
    // taken as 1 rather than as the nearest limit.
    if (!std::isfinite(zoom))
        zoom = 1.0;
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    // Steps of a tenth that add up to 1 only nearly are 1.
    if (std::abs(zoom - 1.0) < 1e-9)
        zoom = 1.0;
    // Compared after clamping, so further steps past a limit end here with no restyling and no
    // signal.
    if (zoom == g_zoom)
        return;
    g_zoom = zoom;
    reapplyZoomedSizes();
    // Before the first apply() the zoom is just remembered; that apply() will install with it.
    if (g_current)
        install(*g_current);
    emit HollinLook::instance().zoomChanged(g_zoom);
}

QString HollinThemes::styleSheet(const HollinTheme& theme, double zoom) { return sheetFor(theme, zoom); }

// Starts from the application's font, and so keeps its family list with the emoji fallback once a
// theme is installed, then sets size and weight for the role. The size is in pixels at the current
// zoom, so a font that is kept has to be asked for again when the zoom changes.
QFont HollinThemes::font(TypeRole role)
{
    const TypeStyle style = typeStyle(role);
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, dp(style.pixelSize)));
    font.setWeight(style.weight);
    return font;
}

// Resolved at each call, so a painter that asks while painting follows a change of look; a stored
// result does not.
QColor role(ColourRole r) { return HollinThemes::current().role(r); }

namespace {

void repolish(QWidget* widget)
{
    // A widget not yet polished will have its properties read when it first is, so the work is
    // skipped for those still being built.
    if (!widget->testAttribute(Qt::WA_WState_Polished))
        return;
    // Rules that select on a property are not matched again when the property changes, so the
    // style has to let go of the widget and take it anew. A new type may alter its size, hence the
    // geometry update.
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->updateGeometry();
    widget->update();
}

} // namespace

void setType(QWidget* widget, TypeRole type)
{
    if (!widget)
        return;
    widget->setProperty("hollinType", typeName(type));
    // Until a sheet is installed (tests, tools) the font itself carries the role.
    if (qApp->styleSheet().isEmpty())
        widget->setFont(HollinThemes::font(type));
    repolish(widget);
}

void setTextRole(QWidget* widget, ColourRole r)
{
    if (!widget)
        return;
    widget->setProperty("hollinText", roleName(r));
    if (qApp->styleSheet().isEmpty()) {
        // The colour is looked up once here, so unlike the sheet's rule it does not follow a later
        // change of look.
        QPalette palette = widget->palette();
        for (QPalette::ColorRole text : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText })
            palette.setColor(text, role(r));
        widget->setPalette(palette);
    }
    repolish(widget);
}

namespace {

// Restyling gives a widget back the palette it had when first polished; this puts the caller's colour back
// each time the widget has been restyled.
class TextColourKeeper : public QObject {
public:
    // A child of the widget it serves, so it is deleted with it. The class has no Q_OBJECT, so
    // findChild() cannot tell it from another QObject by type; the object name is what singles it
    // out.
    explicit TextColourKeeper(QWidget* widget)
        : QObject(widget)
    {
        setObjectName(QStringLiteral("hollinTextColourKeeper"));
        widget->installEventFilter(this);
    }

    void set(const QColor& colour)
    {
        colour_ = colour;
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::StyleChange || event->type() == QEvent::Polish))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        auto* widget = static_cast<QWidget*>(parent());
        QPalette palette = widget->palette();
        bool changed = false;
        for (QPalette::ColorRole text : { QPalette::WindowText, QPalette::Text, QPalette::ButtonText }) {
            // Active and Inactive are set and Disabled is not, so a disabled widget keeps the
            // dimmed text of the look.
            if (palette.color(QPalette::Active, text) != colour_
                || palette.color(QPalette::Inactive, text) != colour_) {
                palette.setColor(QPalette::Active, text, colour_);
                palette.setColor(QPalette::Inactive, text, colour_);
                changed = true;
            }
        }
        // setPalette() sends events of its own, so it is called just when a colour differs, which
        // also ends any round of restyling it might set off.
        if (changed)
            widget->setPalette(palette);
    }

    QColor colour_;
};

} // namespace

void setTextColour(QWidget* widget, const QColor& colour)
{
    if (!widget)
        return;
    // A second call reuses the keeper and changes its colour instead of adding a rival. The search
    // stops at direct children, as a keeper deeper down belongs to another widget.
    auto* keeper = widget->findChild<TextColourKeeper*>(
        QStringLiteral("hollinTextColourKeeper"), Qt::FindDirectChildrenOnly);
    if (!keeper)
        keeper = new TextColourKeeper(widget);
    keeper->set(colour);
}

// Gives the WCAG contrast of two colours, from 1 for equal ones to 21 for black on white, in
// whichever order they come. Alpha is ignored, so a see-through colour should go through over()
// first.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        // Undoes the sRGB curve, since luminance adds up in linear light: a grey of 158 is 0.62 of
        // the range but about 0.34 in linear light.
        const auto channel
            = [](qreal v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // The lighter colour goes on top. The classic outline, 9E9E9E, on white gives 1.05 / 0.392,
    // about 2.7, which is under the 3 the switch asks for.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Flattens a see-through colour onto what lies below: black at 0.38 over white gives 0 + 255 ×
// 0.62, so 158 in each channel. The result is opaque, and the alpha of the lower colour is not
// considered.
QColor over(const QColor& top, const QColor& below)
{
    const double a = top.alphaF();
    const auto mix = [a](int t, int b) { return qRound(t * a + b * (1 - a)); };
    return QColor(
        mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

// Moves the wanted colour towards the ink until it reads on every background given, and returns it
// opaque. If no mix gets there, the result is the ink itself, whatever contrast that has.
QColor readableOn(const QColor& wanted, std::initializer_list<QColor> backgrounds, const QColor& ink)
{
    // A little above 4.5:1, for the edges of glyphs that blend with what is behind them.
    constexpr double kWanted = 4.7;
    // Painters ask for the same few pairs on every paint.
    static QHash<QByteArray, QRgb> memo;
    // The key is the raw bytes of the colours that decide the result, 4 each, so one background
    // makes 12 bytes. It holds colours and not roles, so a change of look needs no clearing.
    QByteArray key;
    key.reserve(int(sizeof(QRgb)) * int(2 + backgrounds.size()));
    const auto addTo = [&key](QRgb rgb) { key.append(reinterpret_cast<const char*>(&rgb), sizeof rgb); };
    addTo(wanted.rgba());
    addTo(ink.rgba());
    for (const QColor& b : backgrounds)
        addTo(b.rgba());
    if (const auto found = memo.constFind(key); found != memo.cend())
        return QColor::fromRgba(found.value());
    const auto worst = [&](const QColor& c) {
        // Starts at the highest ratio there is, so with no backgrounds the wanted colour comes
        // back unmixed.
        double least = 21;
        for (const QColor& b : backgrounds)
            least = std::min(least, contrastRatio(c, b));
        return least;
    };
    QColor chosen = wanted;
    chosen.setAlpha(255);
    // Each step mixes 5 % more ink into the original colour, not into the last mix, so step 20 is
    // pure ink. 9E9E9E on white with black ink is 119 and about 4.5:1 at step 5, then 111 and
    // about 5.0:1 at step 6, where it stops.
    for (int step = 1; step <= 20 && worst(chosen) < kWanted; ++step) {
        const double t = step / 20.0;
        const auto mix = [t](int w, int i) { return qRound(w * (1 - t) + i * t); };
        chosen = QColor(
            mix(wanted.red(), ink.red()), mix(wanted.green(), ink.green()), mix(wanted.blue(), ink.blue()));
    }
    // Keeps the memo from growing without end; a dropped entry is simply worked out again.
    if (memo.size() > 4096)
        memo.clear();
    memo.insert(key, chosen.rgba());
    return chosen;
}

} // namespace hollin

#include "moc_hollin_themes.cpp"
