#pragma once

#include <QAbstractButton>

namespace hollin {

// The Material switch: a 52 × 32 track with a handle that grows when on (16, 24; 28 while pressed). Its
// accessible name says what it switches; put a label beside it or use it as a list row's trailing control.
//
//     auto* arm = new HollinSwitch(QStringLiteral("Auto-post"), this);
//     connect(arm, &QAbstractButton::toggled, this, &MyScreen::setArmed);
class HollinSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit HollinSwitch(const QString& accessibleName = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The handle's diameter as painted now, at 100 % zoom.
    int handleDiameter() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace hollin
