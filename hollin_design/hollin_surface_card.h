#pragma once

#include <QFrame>

namespace hollin {

// The card of the administrator console: its child with 24 of space on every side, on a rounded panel with
// a thin border, in the current look's surface roles (surface container low, outline variant), so that the
// console reads like every other screen of the look. (It once was a fixed dark navy in every look, which
// matched nothing around it.)
class HollinSurfaceCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRadius = 20;
    static constexpr int kPadding = 24;

    explicit HollinSurfaceCard(QWidget* child, QWidget* parent = nullptr);

    QWidget* child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* child_ = nullptr;
};

} // namespace hollin
