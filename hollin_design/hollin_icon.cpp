/*
 * Paints one named glyph, looked up at each paint with the colour that applies then, so the
 * setters just store a value and ask for a repaint. The size is kept unscaled and goes through
 * dp() when the layout asks for a hint.
 */
#include "hollin_design/hollin_icon.h"

#include "hollin_design/hollin_metrics.h"
#include "platform/icons/material_icons.h"

#include <QPainter>

namespace hollin {

HollinIcon::HollinIcon(QString name, int size, ColourRole role, QWidget* parent)
    : QWidget(parent)
    , name_(std::move(name))
    , size_(size)
    , role_(role)
{
    setObjectName(QStringLiteral("hollinIcon"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HollinIcon::setIconName(const QString& name)
{
    name_ = name;
    update();
}

void HollinIcon::setRole(ColourRole role)
{
    role_ = role;
    update();
}

void HollinIcon::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

void HollinIcon::setIconSize(int size)
{
    size_ = size;
    // The size policy is fixed, so the parent layout must ask for the new hint, or the widget
    // keeps its old size.
    updateGeometry();
    update();
}

QSize HollinIcon::sizeHint() const { return QSize(dp(size_), dp(size_)); }

void HollinIcon::paintEvent(QPaintEvent*)
{
    if (name_.isEmpty())
        return;
    QPainter painter(this);
    // The largest centred square: 30 × 24 gives a side of 24 starting at x = 3.
    const int side = std::min(width(), height());
    const QRect box((width() - side) / 2, (height() - side) / 2, side, side);
    corvalis::MaterialIcons::icon(name_, colour_.isValid() ? colour_ : hollin::role(role_))
        .paint(&painter, box, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace hollin

#include "moc_hollin_icon.cpp"
