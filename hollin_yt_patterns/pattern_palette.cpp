/*
 * Chooses the colours and class labels for pattern cells, bars and legends. A palette object holds
 * just the dark flag, which its lookups use where the two looks differ; rampColor gets its step
 * from the static rampIndex and its colour from rampEntry. Because the flag is fixed at
 * construction, a change of look needs a new palette from of().
 */
#include "hollin_yt_patterns/pattern_palette.h"

#include "hollin_design/hollin_themes.h"

#include <algorithm>
#include <cmath>

namespace corvalis::patterns {

namespace {

// The dark ramp brightens towards entry 6 and the light ramp darkens, so higher counts stand out
// more in either look.
constexpr std::array<QRgb, PatternPalette::kRampSize> kDarkRamp { 0xFF14202B, 0xFF123A5E, 0xFF0E5A86,
    0xFF0E79AB, 0xFF22A3D4, 0xFF4FC3F0, 0xFF8FDCFF };
constexpr std::array<QRgb, PatternPalette::kRampSize> kLightRamp { 0xFFEAF4FB, 0xFFC5E4F5, 0xFF8FCCEC,
    0xFF56AEDC, 0xFF2E90C6, 0xFF1E6FA0, 0xFF124F76 };

} // namespace

PatternPalette::PatternPalette(bool dark)
    : dark_(dark)
{
}

PatternPalette PatternPalette::of() { return PatternPalette(hollin::HollinThemes::current().dark); }

QColor PatternPalette::rampEntry(int index) const
{
    const auto& ramp = dark_ ? kDarkRamp : kLightRamp;
    return QColor::fromRgb(ramp[size_t(std::clamp(index, 0, kRampSize - 1))]);
}

QColor PatternPalette::emptyColor() const
{
    return dark_ ? QColor::fromRgb(0xFF1A222B) : QColor::fromRgb(0xFFF1F4F8);
}

// With max 6, a count of 3 gives t = 0.5, 2.5 rounds to 3, and the result is 4. A count of 1
// against 100 gives round(0.05) + 1 = 1, so a single go-live still gets a colour, and a count
// above max stops at 6.
int PatternPalette::rampIndex(qint64 count, qint64 max)
{
    if (count < 1)
        return 0;
    const double t = std::clamp(double(count) / double(max > 0 ? max : 1), 0.0, 1.0);
    // std::round takes halves away from zero: 2.5 gives 3.
    return int(std::round(t * 5.0)) + 1;
}

std::optional<QColor> PatternPalette::rampColor(qint64 count, qint64 max) const
{
    const int index = rampIndex(count, max);
    if (index == 0)
        return std::nullopt;
    return rampEntry(index);
}

QColor PatternPalette::classColor(SlotClass slotClass) const
{
    switch (slotClass) {
    case SlotClass::tight:
        return QColor::fromRgb(0xFFF59E0B);
    case SlotClass::upload:
        return QColor::fromRgb(dark_ ? 0xFF8B5CF6 : 0xFF7C3AED);
    case SlotClass::defaultRate:
        return QColor::fromRgb(dark_ ? 0xFF60A5FA : 0xFF3B82F6);
    case SlotClass::relaxed:
        return QColor::fromRgb(0xFF34D399);
    case SlotClass::asleep:
        return QColor::fromRgb(dark_ ? 0xFF5B6470 : 0xFF9AA4B2);
    // Shares the neutral grey after the switch with any value outside the enum.
    case SlotClass::unknown:
        break;
    }
    return QColor::fromRgb(dark_ ? 0xFF3A424C : 0xFFD5DBE2);
}

QColor PatternPalette::sparkBarColor() const { return QColor::fromRgb(dark_ ? 0xFF3B82F6 : 0xFF2563EB); }

QString slotClassLabel(SlotClass slotClass)
{
    switch (slotClass) {
    case SlotClass::tight:
        return QStringLiteral("Tight · ~1 min");
    case SlotClass::upload:
        return QStringLiteral("Upload window · ~2 min");
    case SlotClass::defaultRate:
        return QStringLiteral("Default · ~5 min");
    case SlotClass::relaxed:
        return QStringLiteral("Relaxed · ~30 min");
    case SlotClass::asleep:
        return QStringLiteral("Asleep · don’t poll");
    case SlotClass::unknown:
        break;
    }
    return QStringLiteral("Learning…");
}

} // namespace corvalis::patterns
