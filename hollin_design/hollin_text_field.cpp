/*
 * A line edit that shows its label as placeholder and accessible name, and carries an error flag
 * the style sheet can select on.
 */
#include "hollin_design/hollin_text_field.h"

#include <QStyle>

namespace hollin {

HollinTextField::HollinTextField(const QString& label, QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("hollinTextField"));
    setPlaceholderText(label);
    setAccessibleName(label);
}

void HollinTextField::setError(bool error)
{
    if (error_ == error)
        return;
    error_ = error;
    // The sheet's property selectors are matched when polishing, so a changed flag needs this
    // pair.
    style()->unpolish(this);
    style()->polish(this);
    update();
}

} // namespace hollin

#include "moc_hollin_text_field.cpp"
