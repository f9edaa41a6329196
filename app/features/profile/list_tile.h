#pragma once

#include "hollin_design/hollin_list_row.h"

#include <QColor>
#include <QString>

class QLabel;

namespace corvalis {

// One row of the profile's list: the kit's list row under the names the profile uses.
class ListTile : public hollin::HollinListRow {
    Q_OBJECT
public:
    explicit ListTile(const QString& title, const QString& subtitle = {}, QWidget* parent = nullptr);

    // A Material icon before the text, in the on-surface-variant role; a valid colour (one a screen's
    // design fixes, such as the green of a stored key) takes its place.
    void setIcon(const QString& iconName, const QColor& colour = {});
    void setIcon(const QString& iconName, hollin::ColourRole role);
    void setSubtitle(const QString& subtitle) { setSupportingText(subtitle); }

    QLabel* titleLabel() const { return headlineLabel(); }
    QLabel* subtitleLabel() const { return supportingLabel(); }
    QString iconName() const;
    QColor iconColour() const { return iconColour_; }

private:
    QColor iconColour_;
};

// A section title of the list ("Appearance"), with its padding.
QWidget* sectionTitle(const QString& text, QWidget* parent);
// A thin divider line between groups of rows.
QWidget* listDivider(QWidget* parent);

} // namespace corvalis
