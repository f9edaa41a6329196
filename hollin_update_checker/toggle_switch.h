#pragma once

#include "hollin_design/hollin_switch.h"

namespace corvalis {

// The on/off switch of the update checker's and the profile's rows: the kit's Material switch.
class ToggleSwitch : public hollin::HollinSwitch {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
};

} // namespace corvalis
