/*
 * Passes an empty text to the kit's switch and sets its object name.
 */
#include "hollin_update_checker/toggle_switch.h"

namespace corvalis {

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : hollin::HollinSwitch(QString(), parent)
{
    setObjectName(QStringLiteral("toggleSwitch"));
}

} // namespace corvalis

#include "moc_toggle_switch.cpp"
