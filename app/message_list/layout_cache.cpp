/*
 * Keeps tile layouts in least-recently-used order, with two further orders over the same layouts:
 * those painted lately and those holding a picture. Each order is a list, newest first, with a
 * hash giving an item's place in it, so a touch is a splice and the stored iterators stay valid.
 * The layouts are owned by entries_ while the other lists hold bare pointers, so erase() clears
 * those before a layout dies. newPicture() hands out pool memory, and notePicture() counts it
 * against the byte budget once a layout holds it.
 */
#include "app/message_list/layout_cache.h"

#include <QHashFunctions>

#include <cstring>

namespace corvalis {

namespace {

// Room over the budget for the pool's own waste: pages rounded up, and free runs too short for the next row.
qsizetype poolLimitFor(qsizetype budget) { return budget + budget / 8; }

} // namespace

size_t qHash(const LayoutCache::Key& key, size_t seed) noexcept
{
    return qHashMulti(seed, key.id, key.width, key.theme, key.zoomPermille);
}

LayoutCache::LayoutCache(qsizetype capacity)
    : capacity_(std::max<qsizetype>(1, capacity))
{
    pool_.setLimit(poolLimitFor(pictureBudget_));
}

LayoutCache::~LayoutCache() = default;

const TileLayout* LayoutCache::find(const Key& key)
{
    const auto found = index_.constFind(key);
    if (found == index_.constEnd())
        return nullptr;
    entries_.splice(entries_.begin(), entries_, found.value());
    return entries_.front().second.get();
}

// Every index is cleaned while the layout is still alive. The key is a reference into the entry
// itself, so the entry has to be erased last.
void LayoutCache::erase(std::list<Entry>::iterator it)
{
    const Key& key = it->first;
    if (const auto painted = paintedIndex_.constFind(it->second.get()); painted != paintedIndex_.constEnd()) {
        painted_.erase(painted.value());
        paintedIndex_.erase(painted);
    }
    forgetPicture(it->second.get());
    index_.remove(key);
    if (auto keys = byId_.find(key.id); keys != byId_.end()) {
        keys->removeOne(key);
        if (keys->isEmpty())
            byId_.erase(keys);
    }
    entries_.erase(it);
}

const TileLayout* LayoutCache::insert(Key key, std::unique_ptr<TileLayout> layout)
{
    // A layout already held under this key is destroyed here, and pointers to it from find() or
    // insert() end with it.
    if (const auto found = index_.constFind(key); found != index_.constEnd())
        erase(found.value());
    entries_.emplace_front(key, std::move(layout));
    byId_[key.id].append(key);
    index_.insert(std::move(key), entries_.begin());
    const TileLayout* inserted = entries_.front().second.get();
    // The new entry is at the front and the capacity is at least 1, so trimming cannot drop it
    // before it is returned.
    trim();
    return inserted;
}

void LayoutCache::remove(const QString& id) { remove(QSet<QString> { id }); }

void LayoutCache::remove(const QSet<QString>& ids)
{
    for (const QString& id : ids) {
        const auto keys = byId_.constFind(id);
        if (keys == byId_.constEnd())
            continue;
        // A copy, because erase() takes keys out of this very list and removes it from byId_ with
        // the last one.
        const QList<Key> held = *keys;
        for (const Key& key : held) {
            if (const auto found = index_.constFind(key); found != index_.constEnd())
                erase(found.value());
        }
    }
}

// The layout must be one held here, since its bare pointer stays listed until erase() or clear()
// removes it or newer paints push it out. A layout pushed out loses what dropPainted() releases
// but stays cached.
void LayoutCache::notePainted(const TileLayout* layout)
{
    if (const auto found = paintedIndex_.constFind(layout); found != paintedIndex_.constEnd()) {
        painted_.splice(painted_.begin(), painted_, found.value());
        return;
    }
    painted_.push_front(layout);
    paintedIndex_.insert(layout, painted_.begin());
    while (qsizetype(painted_.size()) > kPaintedCapacity) {
        painted_.back()->dropPainted();
        paintedIndex_.remove(painted_.back());
        painted_.pop_back();
    }
}

void LayoutCache::setPictureBudget(qsizetype bytes)
{
    pictureBudget_ = std::max<qsizetype>(0, bytes);
    trimPictures();
    if (poolLimitFor(pictureBudget_) != pool_.limit()) {
        // The pictures held live in the old pool, which goes with them.
        dropPictures();
        pool_.setLimit(poolLimitFor(pictureBudget_));
    }
}

// Returns a null image when the size is refused or the pool has no room even with every listed
// picture dropped. Other layouts may lose their pictures during the call.
QImage LayoutCache::newPicture(QSize size, QImage::Format format)
{
    if (!picturesFit(qsizetype(size.width()) * size.height() * 4))
        return {};
    for (;;) {
        QImage image = pool_.allocate(size, format);
        if (!image.isNull() || pictures_.empty())
            return image;
        // Copied, because its byte count is still needed after pop_back() has destroyed the list's
        // element.
        const HeldPicture oldest = pictures_.back();
        oldest.layout->dropPicture();
        pictureIndex_.remove(oldest.layout);
        pictures_.pop_back();
        pictureBytes_ -= oldest.bytes;
    }
}

void LayoutCache::notePicture(const TileLayout* layout)
{
    if (!layout->picture) {
        forgetPicture(layout);
        return;
    }
    const qsizetype bytes = layout->picture->image.sizeInBytes();
    // With 1000 bytes in total and 400 of them this layout's, a new picture of 600 makes the total
    // 1200.
    if (const auto found = pictureIndex_.constFind(layout); found != pictureIndex_.constEnd()) {
        // Drawn again, perhaps at another size: counted anew.
        pictureBytes_ += bytes - found.value()->bytes;
        found.value()->bytes = bytes;
        pictures_.splice(pictures_.begin(), pictures_, found.value());
    } else {
        pictures_.push_front({ layout, bytes });
        pictureIndex_.insert(layout, pictures_.begin());
        pictureBytes_ += bytes;
    }
    // The picture just noted is at the front and goes last, but one larger than the whole budget
    // is dropped too, so the layout may have none afterwards.
    trimPictures();
}

void LayoutCache::followPictureLook(const hollin::GeneratedScheme& colours, bool dark)
{
    // The scheme is plain colour values: equal bytes are the same look.
    if (pictureLook_ && pictureLook_->second == dark
        && std::memcmp(&pictureLook_->first, &colours, sizeof colours) == 0)
        return;
    pictureLook_ = std::pair { colours, dark };
    dropPictures();
}

void LayoutCache::forgetPicture(const TileLayout* layout)
{
    const auto found = pictureIndex_.constFind(layout);
    if (found == pictureIndex_.constEnd())
        return;
    pictureBytes_ -= found.value()->bytes;
    // The hash entry holds the list position, so it is erased after the list's element.
    pictures_.erase(found.value());
    pictureIndex_.erase(found);
}

void LayoutCache::dropPictures()
{
    for (const HeldPicture& held : pictures_)
        held.layout->dropPicture();
    pictures_.clear();
    pictureIndex_.clear();
    pictureBytes_ = 0;
}

void LayoutCache::trimPictures()
{
    // With a budget of 1000 and pictures of 400, 500 and 300, newest first, the 300 goes and 900
    // remain.
    while (pictureBytes_ > pictureBudget_ && !pictures_.empty()) {
        const HeldPicture oldest = pictures_.back();
        oldest.layout->dropPicture();
        pictureIndex_.remove(oldest.layout);
        pictures_.pop_back();
        pictureBytes_ -= oldest.bytes;
    }
}

void LayoutCache::clear()
{
    // This calls into the layouts through bare pointers, so it has to come before entries_ is
    // cleared.
    dropPictures();
    painted_.clear();
    paintedIndex_.clear();
    index_.clear();
    byId_.clear();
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
    for (const auto& [key, layout] : entries_)
        bytes += layout->approximateBytes() + key.id.capacity() * 2 + 64;
    return bytes;
}

void LayoutCache::trim()
{
    // Goes through erase() so that no painted or picture record outlives its layout.
    while (qsizetype(entries_.size()) > capacity_)
        erase(std::prev(entries_.end()));
}

} // namespace corvalis
