#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace corvalis {

// Reordering a row of columns by dragging a column's header: the row takes drops of its own kind only, and
// asks for the move; the owner moves the column in its store.
class ColumnDrag : public QObject {
    Q_OBJECT
public:
    // `columns` gives the row's columns in their order; `mimeType` keeps one row's drags out of another.
    ColumnDrag(QWidget* row, QString mimeType, std::function<QList<QWidget*>()> columns, QObject* parent);

    // The slot (0 … number of columns) a column dropped at x, in the row's coordinates, goes to.
    int slotAt(int x) const;
    // Drags the column at `index`, showing a picture of its header; nothing for an index out of the row.
    void start(int index, QWidget* header);

signals:
    // Move the column at `from` to the slot `to`, counted before it is taken out.
    void moveRequested(int from, int to);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* row_;
    QString mimeType_;
    std::function<QList<QWidget*>()> columns_;
};

} // namespace corvalis
