#pragma once

#include <QString>

namespace hollin {

// The four looks, in the order the profile screen lists them. A mode is stored by its name.
enum class HollinThemeMode { light, dark, classic, highContrast };

QString modeName(HollinThemeMode mode);
// The mode whose name equals `name` exactly; light for any other text.
HollinThemeMode modeFromPrefs(const QString& name);

} // namespace hollin
