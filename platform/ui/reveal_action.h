#pragma once

#include <QString>

class QAction;
class QLineEdit;

namespace corvalis {

// Masks the field's text and adds a trailing eye button that shows or masks it again; the tooltip says
// what a click will do. Users share their screens, so secrets start masked.
QAction* addRevealAction(QLineEdit* field, const QString& showTip, const QString& hideTip);

} // namespace corvalis
