#include "app/chat/replay/text_store.h"

#include <algorithm>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace corvalis::replay {

namespace {

// Blocks start at least this small, so that a short text costs little, and double up to this many code
// units.
constexpr qsizetype firstBlockUnits = 2048;
constexpr qsizetype lastBlockUnits = qsizetype(8) << 20;
// A large page, two megabytes.
constexpr qsizetype largePageUnits = qsizetype(1) << 20;
// A text longer than this gets a string of its own, so that no block is left mostly unused.
constexpr qsizetype largeTextUnits = qsizetype(256) << 10;

} // namespace

TextStore::TextStore(qsizetype expectedUnits)
    : nextBlockUnits_(std::clamp(expectedUnits, firstBlockUnits, lastBlockUnits))
{
}

TextStore::~TextStore() { release(); }

void TextStore::release()
{
    if (block_ && !block_->deref())
        Block::deallocate(block_);
    block_ = nullptr;
    next_ = end_ = nullptr;
}

char16_t* TextStore::room(qsizetype units)
{
    // With its terminator and the unit that keeps the next text aligned.
    const qsizetype needed = units + 2;
    inLarge_ = needed > largeTextUnits;
    if (inLarge_) {
        large_ = QString(units, Qt::Uninitialized);
        return reinterpret_cast<char16_t*>(large_.data());
    }
    if (end_ - next_ < needed) {
        release();
        qsizetype blockUnits = nextBlockUnits_;
        nextBlockUnits_ = std::min(blockUnits * 2, lastBlockUnits);
        // A block of large pages is allocated with a large page to spare, of which only the part before the
        // first boundary of one is left untouched, and so never takes memory.
        const bool largePages = blockUnits >= largePageUnits;
        if (largePages)
            blockUnits = (blockUnits + largePageUnits - 1) / largePageUnits * largePageUnits;
        const auto [block, data] = Block::allocate(blockUnits + (largePages ? largePageUnits : 0));
        if (!block)
            qBadAlloc();
        block_ = block;
        next_ = data;
        if (largePages) {
            constexpr auto bytes = quintptr(largePageUnits) * sizeof(char16_t);
            next_ = reinterpret_cast<char16_t*>((quintptr(data) + bytes - 1) & ~(bytes - 1));
        }
        end_ = next_ + blockUnits;
#if defined(Q_OS_LINUX) && defined(MADV_HUGEPAGE)
        if (largePages)
            madvise(next_, size_t(blockUnits) * sizeof(char16_t), MADV_HUGEPAGE);
#endif
    }
    return next_;
}

QString TextStore::take(qsizetype units)
{
    if (inLarge_) {
        inLarge_ = false;
        large_.truncate(units);
        return std::move(large_);
    }
    next_[units] = u'\0';
    block_->ref();
    QString text(QString::DataPointer(block_, next_, units));
    // Kept at an even code unit, so that every text starts four-byte aligned as an allocation would.
    next_ += (units + 2) & ~qsizetype(1);
    return text;
}

} // namespace corvalis::replay
