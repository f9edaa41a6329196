#pragma once

#include <QImage>
#include <QSize>

#include <memory>

namespace corvalis {

// The pixel memory of row pictures, kept apart from the ordinary heap.
//
// Row pictures are tens of kilobytes each and come and go all the time. Taken from malloc they end up between
// the small allocations of everything else, and the heap keeps growing around the holes they leave; mapped
// one by one they are fresh pages on every paint, and faulting them in costs more than the picture saves.
// The pool maps one region of the size it is allowed and hands out runs of its pages: a freed picture's
// pages go to the next picture that fits in them, so the pages stay resident and are touched again without
// faults, and the pool never holds more than its limit.
class PicturePool {
public:
    static constexpr qsizetype kPageBytes = 4096;

    PicturePool();
    ~PicturePool();
    PicturePool(const PicturePool&) = delete;
    PicturePool& operator=(const PicturePool&) = delete;

    // The most the pool holds. Another limit maps a new region for the pictures made from then on; the old
    // one is unmapped when its last picture goes.
    qsizetype limit() const;
    void setLimit(qsizetype bytes);

    // An image whose pixels live in the pool, returning there when the last copy of the image goes; a null
    // image when no free run of the pool is large enough. The image may outlive the pool.
    QImage allocate(QSize size, QImage::Format format);

    // Pictures alive from the pool and the bytes of their runs.
    qsizetype blockCount() const;
    qsizetype usedBytes() const;
    // The pages ever touched, which stay resident while the pool lives.
    qsizetype touchedBytes() const;

    struct Region;

private:
    std::shared_ptr<Region> region_;
    qsizetype limit_ = 0;
};

} // namespace corvalis
