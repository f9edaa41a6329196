/*
 * Paints an on/off switch on top of QAbstractButton, which supplies the checked, pressed and
 * keyboard handling. The track is sized by sizeHint() and centred in the widget, and
 * handleDiameter() turns the button's state into the handle's size at 100 % zoom, which
 * paintEvent() scales. Colours come from the current theme at each paint.
 */
#include "hollin_design/hollin_switch.h"

#include "hollin_design/hollin_metrics.h"
#include "hollin_design/hollin_themes.h"

#include <QPainter>

namespace hollin {

HollinSwitch::HollinSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
{
    setObjectName(QStringLiteral("hollinSwitch"));
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the switch, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HollinSwitch::sizeHint() const { return QSize(dp(52), dp(32)); }

int HollinSwitch::handleDiameter() const
{
    // Pressing is tested first, so a held switch shows 28 whether it is on or off.
    if (isDown())
        return 28;
    return isChecked() ? 24 : 16;
}

void HollinSwitch::paintEvent(QPaintEvent*)
{
    const HollinTheme& t = HollinThemes::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Applies to every shape drawn below, so the colours need no disabled form.
    if (!isEnabled())
        painter.setOpacity(0.38);
    const QSize track = sizeHint();
    const QRectF box(
        (width() - track.width()) / 2.0, (height() - track.height()) / 2.0, track.width(), track.height());
    const qreal radius = box.height() / 2;
    const int outline = std::max(1, dp(2));
    // The off track's edge and handle in the outline role, unless it lies under 3:1 on the page (the older
    // look's outline on its light grey page): then in the variant text colour, which does not.
    QColor edge = t.role(ColourRole::outline);
    if (contrastRatio(edge, t.pageBackground) < 3.0 || contrastRatio(edge, t.role(ColourRole::surface)) < 3.0)
        edge = t.role(ColourRole::onSurfaceVariant);
    if (isChecked()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(t.role(ColourRole::primary));
        painter.drawRoundedRect(box, radius, radius);
    } else {
        painter.setPen(QPen(edge, outline));
        painter.setBrush(t.role(ColourRole::surfaceContainerHighest));
        const qreal inset = outline / 2.0;
        painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
    }
    const qreal handle = dpF(handleDiameter());
    const qreal centreY = box.center().y();
    // The handle's centre stays one radius from the track's end whatever its size: on a 52 by 32
    // track that is 16 from the left when off and 36 when on.
    const qreal centreX = isChecked() ? box.right() - radius : box.left() + radius;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? t.role(ColourRole::onPrimary) : edge);
    painter.drawEllipse(QPointF(centreX, centreY), handle / 2, handle / 2);
}

} // namespace hollin

#include "moc_hollin_switch.cpp"
