#pragma once

#include <QFont>
#include <QMargins>
#include <QSize>

class QBoxLayout;
class QLayout;
class QWidget;

namespace hollin {

// Sizes are written as at 100 % zoom (one unit is one logical pixel then) and scaled by the zoom the
// theme holds. Painters and size hints call dp() each time they run; sizes given once to a layout or a
// widget go through the setters below, which keep the size at 100 % and set it again on every zoom change.
//
//     hollin::setMargins(layout, 24);           // instead of layout->setContentsMargins(24, 24, 24, 24)
//     hollin::setSpacing(layout, 8);            // instead of layout->setSpacing(8)
//     hollin::addGap(layout, 16);               // instead of layout->addSpacing(16)
//     hollin::setFixedSize(icon, 24, 24);       // instead of icon->setFixedSize(24, 24)
//     painter.drawRoundedRect(r, dp(12), dp(12));
int dp(qreal size);
qreal dpF(qreal size);
QSize dp(QSize size);
QMargins dp(QMargins margins);

void setMargins(QLayout* layout, int left, int top, int right, int bottom);
void setMargins(QLayout* layout, int all);
void setSpacing(QLayout* layout, int spacing);
// A fixed gap along the layout's direction.
QWidget* addGap(QBoxLayout* layout, int size);
void setFixedSize(QWidget* widget, int width, int height);
void setFixedWidth(QWidget* widget, int width);
void setFixedHeight(QWidget* widget, int height);
void setMinimumWidth(QWidget* widget, int width);
void setMinimumHeight(QWidget* widget, int height);
void setMaximumWidth(QWidget* widget, int width);

// `font` `factor` times as large, in the unit it is sized in: the kit's fonts are sized in pixels (so that
// they follow the zoom), whose pointSizeF() is -1.
QFont scaledFont(QFont font, qreal factor);

// Sets every size given through the setters again for the current zoom; the theme calls it.
void reapplyZoomedSizes();

} // namespace hollin
