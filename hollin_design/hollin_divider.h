#pragma once

#include <QWidget>

class QFrame;

namespace hollin {

// A hairline between groups: the outline-variant role (the outline in the high-contrast look), one unit
// thick at any zoom. Horizontal unless made vertical.
class HollinDivider : public QWidget {
    Q_OBJECT
public:
    explicit HollinDivider(QWidget* parent = nullptr, Qt::Orientation orientation = Qt::Horizontal);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation orientation_;
};

// A one-pixel line the application style sheet draws as the divider, for layouts that hold plain frames.
QFrame* separator(QWidget* parent);

} // namespace hollin
