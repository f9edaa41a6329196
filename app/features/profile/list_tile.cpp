/*
 * Dresses the design kit's list row and divider, and a padded section title, for the profile's
 * lists: it gives them object names and remembers the fixed colour of a row's icon, if it has one.
 * The pieces share no state, and the help sheet uses the divider too.
 */
#include "app/features/profile/list_tile.h"

#include "hollin_design/hollin_divider.h"
#include "hollin_design/hollin_icon.h"
#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvalis {

ListTile::ListTile(const QString& title, const QString& subtitle, QWidget* parent)
    : hollin::HollinListRow(title, subtitle, parent)
{
    setObjectName(QStringLiteral("listTile"));
    headlineLabel()->setObjectName(QStringLiteral("listTileTitle"));
    supportingLabel()->setObjectName(QStringLiteral("listTileSubtitle"));
}

void ListTile::setIcon(const QString& iconName, const QColor& colour)
{
    iconColour_ = colour;
    setLeadingIcon(iconName);
    leadingIcon()->setColour(colour);
}

void ListTile::setIcon(const QString& iconName, hollin::ColourRole role)
{
    // Both the remembered colour and the icon's own are cleared, since a valid colour wins over
    // the role: a row set to green and then to the primary role would otherwise stay green.
    iconColour_ = QColor();
    setLeadingIcon(iconName, role);
    leadingIcon()->setColour(QColor());
}

QString ListTile::iconName() const { return leadingIcon()->iconName(); }

QWidget* sectionTitle(const QString& text, QWidget* parent)
{
    // The padding sits on a holder: a label's own margins do not survive restyling.
    auto* holder = new QWidget(parent);
    holder->setObjectName(QStringLiteral("sectionTitleHolder"));
    auto* layout = new QVBoxLayout(holder);
    hollin::setMargins(layout, 16, 12, 16, 4);
    auto* label = new QLabel(text, holder);
    label->setObjectName(QStringLiteral("sectionTitle"));
    hollin::setType(label, hollin::TypeRole::titleSmall);
    hollin::setTextRole(label, hollin::ColourRole::primary);
    layout->addWidget(label);
    // The caller gets the holder, not the label, so hiding or moving it takes the padding along.
    return holder;
}

QWidget* listDivider(QWidget* parent)
{
    auto* divider = new hollin::HollinDivider(parent);
    divider->setObjectName(QStringLiteral("listDivider"));
    return divider;
}

} // namespace corvalis

#include "moc_list_tile.cpp"
