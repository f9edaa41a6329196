/*
 * Supplies the application icon from PNG pictures in the Qt resources, decoding each only when it
 * is first drawn. Listing the folder yields sizes and paths alone; the engine sorts them, picks
 * one for the requested size, decodes it once and keeps the result. Painting and pixmap requests
 * share that path, while size queries work from the listed sizes without decoding.
 */
#include "host/product_icon.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace corvalis::host {

// QIcon takes ownership of the engine, so nothing else deletes it.
QIcon productIcon() { return QIcon(new ProductIconEngine(productIconPictures())); }

QList<ProductIconEngine::Picture> productIconPictures()
{
    QList<ProductIconEngine::Picture> pictures;
    const QDir folder(QStringLiteral(":/corvalis/icons"));
    // Picked by name here, not by a name filter: that compiles a regular expression on the start path.
    for (const QString& name : folder.entryList(QDir::Files)) {
        if (!name.startsWith(QLatin1String("corvalis-"), Qt::CaseInsensitive)
            || !name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            continue;
        // The size is in the name, so nothing is read to learn it.
        const int size = name.section(QLatin1Char('-'), 1).section(QLatin1Char('.'), 0, 0).toInt();
        // "corvalis-48.png" gives 48; a name without a plain number there gives 0 and is left out.
        if (size > 0)
            pictures.append({ size, folder.filePath(name), {} });
    }
    return pictures;
}

ProductIconEngine::ProductIconEngine(QList<Picture> pictures)
    : pictures_(std::move(pictures))
{
    // pictureFor relies on this ascending order, both for the first match and for the largest as
    // the last.
    std::sort(pictures_.begin(), pictures_.end(),
        [](const Picture& a, const Picture& b) { return a.size < b.size; });
}

// Gives the smallest picture that covers the edge, else the largest: from 32, 48 and 256, an edge
// of 40 takes 48 and 300 takes 256. The pointer leads into pictures_, so a decoded pixmap stored
// through it is kept.
ProductIconEngine::Picture* ProductIconEngine::pictureFor(int edge)
{
    if (pictures_.isEmpty())
        return nullptr;
    for (Picture& picture : pictures_) {
        if (picture.size >= edge)
            return &picture;
    }
    return &pictures_.last();
}

QPixmap ProductIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return scaledPixmap(size, mode, state, 1.0);
}

QPixmap ProductIconEngine::scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale)
{
    // Device pixels: a 16 by 16 icon at scale 1.5 needs 24 by 24.
    const QSize wanted = size * scale;
    Picture* picture = pictureFor(std::max(wanted.width(), wanted.height()));
    if (!picture || wanted.isEmpty())
        return {};
    // A failed read leaves this null, so the caller gets a null pixmap and the next request tries
    // again.
    if (picture->decoded.isNull()) {
        // Read as what the build wrote: a reader left to guess the format loads and asks every image
        // plug-in first, milliseconds the window's first showing would wait for.
        QImageReader reader(picture->path, "png");
        reader.setAutoDetectImageFormat(false);
        picture->decoded = QPixmap::fromImage(reader.read());
    }
    QPixmap result = picture->decoded;
    // As Qt's own engines do: never larger than asked.
    if (result.width() > wanted.width() || result.height() > wanted.height())
        result = result.scaled(wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Marks the pixels as dense, so 24 of them at 1.5 cover 16 logical units when painted.
    result.setDevicePixelRatio(scale);
    return result;
}

void ProductIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap shown = scaledPixmap(rect.size(), mode, state, scale);
    if (shown.isNull())
        return;
    const QSize logical = shown.deviceIndependentSize().toSize();
    QRect target(QPoint(), logical);
    // A picture smaller than the rectangle is centred in it, not stretched.
    target.moveCenter(rect.center());
    painter->drawPixmap(target, shown);
}

QSize ProductIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    const Picture* picture = pictureFor(std::max(size.width(), size.height()));
    if (!picture)
        return {};
    const QSize own(picture->size, picture->size);
    // Mirrors the shrink-only rule of scaledPixmap: a 48 picture asked for at 32 reports 32, while
    // a 256 one asked for at 300 reports 256.
    return own.width() > size.width() || own.height() > size.height() ? own.scaled(size, Qt::KeepAspectRatio)
                                                                      : own;
}

QList<QSize> ProductIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    QList<QSize> sizes;
    for (const Picture& picture : pictures_)
        sizes.append(QSize(picture.size, picture.size));
    return sizes;
}

// The copied list carries the pixmaps decoded so far, so the clone need not read those again.
QIconEngine* ProductIconEngine::clone() const { return new ProductIconEngine(pictures_); }

QString ProductIconEngine::key() const { return QStringLiteral("CorvalisProductIconEngine"); }

bool ProductIconEngine::isNull() { return pictures_.isEmpty(); }

int ProductIconEngine::decodedCount() const
{
    return int(std::count_if(pictures_.cbegin(), pictures_.cend(),
        [](const Picture& picture) { return !picture.decoded.isNull(); }));
}

} // namespace corvalis::host
