#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace corvalis {

// A small spinning ring for work of unknown length. It only animates while it is visible.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    explicit ProgressRing(QWidget* parent = nullptr, int diameter = 18);

    int diameter() const { return diameter_; }
    void setDiameter(int diameter);
    // Without a colour the ring takes the palette's highlight colour.
    void setColour(const QColor& colour);
    // The angle of the arc's head in degrees, as last painted.
    qreal angle() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QColor colour_;
    QTimer frames_;
    QElapsedTimer clock_;
};

} // namespace corvalis
