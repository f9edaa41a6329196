/*
 * Converts a look to the text it is stored under and back, with modeName() as the single table
 * both directions use.
 */
#include "hollin_design/hollin_theme_mode.h"

#include <array>

namespace hollin {

namespace {
// modeFromPrefs() searches this list, so a mode missing from it would be written by name but read
// back as light.
constexpr std::array kModes { HollinThemeMode::light, HollinThemeMode::dark, HollinThemeMode::classic,
    HollinThemeMode::highContrast };
}

QString modeName(HollinThemeMode mode)
{
    switch (mode) {
    case HollinThemeMode::light:
        return QStringLiteral("light");
    case HollinThemeMode::dark:
        return QStringLiteral("dark");
    case HollinThemeMode::classic:
        return QStringLiteral("classic");
    case HollinThemeMode::highContrast:
        return QStringLiteral("highContrast");
    }
    return QStringLiteral("light");
}

HollinThemeMode modeFromPrefs(const QString& name)
{
    for (HollinThemeMode mode : kModes) {
        if (modeName(mode) == name)
            return mode;
    }
    return HollinThemeMode::light;
}

} // namespace hollin
