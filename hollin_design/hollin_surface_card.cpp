#include "hollin_design/hollin_surface_card.h"

#include "hollin_design/hollin_themes.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace hollin {

HollinSurfaceCard::HollinSurfaceCard(QWidget* child, QWidget* parent)
    : QFrame(parent)
    , child_(child)
{
    setObjectName(QStringLiteral("hollinSurfaceCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    if (child_)
        layout->addWidget(child_);
}

void HollinSurfaceCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The border is centred on a rectangle inset by half its width, so it stays inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(path, role(ColourRole::surfaceContainerLow));
    painter.setPen(QPen(role(ColourRole::outlineVariant), 1));
    painter.drawPath(path);
}

} // namespace hollin

#include "moc_hollin_surface_card.cpp"
