#pragma once

#include "hollin_yt_patterns/pattern_models.h"

#include <QColor>

#include <array>
#include <optional>

namespace corvalis::patterns {

// The one source of the pattern package's colours: the count ramps, the empty-cell colour and the slot
// classes' colours, for the dark and the light look.
class PatternPalette {
public:
    static constexpr int kRampSize = 7;

    explicit PatternPalette(bool dark);
    // The palette of the look the application shows now.
    static PatternPalette of();

    bool isDark() const { return dark_; }

    // Entry 0 is the palest end and is never drawn; cells use entries 1 … 6.
    QColor rampEntry(int index) const;
    QColor emptyColor() const;
    // None for a count below 1 (the caller draws the empty colour); otherwise ramp entry
    // round(t × 5) + 1 with t = count ÷ max (max taken as 1 when it is not above 0), clamped to 0 … 1.
    std::optional<QColor> rampColor(qint64 count, qint64 max) const;
    // The ramp entry rampColor uses: 0 for none, else 1 … 6.
    static int rampIndex(qint64 count, qint64 max);

    QColor classColor(SlotClass slotClass) const;
    // The ring of a slot where a saved proposal polls less than the lives there need.
    QColor underPollRing() const { return QColor(0xDC, 0x26, 0x26); }
    QColor sparkBarColor() const;

private:
    bool dark_ = false;
};

// The label of a class wherever the app names it, as in "Tight · ~1 min".
QString slotClassLabel(SlotClass slotClass);

} // namespace corvalis::patterns
