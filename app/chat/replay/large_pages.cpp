/*
 * Hands out memory in whole large pages and builds a bump allocator on top. The arena serves a
 * request by moving a pointer through its newest block, chains another block when the request does
 * not fit, and walks that chain in its destructor, where each block's `large` flag picks the
 * matching free function.
 */
#include "app/chat/replay/large_pages.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace corvalis::replay {

void* LargePages::allocate(size_t& bytes)
{
    // Zero bytes count as one, so even an empty request gets a page; 2 MB plus one byte becomes 4
    // MB.
    bytes = (std::max<size_t>(bytes, 1) + pageBytes - 1) / pageBytes * pageBytes;
#if defined(_WIN32)
    void* memory = _aligned_malloc(bytes, pageBytes);
#else
    void* memory = std::aligned_alloc(pageBytes, bytes);
#endif
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (memory)
        madvise(memory, bytes, MADV_HUGEPAGE);
#endif
    return memory;
}

void LargePages::free(void* memory)
{
#if defined(_WIN32)
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

LargePageArena::~LargePageArena()
{
    while (block_) {
        // Read before the free, because the link is stored inside the block being released.
        Block* previous = block_->previous;
        if (block_->large)
            LargePages::free(block_);
        else
            std::free(block_);
        block_ = previous;
    }
}

void* LargePageArena::allocate(size_t bytes, size_t alignment)
{
    auto aligned = [alignment](char* p) {
        return reinterpret_cast<char*>((std::uintptr_t(p) + alignment - 1) & ~std::uintptr_t(alignment - 1));
    };
    char* at = next_ ? aligned(next_) : nullptr;
    if (!at || size_t(end_ - at) < bytes) {
        // One small block, then large pages; a request larger than a block gets one of its own size.
        const size_t needed = sizeof(Block) + alignment + bytes;
        // A first request of 100 bytes gets 64 KB from malloc; `needed` includes `alignment` to
        // cover the padding aligned() may add.
        size_t blockBytes = std::max(nextBlockBytes_, needed);
        nextBlockBytes_ = LargePages::pageBytes;
        const bool large = blockBytes >= LargePages::pageBytes;
        void* memory = large ? LargePages::allocate(blockBytes) : std::malloc(blockBytes);
        if (!memory)
            throw std::bad_alloc();
        auto* block = new (memory) Block { block_, large };
        block_ = block;
        next_ = reinterpret_cast<char*>(block + 1);
        end_ = static_cast<char*>(memory) + blockBytes;
        at = aligned(next_);
    }
    next_ = at + bytes;
    return at;
}

} // namespace corvalis::replay
