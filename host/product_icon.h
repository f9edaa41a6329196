#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QString>

namespace corvalis::host {

// The product's icon at every size the build drew it in (the same pictures as the desktop's icon theme and
// the Windows executable's icon).
QIcon productIcon();

// Holds the pictures by their file names and decodes one only when a size is asked for, once: Qt's own
// engine decodes every file as it is added, which put all nine pictures on the start path.
class ProductIconEngine final : public QIconEngine {
public:
    struct Picture {
        int size = 0;
        QString path;
        QPixmap decoded;
    };

    explicit ProductIconEngine(QList<Picture> pictures);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
    bool isNull() override;

    // How many pictures have been read so far.
    int decodedCount() const;

private:
    // The smallest picture at least `edge` wide, else the largest.
    Picture* pictureFor(int edge);

    QList<Picture> pictures_; // by size, smallest first
};

// The pictures the build drew, none of them read yet.
QList<ProductIconEngine::Picture> productIconPictures();

} // namespace corvalis::host
