#pragma once

#include <QString>

namespace corvalis::replay {

// Where one reader puts the texts it decodes: many strings share one large block instead of each having an
// allocation of its own. A replay's hundreds of thousands of short texts would otherwise cost as many calls
// to the allocator, and its headers and rounding add a good part to the texts themselves.
//
// Each string holds a reference to its block like any shared QString, ends with the usual terminator and
// behaves as any other: a change detaches it. A block is freed with the last string in it, so strings that
// are kept hold on to the texts decoded beside them; a reader's texts are meant to be kept together.
class TextStore {
public:
    // `expectedUnits`: about how many code units the store will hold, so that its first block is of about
    // the right size (blocks grow from a small one without it).
    explicit TextStore(qsizetype expectedUnits = 0);
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // Room for up to `units` UTF-16 code units (more than zero), to be written and then taken with take();
    // room asked for again before a take replaces it.
    char16_t* room(qsizetype units);
    // The first `units` code units written to the room, at most as many as asked for, as a string.
    QString take(qsizetype units);

private:
    using Block = QTypedArrayData<char16_t>;

    void release();

    Block* block_ = nullptr;
    char16_t* next_ = nullptr;
    char16_t* end_ = nullptr;
    qsizetype nextBlockUnits_;
    // A text too large to share a block gets a string of its own.
    QString large_;
    bool inLarge_ = false;
};

} // namespace corvalis::replay
