/*
 * Keeps a bounded number of tile layouts and drops the least recently used first. entries_ owns
 * the layouts, latest used at the front, and index_ maps a key to its place in that list, so both
 * have to change together. A returned pointer holds until its entry is replaced, removed or
 * trimmed away.
 */
#include "app/features/chat/widgets/layout_cache.h"

#include <QHashFunctions>

namespace corvalis {

size_t qHash(const LayoutCache::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.id, key.width, key.theme, key.zoomPermille);
}

LayoutCache::LayoutCache(qsizetype capacity)
    : capacity_(std::max<qsizetype>(1, capacity))
{
}

LayoutCache::~LayoutCache() = default;

const TileLayout* LayoutCache::find(const Key& key)
{
    const auto found = index_.constFind(key);
    if (found == index_.constEnd())
        return nullptr;
    // Splicing relinks the node without moving it, so the iterators in index_ and the layout
    // pointers handed out stay valid.
    entries_.splice(entries_.begin(), entries_, found.value());
    return entries_.front().second.get();
}

const TileLayout* LayoutCache::insert(Key key, std::unique_ptr<TileLayout> layout)
{
    if (const auto found = index_.find(key); found != index_.end()) {
        entries_.erase(found.value());
        index_.erase(found);
    }
    entries_.emplace_front(key, std::move(layout));
    index_.insert(std::move(key), entries_.begin());
    const TileLayout* inserted = entries_.front().second.get();
    // The new entry is at the front, trimming takes from the back and the capacity is at least 1,
    // so `inserted` survives.
    trim();
    return inserted;
}

void LayoutCache::remove(const QString& id) { remove(QSet<QString> { id }); }

void LayoutCache::remove(const QSet<QString>& ids)
{
    if (ids.isEmpty())
        return;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (ids.contains(it->first.id)) {
            // The index entry goes first, since its key is read from the node about to be erased.
            index_.remove(it->first);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void LayoutCache::clear()
{
    index_.clear();
    entries_.clear();
}

void LayoutCache::setCapacity(qsizetype capacity)
{
    capacity_ = std::max<qsizetype>(1, capacity);
    trim();
}

qsizetype LayoutCache::approximateBytes() const
{
    qsizetype bytes = 0;
    // The id's capacity counts 16-bit units, hence the factor of 2.
    for (const auto& [key, layout] : entries_)
        bytes += layout->approximateBytes() + key.id.capacity() * 2 + 64;
    return bytes;
}

void LayoutCache::trim()
{
    while (qsizetype(entries_.size()) > capacity_) {
        index_.remove(entries_.back().first);
        entries_.pop_back();
    }
}

} // namespace corvalis
