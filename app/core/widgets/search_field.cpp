/*
 * Puts the search and clear icons into a line edit and keeps the clear action visible only while
 * there is text.
 */
#include "app/core/widgets/search_field.h"

#include "platform/icons/material_icons.h"

#include <QAction>
#include <QLineEdit>

namespace corvalis {

QAction* addSearchFieldActions(QLineEdit* field, const QString& clearTip)
{
    field->addAction(MaterialIcons::icon(QStringLiteral("search")), QLineEdit::LeadingPosition);
    QAction* clear
        = field->addAction(MaterialIcons::icon(QStringLiteral("close")), QLineEdit::TrailingPosition);
    clear->setToolTip(clearTip);
    // textChanged reports later changes only, so a field that already holds text needs its state
    // set here.
    clear->setVisible(!field->text().isEmpty());
    QObject::connect(field, &QLineEdit::textChanged, clear,
        [clear](const QString& text) { clear->setVisible(!text.isEmpty()); });
    return clear;
}

} // namespace corvalis
