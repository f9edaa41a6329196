#pragma once

#include <QAbstractItemView>
#include <QPersistentModelIndex>

namespace corvalis {

// The lines of a script, one row per visible cue drawn by the item delegate, scrolling per pixel. It
// measures only the rows it shows: where it stands is a row and how far that row is scrolled up, not a
// pixel position over the whole list, so a script of millions of lines shows at once and a new width or
// filter measures a screenful again, never every line. The scroll bar counts rows.
class ScriptCueView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit ScriptCueView(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;
    void doItemsLayout() override;

    // The first row shown and how many of its pixels are scrolled above the top.
    int topRow() const { return top_; }
    int topOffset() const { return offset_; }
    // Moves the lines by `pixels` (positive: towards the end).
    void scrollByPixels(int pixels);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return offset_; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override { }
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    int rowCount() const;
    int rowHeight(int row) const;
    // Keeps the last row's bottom from rising above the viewport's: the end of the list stays at the end.
    void clampToEnd();
    void syncScrollBar();
    void setHover(const QModelIndex& index);

    int top_ = 0;
    int offset_ = 0;
    bool syncing_ = false;
    QPersistentModelIndex hover_;
};

} // namespace corvalis
