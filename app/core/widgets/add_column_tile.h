#pragma once

#include "hollin_design/hollin_themes.h"

#include <QAbstractButton>

namespace corvalis {

// The outlined, rounded tile at the end of a strip of columns: a plus over "Add column", washed with the
// primary colour while hovered or pressed. The Watch dashboard and the comments screen draw it each at its
// own size.
class AddColumnTile : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kWidth = 130;

    struct Look {
        int height = 96; // the size hint's, in dp
        int iconSize = 24; // dp
        int gap = 4; // between the plus and the label, dp
        qreal pressedAlpha = 0.10; // the wash while pressed; 0.08 while hovered
        hollin::ColourRole labelRole = hollin::ColourRole::primary;
    };

    explicit AddColumnTile(Look look, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Look look_;
    bool hovered_ = false;
};

} // namespace corvalis
