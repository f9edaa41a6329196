/*
 * Switches its content between two forms: a plain child at zoom 1, and a widget inside a scaled
 * graphics proxy at any other zoom. A non-null `proxy_` marks the second form, and `view_`,
 * `scene_` and `proxy_` are set and cleared together. setZoom changes the form when needed, and
 * layoutContent then fits either one.
 */
#include "app/app_core/context/zoom_layer.h"

#include <QFrame>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QResizeEvent>

namespace corvalis {

ZoomLayer::ZoomLayer(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , content_(content)
{
    setObjectName(QStringLiteral("zoomLayer"));
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
    layoutContent();
}

ZoomLayer::~ZoomLayer()
{
    // The content belongs to the layer in both forms; taking it out of the scene first keeps its
    // destruction the same either way.
    unembed();
}

void ZoomLayer::setZoom(double zoom)
{
    // Written as a negation so that NaN, like zero and negatives, also becomes 1.
    if (!(zoom > 0))
        zoom = 1.0;
    if (zoom == zoom_)
        return;
    zoom_ = zoom;
    if (zoom_ == 1.0)
        unembed();
    else if (!proxy_)
        embed();
    layoutContent();
}

QSizeF ZoomLayer::contentLayoutSize() const { return QSizeF(width() / zoom_, height() / zoom_); }

void ZoomLayer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

void ZoomLayer::embed()
{
    if (!content_)
        return;
    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName(QStringLiteral("zoomView"));
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);
    view_->setRenderHints(
        QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    view_->setGeometry(rect());
    // A scene accepts only a widget without a parent, so the content leaves the layer first.
    content_->setParent(nullptr);
    proxy_ = scene_->addWidget(content_);
    proxy_->setPos(0, 0);
    view_->show();
    content_->setFocus();
}

void ZoomLayer::unembed()
{
    if (!proxy_)
        return;
    // A proxy deletes the widget it holds, so the content must be released before the scene goes.
    proxy_->setWidget(nullptr);
    delete view_; // with its scene's items; the content was taken out first
    view_ = nullptr;
    delete scene_;
    scene_ = nullptr;
    proxy_ = nullptr;
    if (content_) {
        content_->setParent(this);
        content_->show();
    }
}

void ZoomLayer::layoutContent()
{
    if (!content_)
        return;
    if (!proxy_) {
        content_->setGeometry(rect());
        return;
    }
    view_->setGeometry(rect());
    scene_->setSceneRect(0, 0, width(), height());
    proxy_->setScale(zoom_);
    // In an 800 by 600 layer at zoom 2 the content is laid out at 400 by 300 and drawn twice as
    // large.
    proxy_->resize(contentLayoutSize());
}

} // namespace corvalis
