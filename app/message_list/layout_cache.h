#pragma once

#include "app/message_list/chat_message_tile.h"
#include "app/message_list/picture_pool.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <list>
#include <memory>
#include <optional>
#include <utility>

namespace corvalis {

// Tile layouts by (message id, width, theme, zoom), the least recently used dropped first once the cache is
// full. A new width, theme or zoom makes new keys; the old entries just age out.
class LayoutCache {
public:
    struct Key {
        QString id;
        int width = 0;
        int theme = 0;
        int zoomPermille = 1000;
        bool operator==(const Key&) const = default;
    };

    static constexpr qsizetype kDefaultCapacity = 4000;
    // Layouts that keep what painting them made (their shaped short texts): about the rows a few screens of
    // lists show at once.
    static constexpr qsizetype kPaintedCapacity = 1024;

    explicit LayoutCache(qsizetype capacity = kDefaultCapacity);
    ~LayoutCache();
    LayoutCache(const LayoutCache&) = delete;
    LayoutCache& operator=(const LayoutCache&) = delete;

    // Null when absent; a hit counts as a use.
    const TileLayout* find(const Key& key);
    // Replaces any entry of the key; the returned pointer lives until the entry is dropped.
    const TileLayout* insert(Key key, std::unique_ptr<TileLayout> layout);
    // Every entry of the message (all widths, themes and zooms).
    void remove(const QString& id);
    void remove(const QSet<QString>& ids);
    void clear();

    // A held layout was painted: it keeps its painted texts while it is among the last kPaintedCapacity
    // painted, and the one painted longest ago drops them.
    void notePainted(const TileLayout* layout);
    qsizetype paintedCount() const { return qsizetype(painted_.size()); }

    // Row pictures (TileLayout::picture), bounded by their bytes: the one drawn or shown longest ago is
    // dropped first. A budget below one row's picture keeps none, and rows are then drawn directly.
    static constexpr qsizetype kDefaultPictureBytes = 8 * 1024 * 1024;
    qsizetype pictureBudget() const { return pictureBudget_; }
    void setPictureBudget(qsizetype bytes);
    // Whether a picture of `bytes` may be kept at all.
    bool picturesFit(qsizetype bytes) const { return bytes <= pictureBudget_; }
    // The pixels for a new picture of a held layout: from the cache's own pool, where the pictures dropped
    // leave room for the next (the one shown longest ago is dropped when none fits). A null image when
    // nothing frees enough room; the row is then drawn directly.
    QImage newPicture(QSize size, QImage::Format format);
    // A held layout's picture was made or shown (or could not be made, and is gone); the cache counts what
    // it holds against the budget.
    void notePicture(const TileLayout* layout);
    // What the pictures were drawn in besides their layout and row: the look's colours. Another look drops
    // every picture.
    void followPictureLook(const hollin::GeneratedScheme& colours, bool dark);
    qsizetype pictureCount() const { return qsizetype(pictures_.size()); }
    qsizetype pictureBytes() const { return pictureBytes_; }
    // The pool's pages ever used, which stay resident: the pictures' memory however they came and went.
    qsizetype picturePoolBytes() const { return pool_.touchedBytes(); }

    qsizetype size() const { return qsizetype(entries_.size()); }
    qsizetype capacity() const { return capacity_; }
    void setCapacity(qsizetype capacity);
    // The estimated heap memory of every layout held.
    qsizetype approximateBytes() const;

private:
    // First, so that it goes last.
    PicturePool pool_;
    using Entry = std::pair<Key, std::unique_ptr<TileLayout>>;
    void trim();

    qsizetype capacity_;
    std::list<Entry> entries_; // most recently used first
    QHash<Key, std::list<Entry>::iterator> index_;
    // The keys held for each message, so dropping a few messages does not walk every entry.
    QHash<QString, QList<Key>> byId_;
    std::list<const TileLayout*> painted_; // most recently painted first
    QHash<const TileLayout*, std::list<const TileLayout*>::iterator> paintedIndex_;
    struct HeldPicture {
        const TileLayout* layout;
        qsizetype bytes;
    };
    std::list<HeldPicture> pictures_; // most recently shown first
    QHash<const TileLayout*, std::list<HeldPicture>::iterator> pictureIndex_;
    qsizetype pictureBytes_ = 0;
    qsizetype pictureBudget_ = kDefaultPictureBytes;
    std::optional<std::pair<hollin::GeneratedScheme, bool>> pictureLook_;
    void forgetPicture(const TileLayout* layout);
    void dropPictures();
    void trimPictures();
    void erase(std::list<Entry>::iterator it);
};

size_t qHash(const LayoutCache::Key& key, size_t seed = 0) noexcept;

} // namespace corvalis
