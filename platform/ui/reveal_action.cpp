/*
 * Ties a checkable action inside a line edit to its echo mode, with one lambda setting mask, icon
 * and tooltip together.
 */
#include "platform/ui/reveal_action.h"

#include "platform/icons/material_icons.h"

#include <QAction>
#include <QLineEdit>

namespace corvalis {

QAction* addRevealAction(QLineEdit* field, const QString& showTip, const QString& hideTip)
{
    QAction* action = field->addAction(QIcon(), QLineEdit::TrailingPosition);
    action->setCheckable(true);
    const auto show = [field, action, showTip, hideTip](bool shown) {
        field->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
        action->setIcon(
            MaterialIcons::icon(shown ? QStringLiteral("visibility_off") : QStringLiteral("visibility")));
        action->setToolTip(shown ? hideTip : showTip);
    };
    QObject::connect(action, &QAction::toggled, field, show);
    // The signal fires only on a change, so the starting state is applied by hand; without this
    // the field would start unmasked.
    show(false);
    return action;
}

} // namespace corvalis
