#include "app/message_list/picture_pool.h"

#if defined(Q_OS_WIN)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <map>

namespace corvalis {

namespace {

qsizetype pagesFor(qsizetype bytes)
{
    return (bytes + PicturePool::kPageBytes - 1) / PicturePool::kPageBytes;
}

} // namespace

// One mapping carved into runs of pages. Free runs are merged with their neighbours and the smallest run
// that fits is taken, so the pages in use stay packed towards the start and the untouched end is never
// faulted in while the pictures fit below it.
struct PicturePool::Region {
    uchar* base = nullptr;
    qsizetype pages = 0;
    qsizetype touched = 0; // pages handed out at least once, from the start
    qsizetype used = 0;
    qsizetype blocks = 0;
    std::map<qsizetype, qsizetype> freeByStart; // start page -> length
    std::multimap<qsizetype, qsizetype> freeByLength; // length -> start page

    explicit Region(qsizetype bytes)
    {
        // Address space only: a page takes memory when it is first written, on either system.
#if defined(Q_OS_WIN)
        void* mapped = ::VirtualAlloc(nullptr, SIZE_T(bytes), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (!mapped)
            return;
#else
        void* mapped = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapped == MAP_FAILED)
            return;
#endif
        base = static_cast<uchar*>(mapped);
        pages = bytes / kPageBytes;
        addFree(0, pages);
    }
    ~Region()
    {
        if (!base)
            return;
#if defined(Q_OS_WIN)
        ::VirtualFree(base, 0, MEM_RELEASE);
#else
        ::munmap(base, size_t(pages * kPageBytes));
#endif
    }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    void addFree(qsizetype start, qsizetype length)
    {
        freeByStart.emplace(start, length);
        freeByLength.emplace(length, start);
    }
    void removeFree(std::map<qsizetype, qsizetype>::iterator run)
    {
        auto [first, last] = freeByLength.equal_range(run->second);
        for (auto it = first; it != last; ++it) {
            if (it->second == run->first) {
                freeByLength.erase(it);
                break;
            }
        }
        freeByStart.erase(run);
    }

    // The first page of a run of `length` pages, or -1.
    qsizetype take(qsizetype length)
    {
        // Among the runs that fit, the smallest; among equals, the lowest.
        auto fit = freeByLength.lower_bound(length);
        if (fit == freeByLength.end())
            return -1;
        const qsizetype size = fit->first;
        for (auto it = fit; it != freeByLength.end() && it->first == size; ++it) {
            if (it->second < fit->second)
                fit = it;
        }
        const qsizetype start = fit->second;
        removeFree(freeByStart.find(start));
        if (size > length)
            addFree(start + length, size - length);
        used += length;
        ++blocks;
        touched = std::max(touched, start + length);
        return start;
    }

    void give(qsizetype start, qsizetype length)
    {
        used -= length;
        --blocks;
        auto next = freeByStart.lower_bound(start);
        if (next != freeByStart.end() && next->first == start + length) {
            length += next->second;
            const auto after = std::next(next);
            removeFree(next);
            next = after;
        }
        if (next != freeByStart.begin()) {
            const auto previous = std::prev(next);
            if (previous->first + previous->second == start) {
                start = previous->first;
                length += previous->second;
                removeFree(previous);
            }
        }
        addFree(start, length);
    }
};

namespace {

struct Block {
    std::shared_ptr<PicturePool::Region> region;
    qsizetype start;
    qsizetype pages;
};

void releaseBlock(void* info)
{
    auto* block = static_cast<Block*>(info);
    block->region->give(block->start, block->pages);
    delete block;
}

} // namespace

PicturePool::PicturePool() = default;

PicturePool::~PicturePool() = default;

qsizetype PicturePool::limit() const { return limit_; }

void PicturePool::setLimit(qsizetype bytes)
{
    const qsizetype rounded = pagesFor(std::max<qsizetype>(0, bytes)) * kPageBytes;
    if (rounded == limit_)
        return;
    limit_ = rounded;
    region_.reset();
}

QImage PicturePool::allocate(QSize size, QImage::Format format)
{
    if (size.isEmpty() || limit_ <= 0 || QImage::toPixelFormat(format).bitsPerPixel() != 32)
        return {};
    // 32-bit pixels: rows stay aligned for the blending code.
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const qsizetype length = pagesFor(bytesPerLine * size.height());
    if (length * kPageBytes > limit_)
        return {};
    if (!region_) {
        region_ = std::make_shared<Region>(limit_);
        if (!region_->base) {
            region_.reset();
            return {};
        }
    }
    const qsizetype start = region_->take(length);
    if (start < 0)
        return {};
    auto* block = new Block { region_, start, length };
    return QImage(region_->base + start * kPageBytes, size.width(), size.height(), bytesPerLine, format,
        &releaseBlock, block);
}

qsizetype PicturePool::blockCount() const { return region_ ? region_->blocks : 0; }

qsizetype PicturePool::usedBytes() const { return region_ ? region_->used * kPageBytes : 0; }

qsizetype PicturePool::touchedBytes() const { return region_ ? region_->touched * kPageBytes : 0; }

} // namespace corvalis
