/*
 * Walks from a widget to its parent or window, stepping out of a graphics scene into the view
 * showing it.
 */
#include "app/app_core/context/widget_tree.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

namespace corvalis {

QWidget* hostParent(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    if (QWidget* parent = widget->parentWidget())
        return parent;
    const QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget();
    if (!proxy || !proxy->scene())
        return nullptr;
    const QList<QGraphicsView*> views = proxy->scene()->views();
    return views.isEmpty() ? nullptr : views.first();
}

QWidget* hostWindow(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QWidget* top = widget->window();
    // Repeats for nested embeddings. When no view shows the scene, the last window found is
    // returned.
    while (top && top->graphicsProxyWidget()) {
        QWidget* outside = hostParent(top);
        if (!outside)
            break;
        top = outside->window();
    }
    return top;
}

} // namespace corvalis
