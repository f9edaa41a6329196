/*
 * Paints a rounded, outlined panel and makes fixed-size icon labels, both coloured from the
 * current theme. The panel reads its colours at each paint, the label once when it is made.
 */
#include "app/features/presenters_script/script_widgets.h"

#include "hollin_design/hollin_themes.h"
#include "platform/icons/material_icons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace corvalis {

RaisedBox::RaisedBox(QWidget* parent, int radius)
    : QFrame(parent)
    , radius_(radius)
{
}

void RaisedBox::paintEvent(QPaintEvent*)
{
    const auto& colours = hollin::HollinThemes::current().colours;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on the path. Half a pixel inwards, a box 100 wide runs from
    // 0.5 to 99.5 and its outline fills whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    painter.fillPath(path, QColor::fromRgba(colours.surfaceContainerHigh));
    painter.setPen(QPen(QColor::fromRgba(colours.outlineVariant), 1));
    painter.drawPath(path);
}

QLabel* iconLabel(const QString& iconName, int size, QWidget* parent)
{
    auto* label = new QLabel(parent);
    const QColor colour = QColor::fromRgba(hollin::HollinThemes::current().colours.onSurfaceVariant);
    label->setPixmap(MaterialIcons::icon(iconName, colour).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace corvalis

#include "moc_script_widgets.cpp"
