/*
 * Paints a button as a rounded, outlined tile with a plus glyph above its text. The Look passed at
 * construction supplies the sizes in dp, the strength of the pressed wash and the label colour.
 * The enter and leave handlers only switch hovered_ and ask for a repaint; paintEvent() works out
 * the positions from the widget's current size.
 */
#include "app/core/widgets/add_column_tile.h"

#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"

#include <QEnterEvent>
#include <QPainter>

namespace corvalis {

AddColumnTile::AddColumnTile(Look look, QWidget* parent)
    : QAbstractButton(parent)
    , look_(look)
{
    setText(QStringLiteral("Add column"));
    setCursor(Qt::PointingHandCursor);
    hollin::setFixedWidth(this, kWidth);
}

QSize AddColumnTile::sizeHint() const { return QSize(hollin::dp(kWidth), hollin::dp(look_.height)); }

void AddColumnTile::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AddColumnTile::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void AddColumnTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1 px pen is centred on its path, so the half-pixel inset keeps the whole outline inside
    // the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = hollin::dpF(12);
    if (hovered_ || isDown()) {
        QColor wash = hollin::role(hollin::ColourRole::primary);
        wash.setAlphaF(isDown() ? look_.pressedAlpha : 0.08);
        p.setPen(Qt::NoPen);
        p.setBrush(wash);
        p.drawRoundedRect(frame, radius, radius);
    }
    p.setPen(QPen(hollin::role(hollin::ColourRole::outline), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, radius, radius);

    const int iconSize = hollin::dp(look_.iconSize);
    const int gap = hollin::dp(look_.gap);
    const QFont label = hollin::HollinThemes::font(hollin::TypeRole::labelLarge);
    const int labelHeight = QFontMetrics(label).height();
    // Centres plus, gap and label as one block: at height 96 with icon 24, gap 4 and a label 20
    // high, the plus starts at 24 and the label at 52.
    const int top = (height() - iconSize - gap - labelHeight) / 2;
    p.setFont(MaterialIcons::font(iconSize));
    p.setPen(hollin::role(hollin::ColourRole::primary));
    p.drawText(
        QRect(0, top, width(), iconSize), Qt::AlignCenter, MaterialIcons::glyph(QStringLiteral("add")));
    p.setFont(label);
    p.setPen(hollin::role(look_.labelRole));
    p.drawText(QRect(0, top + iconSize + gap, width(), labelHeight), Qt::AlignCenter, text());
}

} // namespace corvalis

#include "moc_add_column_tile.cpp"
