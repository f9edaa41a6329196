#pragma once

class QAbstractButton;

namespace corvalis {

// While an action runs, its button is disabled and shows a spinning progress ring in place of its icon
// and text; it keeps its size. Clearing the busy state gives back the icon, the text and the enabled
// state the button had.
void setBusy(QAbstractButton* button, bool busy);
bool isBusy(const QAbstractButton* button);

} // namespace corvalis
