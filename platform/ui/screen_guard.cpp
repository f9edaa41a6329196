/*
 * Tests the visibility of the widget's window, not its own.
 */
#include "platform/ui/screen_guard.h"

namespace corvalis {

bool isShown(const QWidget* widget) { return widget && widget->window()->isVisible(); }

} // namespace corvalis
