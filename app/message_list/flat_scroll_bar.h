#pragma once

#include <QColor>
#include <QPointer>
#include <QScrollBar>

#include <optional>

namespace corvalis {

// The message lists' vertical scroll bar, in the app's one thin style: a handle of on-surface at 32 % over
// the list's own background, narrow at rest and the bar's whole breadth (and darker) under the pointer or
// while dragged. No arrows and no groove.
//
// It is drawn by hand in opaque solid fills (the handle's colour is mixed with the background beforehand),
// so a paint never reaches the style's gradients nor the raster engine's fills spread over its worker
// threads. A live list's bar is set after every page, which mostly moves its handle by less than a pixel:
// it repaints only when what it draws moved or changed, and while its list settles its place (hold() …
// release()) the steps in between are not drawn at all.
class FlatScrollBar : public QScrollBar {
    Q_OBJECT
public:
    // At zoom 1: the bar's breadth, the handle's margin at rest and its least length.
    static constexpr int kBreadth = 8;
    static constexpr int kRestingMargin = 2;
    static constexpr int kMinHandleLength = 24;
    static constexpr double kRestingAlpha = 0.32;
    static constexpr double kHoverAlpha = 0.5;

    explicit FlatScrollBar(QWidget* parent = nullptr);

    // The widget whose background the bar stands beside (the list's viewport); the bar fills its own
    // rectangle with that background.
    void standBeside(QWidget* surface);

    void hold() { held_ = true; }
    void release();

    // The handle as drawn, in the bar's coordinates; empty when there is nothing to scroll.
    QRect handleRect() const;
    // Under the pointer or dragged: the handle is wide.
    bool isActive() const { return hovered_ || isSliderDown(); }
    QColor trackColour() const;
    QColor handleColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Look {
        QRect handle;
        QRgb handleColour = 0;
        QRgb trackColour = 0;
        bool operator==(const Look&) const = default;
    };
    Look look() const;
    // The handle's place along the bar before its margin: top and length.
    std::pair<int, int> span() const;
    int scaled(int size) const;
    void repaintIfChanged();

    QPointer<QWidget> surface_;
    std::optional<Look> painted_;
    bool held_ = false;
    bool hovered_ = false;
    // While dragging: where in the handle the pointer took it.
    int grab_ = 0;
};

} // namespace corvalis
