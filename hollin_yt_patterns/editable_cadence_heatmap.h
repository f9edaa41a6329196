#pragma once

#include "hollin_yt_patterns/pattern_models.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace corvalis::patterns {

// The weekly grid of slot classes that a person paints: a press and every position of a drag report the
// slot under the pointer through onPaint. The grid never changes its own classes; its owner decides and
// hands it the new lists.
class EditableCadenceHeatmap : public QWidget {
    Q_OBJECT
public:
    explicit EditableCadenceHeatmap(QWidget* parent = nullptr);

    // Local slot lists; a shorter class list draws its missing slots as unknown.
    void setClasses(QList<SlotClass> classes);
    void setConflicts(QList<SlotConflict> conflicts);
    void setOnPaint(std::function<void(int slot)> onPaint) { onPaint_ = std::move(onPaint); }

    const QList<SlotClass>& classes() const { return classes_; }
    const QList<SlotConflict>& conflicts() const { return conflicts_; }
    double cellSize() const;
    // The widget position of a point in grid-area coordinates.
    QPointF toWidget(QPointF gridPosition) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void paintAt(QPointF widgetPosition);

    QList<SlotClass> classes_;
    QList<SlotConflict> conflicts_;
    std::function<void(int)> onPaint_;
};

} // namespace corvalis::patterns
