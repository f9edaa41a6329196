#pragma once

#include <QAbstractButton>

namespace corvalis {

// An on/off switch drawn from the palette (a track in the highlight colour with a round thumb when on, an
// outlined track when off), so that it reads on every look, dark ones included.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override { return { 44, 24 }; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvalis
