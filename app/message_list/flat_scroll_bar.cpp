#include "app/message_list/flat_scroll_bar.h"

#include "hollin_design/hollin_themes.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace corvalis {

FlatScrollBar::FlatScrollBar(QWidget* parent)
    : QScrollBar(Qt::Vertical, parent)
{
    // It fills all of itself: nothing below it is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&hollin::HollinLook::instance(), &hollin::HollinLook::themeChanged, this,
        &FlatScrollBar::repaintIfChanged);
    connect(&hollin::HollinLook::instance(), &hollin::HollinLook::zoomChanged, this, [this] {
        updateGeometry();
        repaintIfChanged();
    });
}

void FlatScrollBar::standBeside(QWidget* surface)
{
    surface_ = surface;
    repaintIfChanged();
}

void FlatScrollBar::release()
{
    held_ = false;
    repaintIfChanged();
}

int FlatScrollBar::scaled(int size) const
{
    return std::max(1, int(std::lround(size * hollin::HollinThemes::zoom())));
}

QSize FlatScrollBar::sizeHint() const { return QSize(scaled(kBreadth), scaled(kMinHandleLength)); }

QSize FlatScrollBar::minimumSizeHint() const { return sizeHint(); }

std::pair<int, int> FlatScrollBar::span() const
{
    const int track = height();
    const qint64 range = qint64(maximum()) - minimum();
    const int least = std::min(track, scaled(kMinHandleLength));
    // The handle's share of the track is the page's share of everything.
    const qint64 whole = range + pageStep();
    const int length
        = whole > 0 ? int(std::clamp<qint64>(qint64(track) * pageStep() / whole, least, track)) : track;
    const int top = QStyle::sliderPositionFromValue(minimum(), maximum(), sliderPosition(), track - length);
    return { top, length };
}

QRect FlatScrollBar::handleRect() const
{
    if (maximum() <= minimum() || height() <= 0)
        return {};
    const auto [top, length] = span();
    const int margin = isActive() ? 0 : scaled(kRestingMargin);
    return QRect(0, top, width(), length).adjusted(margin, margin, -margin, -margin);
}

QColor FlatScrollBar::trackColour() const
{
    const QWidget* surface = surface_ ? surface_.data() : this;
    return surface->palette().color(surface->backgroundRole());
}

QColor FlatScrollBar::handleColour() const
{
    // Mixed with the background beforehand: an opaque fill is a plain fill of the buffer.
    QColor ink = hollin::role(hollin::ColourRole::onSurface);
    ink.setAlphaF(float(isActive() ? kHoverAlpha : kRestingAlpha));
    return hollin::over(ink, trackColour());
}

FlatScrollBar::Look FlatScrollBar::look() const
{
    return { handleRect(), handleColour().rgba(), trackColour().rgba() };
}

void FlatScrollBar::repaintIfChanged()
{
    if (!held_ && look() != painted_)
        update();
}

bool FlatScrollBar::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverLeave:
    case QEvent::HoverMove:
        // The scroll bar's own hover tracking asks the style for parts this bar does not have and repaints
        // for each; being under the pointer is all this one shows (enter and leave).
        return QWidget::event(event);
    default:
        return QScrollBar::event(event);
    }
}

void FlatScrollBar::sliderChange(SliderChange change)
{
    // Not the style's repaint of the whole bar on every step: only when what it draws moved.
    if (change == SliderOrientationChange)
        update();
    else
        repaintIfChanged();
}

void FlatScrollBar::paintEvent(QPaintEvent*)
{
    const Look now = look();
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(now.trackColour));
    const QRect handle = now.handle;
    if (!handle.isEmpty()) {
        const QColor colour = QColor::fromRgba(now.handleColour);
        // The long middle is a plain rectangle; only the round ends, a few lines high, are smoothed.
        const int radius = std::min(handle.width(), handle.height()) / 2;
        p.fillRect(handle.adjusted(0, radius, 0, -radius), colour);
        if (radius > 0) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(colour);
            const QRectF cap(handle.left(), handle.top(), handle.width(), 2 * radius);
            p.drawRoundedRect(cap, radius, radius);
            p.drawRoundedRect(cap.translated(0, handle.height() - 2 * radius), radius, radius);
        }
    }
    painted_ = now;
}

void FlatScrollBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || maximum() <= minimum()) {
        event->ignore();
        return;
    }
    event->accept();
    const int y = event->position().toPoint().y();
    const auto [top, length] = span();
    if (y >= top && y < top + length) {
        grab_ = y - top;
        setSliderDown(true);
        repaintIfChanged();
        return;
    }
    // Above or below the handle: a page at a time while the button is held.
    const SliderAction action = y < top ? SliderPageStepSub : SliderPageStepAdd;
    triggerAction(action);
    setRepeatAction(action);
}

void FlatScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    const auto [top, length] = span();
    Q_UNUSED(top);
    const int y = event->position().toPoint().y() - grab_;
    setSliderPosition(QStyle::sliderValueFromPosition(minimum(), maximum(), y, height() - length));
}

void FlatScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setRepeatAction(SliderNoAction);
    if (isSliderDown())
        setSliderDown(false);
    repaintIfChanged();
}

void FlatScrollBar::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    repaintIfChanged();
    QScrollBar::enterEvent(event);
}

void FlatScrollBar::leaveEvent(QEvent* event)
{
    hovered_ = false;
    repaintIfChanged();
    QScrollBar::leaveEvent(event);
}

} // namespace corvalis

#include "moc_flat_scroll_bar.cpp"
