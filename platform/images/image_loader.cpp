/*
 * Loads network images with one coroutine per caller, a cache bounded by bytes and a table of
 * running downloads. A load looks in the cache, then joins the download already pending for its
 * key or starts one, and waits for it. The download caches a good image, leaves the table and then
 * resumes its waiters in turn. Cache, table and client sit in a shared state that the coroutines
 * hold too, so a load can outlast its loader. Nothing is locked, so everything must run on one
 * thread.
 */
#include "platform/images/image_loader.h"

#include "platform/http/http_client.h"

#include <QCache>
#include <QDebug>
#include <QHash>

#include <coroutine>
#include <vector>

namespace corvalis {

namespace {

// Generous limits: a stalled image download would otherwise hold every later load of that address.
constexpr std::chrono::milliseconds kConnectTimeout { 15'000 };
constexpr std::chrono::milliseconds kReceiveTimeout { 30'000 };
constexpr std::chrono::milliseconds kTotalTimeout { 60'000 };
// Avatars and thumbnails are far smaller; anything beyond this is not decoded.
constexpr qint64 kMaxImageBytes = qint64(10) * 1024 * 1024;

// One download that several loads wait for.
struct PendingImage {
    bool done = false;
    QImage image;
    std::vector<std::coroutine_handle<>> waiters;

    void finish(QImage result)
    {
        done = true;
        image = std::move(result);
        // The list is emptied before anyone is resumed, because a resumed waiter runs its caller's
        // code at once and must not disturb the loop.
        for (std::coroutine_handle<> waiter : std::exchange(waiters, {}))
            waiter.resume();
    }
};

// Held as a named local by its awaiter: g++ 12 destroys a braced temporary inside co_await twice.
struct WaitForImage {
    PendingImage* pending;

    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> waiter) { pending->waiters.push_back(waiter); }
    QImage await_resume() const { return pending->image; }
};

bool isNetworkImage(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

// Query and fragment are part of the key, so addresses that differ only there are loaded and
// cached separately.
QString keyFor(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

} // namespace

struct ImageLoader::State {
    explicit State(qsizetype limit)
        : cache(limit)
    {
    }

    QCache<QString, QImage> cache;
    QHash<QString, std::shared_ptr<PendingImage>> pending;
    http::HttpClient http { http::HttpClientOptions {
        QUrl(), kConnectTimeout, kReceiveTimeout, kTotalTimeout, kMaxImageBytes } };
};

namespace {

// Fire and forget: the waiters hear the outcome through `pending`, so nothing may escape from here.
QCoro::Task<void> fetch(
    std::shared_ptr<ImageLoader::State> state, QUrl url, QString key, std::shared_ptr<PendingImage> pending)
{
    QImage image;
    try {
        http::HttpRequest request;
        request.absoluteUrl = url;
        const http::HttpResult result = co_await state->http.send(std::move(request));
        // Data that cannot be decoded also gives a null image, so it ends like a failed download.
        if (result.ok())
            image = QImage::fromData(result.response.body);
        // The cache owns the copy and deletes it at once if it alone exceeds the limit. The
        // waiters therefore get the local image, not the cached one.
        if (!image.isNull())
            state->cache.insert(key, new QImage(image), image.sizeInBytes());
    } catch (const std::exception& e) {
        qWarning().noquote() << "[images] loading an image failed:" << e.what();
        image = QImage();
    }
    // Removed before the waiters run: one that retries at once after a failure must start a new
    // download, not find this finished entry and its null image.
    state->pending.remove(key);
    pending->finish(std::move(image));
}

QCoro::Task<QImage> loadWith(std::shared_ptr<ImageLoader::State> state, QUrl url)
{
    if (!isNetworkImage(url))
        co_return QImage();
    const QString key = keyFor(url);
    // The pointer belongs to the cache and can be evicted by a later insert, so the image is
    // copied out straight away.
    if (const QImage* hit = state->cache.object(key))
        co_return *hit;
    std::shared_ptr<PendingImage> pending = state->pending.value(key);
    if (!pending) {
        pending = std::make_shared<PendingImage>();
        // Entered before fetch() starts, since fetch() runs at once up to its first suspension. If
        // it finished there, a later insert would leave a dead entry behind.
        state->pending.insert(key, pending);
        fetch(state, url, key, pending);
    }
    // WaitForImage holds a plain pointer; the local `pending` keeps its target alive during the
    // wait. If the download is already done, the wait does not suspend.
    WaitForImage wait { pending.get() };
    QImage image = co_await wait;
    co_return image;
}

} // namespace

ImageLoader& ImageLoader::instance()
{
    static ImageLoader loader;
    return loader;
}

ImageLoader::ImageLoader(qsizetype cacheLimitBytes)
    : state_(std::make_shared<State>(cacheLimitBytes))
{
}

ImageLoader::~ImageLoader() = default;

QCoro::Task<QImage> ImageLoader::load(QUrl url) { return loadWith(state_, std::move(url)); }

// Looks in the cache only and never starts a download.
std::optional<QImage> ImageLoader::cached(const QUrl& url)
{
    if (const QImage* hit = state_->cache.object(keyFor(url)))
        return *hit;
    return std::nullopt;
}

qsizetype ImageLoader::cacheLimit() const { return state_->cache.maxCost(); }

void ImageLoader::setCacheLimit(qsizetype bytes) { state_->cache.setMaxCost(bytes); }

// Running downloads are not touched, so their images still enter the cache afterwards.
void ImageLoader::clear() { state_->cache.clear(); }

} // namespace corvalis
