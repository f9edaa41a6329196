#pragma once

#include <QPointer>
#include <QWidget>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;

namespace corvalis {

// Scales its content by the app-wide zoom: at a zoom other than 1 the content is laid out in a box of
// W / zoom by H / zoom and drawn scaled by the zoom from the top-left corner, so it fills W by H again and
// is clipped to it; at exactly 1 the content sits in the layer as a plain child, with no scaling in between.
class ZoomLayer : public QWidget {
    Q_OBJECT
public:
    explicit ZoomLayer(QWidget* content, QWidget* parent = nullptr);
    ~ZoomLayer() override;

    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    // True while the content is drawn through the scaling view.
    bool isScaling() const { return proxy_ != nullptr; }

    QWidget* content() const { return content_; }
    // The size the content is laid out in, before scaling.
    QSizeF contentLayoutSize() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void embed();
    void unembed();
    void layoutContent();

    QPointer<QWidget> content_;
    double zoom_ = 1.0;
    QGraphicsView* view_ = nullptr;
    QGraphicsScene* scene_ = nullptr;
    QGraphicsProxyWidget* proxy_ = nullptr;
};

} // namespace corvalis
