#pragma once

#include <QFrame>

namespace hollin {

// The dark navy card of the administrator console: its child with 24 of space on every side, on a rounded
// panel with a thin border. The same in every look.
class HollinSurfaceCard : public QFrame {
    Q_OBJECT
public:
    static constexpr QRgb kFill = 0xFF052156;
    static constexpr QRgb kBorder = 0xFF143A7D;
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
