#include "hollin_design/hollin_themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace hollin {

namespace {

constexpr QRgb kNavy = 0xFF001A4D;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

QString css(QRgb rgb)
{
    return QColor::fromRgba(rgb).name(qAlpha(rgb) == 255 ? QColor::HexRgb : QColor::HexArgb);
}

QString css(const QColor& colour) { return css(colour.rgba()); }

QPalette paletteFor(const GeneratedScheme& s, const QColor& page)
{
    const QColor onSurface = QColor::fromRgba(s.onSurface);
    QColor disabledText = onSurface;
    disabledText.setAlphaF(0.38);

    QPalette p;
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

// Rules every look shares; the parts that differ come from the theme's own colours.
QString commonRules(const HollinTheme& t)
{
    const GeneratedScheme& s = t.colours;
    return QStringLiteral(R"(
QToolTip { color: %1; background-color: %2; border: none; padding: 4px 8px; }
QWidget#corvalisPage { background-color: %3; }
QFrame#titleBar { background-color: %4; }
QFrame#titleBar QLabel#titleBarTitle { color: %5; font-size: 20px; }
QLabel#placeholderText { color: %6; font-size: 14px; }
QFrame#hollinDivider { background-color: %7; border: none; }
QScrollArea#navScroll, QScrollArea#navScroll > QWidget > QWidget { background: transparent; border: none; }
QScrollArea#navScroll QScrollBar:vertical { width: 6px; background: transparent; margin: 0; border: none; }
QScrollArea#navScroll QScrollBar::handle:vertical { background-color: %7; border-radius: 3px; min-height: 24px; }
QScrollArea#navScroll QScrollBar::add-line:vertical, QScrollArea#navScroll QScrollBar::sub-line:vertical { height: 0; border: none; }
QScrollArea#navScroll QScrollBar::add-page:vertical, QScrollArea#navScroll QScrollBar::sub-page:vertical { background: transparent; }
)")
        .arg(css(s.inverseOnSurface), css(s.inverseSurface), css(t.pageBackground), css(t.titleBarBackground),
            css(t.titleBarForeground), css(s.onSurfaceVariant), css(s.outlineVariant));
}

QString classicRules()
{
    return QStringLiteral(R"(
QPushButton { background-color: #001a4d; color: #ffffff; border: none; border-radius: 4px; padding: 6px 16px; }
QPushButton:hover { background-color: #0b2b6b; }
QPushButton:disabled { background-color: #bdbdbd; color: #757575; }
QPushButton[flat="true"] { background-color: transparent; color: #001a4d; }
QLineEdit, QPlainTextEdit, QTextEdit { border: 1px solid #9e9e9e; border-radius: 4px; padding: 4px 6px; background-color: #ffffff; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid #001a4d; }
)");
}

QString highContrastRules()
{
    return QStringLiteral(R"(
QWidget { color: #000000; }
QPushButton { background-color: #000000; color: #ffffff; border: 2px solid #000000; border-radius: 4px; padding: 6px 16px; font-size: 15px; font-weight: bold; }
QPushButton:disabled { background-color: #424242; border-color: #424242; }
QPushButton[flat="true"] { background-color: transparent; color: #000000; border: none; }
QLineEdit, QPlainTextEdit, QTextEdit { border: 2px solid #000000; border-radius: 4px; padding: 4px 6px; background-color: #ffffff; }
QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 3px solid #000000; }
QFrame#titleBar QLabel#titleBarTitle { color: #ffffff; font-weight: bold; }
QFrame#hollinDivider { background-color: #000000; }
)");
}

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
        break;
    case HollinThemeMode::highContrast:
        t.colours = HollinThemes::highContrastScheme();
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
    t.palette = paletteFor(t.colours, t.pageBackground);
    t.styleSheet = commonRules(t);
    if (mode == HollinThemeMode::classic)
        t.styleSheet += classicRules();
    else if (mode == HollinThemeMode::highContrast)
        t.styleSheet += highContrastRules();
    return t;
}

const HollinTheme* g_current = nullptr;

} // namespace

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

void HollinThemes::apply(const HollinTheme& theme)
{
    g_current = &forMode(theme.mode);
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    if (widget)
        widget->setStyleSheet(QStringLiteral("color: %1;").arg(css(colour)));
}

const HollinTheme& HollinThemes::current()
{
    return g_current ? *g_current : forMode(HollinThemeMode::light);
}

} // namespace hollin
