#pragma once

#include <cstddef>

namespace corvalis::replay {

// Memory an import fills as it goes, in large pages. A fresh page costs a fault when it is first written,
// and on a virtual machine that fault costs more than filling the page: a few hundred faults of
// four-kilobyte pages per megabyte would cost several times what reading the replay itself does.
class LargePages {
public:
    static constexpr size_t pageBytes = size_t(2) << 20;

    // At least `bytes` (rounded up to whole large pages, the size given back), aligned to a large page and
    // asked for as such. nullptr when there is no memory.
    static void* allocate(size_t& bytes);
    static void free(void* memory);
};

// Many small allocations that live as long as their owner, bumped off a few blocks: the first small, so
// that a short replay costs little, the rest whole large pages. Freed all at once with the arena; whatever
// lives in it is never destroyed by it.
class LargePageArena {
public:
    LargePageArena() = default;
    ~LargePageArena();
    LargePageArena(const LargePageArena&) = delete;
    LargePageArena& operator=(const LargePageArena&) = delete;

    // `bytes` of memory aligned to `alignment` (a power of two, at most 64); never nullptr (throws
    // std::bad_alloc).
    void* allocate(size_t bytes, size_t alignment = alignof(std::max_align_t));

private:
    struct Block {
        Block* previous;
        bool large;
    };

    Block* block_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    size_t nextBlockBytes_ = size_t(64) << 10;
};

} // namespace corvalis::replay
