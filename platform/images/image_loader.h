#pragma once

// Network images (avatars, thumbnails) with an in-memory cache, over the shared network manager.
//
// - load() never throws: a failed download, an answer that is not an image, or an address that is not
//   http(s) gives a null image. Failures are not cached, so a later load tries again.
// - Concurrent loads of one address share one download.
// - The cache is bounded by the decoded images' size in bytes; the least recently used image goes first.
//   A lookup through cached() or load() counts as a use.

#include <QCoroTask>
#include <QImage>
#include <QUrl>

#include <memory>
#include <optional>

namespace corvalis {

class ImageLoader {
public:
    static constexpr qsizetype kDefaultCacheBytes = 64 * 1024 * 1024;

    // The app's one loader, living until the process ends. Use it on the UI thread.
    static ImageLoader& instance();

    explicit ImageLoader(qsizetype cacheLimitBytes = kDefaultCacheBytes);
    ~ImageLoader();
    ImageLoader(const ImageLoader&) = delete;
    ImageLoader& operator=(const ImageLoader&) = delete;

    QCoro::Task<QImage> load(QUrl url);
    std::optional<QImage> cached(const QUrl& url);

    qsizetype cacheLimit() const;
    // Evicts the least recently used images until the cache fits.
    void setCacheLimit(qsizetype bytes);
    void clear();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace corvalis
