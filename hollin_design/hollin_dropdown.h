#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

class QMenu;

namespace hollin {

// The Material exposed dropdown menu: an outlined field, 56 high, showing the chosen item in body large
// with a drop-down arrow at its end; a click (or Enter, Space, Alt+Down) opens a Material menu of the items
// under the field, as wide as it, with the chosen item on the secondary container. Up and Down step through
// the items while the field has the focus; the mouse wheel does so only then, and otherwise goes on to
// what holds the field, so a panel of pickers scrolls under the wheel.
//
// Its items and signals follow QComboBox's, so forms move over unchanged:
//
//     auto* sort = new HollinDropdown(this);
//     sort->addItem(QStringLiteral("Newest first"), int(CellSort::newest));
//     connect(sort, &HollinDropdown::activated, this, [sort](int index) { use(sort->itemData(index)); });
class HollinDropdown : public QWidget {
    Q_OBJECT
public:
    explicit HollinDropdown(QWidget* parent = nullptr);
    ~HollinDropdown() override;

    void addItem(const QString& text, const QVariant& data = {});
    void clear();
    int count() const { return int(items_.size()); }
    QString itemText(int index) const;
    QVariant itemData(int index) const;
    int findData(const QVariant& data) const;

    // -1 for none (an empty list): the field is then blank.
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    QString currentText() const { return itemText(current_); }
    QVariant currentData() const { return itemData(current_); }

    // The menu while it is open, else null.
    QMenu* openMenu() const { return menu_; }
    void showMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user chose an item (also the one already chosen), as QComboBox::activated.
    void activated(int index);
    void currentIndexChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Item {
        QString text;
        QVariant data;
    };
    void choose(int index);
    void step(int by);

    QList<Item> items_;
    int current_ = -1;
    bool hovered_ = false;
    QMenu* menu_ = nullptr;
};

} // namespace hollin
