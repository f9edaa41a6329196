#pragma once

#include "app/core/nav/nav_destination.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace corvalis {

class ModalOverlay;

// One entry of the drawer: a destination's icon and label, highlighted while it is the current one.
class DrawerEntry : public QAbstractButton {
    Q_OBJECT
public:
    DrawerEntry(NavDestination destination, bool selected, QWidget* parent = nullptr);
    NavDestination destination() const { return destination_; }
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NavDestination destination_;
    bool selected_;
};

// The navigation drawer the shell screens open from their title bar: the product's name, then every
// visible destination under its section's title. Choosing one closes the drawer and goes there.
class AppNavDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 304;

    // `path` is the path of the screen that shows the drawer; its destination is highlighted.
    AppNavDrawer(const QString& path, bool isAdmin, QWidget* parent = nullptr);

    // Opens the drawer at the left of `from`'s window; the destinations follow the signed-in user's rights.
    static AppNavDrawer* open(QWidget* from, const QString& path);

    const QList<NavDestination>& destinations() const { return flat_; }
    std::optional<int> selectedIndex() const { return selected_; }
    QList<DrawerEntry*> entries() const { return entries_; }
    // Closes the drawer, then performs the n-th destination from the screen that opened it.
    void choose(int index);

private:
    QPointer<QWidget> from_;
    QList<NavDestination> flat_;
    QList<DrawerEntry*> entries_;
    std::optional<int> selected_;
};

} // namespace corvalis
