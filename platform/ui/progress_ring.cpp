/*
 * Paints a three-quarter arc whose rotation is read from a running clock, so a late or dropped
 * frame skips ahead instead of slowing the spin. The frame timer only asks for repaints, and
 * showing or hiding the widget starts or stops it. The clock starts once in the constructor and
 * runs on while the ring is hidden.
 */
#include "platform/ui/progress_ring.h"

#include <QPainter>

namespace corvalis {

namespace {

constexpr int kTurnMilliseconds = 1100;
constexpr int kArcDegrees = 270;

} // namespace

ProgressRing::ProgressRing(QWidget* parent, int diameter)
    : QWidget(parent)
    , diameter_(diameter)
{
    setObjectName(QStringLiteral("progressRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frames_.setInterval(16);
    connect(&frames_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
}

void ProgressRing::setDiameter(int diameter)
{
    diameter_ = diameter;
    updateGeometry();
    update();
}

void ProgressRing::setColour(const QColor& colour)
{
    colour_ = colour;
    update();
}

qreal ProgressRing::angle() const
{
    // The modulo keeps the angle from 0 up to but not including 360: 275 ms into a turn gives 360
    // * 275 / 1100 = 90.
    return 360.0 * double(clock_.elapsed() % kTurnMilliseconds) / kTurnMilliseconds;
}

QSize ProgressRing::sizeHint() const { return QSize(diameter_, diameter_); }

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = std::max(2.0, diameter_ / 8.0);
    // The pen lies half inside and half outside the circle's line, so one whole stroke is taken
    // off: an 18 pixel ring has stroke 2.25 and side 15.75.
    const qreal side = std::min(width(), height()) - stroke;
    const QRectF circle((width() - side) / 2.0, (height() - side) / 2.0, side, side);
    QPen pen(colour_.isValid() ? colour_ : palette().color(QPalette::Highlight), stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts angles anticlockwise in sixteenths of a degree; the ring turns clockwise.
    painter.drawArc(circle, int(-angle() * 16), kArcDegrees * 16);
}

void ProgressRing::showEvent(QShowEvent* event)
{
    frames_.start();
    QWidget::showEvent(event);
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    frames_.stop();
    QWidget::hideEvent(event);
}

} // namespace corvalis

#include "moc_progress_ring.cpp"
